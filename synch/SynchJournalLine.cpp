/*
 * Encodes a journal line as a percent-encoded group followed by space-separated key=value pairs
 * and a line feed. Decoding accepts only fields in exactly that encoded form. isHexDigest and
 * isNumber check texts in their single canonical form.
 */
#include "synch/SynchJournalLine.h"

#include <algorithm>

namespace {

// One field in exactly the form encode gives it.
bool decodeField(const QByteArray &field, QString *text)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(field);
    // Re-encoding must give back the same bytes, so "%2f" fails (it encodes back as "%2F"), as
    // does any raw character that encode escapes.
    if (bytes.toPercentEncoding() != field)
        return false;
    *text = QString::fromUtf8(bytes);
    // Invalid UTF-8 doesn't come back unchanged from toUtf8, so it is rejected.
    return text->toUtf8() == bytes;
}

} // namespace

QByteArray SynchJournalLine::encode(const QString &group, const Values &values)
{
    QByteArray line = group.toUtf8().toPercentEncoding();
    for (const auto &value : values)
        line += ' ' + value.first.toUtf8().toPercentEncoding() + '=' +
                value.second.toUtf8().toPercentEncoding();
    return line + '\n';
}

bool SynchJournalLine::decode(const QByteArray &line, QString *group, Values *values)
{
    // A '\n' left on the line makes the last field fail, since encode escapes it as %0A.
    const QList<QByteArray> fields = line.split(' ');
    if (!decodeField(fields.first(), group) || group->contains(QChar(0)))
        return false;
    values->clear();
    for (int i = 1; i < fields.size(); ++i) {
        // A key's own '=' is encoded, so the first raw '=' splits key from value; a missing '=' or
        // an empty key fails the line.
        const int equals = fields[i].indexOf('=');
        QString key;
        QString value;
        if (equals <= 0 || !decodeField(fields[i].left(equals), &key) ||
            !decodeField(fields[i].mid(equals + 1), &value))
            return false;
        values->append({key, value});
    }
    return true;
}

bool SynchJournalLine::isHexDigest(const QString &text)
{
    return text.size() == 40 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                       (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

bool SynchJournalLine::isNumber(const QString &text)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    // "007" or "+7" parse, but they print back as "7", so they don't count.
    return ok && QString::number(number) == text;
}
