/*
 * Completes an upload list on a worker thread before the dialog shows it. run() calls prepare(),
 * which lists the destination's subfolders and documents, then resolveFolders() matches top-level
 * folders by name and passes types and form links down to nested folders, and
 * resolveReplacedDocuments() marks files whose name already exists remotely as revisions. A
 * MetadataProcessor, built last over the completed list, fills in the forms' metadata. Maps keyed
 * by parent id, folder id and folder cache subfolder lists, folder records, form links and
 * documents for the run. The processor pointer is shared with the GUI thread's cancel and header
 * answers under processorMutex.
 */
#include "UploadProcessorThread.h"

#include "rest/FailureText.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "rest/RestObject.h"
#include "rest/SessionOwner.h"
#include "transfer/MetadataProcessor.h"
#include "transfer/TransferItems.h"

#include <QScopeGuard>

#include <easylogging++.h>

UploadProcessorThread::UploadProcessorThread(RestObject *destination,
                                             std::shared_ptr<TransferRemote> remote,
                                             UploadList items,
                                             QList<RestDocumentStatus> documentStatuses,
                                             QObject *parent)
    : QThread(parent), destination(destination), rest(remote->session().hold()),
      items(std::move(items)), documentStatuses(std::move(documentStatuses)),
      remote(std::move(remote))
{
    Utils::registerTransferTypes();
    MetadataProcessor::registerTypes();
}

UploadProcessorThread::~UploadProcessorThread()
{
    // The dialog deletes the thread only after finished(); be safe anyway.
    cancel();
    // cancel() makes the run end early; wait() then blocks until run() has returned, so no member
    // is destroyed while the worker still uses it.
    wait();
}

bool UploadProcessorThread::destinationIsProject() const
{
    return destination->objectType == QLatin1String("Project");
}

void UploadProcessorThread::cancel()
{
    // The flag is set before the lock is taken, so prepare() sees it even if it stores the
    // processor after this check.
    cancelled = true;
    operation.setCancelled(true);
    QMutexLocker locker(&processorMutex);
    if (metadataProcessor)
        metadataProcessor->cancel();
}

void UploadProcessorThread::run()
{
    const RestOperation::Scope scope(&operation);
    // The processor's share goes with the worker's own.
    const auto release = qScopeGuard([this] {
        {
            QMutexLocker locker(&processorMutex);
            if (metadataProcessor)
                metadataProcessor->releaseSession();
        }
        rest.reset();
        handOnListings();
    });
    try {
        prepare();
    } catch (...) {
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << "!!!!! exception was thrown during preprocessing of uploaditems hierarchie: "
                   << text.log;
        // A lost session is reported once, by the window.
        if (!cancelled && text.kind != FailureText::Kind::SessionLost)
            failure = text.user;
        // A failure also counts as cancelled, so isCancelled() is true after any run that did not
        // finish its preparation.
        cancelled = true;
    }
}

// The upload lists nothing after its preparation: the worker takes, with
// the index, the documents of every level the drop listed (the index's own
// came from the remote too); the rest goes.
void UploadProcessorThread::handOnListings()
{
    const QMap<int, QList<RestDocument>> listed = remote->listedDocuments();
    // QMap::insert replaces: where the index already holds a folder, the remote's listing of that
    // folder takes its place.
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        documentIndex.insert(it.key(), it.value());
    remote->forgetListings();
}

