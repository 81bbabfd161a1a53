#include "KerrelTreeProxyModel.h"

#include "base/SortValues.h"

KerrelTreeProxyModel::KerrelTreeProxyModel(QObject *parent) : QSortFilterProxyModel(parent) { }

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
    return SortValues::plainLess(sourceModel()->data(left, Qt::UserRole),
                                 sourceModel()->data(right, Qt::UserRole));
}
