/*
 * Builds one record field and keeps its value as a QJsonValue, so any JSON type passes through
 * unchanged.
 */
#include "RestFormRecordField.h"

RestFormRecordField::RestFormRecordField(QString objectType, int id, QString name, QJsonValue value,
                                         QString formFieldType)
    : RestObject(std::move(objectType), id, std::move(name), 0), value(std::move(value)),
      formFieldType(std::move(formFieldType))
{ }
