#pragma once

#include <QIcon>
#include <QString>

// Icons of files and remote folders, built fresh from the resources on every
// call. Widget-side only; the core uses the resource paths (Utils.h).
namespace Utils {

QIcon fileIcon(const QString &fileName);
QIcon folderIcon(const QString &folderType);

} // namespace Utils
