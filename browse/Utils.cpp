/*
 * Text helpers: capitalising, lowering case, and reading ISO text as UTC time.
 */
#include "Utils.h"

namespace Utils {

QString capitalize(const QString &text)
{
    QString result = text.toLower();
    if (!result.isEmpty())
        result[0] = result.at(0).toUpper();
    return result;
}

QString toLower(const QString &text)
{
    return text.toLower();
}

QDateTime utcDateTimeFromIso(const QString &text)
{
    QDateTime dateTime = QDateTime::fromString(text, Qt::ISODate);
    // Keeps the parsed clock reading and marks it UTC; invalid text stays invalid.
    if (dateTime.isValid())
        dateTime.setTimeSpec(Qt::UTC);
    return dateTime;
}

} // namespace Utils
