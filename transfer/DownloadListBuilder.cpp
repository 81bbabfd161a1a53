/*
 * Builds a flat download list from a drag payload by walking its projects, folders and documents
 * depth first through the remote, then checks the total size against the target's free space.
 * start() stores the payload and target and hands walk() to the ListWalk; the ListWalk's second
 * callback runs finish(), and its Outcome goes to done. Each add method appends its entry through
 * append(), which links the entry to its parent by index, and then asks walking.step() whether to
 * stop before fetching children. A failed fetch goes through report() and the walk goes on;
 * statusName() caches each project's status names in the list.
 */
#include "transfer/DownloadListBuilder.h"

#include "base/FileNames.h"
#include "base/Prompts.h"
#include "base/SizeText.h"
#include "rest/JSONParser.h"
#include "rest/Rest.h"
#include "rest/RestDocument.h"
#include "rest/RestProject.h"
#include "transfer/DragPayload.h"
#include "transfer/TransferCallFailures.h"

#include <QStorageInfo>

#include <easylogging++.h>

namespace {

// Joins folder and the sanitized name with exactly one slash, so "C:/dl" and "C:/dl/" both lead to
// "C:/dl/" followed by the sanitized name.
QString childFolder(const QString &folder, const QString &name)
{
    return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) +
            Utils::sanitizeFileName(name);
}

// Only these three folder types have their documents listed; callers pass the type in lower case.
// Any other folder is walked for its subfolders only.
bool listsDocuments(const QString &folderType)
{
    return folderType == QLatin1String("documents") || folderType == QLatin1String("binder") ||
            folderType == QLatin1String("drawings");
}

// The status every new entry starts with: NONE, with an empty message.
const ModelItemStatus fresh(Utils::MODELSTATUS::NONE, QString());

} // namespace

// The ListWalk is built from this->remote and this->progress, not from the moved-from parameters.
// It depends on those members being declared before walking.
DownloadListBuilder::DownloadListBuilder(std::shared_ptr<TransferRemote> remote, Progress progress)
    : progress(std::move(progress)), remote(std::move(remote)),
      freeSpaceReader(&DownloadListBuilder::freeSpace),
      walking(this->remote->session(), this->progress.show, this->progress.cancelled)
{ }

DownloadListBuilder::~DownloadListBuilder() = default;

// Returns -1 for an invalid or unready volume and for a negative byte count, so a caller can treat
// any negative value as unknown.
qint64 DownloadListBuilder::freeSpace(const QString &folder)
{
    // The folder itself, so a volume mounted there is the one measured.
    QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return -1;
    const qint64 available = storage.bytesAvailable();
    return available >= 0 ? available : -1;
}

void DownloadListBuilder::setFreeSpaceReader(FreeSpaceReader reader)
{
    // An empty reader falls back to freeSpace(), so fitsFreeSpace() never calls an empty function.
    freeSpaceReader = reader ? std::move(reader) : FreeSpaceReader(&DownloadListBuilder::freeSpace);
}

void DownloadListBuilder::start(const QByteArray &payload, const QString &target, Done done)
{
    // Copied into members because walk() and finish() run after start() has returned.
    this->payload = payload;
    this->target = target;
    walking.start([this] { walk(); },
                  [this, done](std::exception_ptr failure) { done(finish(failure)); });
}

// The checks run in a fixed order: failure first, then a stop, then the walked callback, then free
// space. Only a list that was fully built is measured against the disk, and TooLarge means the
// prompt has already been shown.
DownloadListBuilder::Outcome DownloadListBuilder::finish(std::exception_ptr failure)
{
    // Nothing after the list build lists a download's folders.
    remote->forgetListings();
    if (failure) {
        failed = failure;
        return Outcome::Failed;
    }
    if (walking.lookWhetherStopped()) {
        if (!walking.session())
            LOG(WARNING) << "Download drop ended: the session went while the list was built";
        return Outcome::Stopped;
    }
    // The callback is optional, as every Progress member is.
    if (progress.walked)
        progress.walked();
    return fitsFreeSpace(target) ? Outcome::Built : Outcome::TooLarge;
}

