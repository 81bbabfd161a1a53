#pragma once

#include "RestFormField.h"
#include "RestObject.h"

#include <QList>

// A metadata form: its data fields laid out as columns.
class RestForm : public RestObject
{
public:
    RestForm() = default;
    RestForm(QString objectType, int id, QString name, int folderId, int authorId,
             QList<RestFormField> fields);

    QString toString() const override;

    QList<RestFormField> getFields() const { return fields; }
    // Keeps only fields that carry metadata and recomputes the column count;
    // the document-link field types decide linkToRevision.
    void setFields(QList<RestFormField> value);
    int getColumnCount() const { return columnCount; }
    bool isLinkToRevision() const { return linkToRevision; }
    void setLinkToRevision(bool value) { linkToRevision = value; }
    void setAuthorId(int value) { authorId = value; }
    void setFolderId(int value) { folderId = value; }

    int folderId = 0;
    int authorId = 0;
    int columnCount = 0;
    bool linkToRevision = false;
    QList<RestFormField> fields;
};
