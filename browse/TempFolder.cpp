/*
 * Counts running transfers in a process-wide atomic and clears the temporary documents folder:
 * digit-named project folders are removed, and the encrypted copies' folder only while that count
 * is zero. A failed removal logs a warning.
 */
#include "TempFolder.h"

#include "app/Globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>

#include <easylogging++.h>

namespace {

std::atomic<int> runningTransfers{0};

void removeEntry(const QFileInfo &entry)
{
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
        LOG(WARNING) << "Could not remove " << entry.filePath() << " from the temporary folder.";
}

} // namespace

namespace Utils {

TransferInProgress::TransferInProgress()
{
    ++runningTransfers;
}

TransferInProgress::~TransferInProgress()
{
    --runningTransfers;
}

bool TransferInProgress::any()
{
    return runningTransfers.load() > 0;
}

void clearTempFolder()
{
    // Matches names made only of ASCII digits, such as 42 but not 42a.
    static const QRegularExpression projectFolder(QStringLiteral("^[0-9]+$"));
    const QDir folder(Globals::tempDocsFolder());
    // Hidden and system entries are listed too, but files are not, so a digit-named file stays.
    const QFileInfoList entries =
            folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (projectFolder.match(entry.fileName()).hasMatch())
            removeEntry(entry);
    }
    const QFileInfo encrypted(Globals::encryptedFolder());
    // A link standing where the folder would be is removed as a link, even when its target is
    // gone.
    if (!TransferInProgress::any() && (encrypted.isDir() || encrypted.isSymLink()))
        removeEntry(encrypted);
}

} // namespace Utils
