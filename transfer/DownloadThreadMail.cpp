#include "DownloadThread.h"

#include <easylogging++.h>

// Mail folders need the mail export, which writes the pages; until it is part
// of the build a mail folder is reported incomplete.
bool DownloadThread::exportMailFolder(int folderId, const QString &folderPath, const QString &)
{
    LOG(ERROR) << "Mail export of folder " << folderId << " into " << folderPath
               << " is not available";
    return false;
}
