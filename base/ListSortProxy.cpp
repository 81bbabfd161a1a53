/*
 * Sorts transfer-list rows by the Qt::UserRole values of the source model. The comparison kind
 * comes from the column table.
 */
#include "base/ListSortProxy.h"

#include "base/SortValues.h"

ListSortProxy::ListSortProxy(QObject *parent) : QSortFilterProxyModel(parent) { }

void ListSortProxy::setColumnKinds(QVector<SortKind> kinds)
{
    columnKinds = std::move(kinds);
    // Makes the proxy sort again with the new kinds.
    invalidate();
}

bool ListSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (!sortEnabled)
        return false;
    const QVariant a = sourceModel()->data(left, Qt::UserRole);
    const QVariant b = sourceModel()->data(right, Qt::UserRole);
    // A column past the end of the list counts as ByValue. Its kind then comes from the left value
    // alone.
    SortKind kind = columnKinds.value(left.column(), SortKind::ByValue);
    if (kind == SortKind::ByValue)
        kind = kindOfValue(a);
    return SortValues::lessByKind(kind, a, b);
}
