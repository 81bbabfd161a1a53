/*
 * Uploads the selected entries of a list on a worker thread and hands each result to the GUI
 * thread. startUpload() snapshots the list and its statuses before start(); run() fetches the
 * project's contact, then creates the selected folders in list order, then uploads the selected
 * files from the last entry to the first. Each file is checked for rights and for an existing
 * document, through an index filled on first use, and may be encrypted to a temporary copy first.
 * Results reach the dialog's list and model only through signals connected in the constructor.
 * cancel() sets the flag, cancels the request operation and, under runMutex, the encryptor.
 */
#include "UploadThread.h"

#include "base/Globals.h"
#include "base/TempFolder.h"
#include "crypto/ZaltConstants.h"
#include "crypto/ZaltCrypt.h"
#include "rest/FailureText.h"
#include "rest/JSONParser.h"
#include "rest/JSONWriter.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "rest/RestFolder.h"
#include "rest/RestObject.h"
#include "rest/SessionOwner.h"
#include "transfer/EntryStatuses.h"
#include "transfer/RefusedSynchs.h"
#include "transfer/TransferCallFailures.h"
#include "transfer/TransferItems.h"
#include "transfer/UploadColumns.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QFileInfo>

#include <QScopeGuard>

#include <easylogging++.h>

namespace {

ModelItemStatus failed(const QString &message)
{
    return ModelItemStatus(Utils::MODELSTATUS::FAILED, message);
}

ModelItemStatus succeeded(const QString &message)
{
    return ModelItemStatus(Utils::MODELSTATUS::SUCCESS, message);
}

// Removes an encrypted copy on every way out of an entry.
struct CopyRemover
{
    // Empty while no encrypted copy was made; then the destructor does nothing.
    QString path;
    ~CopyRemover()
    {
        if (path.isEmpty())
            return;
        LOG(DEBUG) << "clean encrypted file from " << path;
        // A failed removal is only logged.
        if (QFile::exists(path) && !QFile::remove(path))
            LOG(ERROR) << "Unable to remove encrypted copy " << path;
    }
};

} // namespace

UploadThread::UploadThread(RestObject *destination, QAbstractItemModel *model, UploadList *items,
                           const SessionHandle &session, QList<RestDocumentStatus> documentStatuses,
                           MetaDataModel *metaDataModel, QObject *parent, const QString &key)
    : QThread(parent), destination(destination), model(model), items(items), rest(session.hold()),
      documentStatuses(std::move(documentStatuses)), metaDataModel(metaDataModel),
      encryptedFilesDir(Globals::encryptedFolder())
{
    Utils::registerTransferTypes();
    setEncryptionKey(key);
    // Without a destination, the thread is not a project upload and the project id stays 0. A
    // folder uses its project's id; any other non-project object is taken as the project itself.
    if (destination) {
        destinationIsProject = destination->objectType == QLatin1String("Project");
        const auto *folder = dynamic_cast<const RestFolder *>(destination);
        projectId = destinationIsProject || !folder ? destination->id : folder->getProjectId();
    }
    // Results reach the list and the model on this object's (GUI) thread.
    connect(this, &UploadThread::itemStatusChanged, this, &UploadThread::applyResult);
    connect(this, &UploadThread::documentUploaded, this,
            [this](int index, int documentId, int revisionId, const QString &hash) {
                // The index is checked against the list's current size, since the dialog's list
                // may have changed since the snapshot.
                if (this->items && index < this->items->size()) {
                    (*this->items)[index].documentId = documentId;
                    (*this->items)[index].revisionId = revisionId;
                    (*this->items)[index].sentHash = hash;
                }
            });
    connect(this, &UploadThread::folderReady, this, [this](int index, int folderId) {
        if (this->items && index < this->items->size())
            (*this->items)[index].remoteFolderId = folderId;
    });
    // Emitted on the worker, during its own transfers only.
    connect(&operation, &RestOperation::uploadProgress, this, &UploadThread::onTransferProgress,
            Qt::DirectConnection);
}

