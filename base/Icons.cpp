/*
 * Turns the resource paths into QIcon objects and a transfer status code into its progress mark.
 */
#include "Icons.h"

#include "base/IconPaths.h"
#include "base/ModelItemStatus.h"

namespace Utils {

QIcon fileIcon(const QString &fileName)
{
    return QIcon(fileIconPath(fileName));
}

QIcon folderIcon(const QString &folderType)
{
    return QIcon(folderIconPath(folderType));
}

QVariant progressIcon(int status)
{
    switch (status) {
    case MODELSTATUS::QUEUED:
        return QIcon(QStringLiteral(":/images/icons/wait.gif"));
    case MODELSTATUS::FAILED:
        return QIcon(QStringLiteral(":/images/icons/warning.gif"));
    case MODELSTATUS::SUCCESS:
        return QIcon(QStringLiteral(":/images/icons/ok.gif"));
    // NONE, UNSELECTED and any unknown code give a null QVariant, so the view draws no mark.
    default:
        return QVariant();
    }
}

} // namespace Utils
