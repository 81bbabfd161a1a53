/*
 * Prepares the form metadata of one upload. createMetadataModel must run first, because it picks
 * the forms' folder and builds the model that the later steps check for. That folder is either the
 * upload's only existing top-level folder with forms, found on the server by name, or a
 * destination folder that has repository links. applyDefaults then gives file entries their
 * default values, and fillInExistingMetadata copies the stored values of documents that the upload
 * replaces. detectMetadataFiles hands each "metadata.xlsx" to MetadataSheetImport, which asks the
 * GUI about headers through the signal and the gate only when there is a single spreadsheet.
 */
#include "transfer/MetadataProcessor.h"

#include "base/Globals.h"
#include "base/StarRating.h"
#include "rest/Rest.h"
#include "transfer/MetadataCells.h"
#include "transfer/MetadataSheetImport.h"
#include "transfer/TransferCallFailures.h"

#include <QDateTime>
#include <QHash>
#include <QJsonValue>

#include <easylogging++.h>

using namespace MetadataCells;

namespace {

// Compared with each entry's file name exactly, letter case included, so "Metadata.xlsx" is
// uploaded like any other file.
const QString metadataFileName = QStringLiteral("metadata.xlsx");
// A null object is not a project, so callers can pass the destination unchecked.
bool isProject(const RestObject *object)
{
    return object && object->objectType == QLatin1String("Project");
}

} // namespace

void MetadataProcessor::registerTypes()
{
    // The static local runs its lambda only once, however many processors are built, so each
    // constructor can call this cheaply.
    static const bool registered = [] {
        qRegisterMetaType<QList<QString>>("QList<QString>");
        qRegisterMetaType<MetaDataModel *>("MetaDataModel*");
        qRegisterMetaType<QList<int> *>("QList<int>*");
        return true;
    }();
    Q_UNUSED(registered)
}

// projectId is the destination's own id for a project and the folder's project id for a folder;
// for anything else it stays 0.
MetadataProcessor::MetadataProcessor(QList<int> foldersWithForms, UploadList *uploadItems,
                                     std::shared_ptr<Rest> session, RestObject *destination,
                                     QObject *parent)
    : QObject(parent), foldersWithForms(std::move(foldersWithForms)), uploadItems(uploadItems),
      rest(std::move(session)), destination(destination), log(Globals::metadataLogPath())
{
    registerTypes();
    if (isProject(destination))
        projectId = destination->id;
    else if (const auto *folder = dynamic_cast<const RestFolder *>(destination))
        projectId = folder->getProjectId();
}

MetadataProcessor::~MetadataProcessor() = default;

MetaDataModel *MetadataProcessor::createMetadataModel(FoldersByParent foldersByParent)
{
    // One flag per upload item, in list order, so the model can look an item's flags up by its
    // index.
    auto replacesDocument = std::make_shared<QList<bool>>();
    auto replacesReservation = std::make_shared<QList<bool>>();
    for (const UploadItem &item : qAsConst(*uploadItems)) {
        replacesDocument->append(item.getReplacesDocument());
        replacesReservation->append(item.getReplacesReservation());
    }

    // Forms come only from exactly one folder with forms, or from a destination folder when there
    // are none; two or more such folders give the empty model.
    const int n = foldersWithForms.size();
    bool haveForms = false;
    QList<RestForm> forms;
    if (n == 1) {
        const int e = foldersWithForms.first();
        if (e >= 0 && e < uploadItems->size()) {
            const UploadItem &entry = uploadItems->at(e);
            int parentId = -1;
            // A top-level entry's parent is the project root (id 0) or the destination folder; an
            // out-of-range parent index leaves the id at -1 for the lookup.
            if (entry.parentIndex == -1)
                parentId = isProject(destination) ? 0 : destination->id;
            else if (entry.parentIndex >= 0 && entry.parentIndex < uploadItems->size())
                parentId = uploadItems->at(entry.parentIndex).remoteFolderId;
            metadataFolder = findFolder(foldersByParent, parentId, entry.fileName());
            if (metadataFolder) {
                metadataFolderEntry = e;
                forms = rest->getMetaDataForms(*metadataFolder);
                haveForms = true;
            }
        }
    } else if (n == 0 && destination && destination->objectType == QLatin1String("Folder")) {
        if (const auto *folder = dynamic_cast<const RestFolder *>(destination)) {
            metadataFolder = *folder;
            metadataFolderEntry = -1;
            if (folder->getNrRepositoryLinks() > 0) {
                forms = rest->getMetaDataForms(*folder);
                haveForms = true;
            }
        }
    }

    // Both branches leave a model, so the returned pointer is never null.
    if (haveForms) {
        LOG(INFO) << "\n!!! META DATA SITUATION: " << metadataFolder->name.toStdString() << "\n";
        metaDataModel =
                std::make_unique<MetaDataModel>(forms, replacesDocument, replacesReservation);
    } else {
        LOG(INFO) << "!!! No meta data... " << n;
        metaDataModel = std::make_unique<MetaDataModel>();
    }
    return metaDataModel.get();
}

