#include "synch/SynchIni.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

const char hexDigits[] = "0123456789ABCDEF";

bool isSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
}

// The characters that mean anything inside a line; the rest are passed
// over in a run, as most of a line is.
constexpr std::array<bool, 256> lineMarks()
{
    std::array<bool, 256> marks{};
    for (const char ch : {'=', '\n', '\r', '\\', '"', ';'})
        marks[static_cast<unsigned char>(ch)] = true;
    return marks;
}
constexpr std::array<bool, 256> isLineMark = lineMarks();

// One logical line from pos on: a line end inside quotes or after a
// backslash doesn't end it, nor does a ';' that isn't first. Comment lines
// are skipped. False at the end of the data.
bool readLine(const QByteArray &data, int &pos, int &start, int &length, int &equals)
{
    const int size = data.size();
    const char *const text = data.constData();
    bool inQuotes = false;
    equals = -1;
    start = pos;
    while (start < size && isSpace(text[start]))
        ++start;
    int i = start;
    while (i < size) {
        while (i < size && !isLineMark[static_cast<unsigned char>(text[i])])
            ++i;
        if (i == size)
            break;
        const char ch = text[i];
        ++i;
        if (ch == '=') {
            if (!inQuotes && equals == -1)
                equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == start + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isSpace(data.at(i)))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    length = i - start;
    return length > 0;
}

void chopTrailingSpaces(QString &text, int limit)
{
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

// A value's text read as the settings class reads it, one piece at a time:
// escapes, quotes, list commas and the plain runs between them.
class ValueReader
{
public:
    ValueReader(const QByteArray &data, int from, int to, QString &result)
        : m_data(data), m_i(from), m_to(to), m_result(result), m_chopLimit(result.size())
    { }

    // The text into result; true when it is a list (a comma outside quotes).
    bool read()
    {
        skipSpaces();
        m_chopLimit = m_result.size();
        while (m_i < m_to) {
            const char ch = m_data.at(m_i);
            if (ch == '\\')
                escape();
            else if (ch == '"')
                quote();
            else if (ch == ',' && !m_inQuotes)
                comma();
            else
                plainRun();
        }
        if (!m_quoted)
            chopTrailingSpaces(m_result, m_chopLimit);
        return m_isList;
    }

private:
    // Leading blanks, at the start and after each comma.
    void skipSpaces()
    {
        while (m_i < m_to && (m_data.at(m_i) == ' ' || m_data.at(m_i) == '\t'))
            ++m_i;
    }

    void escape()
    {
        ++m_i;
        if (m_i >= m_to)
            return;
        const char code = m_data.at(m_i++);
        if (!namedEscape(code)) {
            if (code == 'x' || (code >= '0' && code <= '7'))
                numberEscape(code == 'x' ? 16 : 8, code == 'x' ? 0 : uint(code - '0'));
            else if (code == '\n' || code == '\r')
                lineContinuation(code);
        }
        m_chopLimit = m_result.size();
    }

    // "\n", "\t" and their kind; false for any other code.
    bool namedEscape(char code)
    {
        static const char codes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                        {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                        {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
        for (const auto &pair : codes) {
            if (code == pair[0]) {
                m_result += QLatin1Char(pair[1]);
                return true;
            }
        }
        return false;
    }

    // "\x" and hex digits, or an octal digit and more: one character.
    void numberEscape(uint base, uint value)
    {
        bool any = base == 8;
        for (int digit = digitAt(base); digit >= 0; digit = digitAt(base)) {
            // Only the low 16 bits make the character: no overflow matters.
            value = value * base + uint(digit);
            any = true;
            ++m_i;
        }
        if (any)
            m_result += QChar(ushort(value));
    }

    // The digit of base at the reading place; -1 for none.
    int digitAt(uint base) const
    {
        if (m_i >= m_to)
            return -1;
        char digit = m_data.at(m_i);
        if (base == 8)
            return digit >= '0' && digit <= '7' ? digit - '0' : -1;
        if (digit >= 'a')
            digit = char(digit - ('a' - 'A'));
        const bool hex = (digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F');
        return hex ? int(strchr(hexDigits, digit) - hexDigits) : -1;
    }

    // A backslash before a line end joins the lines; a "\r\n" or "\n\r"
    // pair counts as one.
    void lineContinuation(char code)
    {
        if (m_i < m_to) {
            const char next = m_data.at(m_i);
            if ((next == '\n' || next == '\r') && next != code)
                ++m_i;
        }
    }

    void quote()
    {
        ++m_i;
        m_quoted = true;
        m_inQuotes = !m_inQuotes;
        if (!m_inQuotes) {
            skipSpaces();
            m_chopLimit = m_result.size();
        }
    }

    void comma()
    {
        m_isList = true;
        ++m_i;
        // Only whether it is a list matters here.
        m_result.clear();
        m_quoted = false;
        skipSpaces();
        m_chopLimit = 0;
    }

    void plainRun()
    {
        int j = m_i + 1;
        while (j < m_to && m_data.at(j) != '\\' && m_data.at(j) != '"' && m_data.at(j) != ',')
            ++j;
        m_result += QString::fromLatin1(m_data.constData() + m_i, j - m_i);
        m_i = j;
    }

    const QByteArray &m_data;
    int m_i;
    const int m_to;
    QString &m_result;
    int m_chopLimit;
    bool m_isList = false;
    bool m_inQuotes = false;
    bool m_quoted = false;
};

// The value's text between from and to; true when it is a list (a comma
// outside quotes).
bool unescapedText(const QByteArray &data, int from, int to, QString &result)
{
    return ValueReader(data, from, to, result).read();
}

// A value's text as the settings class stores it: one with a zero
// character in "@String(...)", one that begins with '@' with another.
QString markedText(const QString &value)
{
    if (value.contains(QChar::Null))
        return QStringLiteral("@String(") + value + QLatin1Char(')');
    if (value.startsWith(QLatin1Char('@')))
        return QLatin1Char('@') + value;
    return value;
}

// The escape of a control character with a name of its own; null for any
// other.
const char *namedEscapeOf(uint ch)
{
    switch (ch) {
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\v':
        return "\\v";
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    default:
        return nullptr;
    }
}

// Appends one character of a value, escaped where the settings class
// escapes it; escapeNextIfDigit says whether a hex digit after it must be
// escaped too, so it doesn't read as part of the number before it.
void appendEscaped(QByteArray &result, uint ch, bool &escapeNextIfDigit)
{
    if (escapeNextIfDigit &&
        ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
        result += "\\x" + QByteArray::number(ch, 16);
        return;
    }
    escapeNextIfDigit = false;
    if (ch == 0) {
        result += "\\0";
        escapeNextIfDigit = true;
    } else if (const char *named = namedEscapeOf(ch)) {
        result += named;
    } else if (ch <= 0x1F || ch >= 0x7F) {
        result += "\\x" + QByteArray::number(ch, 16);
        escapeNextIfDigit = true;
    } else {
        result += char(ch);
    }
}

} // namespace

namespace SynchIni {

QByteArray escapedKey(const QString &key)
{
    QByteArray result;
    result.reserve(key.size() * 3 / 2);
    for (const QChar c : key) {
        uint ch = c.unicode();
        if (ch == '/') {
            result += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                   (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '.') {
            result += char(ch);
        } else if (ch <= 0xFF) {
            result += '%';
            result += hexDigits[ch / 16];
            result += hexDigits[ch % 16];
        } else {
            result += "%U";
            char code[4];
            for (int i = 3; i >= 0; --i) {
                code[i] = hexDigits[ch % 16];
                ch >>= 4;
            }
            result.append(code, 4);
        }
    }
    return result;
}

QString unescapedKey(const QByteArray &key)
{
    QString result;
    result.reserve(key.size());
    const int to = key.size();
    int i = 0;
    while (i < to) {
        const char ch = key.at(i);
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            result += QLatin1Char(ch);
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (key.at(i + 1) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const int code = first + digits > to ? 0 : key.mid(first, digits).toInt(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(ushort(code));
        i = first + digits;
    }
    return result;
}

QByteArray escapedValue(const QString &value)
{
    const QString text = markedText(value);
    QByteArray result;
    result.reserve(text.size() * 3 / 2);
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const QChar c : text) {
        const uint ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        appendEscaped(result, ch, escapeNextIfDigit);
    }
    if (needsQuotes || (!result.isEmpty() && (result.startsWith(' ') || result.endsWith(' ')))) {
        result.prepend('"');
        result += '"';
    }
    return result;
}

QString unescapedValue(const QByteArray &value)
{
    QString text;
    if (unescapedText(value, 0, value.size(), text))
        return QString();
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@String(")))
            return text.mid(8, text.size() - 9);
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QString::fromUtf8(text.mid(11, text.size() - 12).toLatin1());
        if (text == QLatin1String("@Invalid()"))
            return QString();
    }
    return text;
}

void forEachSection(
        const QByteArray &text,
        const std::function<void(const QString &name, const QByteArray &lines)> &section)
{
    int pos = text.startsWith("\xef\xbb\xbf") ? 3 : 0;
    QString current;
    int sectionStart = pos;
    int start = 0;
    int length = 0;
    int equals = 0;
    while (readLine(text, pos, start, length, equals)) {
        if (text.at(start) != '[')
            continue;
        section(current, text.mid(sectionStart, start - sectionStart));
        const int close = text.indexOf(']', start);
        QByteArray name = close == -1 || close >= start + length
                ? text.mid(start + 1, length - 1)
                : text.mid(start + 1, close - start - 1);
        name = name.trimmed();
        if (name.compare("general", Qt::CaseInsensitive) == 0)
            current = QString();
        else if (name.compare("%general", Qt::CaseInsensitive) == 0)
            current = QString::fromLatin1(name.mid(1));
        else
            current = unescapedKey(name);
        sectionStart = pos;
    }
    section(current, text.mid(sectionStart));
}

bool hasKeys(const QByteArray &lines)
{
    int pos = 0;
    int start = 0;
    int length = 0;
    int equals = 0;
    while (readLine(lines, pos, start, length, equals)) {
        if (equals >= 0)
            return true;
    }
    return false;
}

namespace {

// Where a line's key ends: before the blanks ahead of its '='.
int keyEnd(const QByteArray &lines, int start, int equals)
{
    int end = equals;
    while (end > start && (lines.at(end - 1) == ' ' || lines.at(end - 1) == '\t'))
        --end;
    return end;
}

// The unescaped key of a line, or a null string.
QString lineKey(const QByteArray &lines, int start, int equals)
{
    return unescapedKey(lines.mid(start, keyEnd(lines, start, equals) - start));
}

// Whether a line's key reads as key. A key without escapes, as nearly all
// are, is compared in place: the state is looked up for every file of a
// run, and a copy of each line's key would cost the most of it.
bool lineKeyIs(const QByteArray &lines, int start, int equals, const QString &key)
{
    const char *raw = lines.constData() + start;
    const size_t size = size_t(keyEnd(lines, start, equals) - start);
    if (std::memchr(raw, '%', size) || std::memchr(raw, '\\', size))
        return lineKey(lines, start, equals) == key;
    return QLatin1String(raw, int(size)) == key;
}

// found[k] gets the value of keys[k] (the last one in lines), left as it is
// where there is none: one pass over the lines, whatever the number of keys.
void scanValues(const QByteArray &lines, const QString *keys, QString *found, int count)
{
    int pos = 0;
    int start = 0;
    int length = 0;
    int equals = 0;
    while (readLine(lines, pos, start, length, equals)) {
        if (equals < 0)
            continue;
        for (int k = 0; k < count; ++k) {
            if (!lineKeyIs(lines, start, equals, keys[k]))
                continue;
            found[k] = unescapedValue(lines.mid(equals + 1, start + length - equals - 1));
            if (found[k].isNull())
                found[k] = QLatin1String("");
        }
    }
}

} // namespace

QString value(const QByteArray &lines, const QString &key)
{
    QString found;
    scanValues(lines, &key, &found, 1);
    return found;
}

QStringList values(const QByteArray &lines, std::initializer_list<QString> keys)
{
    std::vector<QString> found(keys.size());
    scanValues(lines, keys.begin(), found.data(), int(keys.size()));
    return QStringList(found.cbegin(), found.cend());
}

QByteArray withoutKeys(const QByteArray &lines, const QStringList &keys)
{
    QByteArray result;
    int pos = 0;
    int start = 0;
    int length = 0;
    int equals = 0;
    while (readLine(lines, pos, start, length, equals)) {
        if (equals >= 0 && keys.contains(lineKey(lines, start, equals)))
            continue;
        result += lines.mid(start, length);
        result += '\n';
    }
    return result;
}

QByteArray compacted(const QByteArray &lines)
{
    QByteArray result;
    result.reserve(lines.size());
    int pos = 0;
    int start = 0;
    int length = 0;
    int equals = 0;
    while (readLine(lines, pos, start, length, equals)) {
        result += lines.mid(start, length);
        result += '\n';
    }
    return result;
}

QByteArray line(const QString &key, const QString &value)
{
    return escapedKey(key) + '=' + escapedValue(value) + '\n';
}

QByteArray sectionHeader(const QString &name)
{
    const QByteArray escaped = escapedKey(name);
    if (escaped.compare("general", Qt::CaseInsensitive) == 0)
        return "[%" + escaped + "]\n";
    return '[' + escaped + "]\n";
}

} // namespace SynchIni
