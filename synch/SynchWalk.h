#pragma once

#include "base/FolderHandle.h"
#include "rest/RestDocument.h"
#include "rest/RestDocumentSummary.h"
#include "rest/RestFolder.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

class SynchDocumentIndex;
class SynchLogScope;
class SynchPropertyFile;

// One walk of a synch's folders. The synch's own folder is held open, and
// every folder and file below it is reached from its parent's open folder,
// never through a link and never by a path looked up again: what was checked
// is what is read, written, renamed or sent.
class SynchWalk
{
public:
    // root is the folder validation resolved; its canonical path judges a
    // link met on the way down.
    SynchWalk(const FolderHandle &root, const QString &rootCanonical, const SynchLogScope &log);
    SynchWalk(const SynchWalk &) = delete;
    SynchWalk &operator=(const SynchWalk &) = delete;

    void upload(const QString &folderId, const QString &defaultStatus,
                const QString &defaultDescription);
    void download(const QString &folderId, bool detailsList);

private:
    struct UploadDefaults
    {
        QString status;
        QString description;
    };
    struct LocalListing
    {
        QStringList files;
        QStringList folders;
        QVector<FolderHandle::Entry> all;
    };

    // The upload walk (SynchUploadWalk.cpp).
    void uploadFolder(const FolderHandle &dir, const QString &folderId,
                      const UploadDefaults &defaults);
    static LocalListing listLocal(const FolderHandle &dir);
    bool uploadFiles(SynchPropertyFile &state, const FolderHandle &dir, int remoteId,
                     const QStringList &files, const SynchDocumentIndex &documents,
                     const UploadDefaults &defaults);
    bool uploadFile(SynchPropertyFile &state, const FolderHandle &dir, int remoteId,
                    const SynchDocumentIndex &documents, const QString &name, int documentId,
                    const UploadDefaults &defaults);
    void uploadSubfolders(const FolderHandle &dir, const QString &folderId,
                          const QStringList &folders, const QHash<QString, int> &remoteFolders,
                          const UploadDefaults &defaults);

    // The download walk (SynchDownloadWalk.cpp).
    void downloadFolder(const FolderHandle &dir, const QString &folderId, bool detailsList);
    // true when any document changed anything here.
    bool downloadDocuments(SynchPropertyFile &state, const FolderHandle &dir, int remoteId,
                           QVector<RestDocumentSummary> documents,
                           const QHash<QString, RestFolder> &folderNames,
                           QHash<QString, RestDocument> &localNames);
    // Whether the document has a local name it may take; an error line
    // otherwise.
    bool nameUsable(const FolderHandle &dir, const RestDocument &document, const QString &name,
                    const QHash<QString, RestFolder> &folderNames,
                    QHash<QString, RestDocument> &localNames);
    // true when the document changed anything here.
    bool downloadDocument(SynchPropertyFile &state, const FolderHandle &dir, int remoteId,
                          const RestDocument &document, const QString &name);
    // Into a new file beside name, renamed over it when whole.
    bool fetchInPlace(const FolderHandle &dir, int remoteId, const RestDocument &document,
                      const QString &name, QString *hash);
    void writeContentList(SynchPropertyFile &state, const FolderHandle &dir,
                          const QString &folderId, const QHash<QString, RestDocument> &localNames);
    void downloadSubfolders(const FolderHandle &dir, const QString &folderId,
                            const QList<RestFolder> &subfolders,
                            const QHash<QString, RestDocument> &localNames, bool detailsList);
    // The subfolder name of dir, made when missing; a link there is entered
    // only when it leads to a folder inside the synch's own.
    // None, with an error line, for a link that leads out.
    std::optional<FolderHandle> enterDownloadFolder(const FolderHandle &dir, const QString &name);

    // Error lines of the run so far; a folder compares the count before and
    // after its own work.
    int errors() const;
    // false, with an error line, when the subfolder is one the walk came
    // through.
    bool leadsRoundInACircle(const QString &name, int id, const QString &parentId) const;

    FolderHandle m_root;
    QString m_rootCanonical;
    const SynchLogScope &m_log;
    // The remote folders from the synch's own down to the one being walked:
    // a listing that names one of them again would lead the walk round in a
    // circle.
    QVector<int> m_path;
};
