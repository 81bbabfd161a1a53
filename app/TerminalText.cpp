#include "TerminalText.h"

#include "rest/LogText.h"

namespace {

bool isC1Control(ushort c)
{
    return c >= 0x80 && c <= 0x9f;
}

bool isBidiOverride(ushort c)
{
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

namespace TerminalText {

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (isC1Control(c.unicode()) || isBidiOverride(c.unicode()))
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return LogText::escaped(out);
}

QString quotedWord(const QString &word)
{
    if (word.size() <= wordShownCharacters)
        return QLatin1Char('"') + escaped(word) + QLatin1Char('"');
    // A 250-character word shows its first 200 characters, or 199 when the 200th starts a
    // surrogate pair, then "...".
    int cut = wordShownCharacters;
    // Never half a character.
    if (word.at(cut - 1).isHighSurrogate())
        --cut;
    return QLatin1Char('"') + escaped(word.left(cut)) + QStringLiteral("\"...");
}

} // namespace TerminalText
