#include "transfer/MetadataProcessor.h"

#include "base/Globals.h"
#include "base/StarRating.h"
#include "rest/CurlConnectionException.h"
#include "rest/CurlException.h"
#include "rest/LogText.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "transfer/LocalTimes.h"
#include "transfer/MetadataCells.h"
#include "transfer/XlsxReader.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonValue>
#include <QLocale>

#include <easylogging++.h>

#include <algorithm>
#include <cmath>

using namespace MetadataCells;

namespace {

const QString metadataFileName = QStringLiteral("metadata.xlsx");
constexpr int mapNotUsed = -3;
constexpr int mapDescription = -2;
constexpr int mapStatus = -1;

bool isProject(const RestObject *object)
{
    return object && object->objectType == QLatin1String("Project");
}

// Appends text to a log line in UTF-8; ASCII, the usual case, byte by byte.
void appendUtf8(QByteArray *line, const QString &text)
{
    const int n = text.size();
    const QChar *c = text.unicode();
    for (int i = 0; i < n; ++i) {
        if (c[i].unicode() >= 0x80) {
            *line += text.toUtf8();
            return;
        }
    }
    const int at = line->size();
    line->resize(at + n);
    char *out = line->data() + at;
    for (int i = 0; i < n; ++i)
        out[i] = char(c[i].unicode());
}

} // namespace

void MetadataProcessor::registerTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<QList<QString>>("QList<QString>");
        qRegisterMetaType<MetaDataModel *>("MetaDataModel*");
        qRegisterMetaType<QList<int> *>("QList<int>*");
        return true;
    }();
    Q_UNUSED(registered)
}

