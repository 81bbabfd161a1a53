#pragma once

#include "RestObject.h"

// One name/value setting of a form field ("Sort", "NumStars", "Places", ...).
class RestFormFieldOption : public RestObject
{
public:
    RestFormFieldOption() = default;
    RestFormFieldOption(QString objectType, int id, QString name, QString value);

    QString toString() const override;

    QString getValue() const { return value; }
    void setValue(const QString &newValue) { value = newValue; }

    QString value;
};
