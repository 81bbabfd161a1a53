#pragma once

#include "base/FolderHandle.h"
#include "base/RegularFile.h"
#include "rest/RestDocument.h"
#include "synch/SynchBackups.h"
#include "synch/SynchFileHashes.h"
#include "synch/SynchStateAccess.h"
#include "synch/SynchStateEntries.h"
#include "synch/SynchStateJournal.h"
#include "synch/SynchStateLock.h"
#include "synch/UploadIntent.h"
#include "synch/UploadIntents.h"

#include <QList>
#include <QString>
#include <QVector>

#include <optional>

class FolderDigests;
class SynchDocumentIndex;

// The hidden ".property" state file of one synched folder: for every file a
// synch or a saved transfer moved, which remote document and revision it
// matches and a hash of its content at that moment. A front over its parts:
// the entries and their text, the journal, the lock, the backups, the
// content list's record, the checks of each side and whether the files are
// the run's own.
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
    bool usable() const { return m_access.usable(); }
    QString refusedPath() const { return m_access.refusedPath(); }
    RegularFile::Kind refusedKind() const { return m_access.refusedKind(); }
    QString refusedReason() const { return m_access.refusedReason(); }

    // Writes the entries to disk and hides the file; false when that failed.
    // Folds the journal into the state file and removes it.
    bool save();

    // Each entry is kept in memory and appended, synced, to the journal
    // beside the state file, so a run killed after it loses nothing; save()
    // folds the journal in. False when the journal could not be written.
    // With a hash, that of the bytes sent; empty: the file's as it is now.
    bool writeUploadEntry(int documentId, int revisionId, const QString &fileName,
                          const QString &description, int statusId,
                          const QString &hash = QString());
    bool writeUploadEntry(const RestDocument &document, const QString &fileName);
    // With the hash of the bytes that were sent, taken before the upload.
    bool writeUploadEntry(const RestDocument &document, const QString &fileName,
                          const QString &hash);
    // With a hash, that of the bytes written; empty: the file's as it is now.
    bool writeDownloadEntry(int documentId, int revisionId, const QString &localFileName,
                            const QString &description, int statusId,
                            const QString &hash = QString());
    bool writeDownloadEntry(const RestDocument &document, const QString &localFileName);
    // With the hash of the bytes that were written, taken from the download.
    bool writeDownloadEntry(const RestDocument &document, const QString &localFileName,
                            const QString &hash);
    // Entries written while this is off stay in memory only, for the one
    // save the caller makes right after: a finished transfer's many files
    // are not journaled one by one. On by default.
    void journalEntries(bool on) { m_journalEntries = on; }
    // Whether entries can be recorded here (the journal opens for writing).
    bool canRecord();
    // Why the last write of the state file or its journal failed, in the
    // system's words ("No space left on device"); empty when it didn't say.
    QString writeFailure() const { return m_access.writeFailure(); }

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
    void useDigests(FolderDigests *digests) { m_hashes.useDigests(digests); }

    // Keeps the file localName in the backup folder under a name no other
    // backup has: a second name for it there (a copy where the file system
    // has none), so the file stays in place until a download replaces it
    // whole. false (and an error line) when it could not be kept.
    bool backupFile(const QString &localName) { return m_backups.backupFile(localName); }
    // After a download to localName failed: the backup kept for it is
    // dropped while the file is still the one backed up, or else moved back
    // to a name left empty, with an info line; an error line names both
    // paths when neither can be done. Nothing when nothing was kept.
    void restoreBackup(const QString &localName) { m_backups.restoreBackup(localName); }
    // Nothing more is written to the folder, not even on the way out: it is
    // no longer where the walk found it.
    void leaveUnsaved() { m_entries.forgetChanges(); }
    // Forgets the backup kept for localName: what replaced it is in place.
    void keepBackup(const QString &localName) { m_backups.keepBackup(localName); }
    // Files a killed run left behind here (a download or a state file not
    // yet renamed into place), found among the folder's entries, are removed.
    // false when the folder was found moved once its lock was taken: then
    // nothing is removed.
    bool removeLeftovers(const QVector<FolderHandle::Entry> &entries);
    // Whether the folder was found moved or replaced once its lock was
    // taken (a wait for it may be long): nothing more is written there.
    bool folderMoved() const { return m_lock.folderMoved(); }
    const FolderHandle &handle() const { return m_dir; }
    // Whether an upload entry is stored for this file name.
    bool hasUploadEntry(const QString &fileName) const;
    // The id of a download entry stored under this local name; 0 for none.
    int downloadEntryNamed(const QString &localName) const
    {
        return m_entries.downloadEntryNamed(localName);
    }
    // Records that the synch wrote the folder's content list at listName,
    // with the hash of its bytes; false when the journal could not be
    // written.
    bool writeContentListEntry(const QString &listName, const QString &hash);
    // Whether the file at listName is still the content list the synch
    // wrote there: anything else is the user's and is never written over.
    bool isOwnContentList(const QString &listName) const;

    QString folder() const { return m_folder; }
    QString path() const;
    QString journalPath() const { return m_journal.path(); }
    // The state file, its lock and its journal; the journal's is the longest
    // name the state file's folder needs beside it.
    static const QString stateName;
    static inline const QString &lockName = SynchStateLock::name;
    static inline const QString &journalName = SynchStateJournal::name;
    // Bytes of a journal line, its line end included, beyond any an entry
    // makes: a longer line is damage and is not read into memory whole.
    static constexpr qint64 journalLineLimit = SynchStateJournal::lineLimit;
    // The most a state file may hold, read into memory whole, and its
    // journal, read line by line: far beyond what any folder's entries take.
    static constexpr qint64 stateFileLimit = qint64(64) << 20;
    static constexpr qint64 journalLimit = SynchStateJournal::limit;

    // Hex SHA-1 of the file's content; empty when it can't be read.
    static QString fileHash(const QString &path) { return SynchFileHashes::fileHash(path); }
    QString fileHashOf(const QString &name) const { return m_hashes.fileHashOf(name); }
    // The name under which a remote document is stored locally.
    static QString localName(const RestDocument &document);
    static QString localName(const QString &remoteName);
    static inline const QString &backupFolderName = SynchBackups::folderName;
    // Whether the system can name path: its last name and the whole path
    // within the limits.
    static bool pathFits(const QString &path) { return SynchBackups::pathFits(path); }
    // name, shortened when needed (its extension kept) so that prefix + name
    // is a name the system takes inside folder; empty when nothing fits.
    static QString fittedName(const QString &folder, const QString &prefix, const QString &name)
    {
        return SynchBackups::fittedName(folder, prefix, name);
    }

private:
    // Sets the values of one group in memory and, when journal is set,
    // appends them to the journal first.
    bool writeGroup(const QString &group, const SynchStateEntries::Values &values, bool journal);
    // Folds one line of a journal an earlier run left in.
    void fold(const SynchStateJournal::Line &line);
    // Reads the state file whole within its bound; false when it was
    // refused.
    bool readFile();
    // The steps of a save that writes: entries another writer saved since
    // the file was read are read again first, then the text replaces the
    // file. Under the lock.
    bool writeFile();
    bool takeOtherWritersEntries();
    bool replaceFile();
    // After a save: the journal keeps only the open intents, or goes.
    bool settleJournal();

    QString m_folder;
    FolderHandle m_dir;
    SynchStateAccess m_access;
    SynchStateEntries m_entries;
    SynchStateJournal m_journal;
    SynchStateLock m_lock;
    SynchFileHashes m_hashes;
    SynchBackups m_backups;
    UploadIntents m_intents;
    // The state file as it was read or written last: another writer's save
    // since is seen by its size and time.
    qint64 m_loadedSize = -1;
    qint64 m_loadedTime = 0;
    bool m_journalEntries = true;
};
