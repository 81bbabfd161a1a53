#pragma once

#include "rest/MetaDataModel.h"
#include "rest/RestDocument.h"
#include "rest/RestDocumentStatus.h"
#include "rest/RestFolder.h"
#include "transfer/QuestionGate.h"
#include "transfer/UploadItem.h"
#include "transfer/XlsxReader.h"

#include <QFile>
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
    MetadataProcessor(QList<int> foldersWithForms, QList<UploadItem> *uploadItems,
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
    void setLogPath(const QString &path) { logPath = path; }

    std::optional<RestFolder> findFolder(FoldersByParent &foldersByParent, int parentId,
                                         const QString &name);
    static RestDocumentStatus findDocumentStatus(const QList<RestDocumentStatus> &statuses,
                                                 const QString &name);

    MetaDataModel *getMetaDataModel() const { return metaDataModel.get(); }

    // Registers the types the question carries through queued signals.
    static void registerTypes();

signals:
    void metadataVerificationRequested(QList<QString> headers, MetaDataModel *metaDataModel,
                                       QList<int> *headerIndexToFieldIndex);

private:
    void writeMetadataLogUtf8(const QByteArray &text) const;
    // Writes the collected lines to the open log and flushes it.
    void flushLog() const;
    QList<int> linkHeadersAutomatically(const QList<QString> &headers) const;
    void fillInDocument(UploadItem *item, const RestDocument &document);
    bool fetchFormRecord(int formId, int objectId, RestFormRecord *record);

    // The steps of a spreadsheet's import, which takes the sheet row by row.
    struct SheetImport;
    bool takeRow(SheetImport *sheet, const XlsxReader::Row &row);
    bool startRows(SheetImport *sheet, const XlsxReader::Row &headerRow);
    static QList<QString> readHeaders(const XlsxReader::Row &headerRow);
    bool verifyHeaders(const QList<QString> &headers, bool single);
    void linkColumns(SheetImport *sheet);
    void findEntries(SheetImport *sheet);
    int findEntry(const SheetImport &sheet, const QString &name) const;
    void importRow(SheetImport *sheet, const XlsxReader::Row &row, const QString &name);
    bool matchesEntry(const QString &name, const UploadItem *entry) const;
    bool takesValues(const UploadItem &entry, bool firstFormLinked) const;
    void importValues(SheetImport *sheet, const XlsxReader::Row &row, const QString &name,
                      UploadItem *entry);
    void importCell(SheetImport *sheet, int row, int i, const QByteArray &nameUtf8,
                    const QVariant &cell, const QString &text, UploadItem *entry);

    bool verified = false;
    QuestionGate gate;
    QList<int> foldersWithForms;
    QList<UploadItem> *uploadItems;
    std::shared_ptr<Rest> rest;
    RestObject *destination;
    std::optional<RestFolder> metadataFolder;
    // Entry of the metadata folder in the upload (-1: the destination itself).
    int metadataFolderEntry = -1;
    std::unique_ptr<MetaDataModel> metaDataModel;
    QList<int> headerIndexToFieldIndex;
    int projectId = 0;
    QString logPath;
    QFile *openLog = nullptr; // the log while an import runs
    mutable qint64 stampSecond = -1;
    mutable QByteArray stamp;
    static constexpr int pendingLogLimit = 64 * 1024;
    mutable QByteArray pendingLog; // lines not yet written to openLog
};

Q_DECLARE_METATYPE(MetaDataModel *)
Q_DECLARE_METATYPE(QList<int> *)