UploadThread::~UploadThread()
{
    // The dialog deletes the thread only after finished(); be safe anyway.
    cancel();
    wait();
}

void UploadThread::setEncryptionKey(const QString &key)
{
    encryptionKey = key;
    // An empty key turns encryption off.
    encrypt = !key.isEmpty();
}

void UploadThread::startUpload()
{
    // prepared is never cleared, so a thread snapshots and runs one upload only.
    if (isRunning() || prepared)
        return;
    // The worker uses only this copy, while the dialog's list stays with the model and is updated
    // through signals.
    entries = items ? *items : UploadList();
    statuses.clear();
    statuses.reserve(entries.size());
    for (const UploadItem &item : qAsConst(entries))
        statuses << item.status;
    prepared = true;
    start();
}

void UploadThread::hashRecordedFiles(const QStringList &leftOut)
{
    // Refused once prepared or running, as the worker reads these without a lock.
    if (isRunning() || prepared)
        return;
    hashRecorded = true;
    hashLeftOut = leftOut;
}

void UploadThread::applyResult(int index, const ModelItemStatus &status)
{
    if (!items || index >= items->size())
        return;
    // When the model does not take the status, it is written to the list directly.
    if (!EntryStatuses::show(model, UploadColumns::Progress, index, status))
        (*items)[index].status = status;
}

void UploadThread::setDefaultDescription(const QString &previous, const QString &value)
{
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex cell = model->index(row, UploadColumns::Description);
        // Only cells still holding the previous default change, so descriptions the user typed are
        // kept; UserRole gives the raw value, so folder rows are matched too. With previous "" and
        // value "Draft", every empty description becomes "Draft".
        if (model->data(cell, Qt::UserRole).toString() == previous)
            model->setData(cell, value, Qt::EditRole);
    }
}

void UploadThread::setDefaultStatus(int index)
{
    if (!model || index < 0 || index >= documentStatuses.size())
        return;
    // An out of range previous index gives an empty name, which then matches rows whose status
    // name is empty.
    const QString previous = defaultStatusIndex < documentStatuses.size()
            ? documentStatuses.at(defaultStatusIndex).name
            : QString();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex cell = model->index(row, UploadColumns::Status);
        if (model->data(cell, Qt::UserRole).toString() == previous)
            model->setData(cell, documentStatuses.at(index).name, Qt::EditRole);
    }
    defaultStatusIndex = index;
}

void UploadThread::cancel()
{
    // The flag and the operation are set without the lock; only the encryptor needs runMutex,
    // because the worker creates and destroys it.
    cancelled = true;
    operation.setCancelled(true);
    QMutexLocker locker(&runMutex);
    if (crypt)
        crypt->cancel();
}

void UploadThread::run()
{
    // Without startUpload() there is no snapshot to work on.
    if (!prepared) {
        LOG(ERROR) << "Upload thread started without startUpload(); nothing uploaded";
        return;
    }
    const Utils::TransferActivity activity;
    const RestOperation::Scope scope(&operation);
    // The session hold is let go on every way out of the run.
    const auto release = qScopeGuard([this] { rest.reset(); });
    try {
        runEntries();
    } catch (...) {
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << "Upload run ended early: " << text.log;
    }
    // Reset under the lock, so a concurrent cancel() never calls into a destroyed encryptor.
    QMutexLocker locker(&runMutex);
    crypt.reset();
}

// The project's contact every upload names; on failure every entry gets
// the reason (or the cancel) and nothing is sent.
std::optional<RestContact> UploadThread::fetchContact()
{
    std::optional<RestContact> contact;
    const auto outcome =
            TransferCallFailures::contact.run({}, [&] { contact = rest->getContact(projectId); });
    // On failure the contact stays empty and runEntries() stops before any entry.
    if (!outcome.ok())
        setStatusAll(EntryStatuses::ofFailedCall(outcome));
    return contact;
}