void UploadProcessorThread::prepare()
{
    // A project destination is not listed here; its top-level folders are looked up under parent 0
    // in resolveFolders().
    if (destinationIsProject()) {
        projectId = destination->id;
    } else {
        const auto *folder = dynamic_cast<const RestFolder *>(destination);
        // A destination that is neither a project nor a RestFolder gets project id 0, yet its
        // subfolders are still listed under its own id.
        projectId = folder ? folder->getProjectId() : 0;
        subfolders(destination->id);
        if (folder)
            documents(*folder);
    }
    LOG(INFO) << "!!! restObj = " << destination->name;

    // Folders are resolved before documents, because resolveReplacedDocuments() reads the remote
    // folder ids resolveFolders() sets; both run before the processor, which reads the completed
    // list and the filled document index.
    const QList<int> foldersWithForms = resolveFolders();
    resolveReplacedDocuments();

    {
        // Made here without a parent: Qt refuses a parent on another thread.
        auto processor =
                std::make_unique<MetadataProcessor>(foldersWithForms, &items, rest, destination);
        connect(processor.get(), &MetadataProcessor::metadataVerificationRequested, this,
                &UploadProcessorThread::handleMetadataVerificationRequest);
        QMutexLocker locker(&processorMutex);
        metadataProcessor = std::move(processor);
        // A cancel that arrived before the pointer was stored found no processor to stop; this
        // passes it on.
        if (cancelled)
            metadataProcessor->cancel();
    }
    metaDataModel = *metadataProcessor->createMetadataModel(folderCache);
    const int columns = metaDataModel.getColumnCount();
    // With no metadata columns there is nothing to fill, and the model read above is the result.
    if (columns <= 0)
        return;
    metadataProcessor->initMetaData(columns);
    metadataProcessor->applyDefaults();
    metadataProcessor->fillInExistingMetadata(documentIndex.all());
    metadataProcessor->detectMetadataFiles(documentStatuses);
    // The import may have changed the model's flags and values.
    metaDataModel = *metadataProcessor->getMetaDataModel();
}

QList<int> UploadProcessorThread::resolveFolders()
{
    QList<int> foldersWithForms;
    for (int i = 0; i < items.size(); ++i) {
        UploadItem &item = items[i];
        if (!item.isDir())
            continue;
        const int parent = item.parentIndex;
        // An item whose parent index is negative or not earlier in the list is taken as top level,
        // so a nested item is reached only after its parent has been resolved.
        if (parent < 0 || parent >= i) {
            // Top-level folders are matched by name among the destination's subfolders, or the
            // project root's as parent 0.
            const int parentId = destinationIsProject() ? 0 : destination->id;
            const std::optional<RestFolder> existing = findFolderByName(parentId, item.fileName());
            const QString type = destination->objectType.toUpper();
            // Only an existing folder takes a remote id, and it goes into foldersWithForms, by
            // item index, when it has form links.
            if (existing && existing->id > 0) {
                item.remoteFolderId = existing->id;
                item.folderType = existing->getType();
                if (existing->getNrRepositoryLinks() > 0)
                    foldersWithForms << i;
            } else if (type == QLatin1String("FOLDER")) {
                const auto *folder = dynamic_cast<const RestFolder *>(destination);
                item.folderType = folder ? folder->getType() : QString();
                item.repositoryLinks = repositoryLinks(destination->id);
            } else if (type == QLatin1String("PROJECT")) {
                item.folderType = QStringLiteral("DOCUMENTS");
            }
            continue;
        }
        const UploadItem &parentItem = items.at(parent);
        // A parent that is itself new hands down what it was given, which is why parents are
        // resolved first.
        if (parentItem.remoteFolderId < 1 && parentItem.isDir()) {
            item.folderType = parentItem.folderType;
            item.repositoryLinks = parentItem.repositoryLinks;
            continue;
        }
        // The parent's record comes from the id cache; when no record is found the item keeps no
        // type and no links.
        const std::optional<RestFolder> parentFolder = remoteFolder(parentItem.remoteFolderId);
        if (parentFolder && parentFolder->id > 0) {
            item.folderType = parentFolder->getType();
            item.repositoryLinks = repositoryLinks(parentFolder->id);
        }
    }
    return foldersWithForms;
}

void UploadProcessorThread::resolveReplacedDocuments()
{
    for (int i = 0; i < items.size(); ++i) {
        UploadItem &item = items[i];
        if (!item.isFile())
            continue;
        std::optional<RestFolder> folder;
        const int parent = item.parentIndex;
        // Files at the project root are skipped, since no document goes there.
        if (parent < 0 || parent >= i) {
            if (destinationIsProject())
                continue;
            if (const auto *destinationFolder = dynamic_cast<const RestFolder *>(destination))
                folder = *destinationFolder;
        } else {
            const UploadItem &parentItem = items.at(parent);
            // A file in a new folder has nothing to replace.
            if (parentItem.remoteFolderId < 1)
                continue;
            int grandparentId = 0;
            const int grandparent = parentItem.parentIndex;
            // The parent's record is found in its own parent's cached subfolder listing: a file
            // under folder item 0 with remote id 57, inside destination folder 12, is looked up by
            // id 57 in subfolders(12).
            if (grandparent < 0 || grandparent >= parent) {
                grandparentId = destinationIsProject() ? 0 : destination->id;
            } else {
                grandparentId = items.at(grandparent).remoteFolderId;
                if (grandparentId < 1)
                    continue;
            }
            folder = findFolderById(grandparentId, parentItem.remoteFolderId);
        }
        if (!folder)
            continue;
        const std::optional<RestDocument> document =
                UploadLookup::findDocument(documents(*folder), item.uploadName());
        if (!document || document->id <= 0)
            continue;
        item.description = document->description;
        item.documentStatus = findDocumentStatus(document->statusId);
        item.replacesDocument = true;
        item.documentId = document->id;
        // A document of size zero is taken as a reservation this upload fills.
        if (document->size == 0.0)
            item.replacesReservation = true;
    }
}

