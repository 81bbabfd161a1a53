#include "transfer/TransferItems.h"

#include "base/ModelItemStatus.h"
#include "transfer/DownloadItem.h"
#include "transfer/UploadItem.h"

#include <QFileInfo>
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

UploadItem::Kind UploadItem::fileKind() const
{
    if (kind == Kind::Unknown) {
        const QFileInfo info(path);
        kind = info.isDir() ? Kind::Dir : info.isFile() ? Kind::File : Kind::Other;
    }
    return kind;
}

QVector<QVariant> UploadItem::getMetaDataValues() const
{
    QVector<QVariant> values = metaData;
    const int columns = metaDataColumnCount();
    values.reserve(columns);
    while (values.size() < columns)
        values.append(QVariant(QString()));
    return values;
}

QVariant UploadItem::getMetaData(int index) const
{
    if (index >= 0 && index < metaData.size())
        return metaData.at(index);
    if (index >= 0 && index < metaDataColumnCount())
        return QVariant(QString());
    LOG(ERROR) << "ERROR: getMetaData index invalid " << index << "/" << metaDataColumnCount();
    return QVariant(QString());
}

void UploadItem::setMetaData(int index, const QVariant &value)
{
    if (index >= 0 && index < metaData.size()) {
        metaData[index] = value;
        return;
    }
    if (index < 0 || index >= metaDataColumnCount()) {
        LOG(ERROR) << "ERROR: setMetaData index invalid " << index << "/" << metaDataColumnCount();
        return;
    }
    // An empty text past the last value set is what the column reads as already.
    if (value.userType() == QMetaType::QString && value.toString().isNull())
        return;
    // Exactly the room needed: grown by doubling, the values of each of
    // thousands of entries would take up to twice their memory.
    metaData.reserve(index + 1);
    while (metaData.size() < index)
        metaData.append(QVariant(QString()));
    metaData.append(value);
}

void UploadItem::reserveMetaData(int count)
{
    metaData.reserve(qMin(count, metaDataColumnCount()));
}

void UploadItem::initMetaData(int count)
{
    // Nothing stored until a value is set: a long list with wide forms
    // would hold an empty value for every column of every entry.
    metaDataColumns = metaDataColumnCount() + qMax(count, 0);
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