void UploadThread::runEntries()
{
    const std::optional<RestContact> found = fetchContact();
    if (!found)
        return;
    const RestContact &contact = *found;

    // Folders go first and in list order, so a nested folder reads its parent's remote id once
    // that parent is made; after a cancel every remaining entry and its children show as canceled.
    for (int i = 0; i < entries.size(); ++i) {
        if (cancelled) {
            setStatusRecursive(i, EntryStatuses::canceled());
            continue;
        }
        const UploadItem &item = entries.at(i);
        // An entry's status in statuses, not in entries, decides: children failed along with their
        // folder are no longer queued and are skipped.
        if (statuses.at(i).status != Utils::MODELSTATUS::QUEUED || !item.selected || !item.isDir())
            continue;
        try {
            createDirectory(contact, i);
        } catch (...) {
            const FailureText text = describeFailure(std::current_exception());
            LOG(ERROR) << "Folder creation failed: " << text.log;
            setStatusRecursive(i, failed(text.user));
        }
        emit uploadItemFinished();
    }

    // Files run only after every folder, from the last entry to the first; after a cancel each
    // remaining entry alone is marked.
    for (int i = entries.size() - 1; i >= 0; --i) {
        if (cancelled) {
            setItemStatus(i, EntryStatuses::canceled());
            continue;
        }
        const UploadItem &item = entries.at(i);
        if (statuses.at(i).status != Utils::MODELSTATUS::QUEUED || !item.selected || item.isDir())
            continue;
        try {
            uploadDocument(i, contact.id);
        } catch (...) {
            const FailureText text = describeFailure(std::current_exception());
            LOG(ERROR) << "Upload of entry " << i << " failed: " << text.log;
            setItemStatus(i, failed(text.user));
        }
        emit uploadItemFinished();
    }
}

void UploadThread::createDirectory(const RestContact &contact, int index)
{
    UploadItem &item = entries[index];
    int parentId = 0;
    // folderRefusal() also gives the parent id the folder is created under.
    const QString refusal = folderRefusal(item, contact.isAdmin, &parentId);
    if (!refusal.isEmpty()) {
        LOG(ERROR) << "Folder creation not approved!";
        setStatusRecursive(index, failed(refusal));
        return;
    }

    const QString body = JSONWriter::newFolderToJson(item.fileName(), item.folderType);
    RestFolder folder;
    // A refusal goes to settleRefusedFolder(); Handed means that handler has already set the
    // entry's status.
    const auto outcome = TransferCallFailures::createFolder.run(
            subjectOf(index),
            [&] {
                folder = rest->createDirectory(body, projectId, parentId, contact.isAdmin);
                // The form links are made in the same call, so a link that fails fails the entry
                // even after the folder itself was made.
                for (const RepositoryLinkSettings &link : qAsConst(item.repositoryLinks))
                    rest->createRepositoryLink(folder.id, link);
            },
            [&](const RestException &refusal) { settleRefusedFolder(index, parentId, refusal); });
    if (!outcome.ok()) {
        if (outcome.then != TransferCallFailures::Then::Handed)
            setStatusRecursive(index, EntryStatuses::ofFailedCall(outcome));
        return;
    }
    LOG(INFO) << "Rest createDirectory() successful, directory path: "
              << item.getFileInfo().canonicalFilePath();
    item.remoteFolderId = folder.id;
    // The empty list keeps later document look-ups in this folder from asking the service.
    documentIndex.insert(folder.id, {}); // new: nothing to revise in it
    // entries was updated above for the nested folders and files of this run; the signal gives the
    // same id to the dialog's list.
    emit folderReady(index, folder.id);
    setItemStatus(index, succeeded(QStringLiteral("Successful")));
}

