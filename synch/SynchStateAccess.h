#pragma once

#include "base/FolderHandle.h"
#include "base/RegularFile.h"

#include <QFile>
#include <QString>

// Whether a folder's state files (the state file, its journal and its lock)
// are the run's own and can be used, and why the last write of one failed.
// The first file refused stays refused: nothing of the folder's state is
// read, written through or rewritten after it.
class SynchStateAccess
{
public:
    explicit SynchStateAccess(const FolderHandle &folder);

    bool usable() const { return m_refusedPath.isEmpty(); }
    QString refusedPath() const { return m_refusedPath; }
    RegularFile::Kind refusedKind() const { return m_refusedKind; }
    QString refusedReason() const { return m_refusedReason; }
    // What the refusal says after the refused file's name.
    QString refusalText() const;

    // Refuses path (the first refusal stays); false.
    bool refuse(const QString &path, RegularFile::Kind kind, const QString &reason = QString());
    // Whether what was found at path, looked at or opened, is the run's own:
    // missing, or a regular file with one name whose owner is the running
    // user or the folder's, within limit bytes (none below 0). Refused
    // otherwise.
    bool isOwnFile(const QString &path, const FolderHandle::Info &info, qint64 limit);
    // Refuses path, a file that could not be opened or read: errno says why.
    // true when nothing stands there.
    bool refuseUnreadable(const QString &path, RegularFile::Kind kind);
    // Refuses path when what was read of file failed or passed limit (info
    // as it was opened, size set to what was read); true when it is whole.
    bool isReadWhole(const QString &path, const QFile &file, RegularFile::Kind kind,
                     FolderHandle::Info info, qint64 read, qint64 limit);
    // The mark of the new files a run writes beside one it replaces (a
    // download, a backup's copy, a state file or journal), named
    // RegularFile::besideName(temporaryMark()).
    static QLatin1String temporaryMark() { return QLatin1String(".synch.new-"); }
    // Whether name is one a run of this version or of an older one gives
    // such a file, by its exact form: what a killed run left half written.
    static bool isLeftoverName(const QString &name);

    // Whose state files are the run's own besides the running user's.
    uint folderOwner() const { return m_folderOwner; }
    // Why a regular file is not the run's own ("has 2 names (hard links),
    // not one"): more than one name, or an owner neither the running user
    // nor folderOwner. Empty when it is.
    static QString notOwnReason(const FolderHandle::Info &info, uint folderOwner);

    // Why the last write of a state file failed, in the system's words
    // ("No space left on device"); empty when it didn't say.
    QString writeFailure() const { return m_writeFailure; }
    void setWriteFailure(const QString &failure) { m_writeFailure = failure; }
    // Keeps errno's text as the reason of a failed write; false.
    bool writeFailed();
    // Keeps the refusal as the reason of a failed write; false.
    bool refusedWrite();

private:
    QString m_refusedPath;
    RegularFile::Kind m_refusedKind = RegularFile::Kind::Missing;
    QString m_refusedReason;
    const uint m_folderOwner;
    QString m_writeFailure;
};
