#pragma once

#include "base/FolderHandle.h"
#include "base/RegularFile.h"
#include "rest/RestDocument.h"
#include "synch/UploadIntent.h"
#include "synch/UploadIntents.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class FolderDigests;
class QFile;
class QLockFile;
class SynchDocumentIndex;

// The hidden ".property" state file of one synched folder: for every file a
// synch or a saved transfer moved, which remote document and revision it
// matches and a hash of its content at that moment.
class SynchPropertyFile
{
public:
    // The folder at this path (a link there followed, as the user chose it).
    explicit SynchPropertyFile(const QString &folder);
    // A folder a walk holds open: the state files, backups and checks reach
    // everything in it through the open folder, never by its path.
    explicit SynchPropertyFile(const FolderHandle &folder);
    ~SynchPropertyFile();
    SynchPropertyFile(const SynchPropertyFile &) = delete;
    SynchPropertyFile &operator=(const SynchPropertyFile &) = delete;

    // Whether the state files can be used: each is missing, or a regular
    // file with one name, the running user's or the folder owner's, that
    // could be read whole within its bound. Anything else is never read,
    // written through or rewritten: refusedPath() names it, refusedKind()
    // says what it is and refusedReason() why a regular file was refused
    // ("can't be read: Permission denied"; empty for another kind).
    bool usable() const { return m_refusedPath.isEmpty(); }
    QString refusedPath() const { return m_refusedPath; }
    RegularFile::Kind refusedKind() const { return m_refusedKind; }
    QString refusedReason() const { return m_refusedReason; }

    // Writes the entries to disk and hides the file; false when that failed.
    // Folds the journal into the state file and removes it.
    bool save();

    // Each entry is kept in memory and appended, synced, to the journal
    // beside the state file, so a run killed after it loses nothing; save()
    // folds the journal in. False when the journal could not be written.
    bool writeUploadEntry(int documentId, int revisionId, const QString &fileName,
                          const QString &description, int statusId);
    bool writeUploadEntry(const RestDocument &document, const QString &fileName);
    // With the hash of the bytes that were sent, taken before the upload.
    bool writeUploadEntry(const RestDocument &document, const QString &fileName,
                          const QString &hash);
    bool writeDownloadEntry(int documentId, int revisionId, const QString &localFileName,
                            const QString &description, int statusId);
    bool writeDownloadEntry(const RestDocument &document, const QString &localFileName);
    // With the hash of the bytes that were written, taken from the download.
    bool writeDownloadEntry(const RestDocument &document, const QString &localFileName,
                            const QString &hash);
    // Whether entries can be recorded here (the journal opens for writing).
    bool canRecord();
    // Why the last write of the state file or its journal failed, in the
    // system's words ("No space left on device"); empty when it didn't say.
    QString writeFailure() const { return m_writeFailure; }

    // Appends, synced, what an upload is about to send. It stays open, in the
    // journal across saves, until the file's upload entry is written or it is
    // dropped; false when the journal could not be written.
    bool writeUploadIntent(const UploadIntent &intent);
    // The open intent of a file name, left by an earlier run.
    std::optional<UploadIntent> uploadIntent(const QString &fileName) const
    {
        return m_intents.find(fileName);
    }
    // Settled without an entry: the file is sent again under a new intent.
    void dropUploadIntent(const QString &fileName) { m_intents.close(fileName); }

    // Upload side: true when the local file need not go up. Otherwise
    // documentId names the document to revise, or stays 0 for a new one.
    bool isTobrinDocumentUpToDate(const QString &fileName, const QList<RestDocument> &documents,
                                  int *documentId);
    bool isTobrinDocumentUpToDate(const QString &fileName, const SynchDocumentIndex &documents,
                                  int *documentId);
    // Download side: true when the document need not come down; changed is
    // set when only its description or status changed. blocked is set when a
    // local file stands in the way and could not be backed up: the document
    // must then be skipped.
    bool isLocalFileUpToDate(const RestDocument &document, bool *changed, bool *blocked = nullptr);

    // Digests of this folder's files taken ahead, consulted before a file is
    // hashed in place by the upload check; null for none. Not owned.
    void useDigests(FolderDigests *digests) { m_digests = digests; }

