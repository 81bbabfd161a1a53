#pragma once

#include "base/ListColumn.h"

#include <iterator>

// The download list's columns in view order: one enumerator and one table
// row each. The model, dialog, proxy, worker and tests read them from here.
namespace DownloadColumns {

enum Column { Select, Name, Path, Description, Status, Progress, Count };

// One column a line, in view order.
// clang-format off
inline constexpr ListColumn table[] = {
    {"select", nullptr, 30, SortKind::UncheckedFirst},
    {"name", "Name", 235, SortKind::ListKey}, // downloadNameSortKey: revisions under their document
    {"path", "Path", 200, SortKind::Text},
    {"description", "Description", 160, SortKind::Text},
    {"status", "Status", 100, SortKind::Text},
    {"progress", "Progress", 55, SortKind::Progress},
};
// clang-format on
static_assert(std::size(table) == Count, "one table row per download column");
static_assert(keysDistinct(table), "each download column has a key of its own");

} // namespace DownloadColumns
