#pragma once

#include <QString>

// The system's own words for why a call on a local file failed ("No space
// left on device", "Permission denied"), for the end of a log line or a
// status: a full disk must not read as a wrong path or a wrong right.
namespace SystemReason {

// The text of an errno value; empty for 0.
QString text(int error);
// line + ": " + reason; line alone when there is no reason.
QString appended(const QString &line, const QString &reason);
QString appended(const QString &line, int error);

} // namespace SystemReason
