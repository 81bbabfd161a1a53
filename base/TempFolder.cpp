#include "TempFolder.h"

#include "base/Globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <easylogging++.h>

#include <atomic>

namespace {

std::atomic<int> runningTransfers{0};

// Working copies live under a folder named by the project id.
bool isProjectFolderName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// The working-copy shape: project id / folder id / files (links are only
// ever removed as links). A numbered folder of the user's own (a year, say)
// with anything else in it is not ours.
bool holdsOnlyWorkingCopies(const QString &projectFolder)
{
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    for (const QFileInfo &folder : QDir(projectFolder).entryInfoList(all)) {
        if (folder.isSymLink())
            continue;
        if (!folder.isDir() || !isProjectFolderName(folder.fileName()))
            return false;
        for (const QFileInfo &copy : QDir(folder.filePath()).entryInfoList(all)) {
            if (copy.isDir() && !copy.isSymLink())
                return false;
        }
    }
    return true;
}

} // namespace

namespace Utils {

TransferActivity::TransferActivity()
{
    ++runningTransfers;
}

TransferActivity::~TransferActivity()
{
    --runningTransfers;
}

bool TransferActivity::any()
{
    return runningTransfers.load() > 0;
}

void clearTempFolder()
{
    clearTempFolder(Globals::tempDocsFolder(), Globals::encryptedFolder());
}

void clearTempFolder(const QString &tempFolder, const QString &encryptedFolder)
{
    const QDir folder(tempFolder);
    const QString encrypted = QFileInfo(encryptedFolder).absoluteFilePath();
    const QFileInfoList entries =
            folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const bool ours = (isProjectFolderName(entry.fileName()) &&
                           (entry.isSymLink() || holdsOnlyWorkingCopies(entry.filePath()))) ||
                (entry.absoluteFilePath() == encrypted && !TransferActivity::any());
        if (!ours)
            continue;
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
