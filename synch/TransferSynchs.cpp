#include "synch/TransferSynchs.h"

#include "base/FileNames.h"
#include "base/Prompts.h"
#include "base/SystemReason.h"
#include "rest/CurlConnectionException.h"
#include "rest/FailureText.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "rest/RestObject.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchRecords.h"
#include "synch/SynchSession.h"

#include <QDir>

#include <easylogging++.h>

namespace TransferSynchs {

namespace {

// Whether a synch of localPath and folderID may be saved; when not, it is
// noted for the box the dialog shows.
bool allowed(const QString &localPath, const QString &folderID,
             const std::shared_ptr<Rest> &session, QList<Refusal> &refused)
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

} // namespace

QList<Refusal> saveDownloadSynchs(const QList<RestFolder> &folders, const QString &localFolder,
                                  bool detailsList, const std::shared_ptr<Rest> &session)
{
    QList<Refusal> refused;
    for (const RestFolder &folder : folders) {
        const QString local = localFolder + Utils::sanitizeFileName(folder.name);
        if (allowed(local, QString::number(folder.id), session, refused))
            addSlaveSynch(local, QString::number(folder.id), detailsList);
    }
    return refused;
}

std::optional<QList<RestFolder>> uploadDestinationFolders(const RestObject &destination,
                                                          const std::shared_ptr<Rest> &session)
{
    try {
        // A folder's subfolders are asked without the project, as the service takes them.
        return destination.objectType == QLatin1String("Project")
                ? session->getFolders(destination.id, 0)
                : session->getFolders(0, destination.id);
    } catch (const CurlConnectionException &) {
        LOG(ERROR) << "Connection error while saving transfer as synch";
        Prompts::warning(QStringLiteral("Unable to connect to server."));
    } catch (const RestException &e) {
        LOG(ERROR) << "RestException while saving transfer as synch. ResponseCode: "
                   << e.response.statusCode << ", Response: " << answerText(e);
        Prompts::warning(QStringLiteral("An error occured while saving transfer as synch. Error "
                                        "message: ") +
                         answerText(e));
    } catch (...) {
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << "Error while saving transfer as synch: " << text.log;
        Prompts::warning(text.user);
    }
    return std::nullopt;
}

QList<Refusal> saveUploadSynchs(const QList<UploadedFolder> &folders, const QString &statusId,
                                const QString &description, const std::shared_ptr<Rest> &session)
{
    QList<Refusal> refused;
    for (const UploadedFolder &folder : folders) {
        const QString local = folder.local.canonicalFilePath();
        if (folder.remote && folder.remote->getNrRepositoryLinks() > 0) {
            showMetadataRequired(local, *folder.remote);
            continue;
        }
        const QString folderID = QString::number(folder.remote ? folder.remote->id : 0);
        if (allowed(local, folderID, session, refused))
            addMasterSynch(local, folderID, statusId, description);
    }
    return refused;
}

void recordDownloadedFiles(const QList<TransferredFile> &files)
{
    for (const TransferredFile &entry : files) {
        SynchPropertyFile state(entry.file.absolutePath());
        state.writeDownloadEntry(entry.documentId, entry.revisionId, entry.file.fileName(),
                                 entry.description, entry.statusId);
        if (!state.save())
            LOG(ERROR) << SystemReason::appended(
                    QStringLiteral("Could not save the synch state of ") +
                            entry.file.absolutePath(),
                    state.writeFailure());
    }
}

void recordUploadedFiles(const QList<TransferredFile> &files)
{
    for (const TransferredFile &entry : files) {
        SynchPropertyFile state(entry.file.absoluteDir().canonicalPath());
        state.writeUploadEntry(entry.documentId, entry.revisionId, entry.file.fileName(),
                               entry.description, entry.statusId);
        if (!state.save())
            LOG(ERROR) << SystemReason::appended(
                    QStringLiteral("Unable to save the synch state in ") +
                            entry.file.absolutePath(),
                    state.writeFailure());
    }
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
