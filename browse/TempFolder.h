#pragma once

namespace Utils {

// Removes every subfolder of the temporary documents folder with its content.
// Files lying directly in the folder stay. A symbolic link is removed itself;
// its target is never touched.
void clearTempFolder();

} // namespace Utils
