/*
 * Escapes control characters in log text so that a value from elsewhere cannot end or forge a log
 * line. One check-then-copy routine serves QString, QByteArray and std::string.
 * installEscapingLogBuilder hooks that routine into easylogging++ so that every line it builds
 * passes through it.
 */
#include "LogText.h"

#include <easylogging++.h>

#include <memory>

namespace {

bool isControl(unsigned int c)
{
    // Only C0 controls and DEL count, tabs and line breaks among them. C1 controls and every byte
    // of a UTF-8 multibyte sequence (0x80 and up) pass through unchanged.
    return c < 0x20 || c == 0x7f;
}

template<typename Out>
void appendEscape(Out &out, unsigned int c)
{
    static const char hex[] = "0123456789abcdef";
    switch (c) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    // Any other control character becomes two lowercase hex digits: 0x1b gives \x1b and 0x7f gives
    // \x7f.
    default:
        out += "\\x";
        out += hex[(c >> 4) & 0xf];
        out += hex[c & 0xf];
    }
}

template<typename Bytes>
Bytes escapeBytes(const Bytes &text)
{
    bool clean = true;
    for (const char c : text) {
        if (isControl(static_cast<unsigned char>(c))) {
            clean = false;
            break;
        }
    }
    // Text with no control character comes back as given; a new string is built only when
    // something must be escaped.
    if (clean)
        return text;
    Bytes out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (isControl(u))
            appendEscape(out, u);
        else
            out += c;
    }
    return out;
}

class EscapingLogBuilder : public el::base::DefaultLogBuilder
{
public:
    el::base::type::string_t build(const el::LogMessage *logMessage,
                                   bool appendNewLine) const override
    {
        // The default line is built without its newline and then escaped, and the newline is added
        // afterwards. The appended break is therefore the only raw line break in the result.
        el::base::type::string_t line =
                LogText::escapedUtf8(el::base::DefaultLogBuilder::build(logMessage, false));
        if (appendNewLine)
            line += ELPP_LITERAL("\n");
        return line;
    }
};

} // namespace

namespace LogText {

QString escaped(const QString &text)
{
    bool clean = true;
    for (const QChar c : text) {
        if (isControl(c.unicode())) {
            clean = false;
            break;
        }
    }
    if (clean)
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (isControl(c.unicode())) {
            QByteArray escape;
            appendEscape(escape, c.unicode());
            out += QLatin1String(escape);
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray escapedUtf8(const QByteArray &text)
{
    return escapeBytes(text);
}

std::string escapedUtf8(const std::string &text)
{
    return escapeBytes(text);
}

void installEscapingLogBuilder()
{
    el::LogBuilderPtr builder = std::make_shared<EscapingLogBuilder>();
    el::Loggers::setDefaultLogBuilder(builder);
    // The default builder reaches loggers made later. The existing "default" logger is fetched
    // without registering a new one and is given the builder directly.
    if (el::Logger *logger = el::Loggers::getLogger("default", false))
        logger->setLogBuilder(builder);
}

} // namespace LogText
