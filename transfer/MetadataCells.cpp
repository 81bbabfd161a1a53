/*
 * Turns spreadsheet cells into the typed values an upload's metadata columns hold, and reads
 * values stored by the service back into the same types. columnField works out once per field its
 * kind, stars, decimal places and a lookup of choice records. convertCell then converts each cell
 * by that kind and reports through fits and unmatched whether the text could be read. cellText
 * gives the text each conversion starts from, and LocalTimes caches the date-times so that
 * repeated sheet dates are built only once.
 */
#include "transfer/MetadataCells.h"

#include "base/FixedDecimal.h"
#include "base/StarRating.h"
#include "transfer/LocalTimes.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <cmath>

namespace MetadataCells {

// The same "---" that the metadata delegate puts first in an optional field's combo box.
const QString noChoice = QStringLiteral("---");

namespace {

// The option a stored choice names: the service stores the chosen record's
// id; a number that is no record's id counts the records from 1. Invalid
// when it names none.
QVariant storedChoiceText(const QList<RestQueryRecord> &records, const QString &stored)
{
    bool isNumber = false;
    // A record's id is tried first, for positive values only, and then a 1-based position. With
    // record ids 10 and 11, "11" and "2" both give the second text, while "0", "3" or a non-number
    // give an invalid value.
    const int n = stored.toInt(&isNumber);
    if (!isNumber)
        return QVariant();
    for (const RestQueryRecord &record : records) {
        if (n > 0 && record.id == n)
            return record.text;
    }
    if (n >= 1 && n <= records.size())
        return records.at(n - 1).text;
    return QVariant();
}

// Value of the field's option of that name: the first one, or the last one.
QString optionValue(const RestFormField &field, const QString &name, bool last,
                    bool *found = nullptr)
{
    // found tells a missing option apart from one whose value is empty.
    QString value;
    bool any = false;
    for (const RestFormFieldOption &option : field.options) {
        if (option.name != name)
            continue;
        value = option.getValue();
        any = true;
        if (!last)
            break;
    }
    if (found)
        *found = any;
    return value;
}

int numStars(const RestFormField &field, bool last)
{
    bool found = false;
    const QString value = optionValue(field, QStringLiteral("NumStars"), last, &found);
    // With no NumStars option there are 5 stars; an option whose value is not a number gives 0.
    return found ? value.toInt() : 5;
}

// "dd/MM/yyyy hh:mm", as QDateTime::fromString with that format reads it,
// without the format parser's repeated time-zone look-ups.
QDateTime parseDayMonthYearTime(const QString &s, LocalTimes *times)
{
    static const QString shape = QStringLiteral("00/00/0000 00:00");
    // Each '0' in the shape must be a digit, and every other character must match exactly, so
    // padding, other separators or seconds are rejected.
    if (s.size() != shape.size())
        return QDateTime();
    for (int i = 0; i < s.size(); ++i) {
        const bool digit = shape.at(i) == QLatin1Char('0');
        if (digit ? !(s.at(i) >= QLatin1Char('0') && s.at(i) <= QLatin1Char('9'))
                  : s.at(i) != shape.at(i))
            return QDateTime();
    }
    const auto number = [&s](int at, int width) {
        int value = 0;
        for (int i = at; i < at + width; ++i)
            value = value * 10 + (s.at(i).unicode() - '0');
        return value;
    };
    // The day is at offset 0, the month at 3, the four-digit year at 6, the hour at 11 and the
    // minute at 14. A day past the month's end, or an hour past 23, makes the date or time
    // invalid.
    const QDate date(number(6, 4), number(3, 2), number(0, 2));
    const QTime time(number(11, 2), number(14, 2));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return times->get(date, time);
}

// Indexed by the number of decimals, 0 to 6.
const double powersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

// "-123.045" from the digits 123045 and three decimals.
QString decimalText(bool negative, qint64 digits, int decimals)
{
    return FixedDecimal::text(negative, quint64(digits), decimals);
}

// QString::number(value, 'f', places), written directly when the value
// times 10^places is exactly a whole number (no rounding to do).
QString fixedText(double value, int places)
{
    // Negative zero is left to QString::number so that its sign is kept as QString::number writes
    // it.
    if (places >= 0 && places <= 6 && !(value == 0.0 && std::signbit(value))) {
        const double scaled = value * powersOfTen[places];
        // The value must be below 2^53 and whole, and fma must show that the product had no
        // rounding. For example, 1.5 with 2 places gives 150, written as "1.50". But 0.1 times 10
        // rounds to 1.0 and leaves a residual, so that case falls back to QString::number.
        if (std::fabs(scaled) < 9007199254740992.0 && scaled == std::nearbyint(scaled) &&
            std::fma(value, powersOfTen[places], -scaled) == 0.0)
            return decimalText(scaled < 0, qint64(std::fabs(scaled)), places);
    }
    return QString::number(value, 'f', places);
}

// The number a cell's text reads as. A finite double's text is its shortest
// form, which reads back as the same double.
double cellNumber(const QVariant &cell, const QString &text)
{
    // A double cell is used as it is, with no trip through text; a non-finite value falls back to
    // the text.
    if (cell.userType() == QMetaType::Double) {
        const double value = cell.toDouble();
        if (qIsFinite(value))
            return value;
    }
    return text.toDouble();
}

// A date written as text: "dd/MM/yyyy" or ISO "yyyy-MM-dd".
QDate parseDate(const QString &s)
{
    QDate date = QDate::fromString(s, QStringLiteral("dd/MM/yyyy"));
    // The ISO form is tried only for text of exactly ten characters.
    if (!date.isValid() && s.size() == 10)
        date = QDate::fromString(s, Qt::ISODate);
    return date;
}

// A time written as text: "hh:mm" or "hh:mm:ss".
QTime parseTime(const QString &s)
{
    QTime time = QTime::fromString(s, QStringLiteral("hh:mm"));
    if (!time.isValid())
        time = QTime::fromString(s, QStringLiteral("hh:mm:ss"));
    return time;
}

// A number written as text, in the C locale as a sheet stores it.
bool isNumber(const QVariant &cell, const QString &text)
{
    if (cell.userType() == QMetaType::Double)
        return qIsFinite(cell.toDouble());
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && qIsFinite(value);
}

QVariant convertDate(const QVariant &cell, const QString &s, bool *fits)
{
    const int type = cell.userType();
    // Empty text, or a cell already holding a date or date-time, passes through with fits left
    // true. A cell of another type, such as a double, gives an invalid date and fits false.
    if (s.isEmpty() || type == QMetaType::QDate || type == QMetaType::QDateTime)
        return cell;
    const QDate date = type == QMetaType::QString ? parseDate(s) : QDate();
    *fits = date.isValid();
    return date;
}

// A cell that already holds a date (and time) keeps it; only text is parsed.
QVariant convertDateTime(const QVariant &cell, const QString &s, LocalTimes *times, bool *fits)
{
    if (s.isEmpty())
        return cell;
    if (cell.userType() == QMetaType::QDateTime)
        return cell;
    // A date-only cell gets midnight.
    if (cell.userType() == QMetaType::QDate)
        return times->get(cell.toDate(), QTime(0, 0));
    const QDateTime value =
            cell.userType() == QMetaType::QString ? parseDayMonthYearTime(s, times) : QDateTime();
    *fits = value.isValid();
    return value;
}

QVariant convertTime(const QVariant &cell, const QString &s, bool *fits)
{
    if (s.isEmpty() || cell.userType() == QMetaType::QTime)
        return cell;
    // Only text cells are parsed, "hh:mm" first and then with seconds.
    const QTime time = cell.userType() == QMetaType::QString ? parseTime(s) : QTime();
    *fits = time.isValid();
    return time;
}

QVariant convertChoice(const ColumnField &field, const QVariant &cell, const QString &s,
                       bool *unmatched)
{
    // Empty text on an optional field gives "---". On a required field it gives the first record's
    // text, or the cell unchanged when there are no records.
    if (s.isEmpty()) {
        if (!field.required)
            return noChoice;
        return field.records.isEmpty() ? cell : QVariant(field.records.first().text);
    }
    if (!field.required && s == noChoice)
        return cell;
    // Matched by each record's first value; a miss sets unmatched and leaves fits true.
    const auto found = field.recordByValue.constFind(s);
    if (found != field.recordByValue.cend())
        return found.value();
    *unmatched = true;
    return cell;
}

QVariant convertNumber(const ColumnField &field, const QVariant &cell, const QString &s, bool *fits)
{
    if (s.isEmpty())
        return cell;
    *fits = isNumber(cell, s);
    // Without a Places option the cell is returned unchanged, not rounded.
    if (!*fits || field.places.isEmpty())
        return cell;
    QString value = fixedText(cellNumber(cell, s), field.places.first());
    // Later Places options round the result again in turn: places 3 and then 1 turn 2.345 into
    // "2.345" and then "2.3".
    for (int i = 1; i < field.places.size(); ++i)
        value = QString::number(value.toDouble(), 'f', field.places.at(i));
    return FixedDecimal::valueOf(value);
}

QVariant convertCurrency(const QVariant &cell, const QString &s, bool *fits)
{
    if (s.isEmpty())
        return cell;
    *fits = isNumber(cell, s);
    if (!*fits)
        return cell;
    // Currency is always fixed to two decimals before FixedDecimal::valueOf.
    return FixedDecimal::valueOf(fixedText(cellNumber(cell, s), 2));
}

} // namespace

ColumnField columnField(const RestFormField &field)
{
    ColumnField column;
    const QString type = field.getFormFieldType();
    if (type == QLatin1String("CHECKBOX"))
        column.kind = FieldKind::Checkbox;
    else if (type == QLatin1String("DATE"))
        column.kind = FieldKind::Date;
    else if (type == QLatin1String("DATETIME"))
        column.kind = FieldKind::DateTime;
    else if (type == QLatin1String("TIME"))
        column.kind = FieldKind::Time;
    else if (type == QLatin1String("RATING"))
        column.kind = FieldKind::Rating;
    else if (type == QLatin1String("CHOICE") || type == QLatin1String("RELATION"))
        column.kind = FieldKind::Choice;
    else if (type == QLatin1String("NUMBER"))
        column.kind = FieldKind::Number;
    else if (type == QLatin1String("CURRENCY"))
        column.kind = FieldKind::Currency;
    column.required = field.isRequired();
    // The last NumStars option counts here, while storedValue uses the first.
    column.stars = numStars(field, true);
    for (const RestFormFieldOption &option : field.options)
        if (option.name == QLatin1String("Places") && !option.getValue().isEmpty())
            column.places.append(option.getValue().toInt());
    if (column.kind == FieldKind::Choice) {
        column.records = field.getQuery().getRecords();
        // Records are inserted from last to first, so when several share a first value, the
        // earliest record's text is kept.
        for (int i = column.records.size() - 1; i >= 0; --i)
            column.recordByValue.insert(column.records.at(i).firstValue(),
                                        column.records.at(i).text);
    }
    column.name = field.name;
    column.type = type;
    // " - name - " in UTF-8.
    column.logText = (QStringLiteral(" - ") + field.name + QStringLiteral(" - ")).toUtf8();
    return column;
}

QString cellText(const QVariant &cell)
{
    switch (cell.userType()) {
    case QMetaType::QString:
        return *static_cast<const QString *>(cell.constData());
    case QMetaType::Double: {
        // Between 1 and 100000 with up to six decimals the shortest form is
        // the fewest decimals that read back as the same double.
        const double value = cell.toDouble();
        const double magnitude = std::fabs(value);
        // Values outside 1 to 100000 fall through to toString. For 2.5, zero decimals does not
        // read back, but one decimal gives 25 / 10 = 2.5 and so "2.5".
        if (!(magnitude >= 1.0 && magnitude < 100000.0))
            break;
        for (int decimals = 0; decimals <= 6; ++decimals) {
            const double scaled = std::nearbyint(magnitude * powersOfTen[decimals]);
            if (scaled / powersOfTen[decimals] != magnitude)
                continue;
            return decimalText(value < 0, qint64(scaled), decimals);
        }
        // With no match within six decimals, toString gives the text.
        break;
    }
    case QMetaType::QDate: {
        int year = 0;
        int month = 0;
        int day = 0;
        static_cast<const QDate *>(cell.constData())->getDate(&year, &month, &day);
        // Years outside 1 to 9999 fall through to toString. Otherwise the text is written as
        // yyyy-MM-dd with zero padding, so year 987 gives "0987".
        if (year < 1 || year > 9999)
            break;
        QString text(10, Qt::Uninitialized);
        QChar *out = text.data();
        const auto put = [&out](int value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                out[i] = QLatin1Char(char('0' + value % 10));
            out += width;
        };
        put(year, 4);
        *out++ = QLatin1Char('-');
        put(month, 2);
        *out++ = QLatin1Char('-');
        put(day, 2);
        return text;
    }
    default:
        break;
    }
    return cell.toString();
}

QVariant convertCell(const ColumnField &field, const QVariant &cell, const QString &text,
                     LocalTimes *times, bool *fits, bool *unmatched)
{
    const QString &s = text;
    *fits = true;
    *unmatched = false;
    switch (field.kind) {
    case FieldKind::Checkbox:
        // Only exact lowercase "yes" or "true" is checked; any other text gives false, and fits
        // stays true.
        return s == QLatin1String("yes") || s == QLatin1String("true");
    case FieldKind::Date:
        return convertDate(cell, s, fits);
    case FieldKind::DateTime:
        return convertDateTime(cell, s, times, fits);
    case FieldKind::Time:
        return convertTime(cell, s, fits);
    case FieldKind::Rating:
        // Text that is no number gives a rating of 0 out of the field's stars.
        return QVariant::fromValue(StarRating(s.toInt(), field.stars));
    case FieldKind::Choice:
        return convertChoice(field, cell, s, unmatched);
    case FieldKind::Number:
        return convertNumber(field, cell, s, fits);
    case FieldKind::Currency:
        return convertCurrency(cell, s, fits);
    case FieldKind::Other:
        break;
    }
    return cell;
}

QString jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // The shortest text that reads back as the same double.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

QVariant storedValue(const RestFormField &field, const QString &type, const QString &text)
{
    if (type == QLatin1String("CHOICE") || type == QLatin1String("RELATION"))
        return storedChoiceText(field.getQuery().getRecords(), text);
    if (type == QLatin1String("CHECKBOX"))
        return text == QLatin1String("true");
    if (type == QLatin1String("DATE")) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    if (type == QLatin1String("DATETIME")) {
        const QDateTime dateTime = QDateTime::fromString(text, Qt::ISODate);
        // Stored date-times are shown in local time.
        return dateTime.isValid() ? QVariant(dateTime.toLocalTime()) : QVariant();
    }
    if (type == QLatin1String("TIME")) {
        const QTime time = QTime::fromString(text, Qt::ISODate);
        // The offset now in effect is added: with +3600, "10:00" becomes 11:00, and "23:30" wraps
        // to 00:30.
        return time.isValid() ? QVariant(time.addSecs(QDateTime::currentDateTime().offsetFromUtc()))
                              : QVariant();
    }
    if (type == QLatin1String("RATING"))
        return QVariant::fromValue(StarRating(text.toInt(), numStars(field, false)));
    // Numbers come back as doubles, not as FixedDecimal values.
    if (type == QLatin1String("NUMBER") || type == QLatin1String("CURRENCY"))
        return text.toDouble();
    return text;
}

} // namespace MetadataCells
