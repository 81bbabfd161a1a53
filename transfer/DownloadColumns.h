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
    {nullptr, 30, SortKind::UncheckedFirst},
    {"Name", 235, SortKind::ListKey}, // downloadNameSortKey: revisions under their document
    {"Path", 200, SortKind::Text},
    {"Description", 160, SortKind::Text},
    {"Status", 100, SortKind::Text},
    {"Progress", 55, SortKind::Progress},
};
// clang-format on
static_assert(std::size(table) == Count, "one table row per download column");

} // namespace DownloadColumns
