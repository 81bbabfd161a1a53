#pragma once

#include <QMetaType>
#include <QString>

// A number written with a fixed count of decimals ("1234.50", "-0.25"), as
// a NUMBER or CURRENCY field stores it: its digits, sign and decimals packed
// in eight bytes, so a QVariant holds it without a block of its own (the
// text would take one per value). Converts to the same text (QVariant::
// toString) and to double.
class FixedDecimal
{
public:
    FixedDecimal() = default;

    // The text packed, when it is "[-]digits[.digits]" with no needless
    // leading zero, at most maxDecimals decimals and maxDigits digits in
    // all: then toString() gives it back unchanged. False otherwise.
    static bool fromText(const QString &text, FixedDecimal *out);
    // The packed value in a QVariant where the text fits, else the text.
    static QVariant valueOf(const QString &text);

    QString toString() const;
    // "-123.045" from the digits 123045 and three decimals.
    static QString text(bool negative, quint64 digits, int decimals);
    double toDouble() const;
    bool operator==(const FixedDecimal &other) const { return bits == other.bits; }

    static constexpr int maxDecimals = 15;
    static constexpr int maxDigits = 17;

private:
    // digits << 5 | negative << 4 | decimals
    quint64 bits = 0;
};

Q_DECLARE_TYPEINFO(FixedDecimal, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(FixedDecimal)
