/*
 * Presents a list owned elsewhere as a flat table whose columns come from DownloadColumns. data()
 * answers each role from the row's DownloadItem, and setData() accepts only the selection and
 * progress columns. Selection changes go through ListSelection, which walks the list's parent and
 * child indexes and calls back once per changed row, so the model emits dataChanged for that row's
 * Select cell. replaceItems() swaps in the whole list within a model reset.
 */
#include "DownloadModel.h"

#include "base/Icons.h"
#include "transfer/ListSelection.h"
#include "transfer/TransferItems.h"

#include <QIcon>

DownloadModel::DownloadModel(QList<DownloadItem> *list, QObject *parent)
    : QAbstractTableModel(parent), items(list)
{
    Utils::registerTransferTypes();
}

int DownloadModel::rowCount(const QModelIndex &parent) const
{
    // Rows exist under the root only.
    return parent.isValid() || !items ? 0 : items->size();
}

int DownloadModel::columnCount(const QModelIndex &parent) const
{
    // Every top-level row has the full column count; a child index has none.
    return parent.isValid() ? 0 : int(DownloadColumns::Count);
}

namespace {

// A project gets a fixed resource icon, and a folder gets an icon chosen by its folderType.
// Anything else gets an icon chosen by its file name.
QIcon typeIcon(const DownloadItem &item)
{
    if (item.type == QLatin1String("Project"))
        return QIcon(QStringLiteral(":/images/icons/project.png"));
    if (item.type == QLatin1String("Folder"))
        return Utils::folderIcon(item.folderType);
    return Utils::fileIcon(item.name);
}

// Columns not listed here, such as Progress, show nothing as text.
QVariant displayValue(const DownloadItem &item, int column)
{
    switch (column) {
    case DownloadColumns::Select:
        return item.selected;
    case DownloadColumns::Name:
        return item.name;
    case DownloadColumns::Path:
        return item.path;
    case DownloadColumns::Description:
        return item.description;
    case DownloadColumns::Status:
        return item.statusName;
    default:
        return QVariant();
    }
}

} // namespace

QVariant DownloadModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes, indexes from another model and rows or columns out of range, so the
    // lookup below can't go out of range.
    if (!index.isValid() || index.model() != this || !items || index.row() < 0 ||
        index.row() >= items->size() || index.column() < 0 ||
        index.column() >= DownloadColumns::Count)
        return QVariant();
    const DownloadItem &item = items->at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return displayValue(item, column);
    case Qt::DecorationRole:
        if (column == DownloadColumns::Name)
            return typeIcon(item);
        if (column == DownloadColumns::Progress)
            return Utils::progressIcon(item.status.status);
        return QVariant();
    case Qt::ToolTipRole:
        return column == DownloadColumns::Progress ? QVariant(item.status.message) : QVariant();
    // Sort values: the name column sorts by the key from downloadNameSortKey and the progress
    // column by its status enum. Every other column sorts by its display value.
    case Qt::UserRole:
        if (column == DownloadColumns::Name)
            return downloadNameSortKey(*items, index.row());
        if (column == DownloadColumns::Progress)
            return QVariant::fromValue(Utils::MODELSTATUS(item.status.status));
        return displayValue(item, column);
    default:
        return QVariant();
    }
}

QVariant DownloadModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section < 0 || section >= DownloadColumns::Count)
        return QVariant();
    const char *title = DownloadColumns::table[section].title;
    // A column with a null title gets an empty header.
    return title ? QVariant(QString::fromLatin1(title)) : QVariant();
}

void DownloadModel::setSelected(int row, bool selected)
{
    // The callback runs once per changed row, so only the Select cells that actually changed are
    // repainted.
    ListSelection::setWithDescendants(*items, row, selected, [this](int changed) {
        const QModelIndex cell = index(changed, DownloadColumns::Select);
        emit dataChanged(cell, cell);
    });
}

void DownloadModel::checkAncestors(int row)
{
    ListSelection::checkAncestors(*items, row, [this](int changed) {
        const QModelIndex cell = index(changed, DownloadColumns::Select);
        emit dataChanged(cell, cell);
    });
}

bool DownloadModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Any role other than EditRole is refused.
    if (role != Qt::EditRole || !index.isValid() || index.model() != this || !items ||
        index.row() >= items->size())
        return false;
    const int row = index.row();
    if (index.column() == DownloadColumns::Select) {
        const bool selected = value.toBool();
        setSelected(row, selected);
        // Checking a row also checks its ancestors; unchecking leaves them as they are.
        if (selected)
            checkAncestors(row);
        return true;
    }
    if (index.column() == DownloadColumns::Progress) {
        ModelItemStatus status;
        // A value that is neither a ModelItemStatus nor convertible to one leaves the default
        // status, and that default is still written.
        if (value.userType() == qMetaTypeId<ModelItemStatus>())
            status = value.value<ModelItemStatus>();
        else if (value.canConvert<ModelItemStatus>())
            status = value.value<ModelItemStatus>();
        (*items)[row].status = status;
        emit dataChanged(index, index);
        return true;
    }
    return false;
}

void DownloadModel::setItemStatus(int row, const ModelItemStatus &status)
{
    // Rows out of range are ignored. The write goes through setData(), so views get dataChanged.
    if (items && row >= 0 && row < items->size())
        setData(index(row, DownloadColumns::Progress), QVariant::fromValue(status), Qt::EditRole);
}

void DownloadModel::replaceItems(const QList<DownloadItem> &list)
{
    // The reset makes views drop every old row. items is dereferenced here without a check, so the
    // model must have a list.
    beginResetModel();
    *items = list;
    endResetModel();
}
