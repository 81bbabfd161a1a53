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
    // keys: changed values and removed rows (whose nodes' addresses may come
    // back) are read again. Rows added at the end only add keys.
    if (tree) {
        const auto forget = [this] { forgetKeys(); };
        forgetting << connect(tree, &QAbstractItemModel::dataChanged, this, forget)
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
    const auto holdBoth = [&] {
        return keys.holds(left.row(), left.internalPointer()) &&
                keys.holds(right.row(), right.internalPointer());
    };
    if (keys.column() == left.column() && holdBoth())
        return &keys;
    const int column = left.column();
    if (!tree || left.model() != tree.data() || column < 0 ||
        column >= RemoteTreeColumns::ColumnCount)
        return nullptr;
    // Rows added since the keys were read get theirs; anything else reads
    // the node's keys anew.
    const QModelIndex parent = left.parent();
    if (keys.column() != column || keys.parent() != parent.internalPointer())
        keys = RemoteTreeSortKeys(parent.internalPointer(), column);
    tree->addSortKeys(keys, parent);
    if (!holdBoth()) {
        keys = RemoteTreeSortKeys(parent.internalPointer(), column);
        tree->addSortKeys(keys, parent);
    }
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
