#include "UploadModel.h"

#include "base/Icons.h"
#include "rest/MetaDataModel.h"
#include "transfer/ListSelection.h"
#include "transfer/TransferItems.h"

#include <QDir>
#include <QIcon>

UploadModel::UploadModel(QList<UploadItem> *list, QList<RestDocumentStatus> documentStatuses,
                         MetaDataModel *metaDataModel, QObject *parent)
    : QAbstractTableModel(parent), items(list), documentStatuses(std::move(documentStatuses)),
      metaDataModel(metaDataModel)
{
    Utils::registerTransferTypes();
}

int UploadModel::metaDataColumns() const
{
    return metaDataModel ? qMax(0, metaDataModel->getColumnCount()) : 0;
}

int UploadModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !items ? 0 : items->size();
}

int UploadModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : UploadColumns::FirstMetaData + metaDataColumns();
}

QVariant UploadModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || !items || index.row() < 0 ||
        index.row() >= items->size() || index.column() < 0 || index.column() >= columnCount())
        return QVariant();
    const UploadItem &item = items->at(index.row());
    const bool dir = item.fileInfo.isDir();
    const int column = index.column();
    switch (column) {
    case UploadColumns::Select:
        return role == Qt::DisplayRole || role == Qt::UserRole ? QVariant(item.selected)
                                                               : QVariant();
    case UploadColumns::Name:
        if (role == Qt::DisplayRole || role == Qt::UserRole)
            return item.fileInfo.fileName();
        if (role == Qt::DecorationRole)
            return dir ? QIcon(QStringLiteral(":/images/icons/folderClassic.gif"))
                       : Utils::fileIcon(item.fileInfo.fileName());
        return QVariant();
    case UploadColumns::Path:
        return role == Qt::DisplayRole || role == Qt::UserRole
                ? QVariant(QDir::toNativeSeparators(item.fileInfo.absolutePath()))
                : QVariant();
    case UploadColumns::Description:
        if (role == Qt::DisplayRole)
            return dir ? QVariant() : QVariant(item.description);
        if (role == Qt::EditRole || role == Qt::UserRole)
            return item.description;
        return QVariant();
    case UploadColumns::Status:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return dir ? QVariant() : QVariant(item.documentStatus.name);
        if (role == Qt::UserRole)
            return item.documentStatus.name;
        return QVariant();
    case UploadColumns::Progress:
        if (role == Qt::DecorationRole)
            return Utils::progressIcon(item.status.status);
        if (role == Qt::ToolTipRole)
            return item.status.message;
        if (role == Qt::UserRole)
            return QVariant::fromValue(Utils::MODELSTATUS(item.status.status));
        return QVariant();
    default:
        if (role == Qt::DisplayRole)
            return dir ? QVariant() : item.getMetaData(column - UploadColumns::FirstMetaData);
        if (role == Qt::EditRole || role == Qt::UserRole)
            return item.getMetaData(column - UploadColumns::FirstMetaData);
        return QVariant();
    }
}

void UploadModel::setSelected(int row, bool selected)
{
    ListSelection::setWithDescendants(*items, row, selected, [this](int changed) {
        const QModelIndex cell = index(changed, UploadColumns::Select);
        emit dataChanged(cell, cell);
    });
}

void UploadModel::checkAncestors(int row)
{
    ListSelection::checkAncestors(*items, row, [this](int changed) {
        const QModelIndex cell = index(changed, UploadColumns::Select);
        emit dataChanged(cell, cell);
    });
}

bool UploadModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.model() != this || !items ||
        index.row() < 0 || index.row() >= items->size() || index.column() >= columnCount())
        return false;
    const int row = index.row();
    UploadItem &item = (*items)[row];
    switch (index.column()) {
    case UploadColumns::Select: {
        const bool selected = value.toBool();
        setSelected(row, selected);
        if (selected)
            checkAncestors(row);
        return true;
    }
    case UploadColumns::Name:
    case UploadColumns::Path:
        return false;
    case UploadColumns::Description:
        item.description = value.toString();
        break;
    case UploadColumns::Status: {
        const QString name = value.toString();
        RestDocumentStatus chosen = documentStatuses.value(0);
        for (const RestDocumentStatus &status : qAsConst(documentStatuses)) {
            if (status.name == name) {
                chosen = status;
                break;
            }
        }
        item.documentStatus = chosen;
        break;
    }
    case UploadColumns::Progress:
        if (value.userType() == qMetaTypeId<ModelItemStatus>())
            item.status = value.value<ModelItemStatus>();
        else if (value.canConvert<ModelItemStatus>())
            item.status = value.value<ModelItemStatus>();
        else
            item.status = ModelItemStatus(Utils::MODELSTATUS::QUEUED, QString());
        break;
    default:
        item.setMetaData(index.column() - UploadColumns::FirstMetaData, value);
        break;
    }
    emit dataChanged(index, index);
    return true;
}

QVariant UploadModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount())
        return QVariant();
    if (section < UploadColumns::Count)
        return QString::fromLatin1(UploadColumns::table[section].title);
    return metaDataModel->getFieldName(section - UploadColumns::FirstMetaData);
}

void UploadModel::replaceItems(const QList<UploadItem> &list)
{
    beginResetModel();
    if (items)
        *items = list;
    endResetModel();
}