// Each parent's folders are requested once and kept in the caller's map; the first folder whose
// name matches ignoring letter case is taken, in the server's order.
std::optional<RestFolder> MetadataProcessor::findFolder(FoldersByParent &foldersByParent,
                                                        int parentId, const QString &name)
{
    if (!foldersByParent.contains(parentId))
        foldersByParent.insert(parentId, rest->getFolders(projectId, parentId));
    const QString wanted = name.toLower();
    for (const RestFolder &folder : foldersByParent.value(parentId))
        if (folder.name.toLower() == wanted)
            return folder;
    return std::nullopt;
}

void MetadataProcessor::initMetaData(int columnCount)
{
    // Sizes every item, folders included, to the model's column count before any value is set.
    for (UploadItem &item : *uploadItems)
        item.initMetaData(columnCount);
}

void MetadataProcessor::applyDefaults()
{
    if (!metaDataModel)
        return;
    // Only file entries get defaults; folder entries are left as initMetaData made them.
    QList<int> files;
    for (int i = 0; i < uploadItems->size(); ++i)
        if (uploadItems->at(i).isFile())
            files.append(i);

    for (int column = 0; column < metaDataModel->getColumnCount(); ++column) {
        const RestFormField field = metaDataModel->getFormField(column, nullptr);
        const QString type = field.getFormFieldType();
        // A required choice defaults to its first record's text; a required choice without records
        // gets nothing; an optional one shows noChoice.
        if (type == QLatin1String("CHOICE") || type == QLatin1String("RELATION")) {
            const QList<RestQueryRecord> records = field.getQuery().getRecords();
            if (field.isRequired() && records.isEmpty())
                continue;
            const QString value = field.isRequired() ? records.first().text : noChoice;
            for (int i : qAsConst(files))
                (*uploadItems)[i].setMetaData(column, value);
        } else if (type == QLatin1String("DATE") || type == QLatin1String("DATETIME")) {
            // Only an option named "Today" whose value is "true" sets today's date, or the current
            // date and time for DATETIME.
            for (const RestFormFieldOption &option : field.options) {
                if (option.name != QLatin1String("Today") ||
                    option.getValue() != QLatin1String("true"))
                    continue;
                for (int i : qAsConst(files))
                    (*uploadItems)[i].setMetaData(column,
                                                  type == QLatin1String("DATE")
                                                          ? QVariant(QDate::currentDate())
                                                          : QVariant(QDateTime::currentDateTime()));
            }
        } else if (type == QLatin1String("RATING")) {
            // Without options a rating defaults to 3 of 5 stars. For example, NumStars "10" with
            // no DefaultStar gives StarRating(3, 10). An option that is not a number reads as 0
            // through toInt.
            int stars = 3;
            int positions = 5;
            for (const RestFormFieldOption &option : field.options) {
                if (option.name == QLatin1String("NumStars"))
                    positions = option.getValue().toInt();
                else if (option.name == QLatin1String("DefaultStar"))
                    stars = option.getValue().toInt();
            }
            for (int i : qAsConst(files))
                (*uploadItems)[i].setMetaData(column,
                                              QVariant::fromValue(StarRating(stars, positions)));
        }
    }
}

void MetadataProcessor::fillInExistingMetadata(const DocumentsByFolder &documentsByFolder)
{
    if (!metadataFolder || !metaDataModel)
        return;
    const int folderId = metadataFolder->id;
    // The metadata folder's documents were not listed, so there is nothing to match.
    if (!documentsByFolder.contains(folderId))
        return;
    const QList<RestDocument> documents = documentsByFolder.value(folderId);

    // The same rule that decided the replacement: letter case ignored, first match.
    QHash<QString, int> documentByName;
    // Inserting backwards lets lower indices overwrite higher ones. For example, "A.pdf" at 0 and
    // "a.pdf" at 2 leave "a.pdf" -> 0.
    for (int i = documents.size() - 1; i >= 0; --i)
        documentByName.insert(documents.at(i).name.toLower(), i);

    for (UploadItem &item : *uploadItems) {
        // Only entries that land in the metadata folder itself replace one of
        // its documents; a same-named document elsewhere is another document.
        if (!item.getReplacesDocument() || item.parentIndex != metadataFolderEntry)
            continue;
        // The name the upload goes out under: a working copy may be stored
        // under a sanitised local name.
        const int found = documentByName.value(item.uploadName().toLower(), -1);
        // A document without a positive id has no form records to ask for.
        if (found < 0 || documents.at(found).id <= 0)
            continue;
        fillInDocument(&item, documents.at(found));
    }
}