    // Keeps the file localName in the backup folder under a name no other
    // backup has: a second name for it there (a copy where the file system
    // has none), so the file stays in place until a download replaces it
    // whole. false (and an error line) when it could not be kept.
    bool backupFile(const QString &localName);
    // After a download to localName failed: the backup kept for it is
    // dropped while the file is still the one backed up, or else moved back
    // to a name left empty, with an info line; an error line names both
    // paths when neither can be done. Nothing when nothing was kept.
    void restoreBackup(const QString &localName);
    // Nothing more is written to the folder, not even on the way out: it is
    // no longer where the walk found it.
    void leaveUnsaved() { m_written.clear(); }
    // Forgets the backup kept for localName: what replaced it is in place.
    void keepBackup(const QString &localName)
    {
        m_backups.remove(localName);
        m_copiedFrom.remove(localName);
    }
    // Files a killed run left behind here (a download or a state file not
    // yet renamed into place), found among the folder's entries, are removed.
    void removeLeftovers(const QVector<FolderHandle::Entry> &entries);
    // The prefix of a download's temporary file in its folder.
    static const QString downloadTemporary;
    const FolderHandle &handle() const { return m_dir; }
    // The id of a download entry stored under this local name; 0 for none.
    int downloadEntryNamed(const QString &localName) const;
    // Records that the synch wrote the folder's content list at listName,
    // with the hash of its bytes; false when the journal could not be
    // written.
    bool writeContentListEntry(const QString &listName, const QString &hash);
    // Whether the file at listName is still the content list the synch
    // wrote there: anything else is the user's and is never written over.
    bool isOwnContentList(const QString &listName) const;

    QString folder() const { return m_folder; }
    QString path() const;
    QString journalPath() const;
    // The state file, its lock and its journal; the journal's is the longest
    // name the state file's folder needs beside it.
    static const QString stateName;
    static const QString lockName;
    static const QString journalName;
    // Bytes of a journal line, its line end included, beyond any an entry
    // makes: a longer line is damage and is not read into memory whole.
    static constexpr qint64 journalLineLimit = 4 << 20;
    // The most a state file may hold, read into memory whole, and its
    // journal, read line by line: far beyond what any folder's entries take.
    static constexpr qint64 stateFileLimit = qint64(64) << 20;
    static constexpr qint64 journalLimit = qint64(256) << 20;

