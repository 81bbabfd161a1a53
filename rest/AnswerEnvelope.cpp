/*
 * Checks a service answer before any reader touches it, then parses single JSON values on demand
 * from the places a ListingScan recorded. envelopeScan runs its checks in a fixed order, so the
 * reason reported is the first that fails, and every failure throws through unreadable. Only
 * requireItems tells a refusal or a malformed "Items" apart from an answer that merely has none;
 * size and at see all three as empty.
 */
#include "AnswerEnvelope.h"

#include "RestException.h"
#include "UnreadableAnswerException.h"

namespace {

const QString answerEmpty = QStringLiteral("it is empty");
const QString answerNotUtf8 = QStringLiteral("it is not UTF-8 text");
const QString answerTooDeep = QStringLiteral("it is nested too deeply");
const QString answerNotObject = QStringLiteral("it is not a JSON object");
const QString answerItemsNotList = QStringLiteral("its \"Items\" is not a list");

// Why a scanned text isn't JSON the readers take.
QString scanFailure(const ListingScan &scan)
{
    // Duplicate keys are reported first, then depth, and any other invalid scan as plain not-JSON.
    // A positive duplicateItem names the item that holds the repeat; otherwise the repeat is in
    // the envelope itself.
    if (scan.duplicate) {
        const QString key = QLatin1Char('"') + scan.duplicateKey + QLatin1Char('"');
        if (scan.duplicateItem > 0)
            return QStringLiteral("item %1 has the key %2 twice").arg(scan.duplicateItem).arg(key);
        return QStringLiteral("it has the key %1 twice").arg(key);
    }
    return scan.tooDeep ? answerTooDeep : AnswerEnvelope::notJson();
}

// The scan of a text that must be an answer envelope; throws for any other.
ListingScan envelopeScan(const QByteArray &bytes, bool spans)
{
    // A byte order mark alone is as empty as the text decoded from it.
    if (bytes.isEmpty() || bytes == "\xef\xbb\xbf")
        AnswerEnvelope::unreadable(bytes, answerEmpty);
    // UTF-8 is checked before scanning, so the scanner only ever sees valid UTF-8.
    if (!ListingScan::isUtf8(bytes))
        AnswerEnvelope::unreadable(bytes, answerNotUtf8);
    ListingScan scan(bytes, spans);
    if (!scan.valid)
        AnswerEnvelope::unreadable(bytes, scanFailure(scan));
    if (!scan.isObject)
        AnswerEnvelope::unreadable(bytes, answerNotObject);
    return scan;
}

} // namespace

// m_bytes is a reference, so the caller's byte array must outlive the envelope, because result and
// at read from it.
AnswerEnvelope::AnswerEnvelope(const QByteArray &bytes, bool spans)
    : m_bytes(bytes), m_scan(envelopeScan(bytes, spans))
{ }

QString AnswerEnvelope::result() const
{
    if (!m_scan.hasResult)
        return QString();
    QJsonValue value;
    if (!ListingScan::valueAt(m_bytes, m_scan.result, &value))
        unreadable(m_bytes, notJson());
    return value.toString();
}

bool AnswerEnvelope::isError() const
{
    return result().compare(QLatin1String("Error"), Qt::CaseInsensitive) == 0;
}

void AnswerEnvelope::requireItems() const
{
    if (m_scan.hasItems)
        return;
    // A refusal keeps the status 200 it arrived with, and the exception carries the whole body as
    // text.
    if (isError())
        throw RestException(
                RestResponse(200, QString::fromUtf8(m_bytes.constData(), m_bytes.size())));
    // With no "Items" key and no refusal, the method returns and the envelope holds zero elements.
    if (m_scan.hasItemsKey)
        unreadable(m_bytes, answerItemsNotList);
}

QJsonValue AnswerEnvelope::at(int i) const
{
    QJsonValue value;
    if (!ListingScan::valueAt(m_bytes, m_scan.items.at(i), &value))
        unreadable(m_bytes, notJson());
    return value;
}

void AnswerEnvelope::unreadable(const QString &body, const QString &reason)
{
    throw UnreadableAnswerException(RestResponse(200, body), reason);
}

void AnswerEnvelope::unreadable(const QByteArray &bytes, const QString &reason)
{
    unreadable(QString::fromUtf8(bytes.constData(), bytes.size()), reason);
}

QByteArray AnswerEnvelope::utf8(const QString &body)
{
    // Any code unit from 0x80 up, each half of a surrogate pair included, forces the UTF-8
    // encoder; squeeze trims the spare capacity toUtf8 may leave.
    for (const QChar c : body) {
        if (c.unicode() >= 0x80) {
            QByteArray bytes = body.toUtf8();
            bytes.squeeze();
            return bytes;
        }
    }
    // Every unit here is below 0x80, where Latin-1 and UTF-8 give the same bytes.
    return body.toLatin1();
}

QByteArray AnswerEnvelope::answerBytes(const QString &body)
{
    if (startsWithMark(body))
        unreadable(body, notJson());
    return utf8(body);
}

bool AnswerEnvelope::startsWithMark(const QString &body)
{
    return !body.isEmpty() && body.at(0) == QChar(0xfeff);
}
