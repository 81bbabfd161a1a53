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

class FolderDigests;
class SynchDocumentIndex;
class SynchLogScope;
class SynchPropertyFile;
class SynchRemote;

// One walk of a synch's folders. The synch's own folder is held open, and
// every folder and file below it is reached from its parent's open folder,
// never through a link and never by a path looked up again: what was checked
// is what is read, written, renamed or sent. Every request goes through the
// run's SynchRemote.
class SynchWalk
{
public:
    // A remote folder as the walk passes it down: the record the run fetched
    // or listed it with (its rights came with it), and its id (the synch's
    // own as its record has it, whatever the fetch answered).
    struct RemoteFolder
    {
        RestFolder record;
        int id = 0;
    };

    // root is the folder validation resolved; its canonical path judges a
    // link met on the way down.
    SynchWalk(SynchRemote &remote, const FolderHandle &root, const QString &rootCanonical,
              const SynchLogScope &log);
    SynchWalk(const SynchWalk &) = delete;
    SynchWalk &operator=(const SynchWalk &) = delete;

    void upload(const RemoteFolder &folder, const QString &defaultStatus,
                const QString &defaultDescription);
    void download(const RemoteFolder &folder, bool detailsList);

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
        // Links, pipes, sockets: never walked into.
        QStringList special;
        QVector<FolderHandle::Entry> all;
    };
    // What the service holds in a folder an upload goes to: its documents
    // and, where there are local folders to match, its subfolders by name.
    struct UploadTarget
    {
        QVector<RestDocumentSummary> documents;
        QHash<QString, RestFolder> folders;
    };
    // A folder a download comes from: its subfolders, and its documents
    // where they may be downloaded.
    struct RemoteListing
    {
        QList<RestFolder> folders;
        QVector<RestDocumentSummary> documents;
    };
    // While it lives, the remote folder being walked is on the walk's path.
    class Descent
    {
    public:
        Descent(QVector<int> &path, int id) : m_path(path) { m_path.append(id); }
        ~Descent() { m_path.removeLast(); }
        Descent(const Descent &) = delete;
        Descent &operator=(const Descent &) = delete;

    private:
        QVector<int> &m_path;
    };

    // While it lives, the local folder being walked is the deepest one held.
    // Folders more than openLevels above it rest their descriptors
    // (FolderHandle::rest) until the walk needs them again: a deep tree
    // needs no descriptor per level. The walk comes back to a resting one
    // through the folder it leaves (FolderHandle::wakeAbove), not through
    // every folder above it.
    struct HeldFolders
    {
        QVector<FolderHandle> folders;
        // The folders before this one rest: each is made to rest once,
        // not on every step down.
        int rested = 0;
    };
    class Holding
    {
    public:
        Holding(HeldFolders &held, const FolderHandle &dir);
        ~Holding();
        Holding(const Holding &) = delete;
        Holding &operator=(const Holding &) = delete;

    private:
        HeldFolders &m_held;
    };
    static constexpr int openLevels = 16;

    // The upload walk (SynchUploadWalk.cpp): list, decide per file and
    // upload, record, descend.
    void uploadFolder(const FolderHandle &dir, const RemoteFolder &folder,
                      const UploadDefaults &defaults);
    // The folder's own files, its state read and saved; false when the walk
    // goes no deeper (the state refused, the folder moved, the run stopped).
    bool uploadHere(const FolderHandle &dir, int remoteId, LocalListing &local,
                    QVector<RestDocumentSummary> documents, FolderDigests *digests,
                    const UploadDefaults &defaults, int errorsBefore);
    // Whether files may be sent into the folder; an error line otherwise.
    static bool mayUpload(const RemoteFolder &folder);
    // None (and an error line) when the folder could not be listed whole.
    static std::optional<LocalListing> listLocal(const FolderHandle &dir);
    // None (and the folder skipped) when the service could not list it.
    std::optional<UploadTarget> listUploadTarget(const FolderHandle &dir, int folderId,
                                                 const LocalListing &local);
    // A synched folder (the service has one of its name) that became a
    // link, a pipe or a socket is not walked, and not passed over in
    // silence either: an error line names it, as the download side does.
    void refuseSwappedFolders(const FolderHandle &dir, const QStringList &special,
                              const QHash<QString, RestFolder> &remoteFolders) const;
    // false when the run was stopped on the way.
    bool uploadChanges(SynchPropertyFile &state, const FolderHandle &dir, int remoteId,
                       const QStringList &files, QVector<RestDocumentSummary> listed,
                       const UploadDefaults &defaults, int errorsBefore);
    bool uploadFiles(SynchPropertyFile &state, const FolderHandle &dir, int remoteId,
                     const QStringList &files, const SynchDocumentIndex &documents,
                     const UploadDefaults &defaults);
    bool uploadFile(SynchPropertyFile &state, const FolderHandle &dir, int remoteId,
                    const SynchDocumentIndex &documents, const QString &name, int documentId,
                    const UploadDefaults &defaults);
    void uploadSubfolders(const FolderHandle &dir, const RemoteFolder &folder,
                          const QStringList &folders,
                          const QHash<QString, RestFolder> &remoteFolders,
                          const UploadDefaults &defaults);
    // A subfolder made for a local one that the service lacks; id 0 when it
    // may not or could not be made (an error line says why).
    RestFolder createSubfolder(const RemoteFolder &parent, const QString &name);

    // The download walk (SynchDownloadWalk.cpp): list, decide per document,
    // back up and download (restored when it fails), record, descend.
    void downloadFolder(const FolderHandle &dir, const RemoteFolder &folder, bool detailsList);
    // The folder's own documents, its state read and saved; false when the
    // walk goes no deeper (the state refused, the folder moved, the run
    // stopped).
    bool downloadHere(const FolderHandle &dir, int folderId, RemoteListing &listed,
                      QHash<QString, RestDocument> &localNames, bool readable, int errorsBefore,
                      bool detailsList);
    // The folder's own record, fetched once per run: its name for the lines,
    // and its rights where it named the folder (else the listing's).
    RestFolder fetched(const RemoteFolder &folder);
    // Whether the folder's documents may be downloaded; an error line
    // otherwise.
    static bool mayDownload(const RestFolder &record, int folderId);
    // What a killed run left half written in the folder is removed; false
    // (and an error line) when the folder could not be listed whole.
    static bool removeLeftovers(SynchPropertyFile &state);
    // None (and the folder skipped) when the service could not list it.
    std::optional<RemoteListing> listRemote(const FolderHandle &dir, int folderId, bool readable);
    // The documents, then the content list after a change; false when the
    // run was stopped on the way.
    bool downloadChanges(SynchPropertyFile &state, const FolderHandle &dir, int folderId,
                         RemoteListing &listed, QHash<QString, RestDocument> &localNames,
                         int errorsBefore, bool detailsList);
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
    void writeContentList(SynchPropertyFile &state, const FolderHandle &dir, int folderId,
                          const QHash<QString, RestDocument> &localNames);
    // Whether no document's file holds the content list's name; an error
    // line otherwise.
    static bool contentListNameFree(const SynchPropertyFile &state, const FolderHandle &dir,
                                    int folderId, const QHash<QString, RestDocument> &localNames);
    // Whether the list may take its name: nothing is there, the list the
    // synch wrote is, or the user's file there was kept in the backup (an
    // error line when it couldn't be).
    static bool contentListMayReplace(SynchPropertyFile &state, const QString &listName);
    // Into a new file beside the list's name, renamed over it when whole;
    // the hash of its bytes. None, with an error line, when it failed.
    std::optional<QString> fetchContentList(const FolderHandle &dir, int folderId);
    void downloadSubfolders(const FolderHandle &dir, int folderId,
                            const QList<RestFolder> &subfolders,
                            const QHash<QString, RestDocument> &localNames, bool detailsList);
    // The local folder of a remote subfolder, entered or made; none when it
    // is skipped (an error line says why). What was looked at on the way
    // ends here, not held while the subfolder is walked.
    std::optional<FolderHandle>
    downloadSubfolderHere(const FolderHandle &dir, int folderId, const RestFolder &subfolder,
                          const QHash<QString, RestDocument> &localNames);
    // The subfolder name of dir, made when missing; a link there is entered
    // only when it leads to a folder inside the synch's own.
    // None, with an error line, for a link that leads out.
    std::optional<FolderHandle> enterDownloadFolder(const FolderHandle &dir, const QString &name);

    // Error lines of the run so far; a folder compares the count before and
    // after its own work.
    int errors() const;
    // Whether a canonical path is the synch's folder or lies below it.
    bool liesInside(const QString &canonical) const;
    // The line for a folder where nothing changed and nothing failed.
    void reportIfUnchanged(bool changed, int errorsBefore) const;
    // false, with an error line, when the subfolder is one the walk came
    // through.
    bool leadsRoundInACircle(const QString &name, int id, int parentId) const;

    SynchRemote &m_remote;
    FolderHandle m_root;
    QString m_rootCanonical;
    const SynchLogScope &m_log;
    // The remote folders from the synch's own down to the one being walked:
    // a listing that names one of them again would lead the walk round in a
    // circle.
    QVector<int> m_path;
    // The local folders from the synch's own down to the one being walked.
    HeldFolders m_held;
};
