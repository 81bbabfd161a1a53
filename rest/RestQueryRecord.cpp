/*
 * Keeps a record's joined text in step with its values.
 */
#include "RestQueryRecord.h"

RestQueryRecord::RestQueryRecord(int id, QStringList values) : id(id), values(std::move(values))
{
    // A record made from "A" and "B" therefore starts with the text "A, B".
    updateText();
}

void RestQueryRecord::addValue(const QString &value)
{
    // Empty values are dropped, and the text stays as it was.
    if (value.isEmpty())
        return;
    values.append(value);
    updateText();
}

QString RestQueryRecord::firstValue() const
{
    return values.isEmpty() ? QString() : values.first();
}

void RestQueryRecord::updateText()
{
    text = values.join(QStringLiteral(", "));
}
