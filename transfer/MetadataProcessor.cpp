#include "transfer/MetadataProcessor.h"

#include "base/Globals.h"
#include "rest/CurlConnectionException.h"
#include "rest/CurlException.h"
#include "rest/LogText.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "transfer/LocalTimes.h"
#include "base/StarRating.h"
#include "transfer/XlsxReader.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonValue>
#include <QLocale>

#include <easylogging++.h>

#include <cmath>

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

// The option a stored choice names: the service stores the chosen record's
// id; a number that is no record's id counts the records from 1. Invalid
// when it names none.
QVariant storedChoiceText(const QList<RestQueryRecord> &records, const QString &stored)
{
    bool isNumber = false;
    const int n = stored.toInt(&isNumber);
    if (!isNumber)
        return QVariant();
    for (const RestQueryRecord &record : records) {
        if (n > 0 && record.id == n)
            return record.text;
    }
    if (n >= 1 && n <= records.size())
        return records.at(n - 1).text;
    return QVariant();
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
QDateTime parseDayMonthYearTime(const QString &s, LocalTimes *times)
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
    const auto number = [&s](int at, int width) {
        int value = 0;
        for (int i = at; i < at + width; ++i)
            value = value * 10 + (s.at(i).unicode() - '0');
        return value;
    };
    const QDate date(number(6, 4), number(3, 2), number(0, 2));
    const QTime time(number(11, 2), number(14, 2));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return times->get(date, time);
}

const double powersOfTen[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6 };

// "-123.045" from the digits 123045 and three decimals.
QString decimalText(bool negative, qint64 digits, int decimals)
{
    char text[32];
    int at = int(sizeof text);
    for (int i = 0; i < decimals; ++i, digits /= 10)
        text[--at] = char('0' + digits % 10);
    if (decimals > 0)
        text[--at] = '.';
    do {
        text[--at] = char('0' + digits % 10);
        digits /= 10;
    } while (digits > 0);
    if (negative)
        text[--at] = '-';
    return QString::fromLatin1(text + at, int(sizeof text) - at);
}

// QString::number(value, 'f', places), written directly when the value
// times 10^places is exactly a whole number (no rounding to do).
QString fixedText(double value, int places)
{
    if (places >= 0 && places <= 6 && !(value == 0.0 && std::signbit(value))) {
        const double scaled = value * powersOfTen[places];
        if (std::fabs(scaled) < 9007199254740992.0 && scaled == std::nearbyint(scaled)
            && std::fma(value, powersOfTen[places], -scaled) == 0.0)
            return decimalText(scaled < 0, qint64(std::fabs(scaled)), places);
    }
    return QString::number(value, 'f', places);
}

