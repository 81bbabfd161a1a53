#pragma once

#include <QString>

class QFile;

// A new QFile on path when the file exists, else null; the caller owns it.
QFile *existingFile(const QString &path);

// True when nothing was there, otherwise whether removing the file worked.
bool removeFileIfExists(const QString &path);

namespace Utils {

// Deletes the file if it is there; the outcome only goes to the debug output.
void removeFile(const QString &path);

} // namespace Utils
