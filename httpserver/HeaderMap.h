#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <unordered_map>

// Header names compare without regard to case; a name keeps the spelling it
// was first stored under.
struct HeaderNameEqual
{
    bool operator()(const QString &a, const QString &b) const
    {
        if (a.size() == b.size()) {
            const QChar *x = a.constData();
            const QChar *y = b.constData();
            int i = 0;
            for (; i < a.size(); ++i) {
                const ushort c = x[i].unicode();
                const ushort d = y[i].unicode();
                if ((c | d) >= 0x80)
                    break;
                if (c != d && asciiLower(c) != asciiLower(d))
                    return false;
            }
            if (i == a.size())
                return true;
        }
        return QString::compare(a, b, Qt::CaseInsensitive) == 0;
    }

    static ushort asciiLower(ushort c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
};

struct HeaderNameHash
{
    size_t operator()(const QString &name) const
    {
        static const uint seed = uint(qGlobalQHashSeed());
        // Names are short and almost always ASCII: fold them on the stack.
        QChar folded[64];
        const int size = name.size();
        if (size <= 64) {
            const QChar *text = name.constData();
            int i = 0;
            for (; i < size; ++i) {
                const ushort c = text[i].unicode();
                if (c >= 0x80)
                    break;
                folded[i] = QChar(HeaderNameEqual::asciiLower(c));
            }
            if (i == size)
                return qHash(QStringView(folded, size), seed);
        }
        const QString caseFolded = name.toCaseFolded();
        return qHash(QStringView(caseFolded), seed);
    }
};

using HeaderMap = std::unordered_map<QString, QString, HeaderNameHash, HeaderNameEqual>;

// CR, LF and NUL would let a value end the header line early.
inline QByteArray stripLineBreaks(QByteArray bytes)
{
    bytes.replace('\r', QByteArray()).replace('\n', QByteArray()).replace('\0', QByteArray());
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

// Whether a header value holds a word, ignoring case (e.g. "close" in
// "Connection: Keep-Alive, Close").
inline bool containsIgnoringCase(const QString &text, QLatin1String word)
{
    const int size = text.size();
    const int length = word.size();
    const QChar *chars = text.constData();
    for (int i = 0; i < size; ++i) {
        if (chars[i].unicode() >= 0x80)
            return text.contains(word, Qt::CaseInsensitive);
    }
    for (int i = 0; i + length <= size; ++i) {
        int j = 0;
        while (j < length &&
               HeaderNameEqual::asciiLower(chars[i + j].unicode()) ==
                       HeaderNameEqual::asciiLower(uchar(word.data()[j])))
            ++j;
        if (j == length)
            return true;
    }
    return false;
}
