/*
 * Wraps the resource paths from Utils into icons, building a new QIcon on each call.
 */
#include "Icons.h"

#include "browse/Utils.h"

namespace Utils {

QIcon fileIcon(const QString &fileName)
{
    return QIcon(fileIconPath(fileName));
}

QIcon folderIcon(const QString &folderType)
{
    return QIcon(folderIconPath(folderType));
}

} // namespace Utils
