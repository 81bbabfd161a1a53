/*
 * Hides source column 2 from the view and orders rows by the source's Qt::UserRole values rather
 * than their shown text.
 */
#include "LocalTreeModelProxy.h"

#include "base/SortValues.h"

namespace {
constexpr int typeColumn = 2;
}

LocalTreeModelProxy::LocalTreeModelProxy(QObject *parent) : QSortFilterProxyModel(parent) { }

bool LocalTreeModelProxy::filterAcceptsColumn(int sourceColumn, const QModelIndex &) const
{
    return sourceColumn != typeColumn;
}

bool LocalTreeModelProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // With either index invalid, neither sorts before the other, so the pair counts as equal.
    if (!left.isValid() || !right.isValid())
        return false;
    return SortValues::plainLess(sourceModel()->data(left, Qt::UserRole),
                                 sourceModel()->data(right, Qt::UserRole));
}
