#pragma once

class QTableView;

// The upload list's own columns as the user left them (widths, order, the
// column it sorts by), kept in the settings from one upload window to the
// next. The metadata columns change with the destination and are not kept.
namespace UploadHeaderState {

void save(const QTableView &table);
void restore(QTableView &table);

} // namespace UploadHeaderState
