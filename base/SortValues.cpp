/*
 * Comparisons of sort values held in QVariants. Each less function returns false for equal values.
 * lessByKind picks one by a column's SortKind, and listLess compares element by element through
 * compareValues. In several of them the left value's type chooses the comparison, and the right
 * value is converted to that type.
 */
#include "SortValues.h"

#include "base/ModelItemStatus.h"
#include "base/StarRating.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

bool isReal(const QVariant &value)
{
    const int type = value.userType();
    return type == QMetaType::Double || type == QMetaType::Float;
}

// Three-way result for listLess: a left text compares case-insensitively with the right as text;
// any other left compares both sides as 64-bit whole numbers.
int compareValues(const QVariant &left, const QVariant &right)
{
    if (left.userType() == QMetaType::QString)
        return SortValues::compareText(left, right);
    const qlonglong a = left.toLongLong();
    const qlonglong b = right.toLongLong();
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

namespace SortValues {

int compareText(const QVariant &left, const QVariant &right)
{
    return QString::compare(left.toString(), right.toString(), Qt::CaseInsensitive);
}

bool textLess(const QVariant &left, const QVariant &right)
{
    return compareText(left, right) < 0;
}

bool plainLess(const QVariant &left, const QVariant &right)
{
    // Only the left value's type picks the case; the right value is converted to it. A boolean or
    // any unlisted type returns false, which leaves such rows unordered.
    switch (left.userType()) {
    case QMetaType::QString:
        return textLess(left, right);
    case QMetaType::Int:
        return left.toInt() < right.toInt();
    case QMetaType::QDateTime:
        return left.toDateTime() < right.toDateTime();
    case QMetaType::Double:
        return left.toDouble() < right.toDouble();
    case QMetaType::LongLong:
        return left.toLongLong() < right.toLongLong();
    default:
        return false;
    }
}

int modelStatus(const QVariant &value)
{
    // A Utils::MODELSTATUS is read directly. Otherwise a value that converts to int gives its
    // code, and one that doesn't gives 0.
    if (value.userType() == qMetaTypeId<Utils::MODELSTATUS>())
        return value.value<Utils::MODELSTATUS>();
    bool ok = false;
    const int code = value.toInt(&ok);
    return ok ? code : 0;
}

bool isUserType(const QVariant &value)
{
    return value.userType() >= QMetaType::User;
}

bool listLess(const QVariantList &left, const QVariantList &right)
{
    // E.g. [3, "b"] against [3, "A"]: 3 equals 3, then "b" comes after "A" case-insensitively, so
    // false. [1] against [1, 0] matches so far and is less for being shorter.
    const int common = qMin(left.size(), right.size());
    for (int i = 0; i < common; ++i) {
        const int order = compareValues(left.at(i), right.at(i));
        if (order != 0)
            return order < 0;
    }
    return left.size() < right.size();
}

bool numberLess(const QVariant &left, const QVariant &right)
{
    // A double holds whole numbers exactly only up to 2^53; sizes go past it.
    if (isReal(left) || isReal(right))
        return left.toDouble() < right.toDouble();
    // E.g. 9007199254740993 and 9007199254740992 both become 9007199254740992 as doubles, so
    // neither would be less; as long long they differ.
    return left.toLongLong() < right.toLongLong();
}

bool timeLess(const QVariant &left, const QVariant &right)
{
    switch (left.userType()) {
    case QMetaType::QDate:
        return left.toDate() < right.toDate();
    case QMetaType::QTime:
        return left.toTime() < right.toTime();
    default:
        return left.toDateTime() < right.toDateTime();
    }
}

bool lessByKind(SortKind kind, const QVariant &left, const QVariant &right)
{
    switch (kind) {
    case SortKind::Text:
        return textLess(left, right);
    case SortKind::Number:
        return numberLess(left, right);
    case SortKind::Time:
        return timeLess(left, right);
    case SortKind::CheckedFirst:
        // True sorts before false, so checked rows come first in ascending order; two equal values
        // are never less.
        return left.toBool() && !right.toBool();
    case SortKind::UncheckedFirst:
        return !left.toBool() && right.toBool();
    case SortKind::Progress:
        return modelStatus(left) < modelStatus(right);
    case SortKind::Stars:
        return left.value<StarRating>().rating < right.value<StarRating>().rating;
    case SortKind::ListKey:
        return listLess(left.toList(), right.toList());
    case SortKind::Unsorted:
    case SortKind::ByValue:
        break;
    }
    return false;
}

} // namespace SortValues