// A refused creation: a folder of that name is there already (adopted),
// or the refusal is the entry's. Runs while the refusal is being handled.
void UploadThread::settleRefusedFolder(int index, int parentId, const RestException &refusal)
{
    // Refusals are told apart by their response text. Any other refusal is settled with the folder
    // refusal's rules; std::current_exception() still holds it because this runs while the refusal
    // is being handled.
    if (!refusal.response.body.contains(QLatin1String("Name already exists"))) {
        setStatusRecursive(index,
                           EntryStatuses::ofFailedCall(TransferCallFailures::folderRefused.settle(
                                   subjectOf(index), std::current_exception())));
        return;
    }
    adoptExistingFolder(index, parentId, refusal);
}

QString UploadThread::folderRefusal(const UploadItem &item, bool admin, int *parentId)
{
    *parentId = 0;
    // A parent in the list supplies its remote id; a negative id refuses the folder.
    if (item.parentIndex >= 0 && item.parentIndex < entries.size()) {
        *parentId = entries.at(item.parentIndex).remoteFolderId;
        return *parentId < 0 ? QStringLiteral("Parent directory creation failed") : QString();
    }
    // At a project's root only an admin may create a folder.
    if (destinationIsProject) {
        return admin ? QString()
                     : QStringLiteral(
                               "You're not allowed to create this folder in the root of a project");
    }
    *parentId = destination->id;
    // An admin skips the access check; anyone else needs the right to add subfolders to the
    // destination.
    if (!admin && !rest->getFolderAccess(*parentId).canAddSubfolder)
        return QStringLiteral("You're not allowed to create this subfolder");
    return QString();
}

void UploadThread::adoptExistingFolder(int index, int parentId, const RestException &refusal)
{
    UploadItem &item = entries[index];
    const QString name = item.fileName();
    std::optional<RestFolder> existing;
    const auto outcome = TransferCallFailures::existingFolders.run(subjectOf(index), [&] {
        // Parent id 0 stands for the project root, listed with getRootFolders().
        existing = UploadLookup::findFolder(parentId == 0 ? rest->getRootFolders(projectId)
                                                          : rest->getFolders(projectId, parentId),
                                            name);
    });
    if (!outcome.ok()) {
        setStatusRecursive(index, EntryStatuses::ofFailedCall(outcome));
        return;
    }
    // The service reported the name as taken, yet no listed folder has it; that is reported as a
    // folder in the recycle bin.
    if (!existing) {
        const QString text = QStringLiteral(
                "Folder exists in recycle bin, ask your administrator to remove it.");
        LOG(WARNING) << text;
        setStatusRecursive(index, failed(text));
        return;
    }
    LOG(INFO) << "Folder existed already, ok";
    item.remoteFolderId = existing->id;
    emit folderReady(index, existing->id);
    // The adopted folder counts as a success, with the service's refusal message shown as its
    // text.
    setItemStatus(index, succeeded(JSONParser::parseMessage(refusal.response.body)));
}

QString UploadThread::approveDocument(int index, int contactId, int *folderId, int *documentId)
{
    const UploadItem &item = entries.at(index);
    // No parent, or a parent index outside the list, means the file goes to the destination
    // itself.
    const bool topLevel = item.parentIndex < 0 || item.parentIndex >= entries.size();
    if (topLevel && destinationIsProject)
        return QStringLiteral("You can't upload a document in the root of a project");
    *folderId = topLevel ? destination->id : entries.at(item.parentIndex).remoteFolderId;
    // A parent whose creation failed, or that never got a remote id, has an id below 1.
    if (*folderId < 1)
        return QStringLiteral("Parent directory creation failed");

    QString name = item.uploadName();
    // An encrypted file goes up with encryptedFileExtension appended, so its existing document is
    // looked up under that name.
    if (encrypt)
        name += QLatin1String(encryptedFileExtension);
    std::optional<RestDocument> existing;
    const TransferCallFailures &lookup = topLevel ? TransferCallFailures::topDocumentLookup
                                                  : TransferCallFailures::documentLookup;
    const auto outcome =
            lookup.run({}, [&] { existing = documentIndex.find(rest, *folderId, name); });
    if (!outcome.ok())
        return outcome.shown;
    const RestFolderAccess access = rest->getFolderAccess(*folderId);
    if (!existing || existing->id <= 0) {
        *documentId = 0;
        if (!access.canAdd)
            return QStringLiteral("You're not allowed to create documents in this folder");
        return QString();
    }
    *documentId = existing->id;
    // A revision needs the general right, or the own-revision right when this contact wrote the
    // document: with only the own right and author 42, contact 42 may add a revision and contact 7
    // may not.
    if (!access.canAddRevision && !(access.canAddRevisionOwn && existing->authorId == contactId))
        return QStringLiteral("You're not allowed to add a revision in this folder");
    return QString();
}

