/*
 * Builds a query around its records; a query has no name and no child count.
 */
#include "RestQuery.h"

RestQuery::RestQuery(QString objectType, int id, QList<RestQueryRecord> records)
    : RestObject(std::move(objectType), id, QString(), 0), records(std::move(records))
{ }
