#include "TransferProxyModels.h"

#include "base/SortValues.h"
#include "base/StarRating.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

UploadProxyModel::UploadProxyModel(QObject *parent) : QSortFilterProxyModel(parent) { }

bool UploadProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (!sortEnabled)
        return false;
    const QVariant a = sourceModel()->data(left, Qt::UserRole);
    const QVariant b = sourceModel()->data(right, Qt::UserRole);
    switch (a.userType()) {
    case QMetaType::QString:
        return SortValues::textLess(a, b);
    case QMetaType::Bool:
        return a.toBool() && !b.toBool();
    case QMetaType::QDateTime:
        return a.toDateTime() < b.toDateTime();
    case QMetaType::QDate:
        return a.toDate() < b.toDate();
    case QMetaType::QTime:
        return a.toTime() < b.toTime();
    case QMetaType::Double:
        return a.toDouble() < b.toDouble();
    default:
        break;
    }
    if (a.userType() == qMetaTypeId<StarRating>())
        return a.value<StarRating>().rating < b.value<StarRating>().rating;
    if (SortValues::isUserType(a))
        return SortValues::modelStatus(a) < SortValues::modelStatus(b);
    return false;
}

DownloadProxyModel::DownloadProxyModel(QObject *parent) : QSortFilterProxyModel(parent) { }

bool DownloadProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (!sortEnabled)
        return false;
    const QVariant a = sourceModel()->data(left, Qt::UserRole);
    const QVariant b = sourceModel()->data(right, Qt::UserRole);
    switch (a.userType()) {
    case QMetaType::QString:
        return SortValues::textLess(a, b);
    case QMetaType::QVariantList:
        return SortValues::listLess(a.toList(), b.toList());
    case QMetaType::Bool:
        return !a.toBool() && b.toBool();
    default:
        break;
    }
    if (SortValues::isUserType(a))
        return SortValues::modelStatus(a) < SortValues::modelStatus(b);
    return false;
}
