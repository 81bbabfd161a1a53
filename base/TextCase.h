#pragma once

#include <QString>

namespace Utils {

// Lower case with the first character upper-cased: "FOLDER" gives "Folder".
QString capitalize(const QString &text);
QString toLower(const QString &text);

} // namespace Utils
