#include "LocalTreeModelProxy.h"

#include "browse/SortValues.h"

#include <QDateTime>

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
    if (!left.isValid() || !right.isValid())
        return false;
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
    case QMetaType::LongLong:
        return a.toLongLong() < b.toLongLong();
    default:
        return false;
    }
}
