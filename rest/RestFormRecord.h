/*
 * Declares a form record: an integer for its form, a link count and the list of its field values.
 */
#pragma once

#include "RestFormRecordField.h"
#include "RestObject.h"

#include <QList>

// The values one document carries for one form.
class RestFormRecord : public RestObject
{
public:
    RestFormRecord() = default;
    RestFormRecord(QString objectType, int id, int form, int nrLinks,
                   QList<RestFormRecordField> fields);

    // Returns the list by value; changes reach the record only through setFields.
    QList<RestFormRecordField> getFields() const { return fields; }
    void setFields(const QList<RestFormRecordField> &value) { fields = value; }
    void setForm(int value) { form = value; }
    void setNrLinks(int value) { nrLinks = value; }

    // The form these values belong to, held as a plain integer.
    int form = 0;
    int nrLinks = 0;
    QList<RestFormRecordField> fields;
};
