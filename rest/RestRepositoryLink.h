/*
 * Declares a link between a source and a target, each given by a type and an id, together with a
 * form id and flags for naming and editing.
 */
#pragma once

#include "RestObject.h"

#include <QChar>

// Ties one metadata form to one folder.
class RestRepositoryLink : public RestObject
{
public:
    // This is the only constructor, so every other field starts at its default until a setter
    // changes it.
    RestRepositoryLink();

    void setId(int value) { id = value; }
    void setName(const QString &value) { name = value; }
    void setSourceType(const QString &value) { sourceType = value; }
    void setSourceId(int value) { sourceId = value; }
    void setTargetType(const QString &value) { targetType = value; }
    void setTargetId(int value) { targetId = value; }
    void setUseFieldsInName(bool value) { useFieldsInName = value; }
    void setReservationDelimiter(QChar value) { reservationDelimiter = value; }
    void setCanEdit(bool value) { canEdit = value; }
    void setFormId(int value) { formId = value; }
    bool getCanEdit() const { return canEdit; }
    int getFormId() const { return formId; }

    // Source and target types start empty and their ids start at zero.
    QString sourceType;
    int sourceId = 0;
    QString targetType;
    int targetId = 0;
    bool useFieldsInName = false;
    // Starts as a null character until setReservationDelimiter is called.
    QChar reservationDelimiter;
    bool canEdit = false;
    int formId = 0;
};
