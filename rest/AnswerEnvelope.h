#pragma once

#include "ListingScan.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVector>

// A service answer as the list, lookup and "Result" readers take it: UTF-8
// text holding a JSON object as RFC 8259 writes it, no key twice. Anything
// else throws UnreadableAnswerException (with the body as a status-200
// answer, the only kind the session hands the readers) and is never read as
// an empty envelope. The elements of "Items" are parsed one at a time when
// read: the tree of a large answer, several times its text, is never built
// whole.
class AnswerEnvelope
{
public:
    // spans: whether the places of the "Items" elements are kept.
    explicit AnswerEnvelope(const QByteArray &bytes, bool spans = true);

    // The "Result" as text; empty when it is absent or not a text.
    QString result() const;
    // The service's own refusal: "Result" is "Error" in any letter case.
    bool isError() const;

    // The elements of "Items", read on demand; an OK answer without "Items"
    // holds none. An "Items" that isn't an array throws
    // UnreadableAnswerException; an answer without an "Items" array whose
    // "Result" is "Error" is the service's refusal and throws RestException.
    void requireItems() const;
    int size() const { return m_scan.items.size(); }
    bool isEmpty() const { return m_scan.items.isEmpty(); }
    QJsonValue at(int i) const;

    class const_iterator
    {
    public:
        const_iterator(const AnswerEnvelope *answer, int i) : answer(answer), i(i) { }
        QJsonValue operator*() const { return answer->at(i); }
        const_iterator &operator++()
        {
            ++i;
            return *this;
        }
        bool operator!=(const const_iterator &other) const { return i != other.i; }

    private:
        const AnswerEnvelope *answer;
        int i;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    [[noreturn]] static void unreadable(const QByteArray &bytes, const QString &reason);
    [[noreturn]] static void unreadable(const QString &body, const QString &reason);

    // The UTF-8 form of a body; an all-ASCII body, the common case, is
    // converted at its own size.
    static QByteArray utf8(const QString &body);
    // The UTF-8 of an answer given as text; one that still starts with a
    // byte order mark once decoded had two of them and is no JSON.
    static QByteArray answerBytes(const QString &body);
    // Whether the decoded text starts with a byte order mark.
    static bool startsWithMark(const QString &body);

    // Why an element or a list can't be read.
    static QString notJson() { return QStringLiteral("it is not JSON"); }

private:
    const QByteArray &m_bytes;
    ListingScan m_scan;
};
