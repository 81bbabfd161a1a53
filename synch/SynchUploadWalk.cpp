// The upload walk: each local folder's changed files go up, then its
// subfolders are walked, each opened from its parent.
#include "synch/SynchWalk.h"

#include "base/SystemReason.h"

#include "crypto/FileDigest.h"
#include "synch/FolderDigests.h"
#include "synch/SynchDocumentIndex.h"
#include "synch/SynchFileHashes.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchRemote.h"
#include "synch/SynchSignals.h"
#include "synch/SynchUploadIntents.h"
#include "synch/SynchWalkSteps.h"

#include <QFileInfo>

#include <optional>
#include <utility>

#include <fcntl.h>

using namespace SynchWalkSteps;

namespace {

// A folder synched before: its state files are there.
bool isSynchedBefore(const QVector<FolderHandle::Entry> &entries)
{
    for (const FolderHandle::Entry &entry : entries) {
        if (entry.name == SynchPropertyFile::stateName ||
            entry.name == SynchPropertyFile::journalName)
            return true;
    }
    return false;
}

// Closes the descriptor it is given on every way out.
struct Descriptor
{
    int fd;
    ~Descriptor() { FolderHandle::closeFile(fd); }
};

// The files an upload compares with their records: the state files are no
// documents.
QStringList comparedFiles(const QStringList &files)
{
    QStringList compared;
    compared.reserve(files.size());
    for (const QString &name : files) {
        if (!isStateName(name))
            compared.append(name);
    }
    return compared;
}

QString noUploadAccessText(int folderId)
{
    return QStringLiteral("Insufficient access to Orvani Vantu Folder(") +
            QString::number(folderId) +
            QStringLiteral("), view, add and add revision access required");
}

QString noSubfolderAccessText(int folderId)
{
    return QStringLiteral("Insufficient access on Orvani Vantu Folder (") +
            QString::number(folderId) + QStringLiteral("), unable to create subfolder");
}

// The line of a file an upload synch sent; its answer may name no document.
QString sentText(const QString &path, const RestDocument &document)
{
    if (document.id == 0)
        return QStringLiteral("Local File ") + quoted(path) +
                QStringLiteral(" is sent; the service named no document for it");
    return QStringLiteral("Local File ") + quoted(path) +
            QStringLiteral(" is up to date as last Revision of Orvani Vantu Document (") +
            QString::number(document.id) + QLatin1Char(')');
}

// A synched file that became a link, a pipe or a socket is not sent, and
// not passed over in silence either: the download side names it the same.
void refuseSwappedFiles(const SynchPropertyFile &state, const FolderHandle &dir,
                        const QVector<FolderHandle::Entry> &entries)
{
    for (const FolderHandle::Entry &entry : entries) {
        if (RegularFile::isSpecial(entry.kind) && state.hasUploadEntry(entry.name))
            error(RegularFile::refusal(
                    QStringLiteral("Local File ") + quoted(dir.pathOf(entry.name)), entry.kind,
                    RegularFile::Kind::Regular, QStringLiteral("it is skipped")));
    }
}

} // namespace

std::optional<SynchWalk::LocalListing> SynchWalk::listLocal(const FolderHandle &dir)
{
    // No hidden entries, no links, pipes or sockets: the kind as the listing
    // gives it.
    LocalListing listing;
    int failure = 0;
    listing.all = dir.entries(&failure);
    if (!listedWhole(dir, failure))
        return std::nullopt;
    for (const FolderHandle::Entry &entry : qAsConst(listing.all)) {
        if (entry.name.startsWith(QLatin1Char('.')))
            continue;
        if (entry.kind == RegularFile::Kind::Regular)
            listing.files.append(entry.name);
        else if (entry.kind == RegularFile::Kind::Folder)
            listing.folders.append(entry.name);
        else if (RegularFile::isSpecial(entry.kind))
            listing.special.append(entry.name);
    }
    return listing;
}

void SynchWalk::refuseSwappedFolders(const FolderHandle &dir, const QStringList &special,
                                     const QHash<QString, RestFolder> &remoteFolders) const
{
    for (const QString &name : special) {
        if (!remoteFolders.contains(name))
            continue;
        // Only the line looks where a link leads: it is never followed.
        const QString path = dir.pathOf(name);
        const QFileInfo target(path);
        if (target.isDir() && !liesInside(target.canonicalFilePath()))
            error(outsideText(path));
        else
            error(RegularFile::refusal(QStringLiteral("Local Folder ") + quoted(path),
                                       dir.kindOf(name), RegularFile::Kind::Folder,
                                       QStringLiteral("it is skipped")));
    }
}

