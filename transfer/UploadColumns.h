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
    {"", 30, SortKind::CheckedFirst},
    {"Name", 200, SortKind::Text},
    {"Path", 200, SortKind::Text},
    {"Description", 200, SortKind::Text},
    {"Status", 120, SortKind::Text},
    {"Progress", 55, SortKind::Progress},
};
// clang-format on
static_assert(std::size(table) == Count, "one table row per upload column");

} // namespace UploadColumns
