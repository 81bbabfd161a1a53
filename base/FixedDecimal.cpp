/*
 * Packs decimal text into FixedDecimal's eight bytes and unpacks it as text or as a double. The
 * meta-type and its converters are registered during static start-up, so a QVariant can turn a
 * packed value back into its text. valueOf falls back to the text itself when it doesn't fit.
 */
#include "base/FixedDecimal.h"

#include <QVariant>

namespace {

// Registered by name, with its conversions to text and number, before any
// value is made: the views, the checks and the request bodies read it as text.
const bool registered = [] {
    qRegisterMetaType<FixedDecimal>("FixedDecimal");
    QMetaType::registerConverter<FixedDecimal, QString>(&FixedDecimal::toString);
    QMetaType::registerConverter<FixedDecimal, double>(&FixedDecimal::toDouble);
    QMetaType::registerEqualsComparator<FixedDecimal>();
    return true;
}();

// There is one entry for each decimal count from 0 to 15, the range the four low bits hold.
const double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

} // namespace

bool FixedDecimal::fromText(const QString &text, FixedDecimal *out)
{
    Q_UNUSED(registered)
    const QChar *c = text.unicode();
    const int n = text.size();
    int i = 0;
    const bool negative = n > 0 && c[0] == QLatin1Char('-');
    if (negative)
        ++i;
    quint64 digits = 0;
    int count = 0;
    int decimals = -1; // -1 before the point
    const int first = i;
    for (; i < n; ++i) {
        const ushort u = c[i].unicode();
        // The text may hold one point at most, neither first nor last: ".5" and "5." are refused.
        if (u == '.' && decimals < 0 && i > first && i + 1 < n) {
            decimals = 0;
            continue;
        }
        if (u < '0' || u > '9' || ++count > maxDigits)
            return false;
        // "0" alone before the point, never "007" or "00.5".
        if (u == '0' && i == first && i + 1 < n && c[i + 1] != QLatin1Char('.'))
            return false;
        digits = digits * 10 + (u - '0');
        if (decimals >= 0 && ++decimals > maxDecimals)
            return false;
    }
    if (count == 0)
        return false;
    // "-12.50" gives digits 1250, sign 1 and 2 decimals. 17 digits stay below 2^59, so the shift
    // by 5 can't overflow.
    out->bits = digits << 5 | quint64(negative) << 4 | quint64(qMax(decimals, 0));
    return true;
}

QVariant FixedDecimal::valueOf(const QString &text)
{
    FixedDecimal number;
    if (fromText(text, &number))
        return QVariant::fromValue(number);
    return text;
}

QString FixedDecimal::toString() const
{
    return text(bits & 16, bits >> 5, int(bits & 15));
}

QString FixedDecimal::text(bool negative, quint64 digits, int decimals)
{
    char text[40];
    int at = int(sizeof text);
    // Decimals are written from the low end even past the digits: 5 with two decimals becomes
    // "0.05".
    for (int i = 0; i < decimals; ++i, digits /= 10)
        text[--at] = char('0' + digits % 10);
    if (decimals > 0)
        text[--at] = '.';
    do {
        text[--at] = char('0' + digits % 10);
        digits /= 10;
    } while (digits > 0);
    if (negative)
        text[--at] = '-';
    return QString::fromLatin1(text + at, int(sizeof text) - at);
}

double FixedDecimal::toDouble() const
{
    const double magnitude = double(bits >> 5) / powersOfTen[bits & 15];
    return bits & 16 ? -magnitude : magnitude;
}
