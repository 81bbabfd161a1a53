#pragma once

#include <QString>

// Copies that make a local file uploadable when its own path can't be sent
// (too long, or a name outside Latin-1). Each copy lives in a fresh private
// folder of its own, so no other user or process can guess, pre-create or
// swap it. Both throw IOException when the copy can't be made completely.
namespace Utils {

// Copies sourcePath into a private folder under the temporary documents folder,
// named fileName, and returns the copy's path.
QString copyToTempFolder(const QString &sourcePath, const QString &fileName);

// Copies sourcePath into a private folder under the system's temporary folder,
// named newName, and returns the copy's path.
QString copyToRootPath(const QString &sourcePath, const QString &newName);

// Removes a copy made by one of the two functions above, with its private
// folder. Does nothing for an empty path.
void removeUploadCopy(const QString &copyPath);

} // namespace Utils
