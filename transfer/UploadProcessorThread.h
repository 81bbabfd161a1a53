#pragma once

#include "rest/MetaDataModel.h"
#include "rest/RepositoryLinkSettings.h"
#include "rest/RestDocumentStatus.h"
#include "rest/RestFolder.h"
#include "rest/RestOperation.h"
#include "transfer/TransferRemote.h"
#include "transfer/UploadItem.h"
#include "transfer/UploadLookup.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

class MetadataProcessor;
class Rest;
class RestObject;

// Completes an upload list against the service before the dialog shows it:
// existing top-level folders, the type and form links of new folders, the
// documents that files replace, and the metadata of the destination's forms
// (defaults, replaced documents' values, "metadata.xlsx" imports). Works on
// its own copy of the list; the dialog takes the result after finished().
// Every folder's subfolders, documents, form links and record are asked for
// at most once per run.
class UploadProcessorThread : public QThread
{
    Q_OBJECT

public:
    // Runs on the transfer's remote: a hold of its session, and what the
    // drop listed.
    UploadProcessorThread(RestObject *destination, std::shared_ptr<TransferRemote> remote,
                          UploadList items, QList<RestDocumentStatus> documentStatuses,
                          QObject *parent = nullptr);
    ~UploadProcessorThread() override;

    // Never blocks: answers a pending header question, aborts this run's
    // running request; finished() follows.
    void cancel();
    bool isCancelled() const { return cancelled; }
    // Why the preparation failed, for the box the dialog shows before it
    // closes; empty when it was cancelled, or its session was lost (which the
    // window reports). Read after finished().
    QString failureText() const { return failure; }

    // Read after finished().
    UploadList getUploadItems() const { return items; }
    MetaDataModel getMetaDataModel() const { return metaDataModel; }
    const UploadLookup::DocumentIndex &getDocumentIndex() const { return documentIndex; }

signals:
    void metadataVerificationRequested(QList<QString> headers, MetaDataModel *metaDataModel,
                                       QList<int> *headerIndexToFieldIndex);

public slots:
    void handleMetadataVerificationRequest(QList<QString> headers, MetaDataModel *metaDataModel,
                                           QList<int> *headerIndexToFieldIndex);
    void metadataVerified();
    void metadataVerificationSkipped();

protected:
    void run() override;

private:
    void prepare();
    void handOnListings();
    QList<int> resolveFolders();
    void resolveReplacedDocuments();
    void answerHeaderQuestion(bool verified);
    const QList<RestFolder> &subfolders(int parentId);
    const QList<RestDocument> &documents(const RestFolder &folder);
    std::optional<RestFolder> findFolderByName(int parentId, const QString &name);
    std::optional<RestFolder> findFolderById(int parentId, int folderId);
    std::optional<RestFolder> remoteFolder(int folderId);
    QList<RepositoryLinkSettings> repositoryLinks(int folderId);
    RestDocumentStatus findDocumentStatus(int statusId) const;
    bool destinationIsProject() const;

    RestObject *destination;
    // A hold of the session, let go when the run ends: a closed session
    // lives until then.
    std::shared_ptr<Rest> rest;
    UploadList items;
    QList<RestDocumentStatus> documentStatuses;
    MetaDataModel metaDataModel;
    int projectId = 0;

    // The transfer's service: what the drop listed is not asked again.
    const std::shared_ptr<TransferRemote> remote;
    QMap<int, QList<RestFolder>> folderCache; // by parent id, 0: the project's root
    QMap<int, std::optional<RestFolder>> folderById;
    QMap<int, QList<RepositoryLinkSettings>> linkCache;
    UploadLookup::DocumentIndex documentIndex;

    std::atomic<bool> cancelled{false};
    QString failure;
    QMutex processorMutex; // guards the processor pointer
    std::unique_ptr<MetadataProcessor> metadataProcessor;
    // This run's own cancel switch for its requests.
    RestOperation operation;
};
