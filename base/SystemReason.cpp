/*
 * Joins a system error message to a log or status line.
 */
#include "base/SystemReason.h"

#include <QtGlobal>

namespace SystemReason {

QString text(int error)
{
    return error == 0 ? QString() : qt_error_string(error);
}

QString appended(const QString &line, const QString &reason)
{
    return reason.isEmpty() ? line : line + QStringLiteral(": ") + reason;
}

QString appended(const QString &line, int error)
{
    // Error 0 gives empty text, so the line comes back unchanged.
    return appended(line, text(error));
}

} // namespace SystemReason
