#pragma once

#include <QString>
#include <QStringRef>
#include <QVariant>

class LocalTimes;

// What a workbook's texts stand for: numbers, cell places, cell types and
// dates, read the way the spreadsheet writers write them.
namespace XlsxParse {

constexpr int maxRow = 1048576;
constexpr int maxColumn = 16384;

// Element and attribute names compared in place: the library's comparison
// is an out-of-line call, made several times for every token.
template<int N>
bool named(const QStringRef &name, const char (&wanted)[N])
{
    if (name.size() != N - 1)
        return false;
    const QChar *c = name.unicode();
    for (int i = 0; i < N - 1; ++i)
        if (c[i].unicode() != ushort(wanted[i]))
            return false;
    return true;
}

// A row, column or style number: plain digits read in place, anything else
// (signs, spaces) as QString::toInt reads it.
int toInt(const QStringRef &text);
// A number in the C locale, as QString::toDouble reads it.
double toDouble(const QString &text, bool *ok);
// Plain digits, 1 to maxDigits of them; -1 for anything else.
int plainNumber(const char *data, int size, int maxDigits);
// "AB12" -> column 28, row 12; false for a place outside the sheet's limits.
bool parseReference(const QStringRef &reference, int *row, int *column);

enum class CellType { Number, SharedString, Boolean, IsoDate, Text };
// The type a cell's "t" attribute names (absent: a number).
CellType cellType(const char *data, int size);
CellType cellType(const QStringRef &t);

// A date serial as the value it stands for: below 1 a time of day, a whole
// number a date, anything else a local date and time.
QVariant serialToDate(double serial, bool date1904, LocalTimes *times);
// An ISO date, time or date and time; the text itself when it is none.
QVariant isoToDate(const QString &text);

// Memory a kept text costs: its characters and the string's own header.
inline qint64 textCost(const QString &text)
{
    return 32 + 2 * qint64(text.size());
}

} // namespace XlsxParse
