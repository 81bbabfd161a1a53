/*
 * Reads ISO 8601 text as UTC without shifting fields; unparsed text stays invalid.
 */
#include "base/DateText.h"

namespace Utils {

QDateTime utcDateTimeFromIso(const QString &text)
{
    QDateTime dateTime = QDateTime::fromString(text, Qt::ISODate);
    if (dateTime.isValid())
        dateTime.setTimeSpec(Qt::UTC);
    return dateTime;
}

} // namespace Utils