void SynchWalk::uploadFolder(const FolderHandle &dir, const RemoteFolder &folder,
                             const UploadDefaults &defaults)
{
    const int errorsBefore = errors();
    if (!stateFits(dir.path()))
        return;
    const Descent descent(m_path, folder.id);
    const Holding holding(m_held, dir);
    if (!mayUpload(folder) || !localFolderUsable(dir))
        return;
    std::optional<LocalListing> listed = listLocal(dir);
    if (!listed)
        return;
    LocalListing &local = *listed;
    // A folder synched before: its files are read on a few threads while the
    // listings are waited for (a first run would read them only to send them).
    std::optional<FolderDigests> digests;
    if (isSynchedBefore(local.all))
        digests.emplace(dir, comparedFiles(local.files));
    std::optional<UploadTarget> target = listUploadTarget(dir, folder.id, local);
    if (!target)
        return;
    refuseSwappedFolders(dir, local.special, target->folders);
    const bool done = uploadHere(dir, folder.id, local, std::exchange(target->documents, {}),
                                 digests ? &*digests : nullptr, defaults, errorsBefore);
    // Nothing of this folder is read ahead while the ones below are walked.
    digests.reset();
    if (done)
        uploadSubfolders(dir, folder, local.folders, target->folders, defaults);
}

bool SynchWalk::uploadHere(const FolderHandle &dir, int remoteId, LocalListing &local,
                           QVector<RestDocumentSummary> documents, FolderDigests *digests,
                           const UploadDefaults &defaults, int errorsBefore)
{
    // The state ends with this step: none is held while the folders below
    // are walked, nor the names of this folder's files.
    SynchPropertyFile state(dir);
    if (!stateUsable(state) || !stillInPlace(state) ||
        !SynchWalkSteps::removeLeftovers(state, local.all))
        return false;
    refuseSwappedFiles(state, dir, std::exchange(local.all, {}));
    const QStringList files = std::exchange(local.files, {});
    state.useDigests(digests);
    if (!uploadChanges(state, dir, remoteId, files, std::move(documents), defaults, errorsBefore))
        return false;
    state.useDigests(nullptr);
    return saveState(state);
}

bool SynchWalk::mayUpload(const RemoteFolder &folder)
{
    const RestFolderAccess rights = folder.record.getAccess();
    if (rights.canView && rights.canAdd && rights.canAddRevision)
        return true;
    error(noUploadAccessText(folder.id));
    return false;
}

std::optional<SynchWalk::UploadTarget>
SynchWalk::listUploadTarget(const FolderHandle &dir, int folderId, const LocalListing &local)
{
    // Both lists before anything moves: taken for empty, a folder the service
    // could not list would have every file sent again as a new document.
    std::optional<QVector<RestDocumentSummary>> documents = m_remote.documents(folderId);
    if (!documents) {
        skipUnlisted(dir.path(), folderId);
        return std::nullopt;
    }
    UploadTarget target{std::move(*documents), {}};
    if (local.folders.isEmpty() && local.special.isEmpty())
        return target;
    const std::optional<QList<RestFolder>> remote = m_remote.folders(folderId);
    if (!remote) {
        skipUnlisted(dir.path(), folderId);
        return std::nullopt;
    }
    // The first remote folder of a name is the one matched.
    for (const RestFolder &folder : *remote) {
        if (!target.folders.contains(folder.name))
            target.folders.insert(folder.name, withoutPath(folder));
    }
    return target;
}

bool SynchWalk::uploadChanges(SynchPropertyFile &state, const FolderHandle &dir, int remoteId,
                              const QStringList &files, QVector<RestDocumentSummary> listed,
                              const UploadDefaults &defaults, int errorsBefore)
{
    const SynchDocumentIndex documents(std::move(listed));
    const bool changed = uploadFiles(state, dir, remoteId, files, documents, defaults);
    if (synchRunStopped() || !stillInPlace(state))
        return false;
    reportIfUnchanged(changed, errorsBefore);
    return true;
}

