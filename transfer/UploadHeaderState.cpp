/*
 * Keeps the upload table's own header layout in the settings under one key, written as a state
 * keyed by column names. On restore, the stored JSON is parsed and handed to the table as stored
 * when it is keyed; otherwise fromNumbered first turns the numbered layout into the keyed form.
 */
#include "transfer/UploadHeaderState.h"

#include "base/Globals.h"
#include "transfer/ListHeaderState.h"
#include "transfer/UploadColumns.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QTableView>

namespace {

// The upload list's columns as the builds that kept them by number
// numbered them.
const QStringList numberedUploadKeys()
{
    // A column's position in this list is the number the old layout stored for it.
    return {QStringLiteral("select"),      QStringLiteral("name"),   QStringLiteral("path"),
            QStringLiteral("description"), QStringLiteral("status"), QStringLiteral("progress")};
}

// A state those builds stored: {"sizes": [width by number],
// "logicalIndices": [numbers in visual order], "sort": {"sortBy": number,
// "order": "descending" or anything ascending}}.
QJsonObject fromNumbered(const QJsonObject &stored)
{
    // These defaults stand unless both sort values are present with the right types, e.g. a text
    // "sortBy" leaves -1 and ascending.
    int sortBy = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    const QJsonObject sort = stored.value(QStringLiteral("sort")).toObject();
    const QJsonValue by = sort.value(QStringLiteral("sortBy"));
    const QJsonValue direction = sort.value(QStringLiteral("order"));
    if (by.isDouble() && direction.isString()) {
        sortBy = by.toInt();
        if (direction.toString() == QLatin1String("descending"))
            order = Qt::DescendingOrder;
    }
    return ListHeaderState::fromNumbers(stored.value(QStringLiteral("sizes")).toArray(),
                                        stored.value(QStringLiteral("logicalIndices")).toArray(),
                                        sortBy, order, numberedUploadKeys());
}

} // namespace

void UploadHeaderState::save(const QTableView &table)
{
    ListHeaderState::save(*table.horizontalHeader(), ListHeaderState::keysOf(UploadColumns::table),
                          Globals::keyUploadDialogHeader);
}

void UploadHeaderState::restore(QTableView &table)
{
    const QByteArray value = ListHeaderState::stored(Globals::keyUploadDialogHeader);
    // With nothing stored, the table keeps the layout it was built with.
    if (value.isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(value, &error);
    // Broken JSON, or JSON that is not an object, is ignored the same way and never applied in
    // part.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject stored = document.object();
    ListHeaderState::apply(table, ListHeaderState::isKeyed(stored) ? stored : fromNumbered(stored),
                           ListHeaderState::keysOf(UploadColumns::table));
}
