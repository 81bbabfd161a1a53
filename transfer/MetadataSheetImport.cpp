/*
 * Imports one "metadata.xlsx" while XlsxReader streams its rows. Row 1 gives the headers from
 * column B on, and these are linked to form columns either through the caller's question or by
 * name. Then each following row, until the first one without a name in column A, is matched to an
 * upload entry, and its cells are converted by MetadataCells and stored on that entry. step moves
 * from Headers to Rows, or to Skipped, while nextRow makes the rows consecutive. Every decision is
 * written to the metadata log, which stays open for the whole run.
 */
#include "transfer/MetadataSheetImport.h"

#include "rest/MetaDataModel.h"
#include "transfer/MetadataLog.h"

#include <QFileInfo>

#include <algorithm>

using namespace MetadataCells;

namespace {

// Appends text to a log line in UTF-8; ASCII, the usual case, byte by byte.
void appendUtf8(QByteArray *line, const QString &text)
{
    // One character at 0x80 or above sends the whole text through toUtf8. Otherwise each UTF-16
    // unit is copied as a single byte, so "abc" adds 3 bytes.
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

// The log and the statuses are kept by reference, so they must outlive the import; callers build
// it as a temporary.
MetadataSheetImport::MetadataSheetImport(const MetaDataModel *model, UploadList *entries,
                                         MetadataLog &log,
                                         const QList<RestDocumentStatus> &statuses,
                                         HeaderQuestion ask)
    : model(model), entries(entries), log(log), statuses(statuses), ask(std::move(ask))
{ }

void MetadataSheetImport::run(const QString &path, int parentIndex)
{
    this->parentIndex = parentIndex;
    // One import writes thousands of lines: the log stays open for it and
    // reaches the file in the file's buffer-sized pieces, all of it at the end.
    log.open();
    // The log is closed, and its buffer written, on every way out of run, including an exception
    // from the reader.
    struct CloseLog
    {
        MetadataLog &log;
        ~CloseLog() { log.close(); }
    } closeLog{log};

    log.write(QStringLiteral("a metadata.xlsx file has been detected: ") + path);
    // The callback's false stops the reader; takeRow returns it on a gap, on an empty name, or
    // when the sheet is skipped.
    const XlsxReader::RowsRead read =
            XlsxReader::readRows(path, [&](const XlsxReader::Row &row) { return takeRow(row); });
    // A sheet without rows, or one unreadable before its second row, has no headers.
    if (step == Headers)
        startRows(XlsxReader::Row());
    // nextRow - 1 is the last row loaded: rows 1 to 4 read leave nextRow at 5, so the message says
    // "past row 4".
    if (read == XlsxReader::RowsRead::Failed && step == Rows)
        log.write(QStringLiteral("the metadata.xlsx file could not be read past row %1: "
                                 "the rows after it were not loaded")
                          .arg(nextRow - 1));
}

// One row of the sheet as it is read: row 1 gives the headers, each later
// one an entry's values, up to the first row without a file name. False
// ends the reading.
bool MetadataSheetImport::takeRow(const XlsxReader::Row &row)
{
    // When the first row read is not row 1, the sheet is treated as having no headers, and that
    // row falls through to be handled as data.
    if (step == Headers) {
        const bool headerRow = row.number == 1;
        if (!startRows(headerRow ? row : XlsxReader::Row()))
            return false;
        if (headerRow)
            return true;
    }
    // A row number that skips one, such as an empty row left out by the reader, ends the import.
    if (row.number != nextRow)
        return false;
    const QString name = row.value(1).toString();
    if (name.isEmpty()) {
        // A missing shared text in column A, rather than an empty cell, is worth a log line
        // because the rows after it are lost.
        if (row.missingStrings.value(0) == 1)
            log.write(QStringLiteral("row %1, column A: the file name refers to a shared text "
                                     "the metadata.xlsx file does not hold: the rows from "
                                     "here were not loaded")
                              .arg(row.number));
        return false;
    }
    ++nextRow;
    importRow(row, name);
    return true;
}

// The headers asked about, or linked to the fields of their names, and the
// entries to match found. False when the sheet is skipped.
bool MetadataSheetImport::startRows(const XlsxReader::Row &headerRow)
{
    headers = readHeaders(headerRow);
    QList<int> answer;
    // Without a question the answer is not needed; with one, a false answer skips the sheet and
    // ends the reading.
    if (ask && !ask(headers, &answer)) {
        step = Skipped;
        log.write(QStringLiteral("the usage of the metadata.xlsx file was skipped"));
        return false;
    }
    step = Rows;
    // The user's mapping replaces linking by name completely.
    linkColumns(ask ? answer : linkHeadersByName(model, headers));
    log.write(QStringLiteral("reading file names"));
    findEntries();
    return true;
}

QList<QString> MetadataSheetImport::readHeaders(const XlsxReader::Row &headerRow)
{
    QList<QString> headers;
    // Headers start in column B (2) and stop at the first empty one, so header i sits in column i
    // + 2, and a gap hides the headers after it.
    for (int column = 2;; ++column) {
        const QString header = headerRow.value(column).toString();
        if (header.isEmpty())
            break;
        headers.append(header);
    }
    return headers;
}

// Each header's use and its field, logged.
void MetadataSheetImport::linkColumns(const QList<int> &answer)
{
    // A short answer leaves the remaining headers unused.
    const int headerCount = headers.size();
    const int columnCount = model ? model->getColumnCount() : 0;
    // The mapping is cut or padded to one entry per header, and any index past the model's columns
    // becomes unused.
    mapping = answer.mid(0, headerCount);
    while (mapping.size() < headerCount)
        mapping.append(mapNotUsed);
    for (int &m : mapping)
        if (m >= columnCount)
            m = mapNotUsed;

    columns.resize(headerCount);
    // valueCount is one more than the highest mapped column, so a mapping {2, 0} gives 3; it sizes
    // each entry's values before they are set.
    valueCount = 0;
    for (int m : qAsConst(mapping))
        valueCount = qMax(valueCount, m + 1);
    // A ColumnField is worked out only for headers linked to a form column; the others keep the
    // default one.
    for (int i = 0; i < headerCount; ++i)
        if (mapping.at(i) >= 0)
            columns[i] = columnField(model->getFormField(mapping.at(i), nullptr));

    log.write(QStringLiteral("following headers were found in the metadata.xlsx file"));
    log.write(QStringLiteral("and were linked to their corresponding form fields"));
    for (int i = 0; i < headerCount; ++i) {
        const QString quoted = QLatin1Char('\'') + headers.at(i) + QLatin1Char('\'');
        const int m = mapping.at(i);
        if (m == mapStatus) {
            log.write(quoted + QStringLiteral(" <-> ") + QStringLiteral(" Status"));
        } else if (m == mapDescription) {
            log.write(quoted + QStringLiteral(" <-> ") + QStringLiteral(" Description"));
        } else if (m < 0) {
            log.write(quoted + QStringLiteral(" is not used"));
        } else {
            const ColumnField &column = columns.at(i);
            log.write(quoted + QStringLiteral(" <-> ") + QLatin1Char('\'') + column.name +
                      QLatin1Char('\'') + QStringLiteral(" (") + column.type + QLatin1Char(')'));
        }
    }
}

// A form field's name wins over the "description" and "status" roles, so a field called "Status"
// takes that header.
QList<int> MetadataSheetImport::linkHeadersByName(const MetaDataModel *model,
                                                  const QList<QString> &headers)
{
    QList<int> mapping;
    for (const QString &header : headers) {
        const int column = model ? model->getColumn(header) : -1;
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

void MetadataSheetImport::findEntries()
{
    const int columnCount = model ? model->getColumnCount() : 0;
    // Only the first form's link to revisions decides whether replaced documents may take values,
    // in takesValues.
    firstFormLinked =
            columnCount > 0 && !model->forms.isEmpty() && model->forms.first().isLinkToRevision();
    for (int i = 0; i < entries->size(); ++i) {
        const UploadItem &item = entries->at(i);
        // A top-level spreadsheet (-1) matches entries anywhere in the upload; one in a folder
        // matches only that folder's direct entries.
        if (parentIndex == -1 || item.parentIndex == parentIndex)
            entriesByHash.append({qHash(item.fileNameRef()), i});
    }
    // The pairs are sorted by hash and then by index, so among equal hashes the lowest index, the
    // first in list order, comes first.
    std::sort(entriesByHash.begin(), entriesByHash.end());
    logLine.reserve(256);
}

// The first entry of this name in list order; -1 when none has it.
int MetadataSheetImport::findEntry(const QString &name) const
{
    // The -1 sorts before every index with the same hash. The names are then compared exactly,
    // letter case included, to step over hash collisions.
    const QPair<uint, int> first(qHash(name), -1);
    for (auto it = std::lower_bound(entriesByHash.cbegin(), entriesByHash.cend(), first);
         it != entriesByHash.cend() && it->first == first.first; ++it)
        if (entries->at(it->second).fileNameRef() == name)
            return it->second;
    return -1;
}

void MetadataSheetImport::importRow(const XlsxReader::Row &row, const QString &name)
{
    const int found = findEntry(name);
    UploadItem *entry = found >= 0 ? &(*entries)[found] : nullptr;
    // takesValues is reached only when an entry was found, so the dereference never sees null.
    if (matchesEntry(name, entry) && takesValues(*entry))
        importValues(row, name, entry);
}

bool MetadataSheetImport::matchesEntry(const QString &name, const UploadItem *entry) const
{
    const QString quotedName = QLatin1Char('\'') + name + QLatin1Char('\'');
    if (!entry) {
        log.write(QStringLiteral("filename ") + quotedName +
                  QStringLiteral(" did not match any upload item"));
        return false;
    }
    // The entry keeps its path as text; the absolute one is worked out here.
    log.write(QStringLiteral("filename ") + quotedName + QStringLiteral(" matched upload item ") +
              QFileInfo(entry->filePath()).absoluteFilePath());
    return true;
}

// Whether the entry's values may come from the sheet; says why not.
bool MetadataSheetImport::takesValues(const UploadItem &entry) const
{
    // Replacing a reservation always blocks the sheet's values; replacing a document blocks them
    // unless the first form is linked to revisions.
    if ((!firstFormLinked && entry.getReplacesDocument()) || entry.getReplacesReservation()) {
        log.write(entry.getReplacesReservation()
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

void MetadataSheetImport::importValues(const XlsxReader::Row &row, const QString &name,
                                       UploadItem *entry)
{
    log.writeUtf8(
            QByteArrayLiteral("the following values have been read from the metadata.xlsx file"));
    const QByteArray nameUtf8 = name.toUtf8();
    entry->reserveMetaData(valueCount);
    for (int i = 0; i < headers.size(); ++i) {
        const int m = mapping.at(i);
        // Headers that are not used are skipped; the Status and Description roles pass on to their
        // own handling.
        if (m < 0 && m != mapStatus && m != mapDescription)
            continue;
        QVariant cell = row.value(i + 2);
        // An invalid cell is read as empty text; a log line follows only when the reader lists its
        // column as a missing shared text.
        if (!cell.isValid()) {
            logMissingString(row, i);
            cell = QString();
        }
        const QString text = cellText(cell);
        // A status name that matches nothing takes the first status, as findDocumentStatus
        // decides.
        if (m == mapStatus)
            entry->setDocumentStatus(findDocumentStatus(statuses, text));
        else if (m == mapDescription)
            entry->setDescription(text);
        else
            importCell(row.number, i, nameUtf8, cell, text, entry);
    }
}

// Says so when header i's cell names a shared text the file does not hold.
void MetadataSheetImport::logMissingString(const XlsxReader::Row &row, int i) const
{
    // binary_search expects the row's list of missing columns to be in ascending order.
    if (!std::binary_search(row.missingStrings.cbegin(), row.missingStrings.cend(), i + 2))
        return;
    log.write(QStringLiteral("row %1, column '%2': the cell refers to a shared text the "
                             "metadata.xlsx file does not hold and was read as empty")
                      .arg(row.number)
                      .arg(headers.at(i)));
}

// The value of header i's form field, logged.
void MetadataSheetImport::importCell(int row, int i, const QByteArray &nameUtf8,
                                     const QVariant &cell, const QString &text, UploadItem *entry)
{
    const ColumnField &column = columns.at(i);
    // One buffer is reused for every cell's line, "<name> - <field> - <text>", to spare an
    // allocation per cell.
    logLine.resize(0);
    logLine += nameUtf8;
    logLine += column.logText;
    appendUtf8(&logLine, text);
    log.writeUtf8(logLine);
    bool fits = true;
    bool unmatched = false;
    // The same times object serves every cell of the import.
    const QVariant value = convertCell(column, cell, text, &times, &fits, &unmatched);
    if (unmatched) {
        log.write(QStringLiteral("row %1, column '%2': the value '%3' matches no "
                                 "choice of the field %4 (%5) and was kept as "
                                 "written")
                          .arg(row)
                          .arg(headers.at(i), text, column.name, column.type));
    }
    if (fits) {
        entry->setMetaData(mapping.at(i), value);
        return;
    }
    // Left empty, so a required field stops the upload until it is filled in.
    log.write(QStringLiteral("row %1, column '%2': the value '%3' does not fit "
                             "the field %4 (%5) and was left empty")
                      .arg(row)
                      .arg(headers.at(i), text, column.name, column.type));
    // An empty string is written rather than nothing, so a default set earlier does not survive a
    // value that failed.
    entry->setMetaData(mapping.at(i), QString());
}

RestDocumentStatus
MetadataSheetImport::findDocumentStatus(const QList<RestDocumentStatus> &statuses,
                                        const QString &name)
{
    // The first status whose name matches, ignoring letter case; otherwise the first status; with
    // no statuses, a status with id 0 and no name.
    for (const RestDocumentStatus &status : statuses)
        if (status.getName().compare(name, Qt::CaseInsensitive) == 0)
            return status;
    if (!statuses.isEmpty())
        return statuses.first();
    return RestDocumentStatus(0, QString(), 0);
}
