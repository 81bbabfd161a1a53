#pragma once

#include "rest/RestDocument.h"
#include "synch/SynchJournalLine.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// What an upload synch is about to send, recorded before the file goes. A
// run killed after the service took the file but before the state file
// recorded it leaves it behind; the next run asks the service instead of
// sending the file again.
struct UploadIntent
{
    QString fileName;
    // The document revised; 0 for a new one.
    int documentId = 0;
    // The revision the folder's listing showed for it before the send.
    int revisionId = 0;
    qint64 size = 0;
    // Hex SHA-1 of the bytes sent.
    QString hash;
    // When the send began, in UTC and whole seconds: the service gives upload
    // times to the second.
    QDateTime time;

    // Now, as an intent's time.
    static QDateTime now();

    // The journal's keys of an intent, in write order.
    static const QStringList keys;
    SynchJournalLine::Values values() const;
    // The intent a journal line holds; none when the values aren't one.
    static std::optional<UploadIntent> fromValues(const QString &fileName,
                                                  const SynchJournalLine::Values &values);

    // Whether the service holds this upload: document is the folder's listing
    // of it and latest its newest revision. Only a revision the listing did
    // not show before, of the same size and uploaded no earlier than the
    // send began, counts; anything else is sent again.
    bool isTakenBy(const RestDocument &document, const RestDocument &latest) const;
};