// A cell's text as QVariant::toString gives it, written directly for the
// types a sheet holds most (its general conversion costs more than the rest
// of a cell's import).
QString cellText(const QVariant &cell)
{
    switch (cell.userType()) {
    case QMetaType::QString:
        return *static_cast<const QString *>(cell.constData());
    case QMetaType::Double: {
        // Between 1 and 100000 with up to six decimals the shortest form is
        // the fewest decimals that read back as the same double.
        const double value = cell.toDouble();
        const double magnitude = std::fabs(value);
        if (!(magnitude >= 1.0 && magnitude < 100000.0))
            break;
        for (int decimals = 0; decimals <= 6; ++decimals) {
            const double scaled = std::nearbyint(magnitude * powersOfTen[decimals]);
            if (scaled / powersOfTen[decimals] != magnitude)
                continue;
            return decimalText(value < 0, qint64(scaled), decimals);
        }
        break;
    }
    case QMetaType::QDate: {
        int year = 0;
        int month = 0;
        int day = 0;
        static_cast<const QDate *>(cell.constData())->getDate(&year, &month, &day);
        if (year < 1 || year > 9999)
            break;
        QString text(10, Qt::Uninitialized);
        QChar *out = text.data();
        const auto put = [&out](int value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                out[i] = QLatin1Char(char('0' + value % 10));
            out += width;
        };
        put(year, 4);
        *out++ = QLatin1Char('-');
        put(month, 2);
        *out++ = QLatin1Char('-');
        put(day, 2);
        return text;
    }
    default:
        break;
    }
    return cell.toString();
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

enum class FieldKind { Other, Checkbox, Date, DateTime, Time, Rating, Choice, Number, Currency };

// What converting a column's cells needs of its form field, worked out once
// for all rows.
struct ColumnField
{
    FieldKind kind = FieldKind::Other;
    bool required = false;
    int stars = 5;
    QVector<int> places; // each "Places" option, applied in turn
    QList<RestQueryRecord> records;
    QHash<QString, QString> recordByValue; // first value -> text of the first such record
    QByteArray logText; // " - <field> - ", UTF-8
};

ColumnField columnField(const RestFormField &field)
{
    ColumnField column;
    const QString type = field.getFormFieldType();
    if (type == QLatin1String("CHECKBOX"))
        column.kind = FieldKind::Checkbox;
    else if (type == QLatin1String("DATE"))
        column.kind = FieldKind::Date;
    else if (type == QLatin1String("DATETIME"))
        column.kind = FieldKind::DateTime;
    else if (type == QLatin1String("TIME"))
        column.kind = FieldKind::Time;
    else if (type == QLatin1String("RATING"))
        column.kind = FieldKind::Rating;
    else if (type == QLatin1String("CHOICE") || type == QLatin1String("RELATION"))
        column.kind = FieldKind::Choice;
    else if (type == QLatin1String("NUMBER"))
        column.kind = FieldKind::Number;
    else if (type == QLatin1String("CURRENCY"))
        column.kind = FieldKind::Currency;
    column.required = field.isRequired();
    column.stars = numStars(field, true);
    for (const RestFormFieldOption &option : field.options)
        if (option.name == QLatin1String("Places") && !option.getValue().isEmpty())
            column.places.append(option.getValue().toInt());
    if (column.kind == FieldKind::Choice) {
        column.records = field.getQuery().getRecords();
        for (int i = column.records.size() - 1; i >= 0; --i)
            column.recordByValue.insert(column.records.at(i).firstValue(),
                                        column.records.at(i).text);
    }
    column.logText = (QStringLiteral(" - ") + field.name + QStringLiteral(" - ")).toUtf8();
    return column;
}

// The number a cell's text reads as. A finite double's text is its shortest
// form, which reads back as the same double.
double cellNumber(const QVariant &cell, const QString &text)
{
    if (cell.userType() == QMetaType::Double) {
        const double value = cell.toDouble();
        if (qIsFinite(value))
            return value;
    }
    return text.toDouble();
}

// A date written as text: "dd/MM/yyyy" or ISO "yyyy-MM-dd".
QDate parseDate(const QString &s)
{
    QDate date = QDate::fromString(s, QStringLiteral("dd/MM/yyyy"));
    if (!date.isValid() && s.size() == 10)
        date = QDate::fromString(s, Qt::ISODate);
    return date;
}

// A time written as text: "hh:mm" or "hh:mm:ss".
QTime parseTime(const QString &s)
{
    QTime time = QTime::fromString(s, QStringLiteral("hh:mm"));
    if (!time.isValid())
        time = QTime::fromString(s, QStringLiteral("hh:mm:ss"));
    return time;
}

// A number written as text, in the C locale as a sheet stores it.
bool isNumber(const QVariant &cell, const QString &text)
{
    if (cell.userType() == QMetaType::Double)
        return qIsFinite(cell.toDouble());
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && qIsFinite(value);
}

// A cell's value for its column's field; text is the cell's text. A value
// that doesn't fit the field is never replaced by another one: fits turns
// false and the caller leaves the field empty. A choice that names no record
// is the user's own text and is kept as written (unmatched turns true).
QVariant convertCell(const ColumnField &field, const QVariant &cell, const QString &text,
                     LocalTimes *times, bool *fits, bool *unmatched)
{
    const QString &s = text;
    *fits = true;
    *unmatched = false;
    switch (field.kind) {
    case FieldKind::Checkbox:
        return s == QLatin1String("yes") || s == QLatin1String("true");
    case FieldKind::Date: {
        const int type = cell.userType();
        if (s.isEmpty() || type == QMetaType::QDate || type == QMetaType::QDateTime)
            return cell;
        const QDate date = type == QMetaType::QString ? parseDate(s) : QDate();
        *fits = date.isValid();
        return date;
    }
    case FieldKind::DateTime: {
        // A cell that already holds a date (and time) keeps it; only text is parsed.
        if (s.isEmpty())
            return cell;
        if (cell.userType() == QMetaType::QDateTime)
            return cell;
        if (cell.userType() == QMetaType::QDate)
            return times->get(cell.toDate(), QTime(0, 0));
        const QDateTime value = cell.userType() == QMetaType::QString
                ? parseDayMonthYearTime(s, times)
                : QDateTime();
        *fits = value.isValid();
        return value;
    }
    case FieldKind::Time: {
        if (s.isEmpty() || cell.userType() == QMetaType::QTime)
            return cell;
        const QTime time = cell.userType() == QMetaType::QString ? parseTime(s) : QTime();
        *fits = time.isValid();
        return time;
    }
    case FieldKind::Rating:
        return QVariant::fromValue(StarRating(s.toInt(), field.stars));
    case FieldKind::Choice:
        if (s.isEmpty()) {
            if (!field.required)
                return noChoice;
            return field.records.isEmpty() ? cell : QVariant(field.records.first().text);
        }
        if (!field.required && s == noChoice)
            return cell;
        {
            const auto found = field.recordByValue.constFind(s);
            if (found != field.recordByValue.cend())
                return found.value();
            *unmatched = true;
            return cell;
        }
    case FieldKind::Number: {
        if (s.isEmpty())
            return cell;
        *fits = isNumber(cell, s);
        if (!*fits || field.places.isEmpty())
            return cell;
        QString value = fixedText(cellNumber(cell, s), field.places.first());
        for (int i = 1; i < field.places.size(); ++i)
            value = QString::number(value.toDouble(), 'f', field.places.at(i));
        return value;
    }
    case FieldKind::Currency:
        if (s.isEmpty())
            return cell;
        *fits = isNumber(cell, s);
        if (!*fits)
            return cell;
        return fixedText(cellNumber(cell, s), 2);
    case FieldKind::Other:
        break;
    }
    return cell;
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
        // The name the upload goes out under: a working copy may be stored
        // under a sanitised local name.
        const int found = documentByName.value(item.uploadName().toLower(), -1);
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
                    value = storedChoiceText(field.getQuery().getRecords(), text);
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
        flushLog(); // the user may take a while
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
    QVector<ColumnField> columns(headers.size());
    for (int i = 0; i < headers.size(); ++i) {
        if (mapping.at(i) >= 0) {
            fields[i] = metaDataModel->getFormField(mapping.at(i), nullptr);
            columns[i] = columnField(fields.at(i));
        }
    }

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
    QByteArray logLine;
    logLine.reserve(256); // kept across lines
    LocalTimes times;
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
        writeMetadataLogUtf8(QByteArrayLiteral(
                "the following values have been read from the metadata.xlsx file"));
        const QByteArray nameUtf8 = name.toUtf8();
        for (int i = 0; i < headers.size(); ++i) {
            const int m = mapping.at(i);
            if (m < 0 && m != mapStatus && m != mapDescription)
                continue;
            QVariant cell = workbook.read(row, i + 2);
            if (!cell.isValid())
                cell = QString();
            const QString text = cellText(cell);
            if (m == mapStatus) {
                entry->setDocumentStatus(findDocumentStatus(statuses, text));
            } else if (m == mapDescription) {
                entry->setDescription(text);
            } else if (m >= 0) {
                const ColumnField &column = columns.at(i);
                logLine.resize(0);
                logLine += nameUtf8;
                logLine += column.logText;
                appendUtf8(&logLine, text);
                writeMetadataLogUtf8(logLine);
                bool fits = true;
                bool unmatched = false;
                const QVariant value = convertCell(column, cell, text, &times, &fits, &unmatched);
                if (unmatched) {
                    writeMetadataLog(
                            QStringLiteral("row %1, column '%2': the value '%3' matches no "
                                           "choice of the field %4 (%5) and was kept as "
                                           "written")
                                    .arg(row)
                                    .arg(headers.at(i), text, fields.at(i).name,
                                         fields.at(i).getFormFieldType()));
                }
                if (fits) {
                    entry->setMetaData(m, value);
                } else {
                    // Left empty, so a required field stops the upload until it is filled in.
                    writeMetadataLog(QStringLiteral("row %1, column '%2': the value '%3' does not fit "
                                                    "the field %4 (%5) and was left empty")
                                             .arg(row)
                                             .arg(headers.at(i), text, fields.at(i).name,
                                                  fields.at(i).getFormFieldType()));
                    entry->setMetaData(m, QString());
                }
            }
        }
    }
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
