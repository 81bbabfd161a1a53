#pragma once

#include <QString>

namespace Utils {

// Resource paths of the icons the trees and transfer lists show; the QIcon
// builders for them live with the widgets (Icons.h).
QString fileIconPath(const QString &fileName);
QString folderIconPath(const QString &folderType);

} // namespace Utils
