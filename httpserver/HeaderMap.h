#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <unordered_map>

// Header names compare without regard to case; a name keeps the spelling it
// was first stored under.
struct HeaderNameHash
{
    size_t operator()(const QString &name) const
    {
        static const uint seed = uint(qGlobalQHashSeed());
        return qHash(name.toLower(), seed);
    }
};

struct HeaderNameEqual
{
    bool operator()(const QString &a, const QString &b) const
    {
        return QString::compare(a, b, Qt::CaseInsensitive) == 0;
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
    text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QChar(0));
    return text;
}
