#pragma once

#include <QString>

namespace Utils {

// A remote name made usable as one local file or folder name: a leading "."
// becomes "_", path separators and the characters Windows refuses become
// spaces, trailing spaces go. The result never holds "/" or "\".
QString sanitizeFileName(const QString &name);

} // namespace Utils