void DownloadListBuilder::walk()
{
    // Entries are handled in payload order, and the walk can stop between entries. A project entry
    // lands directly in target. A folder entry keeps its payload location as its remote path and
    // is also recorded in built.folders. A document entry's location is parsed into a project id
    // and a path.
    for (const DragPayload::Entry &entry : DragPayload::read(payload)) {
        if (walking.stopped())
            break;
        switch (entry.kind) {
        case DragPayload::Entry::Project:
            LOG(INFO) << entry.objectJson;
            addProject(JSONParser::parseProject(entry.objectJson), target);
            break;
        case DragPayload::Entry::Folder: {
            LOG(INFO) << entry.objectJson << entry.location;
            const RestFolder folder = JSONParser::parseFolder(entry.objectJson);
            // -1: a folder named by the payload has no parent entry, so it is a top-level row.
            addFolder(folder, target, entry.location, -1);
            // Only folders named by the payload itself are recorded here; their subfolders are
            // not.
            built.folders << folder;
            break;
        }
        case DragPayload::Entry::Document: {
            LOG(INFO) << entry.objectJson << entry.location;
            // Initialized so that both values are defined before parseProjectPath fills them.
            int projectId = 0;
            QString path;
            JSONParser::parseProjectPath(entry.location, &projectId, &path);
            // The payload's size is rounded to six digits: no bound.
            addDocument(JSONParser::parseDocument(entry.objectJson), target, projectId, path, -1,
                        0);
            break;
        }
        case DragPayload::Entry::Invalid:
            // An unreadable entry is skipped, and the rest of the payload is still walked.
            LOG(WARNING) << "Dropped entry not understood, left out";
            break;
        }
    }
}

// Uses >=, so an exact match also counts as too large. Example: a total of 5e9 bytes against 4e9
// free shows the prompt and returns false. A free-space value of -1 passes, with a warning in the
// log.
bool DownloadListBuilder::fitsFreeSpace(const QString &target)
{
    const qint64 free = freeSpaceReader(target);
    if (free >= 0 && built.totalSize >= double(free)) {
        Prompts::plain(
                QStringLiteral("Total download size (%1) exceeds available disk "
                               "space (%2)")
                        .arg(humanReadableSize(built.totalSize), humanReadableSize(double(free))),
                QStringLiteral("Warning"));
        return false;
    }
    if (free < 0)
        LOG(WARNING) << "Free space of " << target << " unknown; download not checked";
    return true;
}

void DownloadListBuilder::addProject(const RestProject &project, const QString &localFolder)
{
    // A project has no parent and an empty remote path. Its index is recorded so its root folders
    // can link to it as children.
    append(DownloadItem::of(project.objectType, project.id, project.name)
                   .withStatus(fresh)
                   .withLocalDir(localFolder)
                   .withSelected(true),
           -1, QString());
    ++built.containerCount;
    const int index = built.items.size() - 1;
    // A true answer from step() means stop, so neither the fetch nor the children happen.
    if (walking.step(QStringLiteral("Fetching  ") + project.name))
        return;

    QList<RestFolder> folders;
    try {
        folders = remote->rootFolders(walking.service(), project.id);
    } catch (...) {
        report(std::current_exception(), TransferCallFailures::projectFolders);
        return;
    }
    // Root folders go under localFolder/<project name>, and their remote path starts with the
    // project name.
    const QString children = childFolder(localFolder, project.name);
    for (const RestFolder &folder : qAsConst(folders)) {
        if (walking.stopped())
            return;
        addFolder(folder, children, project.name, index);
    }
}

void DownloadListBuilder::addFolder(const RestFolder &folder, const QString &localFolder,
                                    const QString &remotePath, int parentIndex)
{
    // The entry carries its parent's remote path and local folder. Its children use childPath and
    // children. Example: with remotePath "Alpha" and folder "Plans", childPath is "Alpha/Plans".
    append(DownloadItem::of(folder.objectType, folder.id, folder.name)
                   .withFolderType(folder.getType().toLower())
                   .withPath(remotePath)
                   .withStatus(fresh)
                   .withLocalDir(localFolder)
                   .withSelected(true)
                   .withParentIndex(parentIndex),
           parentIndex, remotePath);
    ++built.containerCount;
    const int index = built.items.size() - 1;
    const QString children = childFolder(localFolder, folder.name);
    const QString childPath = remotePath + QLatin1Char('/') + folder.name;
    if (walking.step(QStringLiteral("Fetching: ") + childPath))
        return;

    // Documents are appended before subfolders are fetched, so a folder's documents follow it
    // directly in the list.
    if (listsDocuments(folder.getType().toLower()))
        addFolderDocuments(folder, children, childPath, index);

    QList<RestFolder> subfolders;
    try {
        // Checked again here because listing the documents may have taken long enough for a cancel
        // to arrive.
        if (walking.stopped())
            return;
        subfolders = remote->folders(walking.service(), folder.getProjectId(), folder.id);
    } catch (...) {
        report(std::current_exception(), TransferCallFailures::subfolders);
        return;
    }
    for (const RestFolder &subfolder : qAsConst(subfolders)) {
        if (walking.stopped())
            return;
        addFolder(subfolder, children, childPath, index);
    }
}

