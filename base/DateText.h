#pragma once

#include <QDateTime>
#include <QString>

namespace Utils {

// Parses an ISO 8601 date-time and labels it UTC, keeping the written fields
// (an offset in the text is not applied). Invalid when the text doesn't parse.
QDateTime utcDateTimeFromIso(const QString &text);

} // namespace Utils
