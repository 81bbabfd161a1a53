#pragma once

#include "RestObject.h"
#include "RestQueryRecord.h"

#include <QList>

// The records a choice or relation field offers, in display order.
class RestQuery : public RestObject
{
public:
    RestQuery() = default;
    RestQuery(QString objectType, int id, QList<RestQueryRecord> records);

    QList<RestQueryRecord> getRecords() const { return records; }
    void setRecords(const QList<RestQueryRecord> &value) { records = value; }

    QList<RestQueryRecord> records;
};
