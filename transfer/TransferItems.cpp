#include "transfer/TransferItems.h"

#include "base/ModelItemStatus.h"
#include "transfer/DownloadItem.h"
#include "transfer/UploadItem.h"

#include <QList>
#include <QVector>

#include <easylogging++.h>

namespace Utils {

void registerTransferTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<Utils::MODELSTATUS>("Utils::MODELSTATUS");
        qRegisterMetaType<ModelItemStatus>("ModelItemStatus");
        qRegisterMetaType<DownloadItem>("DownloadItem");
        qRegisterMetaType<UploadItem>("UploadItem");
        qRegisterMetaType<QVector<ModelItemStatus>>("QVector<ModelItemStatus>");
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace Utils

namespace {
// Registered at start-up too, so a QVariant can be built before any model exists.
const bool transferTypesRegistered = (Utils::registerTransferTypes(), true);
} // namespace

QVariant UploadItem::getMetaData(int index) const
{
    if (index >= 0 && index < metaData.size())
        return metaData.at(index);
    LOG(ERROR) << "ERROR: getMetaData index invalid " << index << "/" << metaData.size();
    return QVariant(QString());
}

void UploadItem::setMetaData(int index, const QVariant &value)
{
    if (index >= 0 && index < metaData.size()) {
        metaData[index] = value;
        return;
    }
    LOG(ERROR) << "ERROR: setMetaData index invalid " << index << "/" << metaData.size();
}

void UploadItem::initMetaData(int count)
{
    // Exactly the room needed: grown by appending, the vector of each of
    // thousands of entries would hold up to twice its values' memory.
    metaData.reserve(metaData.size() + count);
    for (int i = 0; i < count; ++i)
        metaData.append(QVariant(QString()));
}

QVariantList downloadNameSortKey(const QList<DownloadItem> &items, int row)
{
    const DownloadItem &item = items.at(row);
    if (item.lastRevisionId == -1) {
        for (int i = row - 1; i >= 0; --i) {
            const DownloadItem &document = items.at(i);
            if (document.id == item.id && document.lastRevisionId != -1)
                return {document.name, i, 1, item.name};
        }
    }
    return {item.name, row, 0, item.name};
}