    // Hex SHA-1 of the file's content; empty when it can't be read.
    static QString fileHash(const QString &path);
    QString fileHashOf(const QString &name) const;
    // The name under which a remote document is stored locally.
    static QString localName(const RestDocument &document);
    static QString localName(const QString &remoteName);
    static const QString backupFolderName;
    // Whether the system can name path: its last name and the whole path
    // within the limits.
    static bool pathFits(const QString &path);
    // name, shortened when needed (its extension kept) so that prefix + name
    // is a name the system takes inside folder; empty when nothing fits.
    static QString fittedName(const QString &folder, const QString &prefix, const QString &name);

private:
    // Sets the values of one group in memory and, when journal is set,
    // appends them to the journal first.
    bool writeGroup(const QString &group, const QList<QPair<QString, QString>> &values,
                    bool journal);
    bool appendToJournal(const QByteArray &line);
    // Keeps errno's text as the reason of a failed write; false.
    bool writeFailed();
    // After a save: the journal keeps only the open intents.
    bool keepOpenIntents();
    void replayJournal();
    // Folds one journal line in; false when it is not a line writeGroup wrote.
    bool replayJournalLine(const QByteArray &line);
    // The group of a content list's record, and whether group and keys are one.
    static QString contentListGroup(const QString &listName);
    static bool isContentListRecord(const QString &group, const QStringList &keys,
                                    const QString &hash);
    // The group and key under which a settings writer keeps the record of
    // a content list's group; a null key for any other group.
    static const QString settingsFormGroup;
    static QString settingsFormKey(const QString &group);
    // Refuses path (the first refusal stays); false.
    bool refuse(const QString &path, RegularFile::Kind kind, const QString &reason = QString());
    // Whether what was found at path, looked at or opened, is the run's own:
    // missing, or a regular file with one name whose owner is the running
    // user or the folder's, within limit bytes. Refused otherwise.
    bool isOwnFile(const QString &path, const FolderHandle::Info &info, qint64 limit);
    // Refuses path, a file that could not be opened or read: errno says why.
    // true when nothing stands there.
    bool refuseUnreadable(const QString &path, RegularFile::Kind kind);
    // What the refusal says after the refused file's name.
    QString refusalText() const;
    bool readFile();
    // Opens the journal to append to: made new, or the one there when it is
    // the run's own.
    bool openJournal();
    void setSection(const QString &group, const QByteArray &lines);
    // A stored value; null when there is none.
    QString stored(const QString &group, const QString &key) const;
    bool hasEntry(const QString &group) const;
    // Stored hash against the file: the hex form, or the text form older
    // versions stored. With a name, a digest taken ahead may stand in for
    // reading the file.
    bool sameContent(const QString &stored, const QString &name, bool ahead = false) const;
    // A stored hash against a digest: either form, never an empty one.
    static bool isStoredDigest(const QString &stored, const QByteArray &digest);
    // The download check where nothing stands at local: the file is looked
    // for under its stored name and in the backup. The check's answer when
    // that settles it; none when a file is at local now to be compared.
    std::optional<bool> findMissing(const RestDocument &document, const QString &local,
                                    const QString &storedName, int storedRevision,
                                    const QString &storedHash, bool *blocked);
    // A file an unfinished run of an older version left only in the backup,
    // its content the one recorded as synched, goes back to local when
    // nothing took that name; false when there is none.
    bool restoreUnfinished(const QString &local, const QString &storedName,
                           const QString &storedHash);
    // A link or a pipe at name: an error line, blocked set, true.
    bool refuseSpecial(const QString &name, const RestDocument &document, bool *blocked);
    // Whether something stands at name here.
    bool isPresent(const QString &name) const;
    // The download check for a document without an entry: a file of its
    // name is backed up first (blocked set when it can't be). Always false.
    bool isFirstDownloadUpToDate(const RestDocument &document, const QString &local, bool *blocked);
    // The download check for a file edited since its download: it is
    // backed up (blocked set when it can't be). Always false.
    bool isEditedFileUpToDate(const QString &local, bool *blocked);
    // Whether localName is a file a backup may keep; an error line otherwise.
    bool isBackedUpFile(const QString &localName, const QString &shown);
    // The backup folder, made when missing; none (and an error line) when it
    // can't be used.
    std::optional<FolderHandle> openBackupFolder(const QString &shown);
    // Whether a backup found from an earlier run is one the run may take
    // back: one name, the running user's or the folder owner's. An error
    // line otherwise.
    bool isOwnBackup(const QString &shown, const FolderHandle::Info &info) const;
    // The backup name, open as fd with info, goes back to local, never over
    // anything standing there.
    bool moveBack(int fd, const FolderHandle::Info &info, const FolderHandle &backup,
                  const QString &name, const QString &local);
    // A name for localName's backup that nothing in backup has; empty when
    // none fits.
    static QString freeBackupName(const FolderHandle &backup, const QString &localName);
    // Upload side: documentId names the listed document of fileName's name,
    // when there is one.
    static void takeNamed(const QString &fileName, const SynchDocumentIndex &documents,
                          int *documentId);
    // Upload side: whether the listed document of the entry is the one
    // recorded, at the recorded revision; a line says why not and
    // documentId names the document to revise.
    bool isRecordedRevision(const QString &fileName, int storedId, int storedRevision,
                            const SynchDocumentIndex &documents, int *documentId);
    // Takes the state file's lock (the one writer at a time) without
    // waiting for good: tried until the stall setting's seconds have passed
    // or the run is stopped. -1 (and writeFailure() says why) when it can't
    // be taken.
    int lockState();
    // The lock's wait ran out: writeFailure() says for how long; -1.
    int lockHeld(const QString &lockPath);
    // One open of the lock file that holds the lock, or -1 and kept set when
    // another holds it and it should be tried again.
    int tryLockState(bool *again);
    void unlockState(int fd);
    // Keeps localName, open as the checked descriptor fd with info, in the
    // backup folder as name: a second name for that very file, or a copy
    // when it has other names already or can't get one.
    bool keepInto(const QString &localName, int fd, const FolderHandle::Info &info,
                  const FolderHandle &backup, const QString &name);
    // A copy of the open file from (read from its start), new in the backup
    // folder as name, with the given permissions.
    bool copyInto(int from, uint permissions, const FolderHandle &backup, const QString &name);
    // What the backup folder holds at name is the file localName still is.
    bool isStillBackedUp(const QString &localName, const FolderHandle &backup,
                         const QString &name) const;
    // Upload side, for an entry whose upload's answer named no document.
    bool isUnnamedUploadUpToDate(const QString &fileName, const SynchDocumentIndex &documents,
                                 const QString &storedHash, int *documentId);

    QString m_folder;
    FolderHandle m_dir;
    // Each group's lines as the file has them: a large folder's state stays
    // small in memory. Written in file order, new groups at the end.
    QHash<QString, QByteArray> m_sections;
    QStringList m_order;
    QByteArray m_general;
    QSet<QString> m_written; // changed since the file was read
    qint64 m_loadedSize = -1;
    qint64 m_loadedTime = 0;
    std::unique_ptr<QFile> m_journal;
    UploadIntents m_intents;
    FolderDigests *m_digests = nullptr;
    // Backups kept for a download, by the local name: the backup's name.
    QHash<QString, QString> m_backups;
    // Of those kept as copies, by the local name: the node of the file copied.
    QHash<QString, quint64> m_copiedFrom;
    // The backup folder's files as the run found them; listed when first
    // needed.
    std::optional<QStringList> m_earlierBackups;
    QString m_refusedPath;
    RegularFile::Kind m_refusedKind = RegularFile::Kind::Missing;
    QString m_refusedReason;
    // Whose state files are the run's own besides the running user's.
    uint m_folderOwner = 0;
    QString m_writeFailure;
    // The stall setting's bound on all waits for the lock, and what they
    // took so far.
    qint64 m_lockBoundMs = -1;
    qint64 m_lockWaitedMs = 0;
#ifdef Q_OS_WIN
    std::unique_ptr<QLockFile> m_windowsLock;
#endif
};