void UploadThread::uploadDocument(int index, int contactId)
{
    const UploadItem &item = entries.at(index);
    int folderId = 0;
    int documentId = 0;
    const QString refusal = approveDocument(index, contactId, &folderId, &documentId);
    // A look-up cut short by the cancel also returns a failure text, which is shown as a cancel.
    if (!refusal.isEmpty() && cancelled) {
        // Its look-up ended with the cancel, not with a refusal.
        reportCanceled(index);
        return;
    }
    if (!refusal.isEmpty()) {
        LOG(ERROR) << "Upload document not approved! err: " << refusal;
        setItemStatus(index, failed(refusal));
        return;
    }
    const bool revision = documentId > 0;

    QString name = item.uploadName();
    QString path = item.getFileInfo().canonicalFilePath();
    // A hash costs a pass over every byte: taken only where it is recorded,
    // never of an encrypted copy, whose bytes are not the local file's.
    const bool hashed = hashRecorded && !encrypt && !RefusedSynchs::isLeftOut(path, hashLeftOut);
    // Declared before the call, so the encrypted copy is removed whether the upload returns or
    // throws.
    CopyRemover copy;
    QByteArray sha1;
    std::optional<RestDocument> document;
    const auto outcome = TransferCallFailures::upload.run(
            subjectOf(index),
            [&] {
                if (encrypt) {
                    name += QLatin1String(encryptedFileExtension);
                    copy.path = encryptedCopy(index, path);
                    // A failed encryption leaves document empty with the call still ok;
                    // encryptedCopy() has already set the status.
                    if (copy.path.isEmpty())
                        return;
                    path = copy.path;
                }
                // Reset so the first whole percent of this transfer is reported.
                lastPercent = -1;
                document = rest->uploadDocument(folderId, name, item.description,
                                                item.documentStatus.id, path, metaDataModel,
                                                item.metaData, documentId, revision,
                                                hashed ? &sha1 : nullptr);
            },
            [&](const RestException &refusal) { reportRefusedUpload(index, revision, refusal); });
    if (!outcome.ok()) {
        if (outcome.then != TransferCallFailures::Then::Handed)
            setItemStatus(index, EntryStatuses::ofFailedCall(outcome));
        return;
    }
    if (!document)
        return; // its encryption failed, and said so
    if (!revision)
        LOG(INFO) << "Rest uploadDocument() successful, file path: " << path;
    // Without a hash, sha1 is empty and the signal carries an empty string.
    emit documentUploaded(index, document->id, document->revisionId,
                          QString::fromLatin1(sha1.toHex()));
    setItemStatus(index,
                  succeeded(revision ? QStringLiteral("Document revision added successfully")
                                     : QStringLiteral("Document uploaded successfully")));
}

