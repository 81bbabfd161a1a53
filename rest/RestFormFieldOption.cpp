/*
 * Builds a form field option with a zero child count, and prints it as the base text plus a value
 * line.
 */
#include "RestFormFieldOption.h"

RestFormFieldOption::RestFormFieldOption(QString objectType, int id, QString name, QString value)
    : RestObject(std::move(objectType), id, std::move(name), 0), value(std::move(value))
{ }

QString RestFormFieldOption::toString() const
{
    return baseText() + QStringLiteral("\nValue: ") + value + QLatin1Char('\n');
}
