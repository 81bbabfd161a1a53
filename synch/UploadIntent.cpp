/*
 * Writes an upload intent as the ordered key-value pairs of a journal line and reads it back. It
 * also decides whether a remote document shows that the intended upload landed. values() always
 * writes the keys in the order of keys, and fromValues() accepts only that exact order with values
 * that format back to the same text.
 */
#include "synch/UploadIntent.h"

#include "synch/SynchWalkSteps.h"

namespace {

const QString intentKeyIntent = QStringLiteral("intent");
const QString intentKeyDocument = QStringLiteral("document");
const QString intentKeyRevision = QStringLiteral("revision");
const QString intentKeySize = QStringLiteral("size");
const QString intentKeyHash = QStringLiteral("hash");
const QString intentKeyTime = QStringLiteral("time");
// The intent key's value: the only kind there is yet.
const QString upload = QStringLiteral("upload");

} // namespace

// The order is part of the format: fromValues compares the names to this list and then reads each
// value by its index.
const QStringList UploadIntent::keys{intentKeyIntent, intentKeyDocument, intentKeyRevision,
                                     intentKeySize,   intentKeyHash,     intentKeyTime};

QDateTime UploadIntent::now()
{
    const QDateTime time = QDateTime::currentDateTimeUtc();
    // Drops the sub-second part so the time survives the round trip through seconds: 12:00:00.750
    // becomes 12:00:00, which equals the parsed value exactly.
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

SynchJournalLine::Values UploadIntent::values() const
{
    return {{intentKeyIntent, upload},
            {intentKeyDocument, QString::number(documentId)},
            {intentKeyRevision, QString::number(revisionId)},
            {intentKeySize, QString::number(size)},
            {intentKeyHash, hash},
            {intentKeyTime, QString::number(time.toSecsSinceEpoch())}};
}

std::optional<UploadIntent> UploadIntent::fromValues(const QString &fileName,
                                                     const SynchJournalLine::Values &values)
{
    QStringList names;
    for (const auto &value : values)
        names.append(value.first);
    // An exact match of names in count and order is what makes the indexes 0 to 5 below valid.
    if (names != keys || values.at(0).second != upload)
        return std::nullopt;
    // A file name of the folder, as an upload entry's group.
    if (!SynchWalkSteps::isUsableName(fileName))
        return std::nullopt;
    // Kept as text so the parsed numbers can be checked against their own formatting.
    const QString &size = values.at(3).second;
    const QString &time = values.at(5).second;
    bool sizeOk = false;
    bool timeOk = false;
    UploadIntent intent;
    intent.fileName = fileName;
    intent.documentId = values.at(1).second.toInt();
    intent.revisionId = values.at(2).second.toInt();
    intent.size = size.toLongLong(&sizeOk);
    intent.hash = values.at(4).second;
    intent.time = QDateTime::fromSecsSinceEpoch(time.toLongLong(&timeOk), Qt::UTC);
    // Only the canonical form passes: "007" parses to 7, but QString::number(7) is "7", so the
    // line is rejected. A negative size is rejected too.
    if (!SynchJournalLine::isNumber(values.at(1).second) ||
        !SynchJournalLine::isNumber(values.at(2).second) || !sizeOk || intent.size < 0 ||
        QString::number(intent.size) != size || !timeOk ||
        QString::number(intent.time.toSecsSinceEpoch()) != time ||
        !SynchJournalLine::isHexDigest(intent.hash))
        return std::nullopt;
    return intent;
}

bool UploadIntent::isTakenBy(const RestDocument &document, const RestDocument &latest) const
{
    // A documentId of 0 accepts any positive document id; otherwise the ids must match.
    if (document.id <= 0 || (documentId != 0 && document.id != documentId))
        return false;
    // A revision that was there before the send is someone else's, or older.
    if (document.revisionId == revisionId || latest.revisionId != document.revisionId)
        return false;
    // The latest revision must have exactly the intended size and an upload time no earlier than
    // the intent's. With an intent time of 100, an upload at 99 does not count.
    return latest.size == double(size) && latest.uploaded.isValid() && latest.uploaded >= time;
}
