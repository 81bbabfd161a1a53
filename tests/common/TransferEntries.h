#pragma once

// Transfer list entries as the drops and dialogs hand them to the workers,
// built with the entries' named steps.
#include "transfer/DownloadItem.h"
#include "transfer/UploadItem.h"

#include <QFileInfo>
#include <QList>
#include <QString>

namespace TransferEntries {

// A selected upload entry as a drop lists it: no progress yet.
inline UploadItem dropped(const QString &path, const RestDocumentStatus &status,
                          int parentIndex = -1)
{
    return UploadItem::of(QFileInfo(path))
            .withDocumentStatus(status)
            .withStatus(ModelItemStatus(Utils::NONE, QString()))
            .withParentIndex(parentIndex)
            .withSelected(true);
}

// A selected download entry queued for the worker.
inline DownloadItem queued(const QString &type, int id, const QString &name,
                           const QString &localDir)
{
    return DownloadItem::of(type, id, name)
            .withStatus(ModelItemStatus(Utils::QUEUED, QStringLiteral("Queued")))
            .withLocalDir(localDir)
            .withSelected(true);
}

// Appends an entry and records it with its parent.
template<typename List, typename Item>
void add(List &items, const Item &item)
{
    items << item;
    if (item.parentIndex >= 0)
        items[item.parentIndex].addChild(items.size() - 1);
}

} // namespace TransferEntries
