/*
 * Shows an upload list it does not own as a flat Qt table: the fixed columns first, then one
 * column per metadata column counted from the metadata model. data() picks by role among helpers
 * that give a cell's display value, editor value, icon or sort key. setData() writes edits into
 * the shared list and emits dataChanged; a Select edit spreads through ListSelection to
 * descendants and, when checking, to ancestors, each changed row being signalled on its own.
 * replaceItems() swaps the list's content under a model reset.
 */
#include "UploadModel.h"

#include "base/Icons.h"
#include "rest/MetaDataModel.h"
#include "transfer/ListSelection.h"
#include "transfer/TransferItems.h"

#include <QDir>
#include <QIcon>

UploadModel::UploadModel(UploadList *list, QList<RestDocumentStatus> documentStatuses,
                         MetaDataModel *metaDataModel, QObject *parent)
    : QAbstractTableModel(parent), items(list), documentStatuses(std::move(documentStatuses)),
      metaDataModel(metaDataModel)
{
    // Done before any view can query the model, since data() and setData() carry ModelItemStatus
    // and the status enum inside QVariant.
    Utils::registerTransferTypes();
}

int UploadModel::metaDataColumns() const
{
    // A null metadata model or a negative count gives no metadata columns, so the column count
    // never falls below FirstMetaData.
    return metaDataModel ? qMax(0, metaDataModel->getColumnCount()) : 0;
}

int UploadModel::rowCount(const QModelIndex &parent) const
{
    // Only the invisible root has rows; a null list shows as an empty table.
    return parent.isValid() || !items ? 0 : items->size();
}

int UploadModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : UploadColumns::FirstMetaData + metaDataColumns();
}

namespace {

// A cell's value, also where a folder's row shows none; the sort key of
// every column but Progress.
QVariant cellValue(const UploadItem &item, int column)
{
    // Metadata columns are read at column - FirstMetaData: column FirstMetaData + 2 gives the
    // item's metadata entry 2.
    switch (column) {
    case UploadColumns::Select:
        return item.selected;
    case UploadColumns::Name:
        return item.fileName();
    case UploadColumns::Path:
        return QDir::toNativeSeparators(item.getFileInfo().absolutePath());
    case UploadColumns::Description:
        return item.description;
    case UploadColumns::Status:
        return item.documentStatus.name;
    case UploadColumns::Progress:
        return QVariant();
    default:
        return item.getMetaData(column - UploadColumns::FirstMetaData);
    }
}

// What a folder's row leaves empty: a file's description, status and
// metadata.
bool fileOnly(int column)
{
    // Depends on column order: Description and every column after it except Progress, which takes
    // in all metadata columns.
    return column >= UploadColumns::Description && column != UploadColumns::Progress;
}

QVariant displayValue(const UploadItem &item, int column)
{
    // A folder's row hides these values on display only; cellValue still gives them as the sort
    // key.
    if (fileOnly(column) && item.isDir())
        return QVariant();
    return cellValue(item, column);
}

// What the editors start from: description, status (a file's only) and
// metadata.
QVariant editValue(const UploadItem &item, int column)
{
    // Status goes through displayValue, so a folder's status editor starts empty, while a folder's
    // description and metadata editors still start from the stored value.
    switch (column) {
    case UploadColumns::Select:
    case UploadColumns::Name:
    case UploadColumns::Path:
    case UploadColumns::Progress:
        return QVariant();
    case UploadColumns::Status:
        return displayValue(item, column);
    default:
        return cellValue(item, column);
    }
}

QVariant decoration(const UploadItem &item, int column)
{
    if (column == UploadColumns::Name)
        return item.isDir() ? QIcon(QStringLiteral(":/images/icons/folderClassic.gif"))
                            : Utils::fileIcon(item.fileName());
    if (column == UploadColumns::Progress)
        return Utils::progressIcon(item.status.status);
    return QVariant();
}

} // namespace

QVariant UploadModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the list's current size, since the list's content can be replaced
    // under a reset.
    if (!index.isValid() || index.model() != this || !items || index.row() < 0 ||
        index.row() >= items->size() || index.column() < 0 || index.column() >= columnCount())
        return QVariant();
    const UploadItem &item = items->at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return displayValue(item, column);
    case Qt::EditRole:
        return editValue(item, column);
    case Qt::DecorationRole:
        return decoration(item, column);
    case Qt::ToolTipRole:
        return column == UploadColumns::Progress ? QVariant(item.status.message) : QVariant();
    case Qt::UserRole:
        // Progress sorts by the status enum, not by its message; every other column sorts by
        // cellValue, folders' hidden values included.
        if (column == UploadColumns::Progress)
            return QVariant::fromValue(Utils::MODELSTATUS(item.status.status));
        return cellValue(item, column);
    default:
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
        // Unchecking clears the entry and its descendants only; checking also ticks the ancestors,
        // so a checked entry's parent folders are uploaded with it.
        setSelected(row, selected);
        if (selected)
            checkAncestors(row);
        // Returns before the shared dataChanged below, because setSelected and checkAncestors have
        // already signalled each row they changed.
        return true;
    }
    // These come from the file on disk and are not editable.
    case UploadColumns::Name:
    case UploadColumns::Path:
        return false;
    case UploadColumns::Description:
        item.description = value.toString();
        break;
    case UploadColumns::Status: {
        const QString name = value.toString();
        // An unknown name falls back to the first status; with no statuses at all QList::value
        // gives a default-constructed one.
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
        // A value that neither is nor converts to ModelItemStatus resets the entry to queued with
        // no message.
        if (value.userType() == qMetaTypeId<ModelItemStatus>())
            item.status = value.value<ModelItemStatus>();
        else if (value.canConvert<ModelItemStatus>())
            item.status = value.value<ModelItemStatus>();
        else
            item.status = ModelItemStatus(Utils::MODELSTATUS::QUEUED, QString());
        break;
    default:
        // Every column past the fixed ones is a metadata column, stored at its offset from
        // FirstMetaData.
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
    // Fixed sections take their titles from the column table; later sections are named by the
    // metadata model at their offset from FirstMetaData.
    if (section < UploadColumns::Count)
        return QString::fromLatin1(UploadColumns::table[section].title);
    return metaDataModel->getFieldName(section - UploadColumns::FirstMetaData);
}

void UploadModel::replaceItems(const UploadList &list)
{
    // The reset runs even when the list is null, so views requery and find no rows.
    beginResetModel();
    if (items)
        *items = list;
    endResetModel();
}