bool SynchWalk::uploadFiles(SynchPropertyFile &state, const FolderHandle &dir, int remoteId,
                            const QStringList &files, const SynchDocumentIndex &documents,
                            const UploadDefaults &defaults)
{
    bool changed = false;
    for (const QString &name : files) {
        if (synchRunStopped())
            return changed;
        if (isStateName(name))
            continue;
        int documentId = 0;
        // Both record a file only while the folder is in place: an unchanged
        // file costs no look at where the folder stands.
        settleUploadIntent(m_remote, state, documents, remoteId, name);
        if (state.isTobrinDocumentUpToDate(name, documents, &documentId))
            continue;
        // A folder moved away meanwhile: told once, by the caller.
        if (!mayWriteIn(dir) || !canRecord(state))
            break;
        if (uploadFile(state, dir, remoteId, documents, name, documentId, defaults))
            changed = true;
    }
    return changed;
}

bool SynchWalk::uploadFile(SynchPropertyFile &state, const FolderHandle &dir, int remoteId,
                           const SynchDocumentIndex &documents, const QString &name, int documentId,
                           const UploadDefaults &defaults)
{
    const QString path = dir.pathOf(name);
    // Opened once, never through a link: what is hashed is what is sent.
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    FolderHandle::Info opened;
    const Descriptor file{dir.openFile(name, O_RDONLY, &kind, &opened)};
    const int failure = errno;
    // One that became a link or a pipe since is not sent, nor one the
    // system doesn't let the run read (named by its reason).
    if (file.fd < 0) {
        error(RegularFile::isSpecial(kind)
                      ? RegularFile::refusal(QStringLiteral("Local File ") + quoted(path), kind,
                                             RegularFile::Kind::Regular,
                                             QStringLiteral("it is skipped"))
                      : SystemReason::appended(QStringLiteral("Local File ") + quoted(path) +
                                                       QStringLiteral(" can't be read, it is "
                                                                      "skipped"),
                                               failure));
        return false;
    }
    // The intent's hash is of the file as the upload begins; the record's is
    // of the bytes that went out, taken as they were read: a file rewritten
    // while it went up differs from it and is sent again by the next run.
    qint64 size = 0;
    const QByteArray digest = FileDigest::sha1Of(file.fd, opened.size, &size);
    const QString hash = SynchFileHashes::hexOf(digest);
    if (!recordUploadIntent(state, documents, name, hash, size, documentId))
        return false;
    QByteArray sent;
    const std::optional<RestDocument> document =
            m_remote.uploadDocument(remoteId, name, defaults.description, defaults.status.toInt(),
                                    digest.isEmpty() ? -1 : file.fd, size, path, documentId, &sent);
    if (!document)
        return false;
    info(sentText(path, *document));
    // Not recorded in a folder moved away while the service took it (told
    // once, by the caller): the next run there settles it by its intent.
    if (!mayWriteIn(dir))
        return true;
    // One whose answer named no document is recorded all the same: the next
    // run finds it by name and doesn't send it again.
    if (!state.writeUploadEntry(*document, name, SynchFileHashes::hexOf(sent)))
        stateNotWritten(state);
    return true;
}

void SynchWalk::uploadSubfolders(const FolderHandle &dir, const RemoteFolder &folder,
                                 const QStringList &folders,
                                 const QHash<QString, RestFolder> &remoteFolders,
                                 const UploadDefaults &defaults)
{
    for (const QString &name : folders) {
        if (synchRunStopped())
            return;
        const auto match = remoteFolders.constFind(name);
        const int matchId = match != remoteFolders.constEnd() ? match->id : 0;
        if (matchId != 0 && leadsRoundInACircle(name, matchId, folder.id))
            continue;
        if (matchId == 0 && !stateFits(dir.pathOf(name)))
            continue;
        // Opened from its parent before anything is made for it: a folder
        // swapped for a link since the listing is never entered.
        const FolderHandle sub = dir.sub(name);
        if (!localFolderUsable(sub))
            continue;
        const RestFolder remote =
                matchId != 0 ? *match : withoutPath(createSubfolder(folder, name));
        if (remote.id != 0)
            uploadFolder(sub, {remote, remote.id}, defaults);
    }
}

RestFolder SynchWalk::createSubfolder(const RemoteFolder &parent, const QString &name)
{
    // The parent's project and rights as the run has its record.
    const int projectId = parent.record.getProjectId();
    const RestContact contact = m_remote.contact(projectId);
    if (!contact.isAdmin && !parent.record.getAccess().canAddSubfolder) {
        error(noSubfolderAccessText(parent.id));
        return RestFolder();
    }
    return m_remote.createFolder(projectId, parent.id, name, contact.isAdmin);
}
