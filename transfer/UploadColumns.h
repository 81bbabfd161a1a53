#pragma once

#include "base/ListColumn.h"

#include <iterator>

// The upload list's own columns in view order: one enumerator and one table
// row each; the destination's metadata columns follow them. The model,
// dialog, delegates, proxy, worker, the kept header state and the tests read
// them from here.
namespace UploadColumns {

enum Column { Select, Name, Path, Description, Status, Progress, Count };
// Metadata column k is view column FirstMetaData + k; its values sort by
// their own type, since the form's field decides it.
constexpr int FirstMetaData = Count;

// One column a line, in view order.
// clang-format off
inline constexpr ListColumn table[] = {
    {"select", "", 30, SortKind::CheckedFirst},
    {"name", "Name", 200, SortKind::Text},
    {"path", "Path", 200, SortKind::Text},
    {"description", "Description", 200, SortKind::Text},
    {"status", "Status", 120, SortKind::Text},
    {"progress", "Progress", 55, SortKind::Progress},
};
// clang-format on
static_assert(std::size(table) == Count, "one table row per upload column");
static_assert(keysDistinct(table), "each upload column has a key of its own");

} // namespace UploadColumns
