#include "transfer/XlsxParse.h"

#include "transfer/LocalTimes.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <cstring>

namespace XlsxParse {

int toInt(const QStringRef &text)
{
    const int n = text.size();
    if (n > 0 && n <= 9) {
        const QChar *c = text.unicode();
        int value = 0;
        int i = 0;
        for (; i < n && c[i].unicode() >= '0' && c[i].unicode() <= '9'; ++i)
            value = value * 10 + (c[i].unicode() - '0');
        if (i == n)
            return value;
    }
    return text.toInt();
}

// Up to 15 digits without an exponent are exact as an integer divided by a
// power of ten (one correctly rounded division), the same double the
// general parser returns; the rest goes to that parser.
double toDouble(const QString &text, bool *ok)
{
    static const double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const QChar *c = text.unicode();
    const int n = text.size();
    const bool negative = n > 0 && c[0].unicode() == '-';
    qint64 mantissa = 0;
    int digits = 0;
    int point = -1; // digits before the decimal point
    for (int i = negative ? 1 : 0; i < n; ++i) {
        const ushort u = c[i].unicode();
        if (u >= '0' && u <= '9' && digits < 15) {
            mantissa = mantissa * 10 + (u - '0');
            ++digits;
        } else if (u == '.' && point < 0 && digits > 0) {
            point = digits;
        } else {
            return text.toDouble(ok);
        }
    }
    if (digits == 0 || point == digits)
        return text.toDouble(ok);
    *ok = true;
    const double value = double(mantissa) / powersOfTen[point < 0 ? 0 : digits - point];
    return negative ? -value : value;
}

int plainNumber(const char *data, int size, int maxDigits)
{
    if (size < 1 || size > maxDigits)
        return -1;
    int number = 0;
    for (int i = 0; i < size; ++i) {
        const char c = data[i];
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

bool parseReference(const QStringRef &reference, int *row, int *column)
{
    int c = 0;
    int i = 0;
    for (; i < reference.size(); ++i) {
        const ushort u = reference.at(i).unicode();
        if (u >= 'a' && u <= 'z')
            c = c * 26 + (u - 'a' + 1);
        else if (u >= 'A' && u <= 'Z')
            c = c * 26 + (u - 'A' + 1);
        else
            break;
        if (c > maxColumn)
            return false;
    }
    // The row: plain digits in place, anything else as QString::toInt reads it.
    bool ok = true;
    int r = 0;
    const int n = reference.size();
    if (n - i > 0 && n - i <= 7) {
        for (int j = i; j < n && ok; ++j) {
            const ushort u = reference.at(j).unicode();
            ok = u >= '0' && u <= '9';
            r = r * 10 + (u - '0');
        }
    } else {
        ok = false;
    }
    if (!ok)
        r = reference.mid(i).toInt(&ok);
    if (i == 0 || !ok || r < 1 || r > maxRow)
        return false;
    *row = r;
    *column = c;
    return true;
}

CellType cellType(const char *data, int size)
{
    const auto is = [&](const char *wanted) {
        return size == int(std::strlen(wanted)) && std::memcmp(data, wanted, size_t(size)) == 0;
    };
    if (is("s"))
        return CellType::SharedString;
    if (is("b"))
        return CellType::Boolean;
    if (is("d"))
        return CellType::IsoDate;
    // Formula text, inline text and error values are all shown as text.
    if (is("str") || is("inlineStr") || is("e"))
        return CellType::Text;
    return CellType::Number;
}

CellType cellType(const QStringRef &t)
{
    // Every type's name is short ASCII; anything else is no type.
    char latin[10];
    if (t.size() > int(sizeof latin))
        return CellType::Number;
    for (int i = 0; i < t.size(); ++i) {
        const ushort u = t.at(i).unicode();
        if (u >= 0x80)
            return CellType::Number;
        latin[i] = char(u);
    }
    return cellType(latin, t.size());
}

// The fraction is the time of day rounded to the millisecond. The 1900
// system counts a 29 February 1900 that never was: serial 60 reads as
// 1 March 1900.
QVariant serialToDate(double serial, bool date1904, LocalTimes *times)
{
    // Beyond 9999-12-31 no date exists; such numbers stay numbers.
    if (!(serial >= 0.0 && serial < 2958466.0))
        return serial;
    const qint64 msPerDay = 86400000;
    const double whole = std::floor(serial);
    qint64 days = qint64(whole);
    qint64 msOfDay = std::llround((serial - whole) * double(msPerDay));
    if (msOfDay >= msPerDay) {
        ++days;
        msOfDay -= msPerDay;
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(msOfDay));
    if (days == 0)
        return time;
    QDate date;
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days < 60)
        date = QDate(1899, 12, 31).addDays(days);
    else if (days == 60)
        date = QDate(1900, 3, 1);
    else
        date = QDate(1899, 12, 30).addDays(days);
    if (msOfDay == 0)
        return date;
    return times->get(date, time);
}

QVariant isoToDate(const QString &text)
{
    if (text.contains(QLatin1Char('T'))) {
        const QDateTime value = QDateTime::fromString(text, Qt::ISODateWithMs);
        return value.isValid() ? QVariant(value) : QVariant(text);
    }
    if (text.contains(QLatin1Char(':'))) {
        const QTime value = QTime::fromString(text, Qt::ISODateWithMs);
        return value.isValid() ? QVariant(value) : QVariant(text);
    }
    const QDate value = QDate::fromString(text, Qt::ISODate);
    return value.isValid() ? QVariant(value) : QVariant(text);
}

} // namespace XlsxParse
