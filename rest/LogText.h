#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// Log lines quote names and texts that come from elsewhere (remote names,
// server messages). A control character in them must not break or forge a
// line, so every log writer passes what it writes through here: a line
// break becomes "\n", a tab "\t", any other control character "\xNN".
namespace LogText {

QString escaped(const QString &text);
// The same on UTF-8 bytes (the bytes of other characters stay as they are).
QByteArray escapedUtf8(const QByteArray &text);
std::string escapedUtf8(const std::string &text);

// Makes the application log ("default" logger, and loggers made later)
// escape control characters in every line it writes.
void installEscapingLogBuilder();

} // namespace LogText
