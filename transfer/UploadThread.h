#pragma once

#include "base/ModelItemStatus.h"
#include "rest/RestContact.h"
#include "rest/RestDocumentStatus.h"
#include "rest/RestOperation.h"
#include "rest/SessionHandle.h"
#include "transfer/TransferCallFailures.h"
#include "transfer/UploadItem.h"
#include "transfer/UploadLookup.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>
#include <QThread>
#include <QVector>

#include <atomic>
#include <memory>

class MetaDataModel;
class QAbstractItemModel;
class Rest;
class RestException;
class RestObject;
class ZaltCrypt;

// Runs one upload list on its own thread: selected folders are created in
// list order with their form links, then selected files are uploaded from the
// last entry to the first, as new documents or as revisions, encrypted first
// when a key was given. Only entries that are QUEUED when the run starts are
// handled.
//
// How a dialog drives it (all calls on the GUI thread):
//   - construct it with the list model (may be null), the working list and
//     the session; hand it the processor's document listings;
//   - queue the selected entries, then call startUpload() (not start()): it
//     takes the worker's own copy of the list and starts the thread;
//   - statuses and results (document, revision and folder ids) arrive queued
//     and are written into the list and the model on the GUI thread; the
//     worker never touches either;
//   - cancel() never blocks and aborts only this upload's requests; react to
//     finished(), never wait().
class UploadThread : public QThread
{
    Q_OBJECT

public:
    UploadThread(RestObject *destination, QAbstractItemModel *model, UploadList *items,
                 const SessionHandle &session, QList<RestDocumentStatus> documentStatuses,
                 MetaDataModel *metaDataModel, QObject *parent = nullptr,
                 const QString &key = QString());
    ~UploadThread() override;

    // Files are encrypted when the key is not empty.
    void setEncryptionKey(const QString &key);
    bool isEncrypting() const { return encrypt; }
    // Where encrypted copies are written; the program's folder by default.
    void setEncryptedFilesDir(const QString &dir) { encryptedFilesDir = dir; }
    // The processor's listings, so the revision decision is the processor's.
    void setDocumentIndex(const UploadLookup::DocumentIndex &index) { documentIndex = index; }

    // Copies the working list as it is now and starts the run.
    void startUpload();
    // The run is saved as a synch: the files it records (not encrypted, not
    // in the folders of leftOut) are hashed as they are sent. Without this
    // call nothing is hashed. Before startUpload().
    void hashRecordedFiles(const QStringList &leftOut);
    QVector<ModelItemStatus> itemStatuses() const { return statuses; }

    // Rewrite rows that still hold the previous default.
    void setDefaultDescription(const QString &previous, const QString &value);
    void setDefaultStatus(int index);

    bool isCancelled() const { return cancelled; }

public slots:
    void cancel();

signals:
    void progress(double current, double total);
    void uploadItemFinished();
    void encryptionStarted();
    void encryptionProgress(int progress);
    void encryptionEnded();
    void itemStatusChanged(int index, const ModelItemStatus &status);
    // A file went up: the entry's new document and revision, and the hash
    // of the file's bytes as sent (empty when they were an encrypted copy's
    // or the file isn't recorded).
    void documentUploaded(int index, int documentId, int revisionId, const QString &hash);
    // A folder exists remotely now (created or found).
    void folderReady(int index, int remoteFolderId);

protected:
    void run() override;

private:
    std::optional<RestContact> fetchContact();
    void runEntries();
    // A folder's steps: whether it may be made (and under which parent), the
    // request, and a folder of the name that was there already.
    void createDirectory(const RestContact &contact, int index);
    QString folderRefusal(const UploadItem &item, bool admin, int *parentId);
    void settleRefusedFolder(int index, int parentId, const RestException &refusal);
    void adoptExistingFolder(int index, int parentId, const RestException &refusal);
    // A file's steps: approval, the encrypted copy (empty when there is none,
    // with the entry's status set), the request, and a refusal's status.
    void uploadDocument(int index, int contactId);
    QString encryptedCopy(int index, const QString &path);
    void reportRefusedUpload(int index, bool revision, const RestException &e);
    // A document the cancel stopped before its request.
    void reportCanceled(int index);
    // An entry's local path, as the failure lines name it.
    TransferCallFailures::Subject subjectOf(int index) const;
    // Refusal text for a file, or empty when the upload may go on.
    QString approveDocument(int index, int contactId, int *folderId, int *documentId);
    void setItemStatus(int index, const ModelItemStatus &status);
    void setStatusRecursive(int index, const ModelItemStatus &status);
    void setStatusAll(const ModelItemStatus &status);
    void onTransferProgress(double current, double total);
    ZaltCrypt *encryptor();
    void applyResult(int index, const ModelItemStatus &status);

    RestObject *destination;
    QAbstractItemModel *model;
    UploadList *items;
    // A hold of the session, let go when the run ends: a closed session
    // lives until then.
    std::shared_ptr<Rest> rest;
    QList<RestDocumentStatus> documentStatuses;
    MetaDataModel *metaDataModel;
    QString encryptionKey; // never logged
    bool encrypt = false;
    QString encryptedFilesDir;
    int projectId = 0;
    bool destinationIsProject = false;
    int defaultStatusIndex = 0;

    // The worker's own state, set up by startUpload().
    UploadList entries;
    QVector<ModelItemStatus> statuses;
    UploadLookup::DocumentIndex documentIndex;
    bool prepared = false;
    // Set by hashRecordedFiles().
    bool hashRecorded = false;
    QStringList hashLeftOut;

    std::atomic<bool> cancelled{false};
    std::atomic<int> lastPercent{-1};
    QMutex runMutex; // guards `crypt`
    std::unique_ptr<ZaltCrypt> crypt;
    // This upload's own cancel switch and progress for its requests.
    RestOperation operation;
};
