#include "KerrelTreeProxyModel.h"

#include "browse/SortValues.h"

#include <QDateTime>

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
    const QVariant a = sourceModel()->data(left, Qt::UserRole);
    const QVariant b = sourceModel()->data(right, Qt::UserRole);
    switch (a.userType()) {
    case QMetaType::QString:
        return SortValues::textLess(a, b);
    case QMetaType::Int:
        return a.toInt() < b.toInt();
    case QMetaType::QDateTime:
        return a.toDateTime() < b.toDateTime();
    case QMetaType::Double:
        return a.toDouble() < b.toDouble();
    default:
        return false;
    }
}
