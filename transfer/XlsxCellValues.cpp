/*
 * Turns each cell's raw text into the value it keeps: shared-string indexes are looked up, and
 * booleans, ISO dates and numbers are parsed, with numbers in a date style becoming dates. Each
 * text the cells keep adds to one byte count, which starts from what the shared strings took.
 * charge() reports when that count passes the reader's cap, and startAgain() rolls it back and
 * forgets pooled texts, so a sheet read again is not counted twice.
 */
#include "transfer/XlsxCellValues.h"

#include "transfer/XlsxReader.h"

using namespace XlsxParse;

namespace {

// Pooled texts are charged once, when first inserted, so a thousand "yes" cells cost one text;
// once 4096 are pooled, new short texts are copied and charged each time.
constexpr int maxSharedLength = 24;
constexpr int maxShared = 4096;

} // namespace

XlsxCellValues::XlsxCellValues(QVector<QString> strings, QVector<bool> dateStyles, bool date1904,
                               qint64 kept)
    : strings(std::move(strings)), dateStyles(std::move(dateStyles)), date1904(date1904),
      keptBefore(kept), kept(kept)
{ }

QVariant XlsxCellValues::value(CellType type, int style, const QString &text)
{
    switch (type) {
    case CellType::SharedString:
        return sharedString(text);
    case CellType::Boolean:
        return named(QStringRef(&text), "1") || named(QStringRef(&text), "true");
    case CellType::IsoDate: {
        const QVariant cell = isoToDate(text);
        // Only a date that stayed text is charged, because its value holds the cell's characters.
        if (cell.userType() == QMetaType::QString)
            kept += textCost(text);
        return cell;
    }
    case CellType::Text:
        return inlineText(text);
    case CellType::Number:
        return number(style, text);
    }
    return QVariant();
}

bool XlsxCellValues::charge(qint64 bytes)
{
    kept += bytes;
    return kept <= XlsxReader::maxKeptBytes;
}

void XlsxCellValues::startAgain()
{
    kept = keptBefore;
    repeated.clear();
}

QVariant XlsxCellValues::sharedString(const QString &text)
{
    bool ok = false;
    const int index = text.toInt(&ok);
    // An unparsable or out-of-range index reads like an empty cell but raises the flag for
    // takeMissingString().
    if (!ok || index < 0 || index >= strings.size()) {
        missingString = true;
        return QVariant();
    }
    if (strings.at(index).isEmpty())
        return QVariant();
    return strings.at(index);
}

// Inline text repeats down a column ("yes", a choice): short texts are kept
// once and shared, the rest copied (the buffer is reused for the next cell).
QVariant XlsxCellValues::inlineText(const QString &text)
{
    if (text.size() <= maxSharedLength) {
        auto found = repeated.constFind(text);
        if (found == repeated.cend() && repeated.size() < maxShared) {
            found = repeated.insert(QString(text.constData(), text.size()));
            kept += textCost(text);
        }
        if (found != repeated.cend())
            return *found;
    }
    return copy(text);
}

QVariant XlsxCellValues::number(int style, const QString &text)
{
    bool ok = false;
    const double number = toDouble(text, &ok); // always the C locale
    // A number that does not parse is kept as its text, and charged.
    if (!ok)
        return copy(text);
    // A negative style, or one past the end of the date-style table, leaves the value a plain
    // number.
    if (style >= 0 && style < dateStyles.size() && dateStyles.at(style))
        return serialToDate(number, date1904, &times);
    return number;
}

QVariant XlsxCellValues::copy(const QString &text)
{
    kept += textCost(text);
    return QString(text.constData(), text.size());
}
