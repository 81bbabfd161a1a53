#pragma once

#include "rest/RestDocument.h"
#include "synch/SynchLog.h"
#include "synch/SynchPropertyFile.h"

#include "SynchFolders.h"
#include "TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

// What the tests of a folder's state and its parts share: documents as a
// listing gives them, a known digest, and what a test reads back from the
// synched folder.
namespace StateTestData {

inline RestDocument document(int id, const QString &name, int revisionId, int statusId = 1,
                             const QString &description = QString())
{
    RestDocument d;
    d.id = id;
    d.name = name;
    d.revisionId = revisionId;
    d.statusId = statusId;
    d.description = description;
    return d;
}

inline const QByteArray hashA = "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"; // SHA-1 of "a"

// A file of the synched folder.
inline QByteArray readIn(const SynchFolders &f, const QString &name)
{
    return readFile(f.path(name));
}

// The synch log so far.
inline QString synchLogText()
{
    return QString::fromUtf8(readFile(synchLogPath()));
}

// The names in the synched folder's backup folder, in order.
inline QStringList backupsIn(const SynchFolders &f)
{
    return QDir(f.path(SynchPropertyFile::backupFolderName)).entryList(QDir::Files, QDir::Name);
}

} // namespace StateTestData
