#pragma once

#include <QIcon>
#include <QString>
#include <QVariant>

// Icons of files and remote folders, built fresh from the resources on every
// call. Widget-side only; the core uses the resource paths (IconPaths.h).
namespace Utils {

QIcon fileIcon(const QString &fileName);
QIcon folderIcon(const QString &folderType);
// A transfer entry's progress mark for a MODELSTATUS code; nothing for the
// others.
QVariant progressIcon(int status);

} // namespace Utils
