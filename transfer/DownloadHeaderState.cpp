#include "transfer/DownloadHeaderState.h"

#include "base/Globals.h"
#include "transfer/DownloadColumns.h"
#include "transfer/ListHeaderState.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QTableView>

namespace {

// The download list's columns as the builds that kept Qt's own header state,
// which knows columns by number, numbered them.
const QStringList numberedDownloadKeys()
{
    return {QStringLiteral("select"),      QStringLiteral("name"),   QStringLiteral("path"),
            QStringLiteral("description"), QStringLiteral("status"), QStringLiteral("progress")};
}

QJsonObject keyedState(const QByteArray &stored)
{
    // Kept either keyed, in JSON, or in Qt's own form, which is no JSON.
    const QJsonDocument document = QJsonDocument::fromJson(stored);
    if (document.isObject())
        return document.object();
    return ListHeaderState::fromQtState(stored, numberedDownloadKeys());
}

} // namespace

void DownloadHeaderState::save(const QTableView &table)
{
    ListHeaderState::save(*table.horizontalHeader(),
                          ListHeaderState::keysOf(DownloadColumns::table),
                          Globals::keyDownloadDialogHeader);
}

void DownloadHeaderState::restore(QTableView &table)
{
    const QByteArray stored = ListHeaderState::stored(Globals::keyDownloadDialogHeader);
    if (!stored.isEmpty())
        ListHeaderState::apply(table, keyedState(stored),
                               ListHeaderState::keysOf(DownloadColumns::table));
}
