#pragma once

#include "base/RegularFile.h"
#include "rest/RestDocument.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class FolderDigests;
class QFile;
class SynchDocumentIndex;

// The hidden ".property" state file of one synched folder: for every file a
// synch or a saved transfer moved, which remote document and revision it
// matches and a hash of its content at that moment.
class SynchPropertyFile
{
public:
    explicit SynchPropertyFile(const QString &folder);
    ~SynchPropertyFile();
    SynchPropertyFile(const SynchPropertyFile &) = delete;
    SynchPropertyFile &operator=(const SynchPropertyFile &) = delete;

    // Whether the state files can be used: each is a regular file or
    // missing. A link or a pipe in their place is never read or written
    // through; refusedPath() then names it and refusedKind() says what it is.
    bool usable() const { return m_refusedPath.isEmpty(); }
    QString refusedPath() const { return m_refusedPath; }
    RegularFile::Kind refusedKind() const { return m_refusedKind; }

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
    // Whether entries can be recorded here (the journal opens for writing).
    bool canRecord();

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

    // Moves the file into the backup folder under a name no other backup has.
    // false (and an error line) when it could not be moved; the file stays.
    bool backupFile(QFile &file, const QString &localName);
    // After a download to path failed: the file the check moved aside for it
    // goes back, with an info line; an error line names both paths when it
    // can't. Nothing when no file was moved aside for path.
    void restoreBackup(const QString &path);
    // Forgets the file moved aside for path: what replaced it is in place.
    void keepBackup(const QString &path) { m_backups.remove(path); }
    // The id of a download entry stored under this local name; 0 for none.
    int downloadEntryNamed(const QString &localName) const;

    QString folder() const { return m_folder; }
    QString path() const;
    QString journalPath() const;
    // The longest name the state file's folder needs beside it.
    static const QString journalName;
    // Bytes of a journal line, its line end included, beyond any an entry
    // makes: a longer line is damage and is not read into memory whole.
    static constexpr qint64 journalLineLimit = 4 << 20;

    static RestDocument findDocumentById(int id, const QList<RestDocument> &documents);
    static RestDocument findDocumentByName(const QString &name,
                                           const QList<RestDocument> &documents);
    // Hex SHA-1 of the file's content; empty when it can't be read.
    static QString fileHash(const QString &path);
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
    void replayJournal();
    // Folds one journal line in; false when it is not a line writeGroup wrote.
    bool replayJournalLine(const QByteArray &line);
    // false (and the path refused) when path stands but is no regular file.
    bool acceptable(const QString &path, RegularFile::Kind kind);
    bool readFile();
    void setSection(const QString &group, const QByteArray &lines);
    // A stored value; null when there is none.
    QString stored(const QString &group, const QString &key) const;
    bool hasEntry(const QString &group) const;
    // Stored hash against the file: the hex form, or the text form older
    // versions stored. With a name, a digest taken ahead may stand in for
    // reading the file.
    bool sameContent(const QString &stored, const QString &path,
                     const QString &name = QString()) const;
    // Upload side, for an entry whose upload's answer named no document.
    bool isUnnamedUploadUpToDate(const QString &fileName, const SynchDocumentIndex &documents,
                                 const QString &storedHash, int *documentId);

    QString m_folder;
    // Each group's lines as the file has them: a large folder's state stays
    // small in memory. Written in file order, new groups at the end.
    QHash<QString, QByteArray> m_sections;
    QStringList m_order;
    QByteArray m_general;
    QSet<QString> m_written; // changed since the file was read
    qint64 m_loadedSize = -1;
    QDateTime m_loadedTime;
    std::unique_ptr<QFile> m_journal;
    FolderDigests *m_digests = nullptr;
    // Files moved aside for a download, by the path they had: the backup.
    QHash<QString, QString> m_backups;
    QString m_refusedPath;
    RegularFile::Kind m_refusedKind = RegularFile::Kind::Missing;
};
