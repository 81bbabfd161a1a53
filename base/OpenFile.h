#pragma once

#include <QString>

namespace Utils {

// Opens the file with the application the desktop associates with it. May be
// called from any thread; the outcome is not reported.
void openFile(const QString &path);

} // namespace Utils