// The values the replaced document's forms hold, each record asked for.
void MetadataProcessor::fillInDocument(UploadItem *item, const RestDocument &document)
{
    // Each form of the model is read separately; a form that fails does not stop the rest.
    for (const RestForm &form : metaDataModel->getForms()) {
        int objectId = document.id;
        // A form linked to revisions holds its record on the document's revision, so a document
        // without a revision has none to read.
        if (form.isLinkToRevision()) {
            if (document.revisionId < 0)
                continue;
            objectId = document.revisionId;
        }
        RestFormRecord record;
        // A failed request, or a record without a positive id, leaves that form's columns at their
        // defaults.
        if (!fetchFormRecord(form.id, objectId, &record) || record.id <= 0)
            continue;
        for (const RestFormRecordField &recordField : record.getFields()) {
            // Record fields are matched to columns by name; unknown ones are skipped, and a stored
            // text that names no value keeps whatever the column held.
            const int column = metaDataModel->getColumn(recordField.name);
            if (column < 0)
                continue;
            const QVariant value =
                    storedValue(metaDataModel->getFormField(column, nullptr),
                                recordField.formFieldType, jsonText(recordField.getValue()));
            if (value.isValid())
                item->setMetaData(column, value);
        }
    }
}

// False when the request failed (logged).
bool MetadataProcessor::fetchFormRecord(int formId, int objectId, RestFormRecord *record)
{
    // The record is written only if the call inside run completes; it uses metadataFolder, which
    // fillInExistingMetadata has already checked.
    return TransferCallFailures::formRecord
            .run({}, [&] { *record = rest->getFormRecord(formId, metadataFolder->id, objectId); })
            .ok();
}

void MetadataProcessor::detectMetadataFiles(const QList<RestDocumentStatus> &statuses)
{
    // QMap orders the keys ascending, so the top-level spreadsheet (-1) is imported before those
    // in folders.
    QMap<int, QString> spreadsheets; // by parent index; a later one replaces an earlier one
    for (UploadItem &item : *uploadItems) {
        if (item.fileNameRef() == metadataFileName && item.isFile()) {
            spreadsheets.insert(item.parentIndex, item.getFileInfo().absoluteFilePath());
            // Deselected so that the spreadsheet itself is not uploaded.
            item.selected = false;
        }
    }
    // With two or more spreadsheets none asks the user; each links its headers to fields by name.
    for (auto it = spreadsheets.cbegin(); it != spreadsheets.cend(); ++it)
        processMetadataXlsx(it.value(), spreadsheets.size() == 1, it.key(), statuses);
}

void MetadataProcessor::processMetadataXlsx(const QString &path, bool single, int parentIndex,
                                            const QList<RestDocumentStatus> &statuses)
{
    MetadataSheetImport::HeaderQuestion ask;
    // An empty question makes MetadataSheetImport link the headers by name.
    if (single)
        ask = [this](const QList<QString> &headers, QList<int> *mapping) {
            return askHeaders(headers, mapping);
        };
    // The import runs to its end here, on this thread, and reads the log and the statuses by
    // reference only while it runs.
    MetadataSheetImport(metaDataModel.get(), uploadItems, log, statuses, ask)
            .run(path, parentIndex);
}

// Asks the user for the fields of the only sheet's headers.
bool MetadataProcessor::askHeaders(const QList<QString> &headers, QList<int> *mapping)
{
    // The GUI fills this list through the pointer that the signal carries, and it is copied out
    // only after the wait ends.
    headerIndexToFieldIndex.clear();
    log.flush(); // the user may take a while
    // The gate is armed before the signal goes out, and the wait blocks this worker until
    // setVerified or cancel answers.
    gate.arm();
    emit metadataVerificationRequested(headers, metaDataModel.get(), &headerIndexToFieldIndex);
    QVariant answer;
    // Only an answer of true uses the sheet; a cancelled gate or any other answer skips it.
    const bool verified = gate.wait(&answer) && answer.toBool();
    *mapping = headerIndexToFieldIndex;
    return verified;
}

void MetadataProcessor::setVerified(bool value)
{
    gate.answer(value);
}

void MetadataProcessor::cancel()
{
    gate.cancel();
}

void MetadataProcessor::writeMetadataLog(const QString &message) const
{
    // The log's stamp and buffer are mutable, which lets this const method write.
    log.write(message);
}
