#pragma once

#include "rest/RestDocument.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>

class QFile;
class QSettings;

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

    // Writes the entries to disk and hides the file; false when that failed.
    bool save();

    void writeUploadEntry(int documentId, int revisionId, const QString &fileName,
                          const QString &description, int statusId);
    void writeUploadEntry(const RestDocument &document, const QString &fileName);
    // With the hash of the bytes that were sent, taken before the upload.
    void writeUploadEntry(const RestDocument &document, const QString &fileName,
                          const QString &hash);
    void writeDownloadEntry(int documentId, int revisionId, const QString &localFileName,
                            const QString &description, int statusId);
    void writeDownloadEntry(const RestDocument &document, const QString &localFileName);

    // Upload side: true when the local file need not go up. Otherwise
    // documentId names the document to revise, or stays 0 for a new one.
    bool isTobrinDocumentUpToDate(const QString &fileName, const QList<RestDocument> &documents,
                                  int *documentId);
    // Download side: true when the document need not come down; changed is
    // set when only its description or status changed. blocked is set when a
    // local file stands in the way and could not be backed up: the document
    // must then be skipped.
    bool isLocalFileUpToDate(const RestDocument &document, bool *changed, bool *blocked = nullptr);

    // Moves the file into the backup folder under a name no other backup has.
    // false (and an error line) when it could not be moved; the file stays.
    bool backupFile(QFile &file, const QString &localName);

    QString folder() const { return m_folder; }
    QString path() const;

    static RestDocument findDocumentById(int id, const QList<RestDocument> &documents);
    static RestDocument findDocumentByName(const QString &name,
                                           const QList<RestDocument> &documents);
    // Hex SHA-1 of the file's content; empty when it can't be read.
    static QString fileHash(const QString &path);
    // The name under which a remote document is stored locally.
    static QString localName(const RestDocument &document);
    static QString localName(const QString &remoteName);
    static const QString backupFolderName;

private:
    bool hasEntry(const QString &group) const;
    void markEntry(const QString &group);
    // Stored hash against the file: the hex form, or the text form older
    // versions stored.
    bool sameContent(const QString &stored, const QString &path) const;

    QString m_folder;
    std::unique_ptr<QSettings> m_settings;
    QSet<QString> m_groups;
};