MetadataProcessor::MetadataProcessor(QList<int> foldersWithForms, QList<UploadItem> *uploadItems,
                                     std::shared_ptr<Rest> session, RestObject *destination,
                                     QObject *parent)
    : QObject(parent), foldersWithForms(std::move(foldersWithForms)), uploadItems(uploadItems),
      rest(std::move(session)), destination(destination), logPath(Globals::metadataLogPath())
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
    auto replacesDocument = std::make_shared<QList<bool>>();
    auto replacesReservation = std::make_shared<QList<bool>>();
    for (const UploadItem &item : qAsConst(*uploadItems)) {
        replacesDocument->append(item.getReplacesDocument());
        replacesReservation->append(item.getReplacesReservation());
    }

    const int n = foldersWithForms.size();
    bool haveForms = false;
    QList<RestForm> forms;
    if (n == 1) {
        const int e = foldersWithForms.first();
        if (e >= 0 && e < uploadItems->size()) {
            const UploadItem &entry = uploadItems->at(e);
            int parentId = -1;
            if (entry.parentIndex == -1)
                parentId = isProject(destination) ? 0 : destination->id;
            else if (entry.parentIndex >= 0 && entry.parentIndex < uploadItems->size())
                parentId = uploadItems->at(entry.parentIndex).remoteFolderId;
            metadataFolder = findFolder(foldersByParent, parentId, entry.getFileInfo().fileName());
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
    for (UploadItem &item : *uploadItems)
        item.initMetaData(columnCount);
}

void MetadataProcessor::applyDefaults()
{
    if (!metaDataModel)
        return;
    QList<int> files;
    for (int i = 0; i < uploadItems->size(); ++i)
        if (uploadItems->at(i).getFileInfo().isFile())
            files.append(i);

    for (int column = 0; column < metaDataModel->getColumnCount(); ++column) {
        const RestFormField field = metaDataModel->getFormField(column, nullptr);
        const QString type = field.getFormFieldType();
        if (type == QLatin1String("CHOICE") || type == QLatin1String("RELATION")) {
            const QList<RestQueryRecord> records = field.getQuery().getRecords();
            if (field.isRequired() && records.isEmpty())
                continue;
            const QString value = field.isRequired() ? records.first().text : noChoice;
            for (int i : qAsConst(files))
                (*uploadItems)[i].setMetaData(column, value);
        } else if (type == QLatin1String("DATE") || type == QLatin1String("DATETIME")) {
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
    if (!documentsByFolder.contains(folderId))
        return;
    const QList<RestDocument> documents = documentsByFolder.value(folderId);

    // The same rule that decided the replacement: letter case ignored, first match.
    QHash<QString, int> documentByName;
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
        if (found < 0 || documents.at(found).id <= 0)
            continue;
        fillInDocument(&item, documents.at(found));
    }
}

// The values the replaced document's forms hold, each record asked for.
void MetadataProcessor::fillInDocument(UploadItem *item, const RestDocument &document)
{
    for (const RestForm &form : metaDataModel->getForms()) {
        int objectId = document.id;
        if (form.isLinkToRevision()) {
            if (document.revisionId < 0)
                continue;
            objectId = document.revisionId;
        }
        RestFormRecord record;
        if (!fetchFormRecord(form.id, objectId, &record) || record.id <= 0)
            continue;
        for (const RestFormRecordField &recordField : record.getFields()) {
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
    try {
        *record = rest->getFormRecord(formId, metadataFolder->id, objectId);
        return true;
    } catch (const CurlException &e) {
        LOG(ERROR) << "Curl error, getting item metadata failed. " << e.what();
    } catch (const CurlConnectionException &e) {
        LOG(ERROR) << "Connection error, getting item metadata failed." << e.what();
    } catch (const RestException &e) {
        LOG(ERROR) << "An error occured while getting item metadata, response code: "
                   << e.response.statusCode << ", response: " << e.response.body.toStdString();
    }
    return false;
}

void MetadataProcessor::detectMetadataFiles(const QList<RestDocumentStatus> &statuses)
{
    QMap<int, QString> spreadsheets; // by parent index; a later one replaces an earlier one
    for (UploadItem &item : *uploadItems) {
        const QFileInfo info = item.getFileInfo();
        if (info.fileName() == metadataFileName && info.isFile()) {
            spreadsheets.insert(item.parentIndex, info.absoluteFilePath());
            item.selected = false;
        }
    }
    for (auto it = spreadsheets.cbegin(); it != spreadsheets.cend(); ++it)
        processMetadataXlsx(it.value(), spreadsheets.size() == 1, it.key(), statuses);
}

QList<int> MetadataProcessor::linkHeadersAutomatically(const QList<QString> &headers) const
{
    QList<int> mapping;
    for (const QString &header : headers) {
        const int column = metaDataModel ? metaDataModel->getColumn(header) : -1;
        if (column >= 0)
            mapping.append(column);
        else if (header.compare(QLatin1String("description"), Qt::CaseInsensitive) == 0)
            mapping.append(mapDescription);
        else if (header.compare(QLatin1String("status"), Qt::CaseInsensitive) == 0)
            mapping.append(mapStatus);
        else
            mapping.append(mapNotUsed);
    }
    return mapping;
}

// What importing one sheet's rows needs, worked out once for all of them.
struct MetadataProcessor::SheetImport
{
    SheetImport(const QList<RestDocumentStatus> &statuses, bool single, int parentIndex)
        : statuses(statuses), single(single), parentIndex(parentIndex)
    { }

    const QList<RestDocumentStatus> &statuses;
    bool single;
    int parentIndex;
    enum Step { Headers, Rows, Skipped } step = Headers;
    QList<QString> headers;
    QList<int> mapping;           // by header: a form column, or one of the map* values
    QVector<ColumnField> columns; // by header, for those mapped to a form column
    // The entries a row may name (a top-level sheet names entries at any
    // depth, one inside a folder only that folder's own) by the hash of their
    // names, then in list order. The names stay in the entries: copied into a
    // table, those of a long list would take as much memory again.
    QVector<QPair<uint, int>> entriesByHash;
    bool firstFormLinked = false;
    int nextRow = 2; // the names run from row 2 to the first row without one
    LocalTimes times;
    QByteArray logLine; // kept across lines
};

void MetadataProcessor::processMetadataXlsx(const QString &path, bool single, int parentIndex,
                                            const QList<RestDocumentStatus> &statuses)
{
    // One import writes thousands of lines: the log stays open for it and
    // reaches the file in the file's buffer-sized pieces, all of it at the end.
    // The log names the user's files: private, like the other logs.
    Globals::makePrivateFile(logPath);
    QFile log(logPath);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        openLog = &log;
    struct CloseLog
    {
        MetadataProcessor *processor;
        ~CloseLog()
        {
            processor->flushLog();
            processor->openLog = nullptr;
        }
    } closeLog{this};

    writeMetadataLog(QStringLiteral("a metadata.xlsx file has been detected: ") + path);
    SheetImport sheet(statuses, single, parentIndex);
    const XlsxReader::RowsRead read = XlsxReader::readRows(
            path, [&](const XlsxReader::Row &row) { return takeRow(&sheet, row); });
    // A sheet without rows, or one unreadable before its second row, has no headers.
    if (sheet.step == SheetImport::Headers)
        startRows(&sheet, XlsxReader::Row());
    if (read == XlsxReader::RowsRead::Failed && sheet.step == SheetImport::Rows)
        writeMetadataLog(QStringLiteral("the metadata.xlsx file could not be read past row %1: "
                                        "the rows after it were not loaded")
                                 .arg(sheet.nextRow - 1));
}

// One row of the sheet as it is read: row 1 gives the headers, each later
// one an entry's values, up to the first row without a file name. False
// ends the reading.
bool MetadataProcessor::takeRow(SheetImport *sheet, const XlsxReader::Row &row)
{
    if (sheet->step == SheetImport::Headers) {
        const bool headerRow = row.number == 1;
        if (!startRows(sheet, headerRow ? row : XlsxReader::Row()))
            return false;
        if (headerRow)
            return true;
    }
    if (row.number != sheet->nextRow)
        return false;
    const QString name = row.value(1).toString();
    if (name.isEmpty())
        return false;
    ++sheet->nextRow;
    importRow(sheet, row, name);
    return true;
}

// The headers asked about or linked by name, and the entries to match
// found. False when the sheet is skipped.
bool MetadataProcessor::startRows(SheetImport *sheet, const XlsxReader::Row &headerRow)
{
    sheet->headers = readHeaders(headerRow);
    if (!verifyHeaders(sheet->headers, sheet->single)) {
        sheet->step = SheetImport::Skipped;
        writeMetadataLog(QStringLiteral("the usage of the metadata.xlsx file was skipped"));
        return false;
    }
    sheet->step = SheetImport::Rows;
    linkColumns(sheet);
    writeMetadataLog(QStringLiteral("reading file names"));
    findEntries(sheet);
    return true;
}

QList<QString> MetadataProcessor::readHeaders(const XlsxReader::Row &headerRow)
{
    QList<QString> headers;
    for (int column = 2;; ++column) {
        const QString header = headerRow.value(column).toString();
        if (header.isEmpty())
            break;
        headers.append(header);
    }
    return headers;
}

// Asks the user for the headers' fields when the sheet is the only one;
// links them by name otherwise. False when the user skips the sheet.
bool MetadataProcessor::verifyHeaders(const QList<QString> &headers, bool single)
{
    headerIndexToFieldIndex.clear();
    verified = false;
    if (single) {
        flushLog(); // the user may take a while
        gate.arm();
        emit metadataVerificationRequested(headers, metaDataModel.get(), &headerIndexToFieldIndex);
        QVariant answer;
        verified = gate.wait(&answer) && answer.toBool();
    } else {
        headerIndexToFieldIndex = linkHeadersAutomatically(headers);
        verified = true;
    }
    return verified;
}

// Each header's use and its field, logged.
void MetadataProcessor::linkColumns(SheetImport *sheet)
{
    // A short answer leaves the remaining headers unused.
    const int headerCount = sheet->headers.size();
    const int columnCount = metaDataModel ? metaDataModel->getColumnCount() : 0;
    sheet->mapping = headerIndexToFieldIndex.mid(0, headerCount);
    while (sheet->mapping.size() < headerCount)
        sheet->mapping.append(mapNotUsed);
    for (int &m : sheet->mapping)
        if (m >= columnCount)
            m = mapNotUsed;

    sheet->columns.resize(headerCount);
    for (int i = 0; i < headerCount; ++i)
        if (sheet->mapping.at(i) >= 0)
            sheet->columns[i] =
                    columnField(metaDataModel->getFormField(sheet->mapping.at(i), nullptr));

    writeMetadataLog(QStringLiteral("following headers were found in the metadata.xlsx file"));
    writeMetadataLog(QStringLiteral("and were linked to their corresponding form fields"));
    for (int i = 0; i < headerCount; ++i) {
        const QString quoted = QLatin1Char('\'') + sheet->headers.at(i) + QLatin1Char('\'');
        const int m = sheet->mapping.at(i);
        if (m == mapStatus) {
            writeMetadataLog(quoted + QStringLiteral(" <-> ") + QStringLiteral(" Status"));
        } else if (m == mapDescription) {
            writeMetadataLog(quoted + QStringLiteral(" <-> ") + QStringLiteral(" Description"));
        } else if (m < 0) {
            writeMetadataLog(quoted + QStringLiteral(" is not used"));
        } else {
            const ColumnField &column = sheet->columns.at(i);
            writeMetadataLog(quoted + QStringLiteral(" <-> ") + QLatin1Char('\'') + column.name +
                             QLatin1Char('\'') + QStringLiteral(" (") + column.type +
                             QLatin1Char(')'));
        }
    }
}

void MetadataProcessor::findEntries(SheetImport *sheet)
{
    const int columnCount = metaDataModel ? metaDataModel->getColumnCount() : 0;
    sheet->firstFormLinked = columnCount > 0 && !metaDataModel->forms.isEmpty() &&
            metaDataModel->forms.first().isLinkToRevision();
    for (int i = 0; i < uploadItems->size(); ++i) {
        const UploadItem &item = uploadItems->at(i);
        if (sheet->parentIndex == -1 || item.parentIndex == sheet->parentIndex)
            sheet->entriesByHash.append({qHash(item.fileInfo.fileName()), i});
    }
    std::sort(sheet->entriesByHash.begin(), sheet->entriesByHash.end());
    sheet->logLine.reserve(256);
}

// The first entry of this name in list order; -1 when none has it.
int MetadataProcessor::findEntry(const SheetImport &sheet, const QString &name) const
{
    const QPair<uint, int> first(qHash(name), -1);
    for (auto it =
                 std::lower_bound(sheet.entriesByHash.cbegin(), sheet.entriesByHash.cend(), first);
         it != sheet.entriesByHash.cend() && it->first == first.first; ++it)
        if (uploadItems->at(it->second).fileInfo.fileName() == name)
            return it->second;
    return -1;
}

void MetadataProcessor::importRow(SheetImport *sheet, const XlsxReader::Row &row,
                                  const QString &name)
{
    const int found = findEntry(*sheet, name);
    UploadItem *entry = found >= 0 ? &(*uploadItems)[found] : nullptr;
    if (matchesEntry(name, entry) && takesValues(*entry, sheet->firstFormLinked))
        importValues(sheet, row, name, entry);
}

bool MetadataProcessor::matchesEntry(const QString &name, const UploadItem *entry) const
{
    const QString quotedName = QLatin1Char('\'') + name + QLatin1Char('\'');
    if (!entry) {
        writeMetadataLog(QStringLiteral("filename ") + quotedName +
                         QStringLiteral(" did not match any upload item"));
        return false;
    }
    // Through a QFileInfo of its own: the entry's would keep the path it
    // works out, in every entry of a long list.
    writeMetadataLog(QStringLiteral("filename ") + quotedName +
                     QStringLiteral(" matched upload item ") +
                     QFileInfo(entry->fileInfo.filePath()).absoluteFilePath());
    return true;
}

// Whether the entry's values may come from the sheet; says why not.
bool MetadataProcessor::takesValues(const UploadItem &entry, bool firstFormLinked) const
{
    if ((!firstFormLinked && entry.getReplacesDocument()) || entry.getReplacesReservation()) {
        writeMetadataLog(entry.getReplacesReservation()
                                 ? QStringLiteral("values were not loaded from the metadata.xlsx "
                                                  "file because item will replace reservation "
                                                  "which already has metadata")
                                 : QStringLiteral("values were not loaded from the metadata.xlsx "
                                                  "file because document already exist on "
                                                  "server with metadata that can not be "
                                                  "changed"));
        return false;
    }
    return true;
}

void MetadataProcessor::importValues(SheetImport *sheet, const XlsxReader::Row &row,
                                     const QString &name, UploadItem *entry)
{
    writeMetadataLogUtf8(
            QByteArrayLiteral("the following values have been read from the metadata.xlsx file"));
    const QByteArray nameUtf8 = name.toUtf8();
    for (int i = 0; i < sheet->headers.size(); ++i) {
        const int m = sheet->mapping.at(i);
        if (m < 0 && m != mapStatus && m != mapDescription)
            continue;
        QVariant cell = row.value(i + 2);
        if (!cell.isValid())
            cell = QString();
        const QString text = cellText(cell);
        if (m == mapStatus)
            entry->setDocumentStatus(findDocumentStatus(sheet->statuses, text));
        else if (m == mapDescription)
            entry->setDescription(text);
        else
            importCell(sheet, row.number, i, nameUtf8, cell, text, entry);
    }
}

// The value of header i's form field, logged.
void MetadataProcessor::importCell(SheetImport *sheet, int row, int i, const QByteArray &nameUtf8,
                                   const QVariant &cell, const QString &text, UploadItem *entry)
{
    const ColumnField &column = sheet->columns.at(i);
    sheet->logLine.resize(0);
    sheet->logLine += nameUtf8;
    sheet->logLine += column.logText;
    appendUtf8(&sheet->logLine, text);
    writeMetadataLogUtf8(sheet->logLine);
    bool fits = true;
    bool unmatched = false;
    const QVariant value = convertCell(column, cell, text, &sheet->times, &fits, &unmatched);
    if (unmatched) {
        writeMetadataLog(QStringLiteral("row %1, column '%2': the value '%3' matches no "
                                        "choice of the field %4 (%5) and was kept as "
                                        "written")
                                 .arg(row)
                                 .arg(sheet->headers.at(i), text, column.name, column.type));
    }
    if (fits) {
        entry->setMetaData(sheet->mapping.at(i), value);
        return;
    }
    // Left empty, so a required field stops the upload until it is filled in.
    writeMetadataLog(QStringLiteral("row %1, column '%2': the value '%3' does not fit "
                                    "the field %4 (%5) and was left empty")
                             .arg(row)
                             .arg(sheet->headers.at(i), text, column.name, column.type));
    entry->setMetaData(sheet->mapping.at(i), QString());
}

RestDocumentStatus MetadataProcessor::findDocumentStatus(const QList<RestDocumentStatus> &statuses,
                                                         const QString &name)
{
    for (const RestDocumentStatus &status : statuses)
        if (status.getName().compare(name, Qt::CaseInsensitive) == 0)
            return status;
    if (!statuses.isEmpty())
        return statuses.first();
    return RestDocumentStatus(0, QString(), 0);
}

void MetadataProcessor::setVerified(bool value)
{
    gate.answer(value);
}

void MetadataProcessor::cancel()
{
    gate.cancel();
}

void MetadataProcessor::flushLog() const
{
    if (!openLog)
        return;
    openLog->write(pendingLog);
    pendingLog.resize(0);
    openLog->flush();
}

void MetadataProcessor::writeMetadataLog(const QString &message) const
{
    writeMetadataLogUtf8(message.toUtf8());
}

void MetadataProcessor::writeMetadataLogUtf8(const QByteArray &rawText) const
{
    const QByteArray text = LogText::escapedUtf8(rawText);
    // Formatting the local time costs more than the line; once a second is enough.
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != stampSecond) {
        stampSecond = second;
        stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm ")).toUtf8();
    }
    if (openLog) {
        // Collected here and written in large pieces: the device's work for
        // each write is most of a short line's cost.
        pendingLog += stamp;
        pendingLog += text;
        pendingLog += "\r\n";
        if (pendingLog.size() >= pendingLogLimit) {
            openLog->write(pendingLog);
            pendingLog.resize(0);
        }
        return;
    }
    Globals::makePrivateFile(logPath);
    QFile file(logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(stamp + text + "\r\n"); // a log that can't be opened loses its line
}