QString UploadThread::encryptedCopy(int index, const QString &path)
{
    // Under a short name of its own: the file's name and ".zlt" may be
    // longer than a name can be. It goes up as that name all the same.
    std::unique_ptr<QFileInfo> encrypted(encryptor()->encryptPrivately(path, encryptionKey));
    // Only a result that names a file counts as an encrypted copy.
    if (encrypted && !encrypted->fileName().isEmpty())
        return encrypted->absoluteFilePath();
    // Never send the plain file when encryption was asked for.
    if (cancelled) {
        reportCanceled(index);
        return QString();
    }
    setItemStatus(index,
                  failed(QStringLiteral("The file could not be encrypted; nothing was uploaded")));
    return QString();
}

void UploadThread::reportCanceled(int index)
{
    LOG(INFO) << "Canceled by user, document not uploaded: " << subjectOf(index).what;
    setItemStatus(index, EntryStatuses::canceled());
}

TransferCallFailures::Subject UploadThread::subjectOf(int index) const
{
    TransferCallFailures::Subject subject;
    // Only the entry's absolute path is filled in.
    subject.what = entries.at(index).getFileInfo().absoluteFilePath();
    return subject;
}

void UploadThread::reportRefusedUpload(int index, bool revision, const RestException &e)
{
    // This refusal is recognised by its response text and gets its own message.
    if (e.response.body.contains(QLatin1String("Document exists in recycle bin"))) {
        LOG(WARNING) << "Document exists in recycle bin, ask your administrator to remove or "
                        "restore it.";
        setItemStatus(index,
                      failed(QStringLiteral("Document exists in recycle bin, ask your "
                                            "administrator to remove or restore it")));
        return;
    }
    LOG(ERROR) << (revision ? "Rest error occured while uploading a document revision"
                            : "Rest error occured while uploading a document")
               << ", response code: " << e.response.statusCode << ", response: " << answerText(e);
    setItemStatus(
            index,
            failed(QStringLiteral("Error: ") + answerText(e, &JSONParser::parseErrorMessage)));
}

ZaltCrypt *UploadThread::encryptor()
{
    // Made on the worker on first use. Its signals are connected directly and re-emitted as this
    // object's own on the encrypting thread.
    QMutexLocker locker(&runMutex);
    if (!crypt) {
        crypt = std::make_unique<ZaltCrypt>(encryptedFilesDir);
        connect(crypt.get(), &ZaltCrypt::encryptionStarted, this, &UploadThread::encryptionStarted,
                Qt::DirectConnection);
        connect(crypt.get(), &ZaltCrypt::encryptionProgress, this,
                &UploadThread::encryptionProgress, Qt::DirectConnection);
        connect(crypt.get(), &ZaltCrypt::encryptionEnded, this, &UploadThread::encryptionEnded,
                Qt::DirectConnection);
        // A cancel that came before the encryptor existed had nothing to stop; it is passed on
        // here.
        if (cancelled)
            crypt->cancel();
    }
    return crypt.get();
}

void UploadThread::onTransferProgress(double current, double total)
{
    // A total of zero or less has no percentage and is skipped, avoiding a division by zero.
    if (total <= 0)
        return;
    // One report per whole percent keeps the GUI's queue short.
    const int percent = int(current / total * 100);
    if (percent == lastPercent.exchange(percent))
        return;
    emit progress(current, total);
}

void UploadThread::setItemStatus(int index, const ModelItemStatus &status)
{
    // Written on the worker, where the loops read it to skip entries.
    statuses[index] = status;
    emit itemStatusChanged(index, status);
}

void UploadThread::setStatusRecursive(int index, const ModelItemStatus &status)
{
    // EntryStatuses::setWithChildren calls back once for the entry and once for each child it
    // reaches, and each of these is set and signalled.
    EntryStatuses::setWithChildren(
            entries, index, status,
            [this](int entry, const ModelItemStatus &given) { setItemStatus(entry, given); });
}

void UploadThread::setStatusAll(const ModelItemStatus &status)
{
    // Every entry is set, selected or not.
    for (int i = 0; i < entries.size(); ++i)
        setItemStatus(i, status);
}
