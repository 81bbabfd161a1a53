#include "transfer/MetadataProcessor.h"

#include "app/Globals.h"
#include "rest/CurlConnectionException.h"
#include "rest/CurlException.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "transfer/StarRating.h"
#include "transfer/XlsxReader.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonValue>
#include <QLocale>
#include <QStringBuilder>

#include <easylogging++.h>

namespace {

const QString metadataFileName = QStringLiteral("metadata.xlsx");
const QString noChoice = QStringLiteral("---");
constexpr int mapNotUsed = -3;
constexpr int mapDescription = -2;
constexpr int mapStatus = -1;

bool isProject(const RestObject *object)
{
    return object && object->objectType == QLatin1String("Project");
}

// The service sends some stored values as JSON numbers or booleans; their
// text is the value, not an empty string.
QString jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

// Value of the field's option of that name: the first one, or the last one.
QString optionValue(const RestFormField &field, const QString &name, bool last,
                    bool *found = nullptr)
{
    QString value;
    bool any = false;
    for (const RestFormFieldOption &option : field.options) {
        if (option.name != name)
            continue;
        value = option.getValue();
        any = true;
        if (!last)
            break;
    }
    if (found)
        *found = any;
    return value;
}

int numStars(const RestFormField &field, bool last)
{
    bool found = false;
    const QString value = optionValue(field, QStringLiteral("NumStars"), last, &found);
    return found ? value.toInt() : 5;
}

// "dd/MM/yyyy hh:mm", as QDateTime::fromString with that format reads it,
// without the format parser's repeated time-zone look-ups.
QDateTime parseDayMonthYearTime(const QString &s)
{
    static const QString shape = QStringLiteral("00/00/0000 00:00");
    if (s.size() != shape.size())
        return QDateTime();
    for (int i = 0; i < s.size(); ++i) {
        const bool digit = shape.at(i) == QLatin1Char('0');
        if (digit ? !(s.at(i) >= QLatin1Char('0') && s.at(i) <= QLatin1Char('9'))
                  : s.at(i) != shape.at(i))
            return QDateTime();
    }
    const QDate date(s.midRef(6, 4).toInt(), s.midRef(3, 2).toInt(), s.midRef(0, 2).toInt());
    const QTime time(s.midRef(11, 2).toInt(), s.midRef(14, 2).toInt());
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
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
                                     Rest *rest, RestObject *destination, QObject *parent)
    : QObject(parent), foldersWithForms(std::move(foldersWithForms)), uploadItems(uploadItems),
      rest(rest), destination(destination), logPath(Globals::metadataLogPath())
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
            metadataFolder =
                    findFolder(foldersByParent, parentId, entry.getFileInfo().fileName());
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
        metaDataModel = std::make_unique<MetaDataModel>(forms, replacesDocument,
                                                        replacesReservation);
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
                if (option.name != QLatin1String("Today") || option.getValue() != QLatin1String("true"))
                    continue;
                for (int i : qAsConst(files))
                    (*uploadItems)[i].setMetaData(
                            column, type == QLatin1String("DATE")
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
                (*uploadItems)[i].setMetaData(column, QVariant::fromValue(StarRating(stars, positions)));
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
    const QList<RestForm> forms = metaDataModel->getForms();

    // The same rule that decided the replacement: letter case ignored, first match.
    QHash<QString, int> documentByName;
    for (int i = documents.size() - 1; i >= 0; --i)
        documentByName.insert(documents.at(i).name.toLower(), i);

    for (UploadItem &item : *uploadItems) {
        // Only entries that land in the metadata folder itself replace one of
        // its documents; a same-named document elsewhere is another document.
        if (!item.getReplacesDocument() || item.parentIndex != metadataFolderEntry)
            continue;
        const int found = documentByName.value(item.getFileInfo().fileName().toLower(), -1);
        if (found < 0 || documents.at(found).id <= 0)
            continue;
        const int documentId = documents.at(found).id;
        const int revisionId = documents.at(found).revisionId;

        for (const RestForm &form : forms) {
            int objectId = documentId;
            if (form.isLinkToRevision()) {
                if (revisionId < 0)
                    continue;
                objectId = revisionId;
            }
            RestFormRecord record;
            try {
                record = rest->getFormRecord(form.id, folderId, objectId);
            } catch (const CurlException &e) {
                LOG(ERROR) << "Curl error, getting item metadata failed. " << e.what();
                continue;
            } catch (const CurlConnectionException &e) {
                LOG(ERROR) << "Connection error, getting item metadata failed." << e.what();
                continue;
            } catch (const RestException &e) {
                LOG(ERROR) << "An error occured while getting item metadata, response code: "
                           << e.response.statusCode
                           << ", response: " << e.response.body.toStdString();
                continue;
            }
            if (record.id <= 0)
                continue;
            for (const RestFormRecordField &recordField : record.getFields()) {
                const int column = metaDataModel->getColumn(recordField.name);
                if (column < 0)
                    continue;
                const RestFormField field = metaDataModel->getFormField(column, nullptr);
                const QString text = jsonText(recordField.getValue());
                const QString type = recordField.formFieldType;
                QVariant value;
                if (type == QLatin1String("CHOICE") || type == QLatin1String("RELATION")) {
                    const QList<RestQueryRecord> records = field.getQuery().getRecords();
                    const int n = text.toInt();
                    if (n >= 1 && n <= records.size())
                        value = records.at(n - 1).text;
                } else if (type == QLatin1String("CHECKBOX")) {
                    value = text == QLatin1String("true");
                } else if (type == QLatin1String("DATE")) {
                    const QDate date = QDate::fromString(text, Qt::ISODate);
                    if (date.isValid())
                        value = date;
                } else if (type == QLatin1String("DATETIME")) {
                    const QDateTime dateTime = QDateTime::fromString(text, Qt::ISODate);
                    if (dateTime.isValid())
                        value = dateTime.toLocalTime();
                } else if (type == QLatin1String("TIME")) {
                    const QTime time = QTime::fromString(text, Qt::ISODate);
                    if (time.isValid())
                        value = time.addSecs(QDateTime::currentDateTime().offsetFromUtc());
                } else if (type == QLatin1String("RATING")) {
                    value = QVariant::fromValue(StarRating(text.toInt(), numStars(field, false)));
                } else if (type == QLatin1String("NUMBER") || type == QLatin1String("CURRENCY")) {
                    value = text.toDouble();
                } else {
                    value = text;
                }
                if (value.isValid())
                    item.setMetaData(column, value);
            }
        }
    }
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

void MetadataProcessor::processMetadataXlsx(const QString &path, bool single, int parentIndex,
                                            const QList<RestDocumentStatus> &statuses)
{
    // One import writes thousands of lines: the log stays open for it and
    // reaches the file in the file's buffer-sized pieces, all of it at the end.
    QFile log(logPath);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        openLog = &log;
    struct CloseLog
    {
        QFile *&log;
        ~CloseLog()
        {
            if (log)
                log->flush();
            log = nullptr;
        }
    } closeLog{openLog};

    writeMetadataLog(QStringLiteral("a metadata.xlsx file has been detected: ") + path);
    const XlsxReader workbook(path);

    QList<QString> headers;
    for (int column = 2;; ++column) {
        const QString header = workbook.read(1, column).toString();
        if (header.isEmpty())
            break;
        headers.append(header);
    }

    headerIndexToFieldIndex.clear();
    verified = false;
    if (single) {
        if (openLog)
            openLog->flush(); // the user may take a while
        gate.arm();
        emit metadataVerificationRequested(headers, metaDataModel.get(), &headerIndexToFieldIndex);
        QVariant answer;
        verified = gate.wait(&answer) && answer.toBool();
    } else {
        headerIndexToFieldIndex = linkHeadersAutomatically(headers);
        verified = true;
    }
    if (!verified) {
        writeMetadataLog(QStringLiteral("the usage of the metadata.xlsx file was skipped"));
        return;
    }
    // A short answer leaves the remaining headers unused.
    const int columnCount = metaDataModel ? metaDataModel->getColumnCount() : 0;
    QList<int> mapping = headerIndexToFieldIndex.mid(0, headers.size());
    while (mapping.size() < headers.size())
        mapping.append(mapNotUsed);
    for (int &m : mapping)
        if (m >= columnCount)
            m = mapNotUsed;

    // The field of each header's column, looked up once for all rows.
    QVector<RestFormField> fields(headers.size());
    for (int i = 0; i < headers.size(); ++i)
        if (mapping.at(i) >= 0)
            fields[i] = metaDataModel->getFormField(mapping.at(i), nullptr);

    writeMetadataLog(QStringLiteral("following headers were found in the metadata.xlsx file"));
    writeMetadataLog(QStringLiteral("and were linked to their corresponding form fields"));
    for (int i = 0; i < headers.size(); ++i) {
        const QString quoted = QLatin1Char('\'') + headers.at(i) + QLatin1Char('\'');
        const int m = mapping.at(i);
        if (m == mapStatus) {
            writeMetadataLog(quoted + QStringLiteral(" <-> ") + QStringLiteral(" Status"));
        } else if (m == mapDescription) {
            writeMetadataLog(quoted + QStringLiteral(" <-> ") + QStringLiteral(" Description"));
        } else if (m < 0) {
            writeMetadataLog(quoted + QStringLiteral(" is not used"));
        } else {
            const RestFormField &field = fields.at(i);
            writeMetadataLog(quoted + QStringLiteral(" <-> ") + QLatin1Char('\'') + field.name
                             + QLatin1Char('\'') + QStringLiteral(" (")
                             + field.getFormFieldType() + QLatin1Char(')'));
        }
    }

    writeMetadataLog(QStringLiteral("reading file names"));
    const bool firstFormLinked = columnCount > 0 && !metaDataModel->forms.isEmpty()
            && metaDataModel->forms.first().isLinkToRevision();
    // The first entry of each name, in list order (a top-level sheet names
    // entries at any depth, one inside a folder only that folder's own).
    QHash<QString, int> entryByName;
    for (int i = uploadItems->size() - 1; i >= 0; --i) {
        const UploadItem &item = uploadItems->at(i);
        if (parentIndex == -1 || item.parentIndex == parentIndex)
            entryByName.insert(item.getFileInfo().fileName(), i);
    }
    for (int row = 2;; ++row) {
        const QString name = workbook.read(row, 1).toString();
        if (name.isEmpty())
            break;
        const int found = entryByName.value(name, -1);
        UploadItem *entry = found >= 0 ? &(*uploadItems)[found] : nullptr;
        const QString quotedName = QLatin1Char('\'') + name + QLatin1Char('\'');
        if (!entry) {
            writeMetadataLog(QStringLiteral("filename ") + quotedName
                             + QStringLiteral(" did not match any upload item"));
            continue;
        }
        writeMetadataLog(QStringLiteral("filename ") + quotedName
                         + QStringLiteral(" matched upload item ")
                         + entry->getFileInfo().absoluteFilePath());
        if ((!firstFormLinked && entry->getReplacesDocument()) || entry->getReplacesReservation()) {
            writeMetadataLog(entry->getReplacesReservation()
                                     ? QStringLiteral("values were not loaded from the metadata.xlsx "
                                                      "file because item will replace reservation "
                                                      "which already has metadata")
                                     : QStringLiteral("values were not loaded from the metadata.xlsx "
                                                      "file because document already exist on "
                                                      "server with metadata that can not be "
                                                      "changed"));
            continue;
        }
        writeMetadataLog(QStringLiteral("the following values have been read from the metadata.xlsx file"));
        for (int i = 0; i < headers.size(); ++i) {
            QVariant cell = workbook.read(row, i + 2);
            if (!cell.isValid())
                cell = QString();
            const QString text = cell.toString();
            const int m = mapping.at(i);
            if (m == mapStatus) {
                entry->setDocumentStatus(findDocumentStatus(statuses, text));
            } else if (m == mapDescription) {
                entry->setDescription(text);
            } else if (m >= 0) {
                const RestFormField &field = fields.at(i);
                writeMetadataLog(name % QLatin1String(" - ") % field.name % QLatin1String(" - ")
                                 % text);
                entry->setMetaData(m, convertCell(field, cell));
            }
        }
    }
}

QVariant MetadataProcessor::convertCell(const RestFormField &field, const QVariant &cell) const
{
    const QString s = cell.toString();
    const QString type = field.getFormFieldType();
    if (type == QLatin1String("CHECKBOX"))
        return s == QLatin1String("yes") || s == QLatin1String("true");
    if (type == QLatin1String("DATE"))
        return cell;
    if (type == QLatin1String("DATETIME")) {
        // A cell that already holds a date (and time) keeps it; only text is parsed.
        if (cell.userType() == QMetaType::QDateTime)
            return cell;
        if (cell.userType() == QMetaType::QDate)
            return QDateTime(cell.toDate(), QTime(0, 0));
        return parseDayMonthYearTime(s);
    }
    if (type == QLatin1String("RATING"))
        return QVariant::fromValue(StarRating(s.toInt(), numStars(field, true)));
    if (type == QLatin1String("CHOICE") || type == QLatin1String("RELATION")) {
        const QList<RestQueryRecord> records = field.getQuery().getRecords();
        if (s.isEmpty()) {
            if (!field.isRequired())
                return noChoice;
            return records.isEmpty() ? cell : QVariant(records.first().text);
        }
        if (!field.isRequired() && s == noChoice)
            return cell;
        for (const RestQueryRecord &record : records)
            if (record.firstValue() == s)
                return record.text;
        return cell;
    }
    if (type == QLatin1String("NUMBER")) {
        if (s.isEmpty())
            return cell;
        QVariant value = cell;
        for (const RestFormFieldOption &option : field.options)
            if (option.name == QLatin1String("Places") && !option.getValue().isEmpty())
                value = QString::number(value.toString().toDouble(), 'f',
                                        option.getValue().toInt());
        return value;
    }
    if (type == QLatin1String("CURRENCY")) {
        if (s.isEmpty())
            return cell;
        return QString::number(s.toDouble(), 'f', 2);
    }
    return cell;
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

void MetadataProcessor::writeMetadataLog(const QString &message) const
{
    // Formatting the local time costs more than the line; once a second is enough.
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != stampSecond) {
        stampSecond = second;
        stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm ")).toUtf8();
    }
    const QByteArray text = message.toUtf8();
    if (openLog) {
        openLog->write(stamp);
        openLog->write(text);
        openLog->write("\r\n", 2);
        return;
    }
    QFile file(logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(stamp + text + "\r\n"); // a log that can't be opened loses its line
}
