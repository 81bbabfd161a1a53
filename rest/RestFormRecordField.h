#pragma once

#include "RestObject.h"

#include <QJsonValue>

// One stored value of a form record, kept exactly as the service sent it.
class RestFormRecordField : public RestObject
{
public:
    RestFormRecordField() = default;
    RestFormRecordField(QString objectType, int id, QString name, QJsonValue value,
                        QString formFieldType);

    QJsonValue getValue() const { return value; }
    void setValue(const QJsonValue &newValue) { value = newValue; }
    void setFormFieldType(const QString &newType) { formFieldType = newType; }

    QJsonValue value;
    QString formFieldType;
};
