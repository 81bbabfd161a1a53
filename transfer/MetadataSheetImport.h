#pragma once

#include "rest/RestDocumentStatus.h"
#include "transfer/LocalTimes.h"
#include "transfer/MetadataCells.h"
#include "transfer/UploadItem.h"
#include "transfer/XlsxReader.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>

class MetaDataModel;
class MetadataLog;

// One metadata.xlsx read into the upload list's entries as the sheet
// streams past, row by row: row 1 names the form field of each column, each
// later row an entry and its values, up to the first row without a file
// name. Each step goes to the metadata log. Needs no service: the forms are
// those of the model given.
class MetadataSheetImport
{
public:
    // What a header fills: a form column, or one of these.
    static constexpr int mapNotUsed = -3;
    static constexpr int mapDescription = -2;
    static constexpr int mapStatus = -1;
    // Asks what each header fills (mapping: by header; a short one leaves
    // the rest unused). False skips the sheet.
    using HeaderQuestion = std::function<bool(const QList<QString> &headers, QList<int> *mapping)>;

    // model: null when no forms apply. Without a question the headers are
    // linked to the fields of their names.
    MetadataSheetImport(const MetaDataModel *model, UploadList *entries, MetadataLog &log,
                        const QList<RestDocumentStatus> &statuses, HeaderQuestion ask = {});

    // parentIndex: the entry of the folder the sheet lies in, whose own
    // entries it names; -1 names entries at any depth.
    void run(const QString &path, int parentIndex);

    static QList<int> linkHeadersByName(const MetaDataModel *model, const QList<QString> &headers);
    // The status of this name in any letter case; else the first one.
    static RestDocumentStatus findDocumentStatus(const QList<RestDocumentStatus> &statuses,
                                                 const QString &name);

private:
    bool takeRow(const XlsxReader::Row &row);
    bool startRows(const XlsxReader::Row &headerRow);
    static QList<QString> readHeaders(const XlsxReader::Row &headerRow);
    void linkColumns(const QList<int> &answer);
    void findEntries();
    int findEntry(const QString &name) const;
    void importRow(const XlsxReader::Row &row, const QString &name);
    bool matchesEntry(const QString &name, const UploadItem *entry) const;
    bool takesValues(const UploadItem &entry) const;
    void importValues(const XlsxReader::Row &row, const QString &name, UploadItem *entry);
    void logMissingString(const XlsxReader::Row &row, int i) const;
    void importCell(int row, int i, const QByteArray &nameUtf8, const QVariant &cell,
                    const QString &text, UploadItem *entry);

    const MetaDataModel *model;
    UploadList *entries;
    MetadataLog &log;
    const QList<RestDocumentStatus> &statuses;
    HeaderQuestion ask;
    int parentIndex = -1;
    enum Step { Headers, Rows, Skipped } step = Headers;
    QList<QString> headers;
    QList<int> mapping;                          // by header: a form column or a map* value
    QVector<MetadataCells::ColumnField> columns; // by header, for those mapped to a form column
    int valueCount = 0;                          // the columns up to the last one a header fills
    // The entries a row may name (a top-level sheet names entries at any
    // depth, one inside a folder only that folder's own) by the hash of
    // their names, then in list order. The names stay in the entries:
    // copied into a table, those of a long list would take as much again.
    QVector<QPair<uint, int>> entriesByHash;
    bool firstFormLinked = false;
    int nextRow = 2; // the names run from row 2 to the first row without one
    LocalTimes times;
    QByteArray logLine; // kept across lines
};
