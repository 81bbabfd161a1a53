#pragma once

#include "RestObject.h"

#include <QDateTime>

// One document, or one revision of it.
class RestDocument : public RestObject
{
public:
    RestDocument() = default;
    RestDocument(QString objectType, int id, QString name, int nrRevisions, int folderId,
                 QString description, int authorId, QDateTime uploaded, int revisionNr,
                 int revisionId, double size, int statusId, int conversionStatus, int nrViews,
                 int checkedOutById, QString checkedOutOn, int lastRevision, QString revisionName);

    QString toString() const override;
    QString toJson() const override;

    // The size as printf's %g gives it; shared by the debug text and the JSON.
    static QString sizeText(double size);

    int nrRevisions = 0;
    int folderId = 0;
    int authorId = 0;
    int revisionNr = 0;
    int revisionId = 0;
    int statusId = 0;
    int conversionStatus = 0;
    int nrViews = 0;
    int checkedOutById = 0;
    int lastRevision = 0;
    double size = 0;
    QString description;
    QString checkedOutOn;
    QString revisionName;
    QDateTime uploaded;
};
