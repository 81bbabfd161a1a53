#include "TempFolder.h"

#include "app/Globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <easylogging++.h>

namespace Utils {

void clearTempFolder()
{
    const QDir folder(Globals::tempDocsFolder());
    const QFileInfoList entries =
            folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        bool removed;
        if (entry.isSymLink()) {
            // A link to a folder elsewhere: drop the link, keep what it points to.
            removed = QFile::remove(entry.filePath());
        } else {
            // removeRecursively() deletes links inside as links, without
            // descending into them.
            removed = QDir(entry.filePath()).removeRecursively();
        }
        if (!removed)
            LOG(WARNING) << "Could not remove " << entry.filePath()
                         << " from the temporary folder.";
    }
}

} // namespace Utils
