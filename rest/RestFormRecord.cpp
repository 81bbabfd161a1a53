/*
 * Builds a form record, which has no name of its own and a child count of zero.
 */
#include "RestFormRecord.h"

RestFormRecord::RestFormRecord(QString objectType, int id, int form, int nrLinks,
                               QList<RestFormRecordField> fields)
    : RestObject(std::move(objectType), id, QString(), 0), form(form), nrLinks(nrLinks),
      fields(std::move(fields))
{ }
