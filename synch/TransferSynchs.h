#pragma once

#include "rest/RestFolder.h"

#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class Rest;
class RestObject;
class SynchRemote;

// A finished transfer saved as synchs: the records that pair its folders
// with remote ones, except those that would overlap a saved synch (both
// would be refused at every later run), and the state of the files it left,
// so the synch's first run takes them as done. A folder a synch saved before
// owns keeps its state as it is: written over, that synch would take the
// transfer's documents for its own. The dialogs gather what the transfer did
// and show the refused folders.
namespace TransferSynchs {

// A folder not saved as a synch, and why.
struct Refusal
{
    QString localPath;
    QString reason;
};

// A file the transfer left, with the remote document it is.
struct TransferredFile
{
    QFileInfo file;
    int documentId = 0;
    int revisionId = 0;
    QString description;
    int statusId = 0;
    // The hex SHA-1 of the bytes the transfer wrote or sent, as it went;
    // empty where it can't know the local file's (then the file is read).
    QString hash;
};

// A dropped local folder and the remote folder the upload filled, if found.
struct UploadedFolder
{
    QFileInfo local;
    std::optional<RestFolder> remote;
};

// A synch the checks let through: saved once the state of its files is.
struct PlannedSynch
{
    QString localPath;
    int folderID = 0;
    bool upload = false;
    bool detailsList = false; // a download's
    QString statusId;         // an upload's defaults
    QString description;
};

// A transfer's synchs as the checks left them, and the files to record. The
// checks ask the service (the window's thread); record() does the rest.
struct Plan
{
    QList<PlannedSynch> synchs;
    QList<Refusal> refused;
    QList<TransferredFile> files;
    bool upload = false;
    // The folders the saved synchs owned before: their state stays.
    QStringList owned;
};

// Records the state of the plan's files, each folder's in one save, then
// saves each planned synch whose folders' state was all recorded; the
// plan's refusals and a refusal naming the folder and the system's reason
// for each synch whose state was not. Touches no widget and asks nothing:
// any thread may call.
QList<Refusal> record(const Plan &plan);

// Download synchs of the remote folders, each into localFolder (ending in
// "/") + its name, and the state of the downloaded files; remote folders are
// looked up through the transfer's remote for this pass, each saved synch's
// once.
Plan planDownloadSynchs(const QList<RestFolder> &folders, const QString &localFolder,
                        bool detailsList, const QList<TransferredFile> &files, SynchRemote &remote);
// Both steps at once, looked up through session (the synch session when null).
QList<Refusal> saveDownloadSynchs(const QList<RestFolder> &folders, const QString &localFolder,
                                  bool detailsList, const QList<TransferredFile> &files,
                                  const std::shared_ptr<Rest> &session);
// The subfolders of an upload's destination, which its dropped folders
// became; none when they could not be had (the user was told).
std::optional<QList<RestFolder>> uploadDestinationFolders(const RestObject &destination,
                                                          const std::shared_ptr<Rest> &session);
// Upload synchs of the dropped folders with the defaults of their uploads,
// and the state of the uploaded files, named as the originals (never an
// encrypted copy). A remote folder that requires metadata can't take one: a
// box says so at once.
Plan planUploadSynchs(const QList<UploadedFolder> &folders, const QList<TransferredFile> &files,
                      const QString &statusId, const QString &description, SynchRemote &remote);
// Both steps at once, looked up through session.
QList<Refusal> saveUploadSynchs(const QList<UploadedFolder> &folders,
                                const QList<TransferredFile> &files, const QString &statusId,
                                const QString &description, const std::shared_ptr<Rest> &session);

// Asked before a transfer starts: the folders whose synch would be refused.
// For a download, each remote folder into localFolder + its name.
QList<Refusal> downloadSynchRefusals(const QList<RestFolder> &folders, const QString &localFolder,
                                     SynchRemote &remote);
// For an upload, each dropped folder becomes the destination's subfolder of
// its name: remote is that folder where it is there already.
QList<Refusal> uploadSynchRefusals(const QList<UploadedFolder> &folders,
                                   const RestObject &destination, SynchRemote &remote);

// The id of the status called name among a project's statuses; 0 when none is.
int statusId(const QMap<int, QString> &statuses, const QString &name);

} // namespace TransferSynchs
