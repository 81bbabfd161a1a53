#include "SortValues.h"

#include "base/ModelItemStatus.h"

#include <QDateTime>

namespace {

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
    const int common = qMin(left.size(), right.size());
    for (int i = 0; i < common; ++i) {
        const int order = compareValues(left.at(i), right.at(i));
        if (order != 0)
            return order < 0;
    }
    return left.size() < right.size();
}

} // namespace SortValues
