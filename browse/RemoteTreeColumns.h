#pragma once

#include "base/ListColumn.h"

#include <iterator>

// The remote tree's columns in view order, and one row per column: the key
// its kept header state names it by (never reused or changed once released),
// its title, its first width in pixels (0: the view's default) and how its
// sort values compare. The model, the proxy, the window and the tests read them here, so a
// new column is a new enumerator and a new row (and its values in the model).
namespace RemoteTreeColumns {

enum Column { NameColumn, DescriptionColumn, SizeColumn, LocalColumn, UploadedColumn, ColumnCount };

struct Spec
{
    Column column;
    const char *key;
    const char *title;
    int width;
    SortKind sort;
};

inline constexpr Spec specs[] = {
        {NameColumn, "name", "Name", 250, SortKind::Text},
        {DescriptionColumn, "description", "Description", 150, SortKind::Text},
        {SizeColumn, "size", "Size", 60, SortKind::Number},
        {LocalColumn, "local", "Local", 40, SortKind::Number},
        {UploadedColumn, "uploaded", "Date Uploaded", 0, SortKind::Time},
};

// The kinds the tree's sort keys (RemoteTreeSortKeys) compare.
constexpr bool treeSorts(SortKind kind)
{
    return kind == SortKind::Text || kind == SortKind::Number || kind == SortKind::Time;
}

constexpr bool rowsInColumnOrder()
{
    for (int column = 0; column < int(std::size(specs)); ++column) {
        if (specs[column].column != column || !specs[column].title ||
            !treeSorts(specs[column].sort) || !specs[column].key || !*specs[column].key)
            return false;
        for (int before = 0; before < column; ++before) {
            if (sameKey(specs[before].key, specs[column].key))
                return false;
        }
    }
    return true;
}
static_assert(std::size(specs) == ColumnCount, "one row per column");
static_assert(rowsInColumnOrder(),
              "the rows follow the columns' order, titled, each with a key of its own and "
              "sorting as the tree can");

} // namespace RemoteTreeColumns
