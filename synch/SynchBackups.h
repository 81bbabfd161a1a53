#pragma once

#include "base/FolderHandle.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The backups of a synched folder's files, in its backup folder: a file a
// download will replace is kept there first under a name no other backup
// has, taken back when the download failed, and one an unfinished run of an
// older version left only there goes back to its name.
class SynchBackups
{
public:
    // folderOwner: whose backups are the run's own besides the running
    // user's.
    SynchBackups(const FolderHandle &folder, uint folderOwner);

    static const QString folderName;

    // Keeps the file localName in the backup folder: a second name for it
    // there (a copy where the file system has none, or where the file has
    // other names already), so it stays in place until a download replaces
    // it whole. false (and an error line) when it could not be kept.
    bool backupFile(const QString &localName);
    // After a download to localName failed: the backup kept for it is
    // dropped while the file is still the one backed up, or else moved back
    // to a name left empty, with an info line; an error line names both
    // paths when neither can be done. Nothing when nothing was kept.
    void restoreBackup(const QString &localName);
    // Forgets the backup kept for localName: what replaced it is in place.
    void keepBackup(const QString &localName);
    // A file an unfinished run of an older version left only in the backup,
    // its content the one recorded as synched (storedHash), goes back to
    // local when nothing took that name; false when there is none.
    bool restoreUnfinished(const QString &local, const QString &storedName,
                           const QString &storedHash);

    // Whether the system can name path: its last name and the whole path
    // within the limits.
    static bool pathFits(const QString &path);
    // name, shortened when needed (its extension kept) so that prefix + name
    // is a name the system takes inside folder; empty when nothing fits.
    static QString fittedName(const QString &folder, const QString &prefix, const QString &name);
    // A plain file name: no separator, not "." or "..".
    static bool isPlainName(const QString &name);

private:
    // Whether localName is a file a backup may keep; an error line otherwise.
    bool isBackedUpFile(const QString &localName, const QString &shown);
    // The backup folder, made when missing; none (and an error line) when it
    // can't be used.
    std::optional<FolderHandle> openBackupFolder(const QString &shown);
    // A name for localName's backup that nothing in backup has; empty when
    // none fits.
    static QString freeBackupName(const FolderHandle &backup, const QString &localName);
    // Keeps localName, open as the checked descriptor fd with info, in the
    // backup folder as name: a second name for that very file, or a copy
    // when it has other names already or can't get one.
    bool keepInto(const QString &localName, int fd, const FolderHandle::Info &info,
                  const FolderHandle &backup, const QString &name);
    // A copy of the open file from (read from its start), new in the backup
    // folder as name, with the given permissions.
    static bool copyInto(int from, uint permissions, const FolderHandle &backup,
                         const QString &name);
    // What the backup folder holds at name is the file localName still is.
    bool isStillBackedUp(const QString &localName, const FolderHandle &backup,
                         const QString &name) const;
    // The backups of local (or storedName) that earlier runs left, the
    // latest first.
    QStringList earlierBackupsOf(const FolderHandle &backup, const QString &local,
                                 const QString &storedName);
    // Whether a backup found from an earlier run is one the run may take
    // back: one name, the running user's or the folder owner's. An error
    // line otherwise.
    bool isOwnBackup(const QString &shown, const FolderHandle::Info &info) const;
    // The backup name, open as fd with info, goes back to local, never over
    // anything standing there.
    bool moveBack(int fd, const FolderHandle::Info &info, const FolderHandle &backup,
                  const QString &name, const QString &local);

    FolderHandle m_dir;
    const uint m_folderOwner;
    // Backups kept for a download, by the local name: the backup's name.
    QHash<QString, QString> m_backups;
    // Of those kept as copies, by the local name: the node of the file copied.
    QHash<QString, quint64> m_copiedFrom;
    // The backup folder's files as the run found them; listed when first
    // needed.
    std::optional<QStringList> m_earlierBackups;
};
