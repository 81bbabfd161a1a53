#include "KerrelTreeProxyModel.h"

#include "base/SortValues.h"
#include "browse/KerrelTreeModel.h"

#include <QTimer>

KerrelTreeProxyModel::KerrelTreeProxyModel(QObject *parent) : QSortFilterProxyModel(parent) { }

void KerrelTreeProxyModel::setSourceModel(QAbstractItemModel *source)
{
    for (const QMetaObject::Connection &connection : qAsConst(forgetting))
        disconnect(connection);
    forgetting.clear();
    forgetKeys();
    tree = qobject_cast<KerrelTreeModel *>(source);
    // Connected before the base class's own handlers, which sort with the
    // keys: changed values, and rows that moved or went, are read again.
    // Rows added at the end only add keys.
    if (tree) {
        const auto forget = [this] { forgetKeys(); };
        const auto insertBefore = [this](const QModelIndex &parent, int first) {
            if (first < tree->rowCount(parent))
                forgetKeys();
        };
        forgetting << connect(tree, &QAbstractItemModel::rowsAboutToBeInserted, this, insertBefore)
                   << connect(tree, &QAbstractItemModel::dataChanged, this, forget)
                   << connect(tree, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget)
                   << connect(tree, &QAbstractItemModel::rowsAboutToBeMoved, this, forget)
                   << connect(tree, &QAbstractItemModel::layoutAboutToBeChanged, this, forget)
                   << connect(tree, &QAbstractItemModel::modelAboutToBeReset, this, forget);
    }
    QSortFilterProxyModel::setSourceModel(source);
}

void KerrelTreeProxyModel::sort(int column, Qt::SortOrder order)
{
    forgetKeys();
    QSortFilterProxyModel::sort(column, order);
}

bool KerrelTreeProxyModel::hasChildren(const QModelIndex &parent) const
{
    if (!sourceModel())
        return false;
    return sourceModel()->hasChildren(mapToSource(parent));
}

void KerrelTreeProxyModel::expand(const QModelIndex &index)
{
    if (!sourceModel())
        return;
    QMetaObject::invokeMethod(sourceModel(), "expandSlot", Qt::DirectConnection,
                              Q_ARG(QModelIndex, mapToSource(index)));
}

bool KerrelTreeProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (const RemoteTreeSortKeys *rows = keysFor(left, right))
        return rows->less(left.row(), right.row());
    return SortValues::plainLess(sourceModel()->data(left, Qt::UserRole),
                                 sourceModel()->data(right, Qt::UserRole));
}

const RemoteTreeSortKeys *KerrelTreeProxyModel::keysFor(const QModelIndex &left,
                                                        const QModelIndex &right) const
{
    // The model's indexes carry their parent node.
    const void *parent = left.internalPointer();
    const int column = left.column();
    const auto holdBoth = [&] {
        return keys.parent() == parent && keys.column() == column && keys.holds(left.row()) &&
                keys.holds(right.row()) && right.internalPointer() == parent;
    };
    if (holdBoth())
        return &keys;
    if (!tree || left.model() != tree.data() || column < 0 ||
        column >= RemoteTreeColumns::ColumnCount)
        return nullptr;
    // Rows added since the keys were read get theirs; another node or
    // column reads its own.
    if (keys.parent() != parent || keys.column() != column)
        keys = RemoteTreeSortKeys(parent, column);
    tree->addSortKeys(keys, left.parent());
    keys.rank();
    // Kept while this sort runs; gone once control is back in the event
    // loop, where working copies may change unseen.
    if (!forgetQueued) {
        forgetQueued = true;
        QTimer::singleShot(0, this, [this] {
            forgetQueued = false;
            forgetKeys();
        });
    }
    return holdBoth() ? &keys : nullptr;
}

void KerrelTreeProxyModel::forgetKeys() const
{
    keys = RemoteTreeSortKeys();
}
