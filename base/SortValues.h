#pragma once

#include "base/ListColumn.h"

#include <QVariant>

// Comparisons the sort proxies share. Every tree and table cell gives its
// sort value under Qt::UserRole.
namespace SortValues {

// Qt's case-insensitive comparison: negative, zero or positive.
int compareText(const QVariant &left, const QVariant &right);
bool textLess(const QVariant &left, const QVariant &right);
// The trees' order: texts case-insensitively, whole and real numbers and
// date-times by value; any other value (booleans included) is never less.
bool plainLess(const QVariant &left, const QVariant &right);
// The value as a Utils::MODELSTATUS code; 0 when it can't be read as one.
int modelStatus(const QVariant &value);
bool isUserType(const QVariant &value);
// Lists compare element by element (texts case-insensitively, numbers by
// value); a shorter list that matches so far sorts first.
bool listLess(const QVariantList &left, const QVariantList &right);
// Whole numbers (64-bit included) by value, exactly; reals as doubles.
bool numberLess(const QVariant &left, const QVariant &right);
// Chronologically, as the left value's type says: date, time or date-time.
bool timeLess(const QVariant &left, const QVariant &right);
// The order of a column of that kind; ByValue and Unsorted are never less.
bool lessByKind(SortKind kind, const QVariant &left, const QVariant &right);

} // namespace SortValues
