#pragma once

#include "rest/RestFormField.h"
#include "rest/RestQueryRecord.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

class LocalTimes;

// The values of form fields made from a spreadsheet's cells and from the
// values the service stores: pure conversions, no model, no log.
namespace MetadataCells {

// The text of an unset optional choice.
extern const QString noChoice;

enum class FieldKind { Other, Checkbox, Date, DateTime, Time, Rating, Choice, Number, Currency };

// What converting a column's cells needs of its form field, worked out once
// for all rows.
struct ColumnField
{
    FieldKind kind = FieldKind::Other;
    bool required = false;
    int stars = 5;
    QVector<int> places; // each "Places" option, applied in turn
    QList<RestQueryRecord> records;
    QHash<QString, QString> recordByValue; // first value -> text of the first such record
    QString name;
    QString type;
    QByteArray logText; // " - <field> - ", UTF-8
};

ColumnField columnField(const RestFormField &field);

// A cell's text as QVariant::toString gives it, written directly for the
// types a sheet holds most (its general conversion costs more than the rest
// of a cell's import).
QString cellText(const QVariant &cell);

// A cell's value for its column's field; text is the cell's text. A value
// that doesn't fit the field is never replaced by another one: fits turns
// false and the caller leaves the field empty. A choice that names no record
// is the user's own text and is kept as written (unmatched turns true).
QVariant convertCell(const ColumnField &field, const QVariant &cell, const QString &text,
                     LocalTimes *times, bool *fits, bool *unmatched);

// The service sends some stored values as JSON numbers or booleans; their
// text is the value, not an empty string.
QString jsonText(const QJsonValue &value);

// The value a field of the given type shows for the text the service
// stores; invalid when the text names no value of that type.
QVariant storedValue(const RestFormField &field, const QString &type, const QString &text);

} // namespace MetadataCells
