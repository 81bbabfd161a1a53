#pragma once

#include <QString>

// What a terminal line shows of text from outside (a word typed, a server's
// reason). Besides the C0 controls and DEL, the C1 controls (U+0080-U+009F,
// among them the 8-bit CSI) drive a terminal, and the bidirectional overrides
// (U+202A-U+202E, U+2066-U+2069) reorder what follows them: each becomes
// "\uXXXX".
namespace TerminalText {

// The longest word a line shows whole; a longer one is cut there.
constexpr int wordShownCharacters = 200;

QString escaped(const QString &text);
// A word in double quotes, escaped, cut after wordShownCharacters with "..."
// after the quotes.
QString quotedWord(const QString &word);

} // namespace TerminalText
