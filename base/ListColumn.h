#pragma once

#include <QVector>

#include <cstddef>

// How the sort values of a list column compare.
enum class SortKind {
    Unsorted,       // never less: the rows keep their order
    Text,           // case-insensitive
    Number,         // whole (up to 64 bits) or real numbers, by value
    Time,           // date-times, dates or times, chronologically
    CheckedFirst,   // booleans, true before false
    UncheckedFirst, // booleans, false before true
    Progress,       // Utils::MODELSTATUS codes
    Stars,          // StarRating, by its stars
    ListKey,        // lists, element by element (SortValues::listLess)
    ByValue,        // the value's own type decides (columns whose content varies)
};

// One column of a transfer list: the key its kept header state names it by
// (never reused or changed once released, whatever the column's number),
// its header title (null: the header gives no value at all), its starting
// width and how it sorts.
struct ListColumn
{
    const char *key;
    const char *title;
    int width;
    SortKind sort;
};

constexpr bool sameKey(const char *a, const char *b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Whether every column of a table has a key of its own, for its
// static_assert: two columns with one key would share their kept widths.
template<std::size_t N>
constexpr bool keysDistinct(const ListColumn (&table)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        if (!table[i].key || !*table[i].key)
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (sameKey(table[i].key, table[j].key))
                return false;
        }
    }
    return true;
}

// The sort kinds of a column table, in column order, for its proxy.
template<std::size_t N>
QVector<SortKind> sortKinds(const ListColumn (&table)[N])
{
    QVector<SortKind> kinds;
    kinds.reserve(int(N));
    for (const ListColumn &column : table)
        kinds << column.sort;
    return kinds;
}
