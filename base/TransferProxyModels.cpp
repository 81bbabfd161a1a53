/*
 * Maps each cell value's type to the SortKind that the shared ListSortProxy sorts by, with one
 * mapping per transfer direction; commonKind holds the text, time and real-number cases that both
 * fall back to.
 */
#include "TransferProxyModels.h"

#include "base/FixedDecimal.h"
#include "base/SortValues.h"
#include "base/StarRating.h"

namespace {

// The kinds both lists read the same way from a value's type.
SortKind commonKind(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QString:
        return SortKind::Text;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return SortKind::Time;
    case QMetaType::Double:
        return SortKind::Number;
    default:
        return SortKind::Unsorted;
    }
}

} // namespace

UploadProxyModel::UploadProxyModel(QObject *parent) : ListSortProxy(parent) { }

SortKind UploadProxyModel::kindOfValue(const QVariant &value) const
{
    if (value.userType() == QMetaType::Bool)
        return SortKind::CheckedFirst;
    // Both of these user types are tested before SortValues::isUserType, so they keep their own
    // kinds whatever that test answers for them.
    if (value.userType() == qMetaTypeId<StarRating>())
        return SortKind::Stars;
    // Sorted by its text, as the same number typed in is.
    if (value.userType() == qMetaTypeId<FixedDecimal>())
        return SortKind::Text;
    if (SortValues::isUserType(value))
        return SortKind::Progress;
    // Integers get no case of their own here: an Int not claimed by isUserType reaches commonKind
    // and comes out Unsorted.
    return commonKind(value);
}

DownloadProxyModel::DownloadProxyModel(QObject *parent) : ListSortProxy(parent) { }

SortKind DownloadProxyModel::kindOfValue(const QVariant &value) const
{
    switch (value.userType()) {
    case QMetaType::Bool:
        return SortKind::UncheckedFirst;
    case QMetaType::QVariantList:
        return SortKind::ListKey;
    // Download rows sort all four integer types as numbers; the upload list does not.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return SortKind::Number;
    default:
        break;
    }
    if (SortValues::isUserType(value))
        return SortKind::Progress;
    return commonKind(value);
}