const QList<RestFolder> &UploadProcessorThread::subfolders(int parentId)
{
    auto it = folderCache.find(parentId);
    // The project's root is asked as parent 0, as the service expects it.
    if (it == folderCache.end())
        it = folderCache.insert(parentId, remote->folders(rest, projectId, parentId));
    return it.value();
}

// While the list is prepared, only the folders asked for are in the index
// the metadata reads; the drop's other listings join it at the end.
const QList<RestDocument> &UploadProcessorThread::documents(const RestFolder &folder)
{
    // The remote fills the index first, so a folder the drop listed is not asked of the session by
    // DocumentIndex.
    if (!documentIndex.contains(folder.id))
        documentIndex.insert(folder.id, remote->documents(rest, folder));
    return documentIndex.documents(rest, folder);
}

std::optional<RestFolder> UploadProcessorThread::findFolderByName(int parentId, const QString &name)
{
    return UploadLookup::findFolder(subfolders(parentId), name);
}

std::optional<RestFolder> UploadProcessorThread::findFolderById(int parentId, int folderId)
{
    for (const RestFolder &folder : subfolders(parentId)) {
        if (folder.id == folderId)
            return folder;
    }
    return std::nullopt;
}

std::optional<RestFolder> UploadProcessorThread::remoteFolder(int folderId)
{
    auto it = folderById.find(folderId);
    if (it == folderById.end()) {
        // A lookup giving no folder, id 0 or less, is stored as nullopt and is not asked again.
        const RestFolder folder = remote->folder(rest, folderId);
        it = folderById.insert(folderId,
                               folder.id > 0 ? std::optional<RestFolder>(folder) : std::nullopt);
    }
    return it.value();
}

QList<RepositoryLinkSettings> UploadProcessorThread::repositoryLinks(int folderId)
{
    auto it = linkCache.find(folderId);
    if (it == linkCache.end()) {
        QList<RepositoryLinkSettings> settings;
        for (const RestRepositoryLink &link : rest->getRepositoryLinks(folderId))
            settings << RepositoryLinkSettings(link.getFormId(), link.getCanEdit(), true, false);
        it = linkCache.insert(folderId, settings);
    }
    return it.value();
}

RestDocumentStatus UploadProcessorThread::findDocumentStatus(int statusId) const
{
    for (const RestDocumentStatus &status : documentStatuses) {
        if (status.id == statusId)
            return status;
    }
    // An unknown status id gives an empty status with id 0.
    return RestDocumentStatus(0, QString(), 0);
}

void UploadProcessorThread::handleMetadataVerificationRequest(QList<QString> headers,
                                                              MetaDataModel *metaDataModel,
                                                              QList<int> *headerIndexToFieldIndex)
{
    // After a cancel the question is answered as skipped at once, so the processor does not wait
    // for the dialog.
    if (cancelled) {
        answerHeaderQuestion(false);
        return;
    }
    emit metadataVerificationRequested(headers, metaDataModel, headerIndexToFieldIndex);
}

void UploadProcessorThread::metadataVerified()
{
    answerHeaderQuestion(true);
}

void UploadProcessorThread::metadataVerificationSkipped()
{
    answerHeaderQuestion(false);
}

void UploadProcessorThread::answerHeaderQuestion(bool verified)
{
    // Answers come from the GUI thread while run() may be storing or using the processor.
    QMutexLocker locker(&processorMutex);
    if (metadataProcessor)
        metadataProcessor->setVerified(verified);
}
