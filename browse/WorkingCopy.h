#pragma once

#include <QString>
#include <QtGlobal>

// Working copies: remote documents opened locally, kept at
// <temporary documents folder>/<project id>/<folder id>/<local name>, where the
// local name is the sanitised document name. A name can never reach outside
// its folder level.
namespace Utils {

// The copy's path; creates the three folder levels. On a level that can't be
// made it shows "Unable to make directory: <level>." and returns a null text.
// Null as well when the name gives no usable local name.
QString workingCopyPath(int projectId, int folderId, const QString &name);
// Whether something exists at the copy's path; creates nothing, shows nothing.
bool workingCopyExists(int projectId, int folderId, const QString &name);
// True when the copy exists and its size differs from the remote size.
bool workingCopyDiffers(int projectId, int folderId, const QString &name, qint64 expectedSize);
void removeWorkingCopy(int projectId, int folderId, const QString &name);
// True when the file exists and opens for writing (content untouched);
// otherwise tells the user that `name` is still open elsewhere.
bool checkFileWritable(const QString &path, const QString &name);

} // namespace Utils
