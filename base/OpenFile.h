#pragma once

#include <QString>

namespace Utils {

// Opens the file with the application the desktop associates with it. May be
// called from any thread. On the GUI thread it returns false when the desktop
// has nothing to open the file with; elsewhere the call is handed over and
// the result is true.
bool openFile(const QString &path);

// openFile(), and a box that says where the file is when nothing opened it.
// GUI thread only.
void openFileOrTell(const QString &path, const QString &name);

} // namespace Utils
