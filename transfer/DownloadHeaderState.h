#pragma once

class QTableView;

// The download list's columns as the user left them (widths, order, the
// column it sorts by), kept in the settings from one download window to the
// next.
namespace DownloadHeaderState {

void save(const QTableView &table);
void restore(QTableView &table);

} // namespace DownloadHeaderState
