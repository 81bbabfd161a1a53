/*
 * Turns a finished transfer into saved synch records. The plan functions check each folder against
 * the saved synchs through one SynchRemote and note the ones refused. They also take the folders
 * those synchs already own before anything is saved. record() then writes the transferred files'
 * state through TransferStates. It saves only the synchs with no state failure at or below their
 * folder. The two *Refusals functions run the same overlap check before a transfer starts, without
 * planning or saving anything. Planning asks the service; record() only writes local state and
 * synch records.
 */
#include "synch/TransferSynchs.h"

#include "base/FileNames.h"
#include "base/Prompts.h"
#include "rest/Rest.h"
#include "rest/RestObject.h"
#include "synch/SynchRecords.h"
#include "synch/SynchSession.h"
#include "synch/SynchValidation.h"
#include "synch/TransferStates.h"

#include <QStringList>

#include <easylogging++.h>

namespace TransferSynchs {

namespace {

// Whether a synch of localPath and folderID may be saved; when not, it is
// noted for the box the dialog shows. remote is the check's: each saved
// synch's folder is asked once.
bool allowed(const QString &localPath, int folderID, SynchRemote &remote, QList<Refusal> &refused)
{
    // An empty string means no overlap. Any other text is the reason, which is logged and shown to
    // the user.
    const QString refusal = synchOverlapRefusal(localPath, folderID, remote);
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

// The first state failure that lies in the synch's folder; null for none.
const TransferStates::Failure *failureIn(const PlannedSynch &synch,
                                         const QList<TransferStates::Failure> &failures)
{
    // A failure in any subfolder also counts, since isInside matches the failed folder against the
    // synch's root. The returned pointer points into failures, so it is valid only while that list
    // lives, as it does throughout record().
    for (const TransferStates::Failure &failure : failures) {
        if (isInside(failure.folder, synch.localPath))
            return &failure;
    }
    return nullptr;
}

void saveSynch(const PlannedSynch &synch)
{
    // An upload becomes a master synch with the upload's status and description defaults. A
    // download becomes a slave synch that keeps only the detailsList flag.
    if (synch.upload)
        addMasterSynch(synch.localPath, synch.folderID, synch.statusId, synch.description);
    else
        addSlaveSynch(synch.localPath, synch.folderID, synch.detailsList);
}

} // namespace

QList<Refusal> record(const Plan &plan)
{
    // State is written before any synch record, so a synch is saved only once the state of its
    // files is on disk.
    const QList<TransferStates::Failure> failures = TransferStates::record(
            plan.files, plan.upload ? TransferStates::Side::Upload : TransferStates::Side::Download,
            plan.owned);
    // Starts from the refusals found while planning, so the caller gets both kinds in one list.
    QList<Refusal> refused = plan.refused;
    // A synch without the state of its files would send or fetch them all again.
    for (const PlannedSynch &synch : plan.synchs) {
        const TransferStates::Failure *failure = failureIn(synch, failures);
        if (!failure) {
            saveSynch(synch);
            continue;
        }
        // For example, a synch of /data/A whose subfolder /data/A/B failed to save is refused with
        // "the synch state of "/data/A/B" could not be recorded: " followed by the system's
        // reason.
        refused << Refusal{synch.localPath,
                           QStringLiteral("the synch state of \"") + failure->folder +
                                   QStringLiteral("\" could not be recorded: ") + failure->reason};
        LOG(ERROR) << "Synch of " << synch.localPath << " not saved: " << refused.last().reason;
    }
    return refused;
}

Plan planDownloadSynchs(const QList<RestFolder> &folders, const QString &localFolder,
                        bool detailsList, const QList<TransferredFile> &files, SynchRemote &remote)
{
    Plan plan;
    // Taken before this transfer's own synchs are saved.
    plan.owned = synchedLocalFolders();
    plan.files = files;
    for (const RestFolder &folder : folders) {
        // localFolder must end in a separator: "/home/u/" plus the sanitized name "Docs" gives
        // "/home/u/Docs", the same path downloadSynchRefusals checks.
        const QString local = localFolder + Utils::sanitizeFileName(folder.name);
        const int folderID = folder.id;
        // On refusal, allowed() appends to plan.refused itself, so the folder is neither planned
        // nor dropped silently.
        if (allowed(local, folderID, remote, plan.refused))
            plan.synchs << PlannedSynch{local, folderID, false, detailsList, QString(), QString()};
    }
    return plan;
}

QList<Refusal> saveDownloadSynchs(const QList<RestFolder> &folders, const QString &localFolder,
                                  bool detailsList, const QList<TransferredFile> &files,
                                  const std::shared_ptr<Rest> &session)
{
    // One SynchRemote serves the whole pass, so each saved synch's remote folder is looked up once
    // rather than once per planned folder.
    SynchRemote remote(session);
    return record(planDownloadSynchs(folders, localFolder, detailsList, files, remote));
}

std::optional<QList<RestFolder>> uploadDestinationFolders(const RestObject &destination,
                                                          const std::shared_ptr<Rest> &session)
{
    return SynchRemote(session).destinationFolders(destination);
}

Plan planUploadSynchs(const QList<UploadedFolder> &folders, const QList<TransferredFile> &files,
                      const QString &statusId, const QString &description, SynchRemote &remote)
{
    Plan plan;
    plan.upload = true;
    // Taken before this transfer's own synchs are saved.
    plan.owned = synchedLocalFolders();
    plan.files = files;
    for (const UploadedFolder &folder : folders) {
        // The canonical path, which resolves links, is the form TransferStates uses for an
        // upload's folders, so failureIn can match them.
        const QString local = folder.local.canonicalFilePath();
        // A folder that needs metadata gets a box at once but no Refusal entry, and it is left out
        // of the plan.
        if (folder.remote && folder.remote->getNrRepositoryLinks() > 0) {
            showMetadataRequired(local, *folder.remote);
            continue;
        }
        // When the uploaded remote folder was not found, 0 is passed to the check as the folder
        // id.
        const int folderID = folder.remote ? folder.remote->id : 0;
        if (allowed(local, folderID, remote, plan.refused))
            plan.synchs << PlannedSynch{local, folderID, true, false, statusId, description};
    }
    return plan;
}

QList<Refusal> saveUploadSynchs(const QList<UploadedFolder> &folders,
                                const QList<TransferredFile> &files, const QString &statusId,
                                const QString &description, const std::shared_ptr<Rest> &session)
{
    SynchRemote remote(session);
    return record(planUploadSynchs(folders, files, statusId, description, remote));
}

QList<Refusal> downloadSynchRefusals(const QList<RestFolder> &folders, const QString &localFolder,
                                     SynchRemote &remote)
{
    QList<Refusal> refused;
    for (const RestFolder &folder : folders) {
        const QString local = localFolder + Utils::sanitizeFileName(folder.name);
        const QString refusal = synchOverlapRefusal(local, folder.id, remote);
        if (!refusal.isEmpty())
            refused << Refusal{local, refusal};
    }
    return refused;
}

QList<Refusal> uploadSynchRefusals(const QList<UploadedFolder> &folders,
                                   const RestObject &destination, SynchRemote &remote)
{
    // A project's folders lie at its name; a folder's below its own path.
    SynchRemote::Located destinationFolder;
    // A Project has no located lookup, so its name serves as the path. For a folder, the lookup
    // may return a failure instead of a path.
    if (destination.objectType == QLatin1String("Project"))
        destinationFolder.path = destination.name;
    else
        destinationFolder = remote.located(destination.id);
    QList<Refusal> refused;
    for (const UploadedFolder &folder : folders) {
        const QString local = folder.local.canonicalFilePath();
        // Each dropped folder starts from the destination's location. A known remote folder
        // replaces it; otherwise the folder's own name is appended, e.g. "P/Reports" and "Q1" give
        // "P/Reports/Q1". An empty path is left empty.
        SynchRemote::Located own = destinationFolder;
        if (folder.remote)
            own = remote.located(folder.remote->id);
        else if (!own.path.isEmpty())
            own.path += QLatin1Char('/') + folder.local.fileName();
        // A failed lookup is not treated as no overlap: uncheckedOverlap turns it into a refusal.
        const QString refusal = own.failure.isEmpty()
                ? synchOverlapRefusalAt(local, own.path, remote)
                : uncheckedOverlap(own.failure);
        if (!refusal.isEmpty())
            refused << Refusal{local, refusal};
    }
    return refused;
}

int statusId(const QMap<int, QString> &statuses, const QString &name)
{
    // A linear search in ascending id order, so among statuses with the same name the lowest id
    // wins.
    for (auto it = statuses.constBegin(); it != statuses.constEnd(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return 0;
}

} // namespace TransferSynchs