// Each document carries the folder's project id and its own listed size as the download bound. A
// failure stops listing this folder's remaining documents; the ones already appended stay.
void DownloadListBuilder::addFolderDocuments(const RestFolder &folder, const QString &localFolder,
                                             const QString &remotePath, int index)
{
    try {
        const QList<RestDocument> documents = remote->documents(walking.service(), folder);
        for (const RestDocument &document : documents) {
            if (walking.stopped())
                return;
            addDocument(document, localFolder, folder.getProjectId(), remotePath, index,
                        document.size);
        }
    } catch (...) {
        report(std::current_exception(), TransferCallFailures::folderDocuments);
    }
}

void DownloadListBuilder::addDocument(const RestDocument &document, const QString &localFolder,
                                      int projectId, const QString &remotePath, int parentIndex,
                                      double listedSize)
{
    // step() is called without a label. If it answers stop, the document is not added at all.
    if (walking.step())
        return;
    // May send a request, but only for the first document of each project; later documents read
    // the cache.
    const QString status = statusName(projectId, document.statusId);
    append(DownloadItem::of(document.objectType, document.id, document.name)
                   .withPath(remotePath)
                   .withDescription(document.description)
                   .withStatusName(status)
                   .withStatus(fresh)
                   .withLocalDir(localFolder)
                   .withFolderId(document.folderId)
                   .withProjectId(projectId)
                   .withSelected(true)
                   .withLastRevisionId(document.revisionId)
                   .withParentIndex(parentIndex)
                   .withSize(listedSize),
           parentIndex, remotePath);
    ++built.documentCount;
    // The parsed size is always added, even when listedSize is 0, so documents from the payload
    // still count toward the free-space check.
    built.totalSize += document.size;
}

// The project's statuses are asked once per drop; a failed ask leaves the
// name empty and is asked again for the project's next document.
QString DownloadListBuilder::statusName(int projectId, int statusId)
{
    // A cached project answers without a request. value() gives an empty name for a status id the
    // project does not have.
    const auto known = built.statusNames.constFind(projectId);
    if (known != built.statusNames.constEnd())
        return known->value(statusId);
    try {
        QMap<int, QString> names;
        for (const RestDocumentStatus &status :
             remote->documentStatuses(walking.service(), projectId))
            names.insert(status.id, status.name);
        // The names are cached only after the whole listing succeeded.
        built.statusNames.insert(projectId, names);
        return names.value(statusId);
    } catch (...) {
        report(std::current_exception(), TransferCallFailures::projectStatuses);
    }
    return QString();
}

void DownloadListBuilder::append(const DownloadItem &item, int parentIndex, const QString &remote)
{
    // firstEntry is called only for the list's first item, on the caller's thread.
    if (built.items.isEmpty() && progress.firstEntry)
        walking.onCaller([this, &remote] { progress.firstEntry(remote); });
    built.items << item;
    // The child link is made only when parentIndex points to an earlier entry. Example: with the
    // parent at 0 and the new item at 3, items[0].addChild(3) runs; -1 adds no link.
    if (parentIndex >= 0 && parentIndex < built.items.size() - 1)
        built.items[parentIndex].addChild(built.items.size() - 1);
}

void DownloadListBuilder::report(std::exception_ptr failure, const TransferCallFailures &call)
{
    // Once the session was closed (its close cut the request short) it is
    // only logged: the window tells of the session.
    walking.onCaller([&] {
        // The session is read on the caller's thread, at the moment of settling.
        TransferCallFailures::Subject subject;
        subject.sessionClosed = !walking.session();
        call.settle(subject, failure);
    });
}
