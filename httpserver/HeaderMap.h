#pragma once

#include "HttpServerGlobal.h"

#include <QByteArray>
#include <QString>
#include <QVarLengthArray>

#include <string_view>

// Header fields as they travel: names and values kept as bytes in one block,
// in the order they came. Names compare without regard to ASCII case; text
// is made only when a caller asks for it.
class HTTPSERVER_EXPORT HeaderMap
{
public:
    // Adds a field after the others; a name given twice keeps both fields.
    void add(std::string_view name, std::string_view value);
    // Replaces every field of that name with one, at the end.
    void set(std::string_view name, std::string_view value);
    // The same with a value given as text, stored as UTF-8.
    void setText(std::string_view name, const QString &value);
    bool contains(std::string_view name) const;
    // The value of the fields of that name, joined by ", " in their order;
    // false when there is none.
    bool value(std::string_view name, QByteArray *out) const;
    // Whether a field of that name holds the word, ignoring ASCII case (e.g.
    // "close" in "Connection: Keep-Alive, Close").
    bool valueContains(std::string_view name, std::string_view word) const;
    // The two words of the Connection header that decide what follows an answer.
    void connectionWords(bool *keepAlive, bool *close) const;
    int size() const { return int(fields.size()); }
    // The bytes the fields take as "name: value\r\n" lines.
    int lineBytes() const;
    // Writes the fields as such lines from `to` on; returns where they end.
    char *writeLines(char *to) const;

    static bool sameName(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        // Names are mostly spelt alike: compare the bytes first.
        if (a == b)
            return true;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i] && lower(a[i]) != lower(b[i]))
                return false;
        }
        return true;
    }

    static char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

private:
    struct Field
    {
        int name;
        int nameSize;
        int value;
        int valueSize;
    };

    std::string_view view(int at, int size) const
    {
        return std::string_view(text.constData() + at, size_t(size));
    }
    std::string_view nameOf(const Field &field) const { return view(field.name, field.nameSize); }
    std::string_view valueOf(const Field &field) const
    {
        return view(field.value, field.valueSize);
    }
    void remove(std::string_view name);
    static bool holds(std::string_view value, std::string_view word);

    char *grow(int by);

    // The usual fields fit in place, with no allocation of their own.
    QVarLengthArray<char, 256> text;
    QVarLengthArray<Field, 8> fields;
};

// CR, LF and NUL would let a value end the header line early.
inline QByteArray stripLineBreaks(QByteArray bytes)
{
    for (const char c : qAsConst(bytes)) {
        if (c == '\r' || c == '\n' || c == '\0') {
            bytes.replace('\r', QByteArray())
                    .replace('\n', QByteArray())
                    .replace('\0', QByteArray());
            break;
        }
    }
    return bytes;
}

inline QString stripLineBreaks(QString text)
{
    for (const QChar c : qAsConst(text)) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0)) {
            text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QChar(0));
            break;
        }
    }
    return text;
}

// A header name given as text, for lookups by callers.
inline QByteArray headerName(const QString &name)
{
    return name.toUtf8();
}

inline std::string_view bytesView(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}
