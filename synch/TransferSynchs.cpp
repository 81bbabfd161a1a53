#include "synch/TransferSynchs.h"

#include "base/FileNames.h"
#include "base/Prompts.h"
#include "base/SystemReason.h"
#include "rest/Rest.h"
#include "rest/RestObject.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchRecords.h"
#include "synch/SynchSession.h"

#include <QDir>
#include <QSet>
#include <QStringList>

#include <easylogging++.h>

namespace TransferSynchs {

namespace {

// Whether a synch of localPath and folderID may be saved; when not, it is
// noted for the box the dialog shows.
bool allowed(const QString &localPath, int folderID, const std::shared_ptr<Rest> &session,
             QList<Refusal> &refused)
{
    const QString refusal = synchOverlapRefusal(localPath, folderID, session);
    if (refusal.isEmpty())
        return true;
    LOG(ERROR) << "Synch of " << localPath << " not saved: " << refusal;
    refused << Refusal{localPath, refusal};
    return false;
}

void showMetadataRequired(const QString &localPath, const RestFolder &remote)
{
    Prompts::ask(Prompts::Icon::NoIcon, QStringLiteral("Warning"),
                 QStringLiteral("The synch between local folder \"") + localPath +
                         QStringLiteral("\" and Orvani Vantu folder \"") + remote.getPath() +
                         QStringLiteral("\" could not be saved because the Orvani Vantu "
                                        "folder requires metadata."),
                 Prompts::Ok, Prompts::Ok);
}

// Whether the transfer may write the state file of folder: not when a synch
// saved before owns it. Said once per folder.
bool mayRecordIn(const QString &folder, const QStringList &owned, QSet<QString> &leftAlone)
{
    if (!insideSynchedFolder(folder, owned))
        return true;
    if (!leftAlone.contains(folder)) {
        leftAlone.insert(folder);
        LOG(WARNING) << "The synch state of " << folder
                     << " is left as it is: a synch saved before owns the folder";
    }
    return false;
}

// The state files of the folders that hold the files; folder gives each
// file's folder, as the transfer names it.
template<typename Write>
void recordFiles(const QList<TransferredFile> &files, const QStringList &owned,
                 QString (*folder)(const QFileInfo &), Write write)
{
    QSet<QString> leftAlone;
    for (const TransferredFile &entry : files) {
        const QString path = folder(entry.file);
        if (!mayRecordIn(path, owned, leftAlone))
            continue;
        SynchPropertyFile state(path);
        write(state, entry);
        if (!state.save())
            LOG(ERROR) << SystemReason::appended(
                    QStringLiteral("Could not save the synch state of ") + path,
                    state.writeFailure());
    }
}

QString downloadedFolder(const QFileInfo &file)
{
    return file.absolutePath();
}

QString uploadedFolder(const QFileInfo &file)
{
    return file.absoluteDir().canonicalPath();
}

} // namespace

QList<Refusal> saveDownloadSynchs(const QList<RestFolder> &folders, const QString &localFolder,
                                  bool detailsList, const QList<TransferredFile> &files,
                                  const std::shared_ptr<Rest> &session)
{
    // Taken before this transfer's own synchs are saved.
    const QStringList owned = synchedLocalFolders();
    QList<Refusal> refused;
    for (const RestFolder &folder : folders) {
        const QString local = localFolder + Utils::sanitizeFileName(folder.name);
        if (allowed(local, folder.id, session, refused))
            addSlaveSynch(local, folder.id, detailsList);
    }
    recordFiles(files, owned, downloadedFolder,
                [](SynchPropertyFile &state, const TransferredFile &entry) {
                    state.writeDownloadEntry(entry.documentId, entry.revisionId,
                                             entry.file.fileName(), entry.description,
                                             entry.statusId);
                });
    return refused;
}

std::optional<QList<RestFolder>> uploadDestinationFolders(const RestObject &destination,
                                                          const std::shared_ptr<Rest> &session)
{
    return SynchRemote(session).destinationFolders(destination);
}

QList<Refusal> saveUploadSynchs(const QList<UploadedFolder> &folders,
                                const QList<TransferredFile> &files, const QString &statusId,
                                const QString &description, const std::shared_ptr<Rest> &session)
{
    // Taken before this transfer's own synchs are saved.
    const QStringList owned = synchedLocalFolders();
    QList<Refusal> refused;
    for (const UploadedFolder &folder : folders) {
        const QString local = folder.local.canonicalFilePath();
        if (folder.remote && folder.remote->getNrRepositoryLinks() > 0) {
            showMetadataRequired(local, *folder.remote);
            continue;
        }
        const int folderID = folder.remote ? folder.remote->id : 0;
        if (allowed(local, folderID, session, refused))
            addMasterSynch(local, folderID, statusId, description);
    }
    recordFiles(files, owned, uploadedFolder,
                [](SynchPropertyFile &state, const TransferredFile &entry) {
                    state.writeUploadEntry(entry.documentId, entry.revisionId,
                                           entry.file.fileName(), entry.description,
                                           entry.statusId);
                });
    return refused;
}

QList<Refusal> downloadSynchRefusals(const QList<RestFolder> &folders, const QString &localFolder,
                                     const std::shared_ptr<Rest> &session)
{
    QList<Refusal> refused;
    for (const RestFolder &folder : folders) {
        const QString local = localFolder + Utils::sanitizeFileName(folder.name);
        const QString refusal = synchOverlapRefusal(local, folder.id, session);
        if (!refusal.isEmpty())
            refused << Refusal{local, refusal};
    }
    return refused;
}

QList<Refusal> uploadSynchRefusals(const QList<UploadedFolder> &folders,
                                   const RestObject &destination,
                                   const std::shared_ptr<Rest> &session)
{
    SynchRemote remote(session);
    // A project's folders lie at its name; a folder's below its own path.
    const QString destinationPath = destination.objectType == QLatin1String("Project")
            ? destination.name
            : remote.located(destination.id).path;
    QList<Refusal> refused;
    for (const UploadedFolder &folder : folders) {
        const QString local = folder.local.canonicalFilePath();
        QString remotePath;
        if (folder.remote)
            remotePath = remote.located(folder.remote->id).path;
        else if (!destinationPath.isEmpty())
            remotePath = destinationPath + QLatin1Char('/') + folder.local.fileName();
        const QString refusal = synchOverlapRefusalAt(local, remotePath, remote);
        if (!refusal.isEmpty())
            refused << Refusal{local, refusal};
    }
    return refused;
}

int statusId(const QMap<int, QString> &statuses, const QString &name)
{
    for (auto it = statuses.constBegin(); it != statuses.constEnd(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return 0;
}

} // namespace TransferSynchs
