#pragma once

#include "rest/MetaDataModel.h"
#include "rest/RestDocument.h"
#include "rest/RestDocumentStatus.h"
#include "rest/RestFolder.h"
#include "transfer/MetadataLog.h"
#include "transfer/MetadataSheetImport.h"
#include "transfer/QuestionGate.h"
#include "transfer/UploadItem.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Rest;
class RestFormRecord;
class RestObject;

// Prepares the metadata of one upload on the upload processor's worker
// thread: builds the model of the destination's forms, fills defaults and the
// values of replaced documents, and imports "metadata.xlsx" spreadsheets.
class MetadataProcessor : public QObject
{
    Q_OBJECT
public:
    using FoldersByParent = QMap<int, QList<RestFolder>>;
    using DocumentsByFolder = QMap<int, QList<RestDocument>>;

    // foldersWithForms: indices of the upload's existing top-level folders
    // that carry forms. uploadItems and destination are not owned; the
    // session is held until releaseSession().
    MetadataProcessor(QList<int> foldersWithForms, UploadList *uploadItems,
                      std::shared_ptr<Rest> session, RestObject *destination,
                      QObject *parent = nullptr);
    ~MetadataProcessor() override;

    // The model of the forms that apply (never null; empty when none do).
    // The processor owns it; it lives as long as the processor.
    MetaDataModel *createMetadataModel(FoldersByParent foldersByParent);
    void initMetaData(int columnCount);
    void applyDefaults();
    void fillInExistingMetadata(const DocumentsByFolder &documentsByFolder);
    void detectMetadataFiles(const QList<RestDocumentStatus> &statuses);
    void processMetadataXlsx(const QString &path, bool single, int parentIndex,
                             const QList<RestDocumentStatus> &statuses);

    // Answer to the header question, from any thread: true uses the
    // spreadsheet with the mapping the GUI filled in, false skips it.
    void setVerified(bool verified);
    // Answers the present and every later header question with "skip".
    void cancel();

    // Lets go of the session when the worker's own hold goes; the model and
    // the answers stay.
    void releaseSession() { rest.reset(); }

    void writeMetadataLog(const QString &message) const;
    // Where the log lines go; the default configuration folder's log.
    void setLogPath(const QString &path) { log.setPath(path); }

    std::optional<RestFolder> findFolder(FoldersByParent &foldersByParent, int parentId,
                                         const QString &name);
    static RestDocumentStatus findDocumentStatus(const QList<RestDocumentStatus> &statuses,
                                                 const QString &name)
    {
        return MetadataSheetImport::findDocumentStatus(statuses, name);
    }

    MetaDataModel *getMetaDataModel() const { return metaDataModel.get(); }

    // Registers the types the question carries through queued signals.
    static void registerTypes();

signals:
    void metadataVerificationRequested(QList<QString> headers, MetaDataModel *metaDataModel,
                                       QList<int> *headerIndexToFieldIndex);

private:
    void fillInDocument(UploadItem *item, const RestDocument &document);
    bool fetchFormRecord(int formId, int objectId, RestFormRecord *record);
    bool askHeaders(const QList<QString> &headers, QList<int> *mapping);

    QuestionGate gate;
    QList<int> foldersWithForms;
    UploadList *uploadItems;
    std::shared_ptr<Rest> rest;
    RestObject *destination;
    std::optional<RestFolder> metadataFolder;
    // Entry of the metadata folder in the upload (-1: the destination itself).
    int metadataFolderEntry = -1;
    std::unique_ptr<MetaDataModel> metaDataModel;
    QList<int> headerIndexToFieldIndex;
    int projectId = 0;
    MetadataLog log;
};

Q_DECLARE_METATYPE(MetaDataModel *)
Q_DECLARE_METATYPE(QList<int> *)
