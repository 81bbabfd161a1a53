/*
 * Maps the five fixed priority steps to labels; an in-between value such as 25 gets an empty
 * string.
 */
#include "base/MailPriority.h"

namespace Utils {

QString priorityText(int priority)
{
    switch (priority) {
    case 10:
        return QStringLiteral("Lowest");
    case 20:
        return QStringLiteral("Low");
    case 30:
        return QStringLiteral("Normal");
    case 40:
        return QStringLiteral("High");
    case 50:
        return QStringLiteral("Highest");
    default:
        return QString();
    }
}

} // namespace Utils
