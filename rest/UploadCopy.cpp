/*
 * Copies a file to upload into a new upload-XXXXXX folder, under either the temporary documents
 * folder or the system's temporary folder, and deletes such copies later. Both copy functions
 * share copyIntoPrivateFolder, which checks the name, opens the source, makes the folder and an
 * exclusively created target, then copies in chunks and checks the size. removeUploadCopy deletes
 * the copy, then its folder if nothing else is left in it.
 */
#include "UploadCopy.h"

#include "base/Globals.h"
#include "rest/IOException.h"

#include <easylogging++.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// One mebibyte per read and write, so a large file is never held whole in memory.
constexpr qint64 copyChunkSize = 1024 * 1024;

// A name that stays inside the folder it is joined to.
bool isPlainFileName(const QString &name)
{
    // Separators, dot names and a NUL character are refused, so joining the name to a folder path
    // cannot point outside that folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
            !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
            !name.contains(QChar(0));
}

void removeFolderIfEmpty(const QString &folder)
{
    // rmdir leaves a folder that still holds files.
    if (!folder.isEmpty())
        QDir().rmdir(folder);
}

// Copies the source into a fresh private folder under baseFolder. The target is
// created exclusively; a short or failed copy is removed and reported.
QString copyIntoPrivateFolder(const QString &sourcePath, const QString &fileName,
                              const QString &baseFolder)
{
    if (!isPlainFileName(fileName))
        throw IOException(QStringLiteral("Invalid file name for upload copy: ") + fileName);

    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw IOException(QStringLiteral("Could not read file to upload"));

    if (!QDir().mkpath(baseFolder))
        throw IOException(QStringLiteral("Unable to make directory: ") + baseFolder);

    // QTemporaryDir makes a uniquely named folder that only the user may enter.
    QTemporaryDir folder(baseFolder + QStringLiteral("/upload-XXXXXX"));
    if (!folder.isValid())
        throw IOException(QStringLiteral("Unable to make directory: ") + baseFolder);

    const QString targetPath = folder.path() + QLatin1Char('/') + fileName;
    QFile target(targetPath);
    // NewOnly fails when the name already exists, so an existing file is never opened and
    // overwritten.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw IOException(QStringLiteral("Could not create upload copy ") + targetPath);
    target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const qint64 expected = source.size();
    qint64 copied = 0;
    bool ok = true;
    QByteArray buffer;
    while (ok) {
        buffer = source.read(copyChunkSize);
        if (buffer.isEmpty()) {
            // An empty read ends the loop, and counts as success only at end of file with no
            // error.
            ok = source.error() == QFileDevice::NoError && source.atEnd();
            break;
        }
        ok = target.write(buffer) == buffer.size();
        copied += buffer.size();
    }
    ok = ok && target.flush();
    target.close();
    // The bytes counted and the size on disk must both equal the size seen at open, so a source
    // that grew or shrank during the copy fails here.
    ok = ok && target.error() == QFileDevice::NoError && copied == expected &&
            QFileInfo(targetPath).size() == expected;
    if (!ok) {
        // The folder is still removed as the exception unwinds, because auto-removal has not yet
        // been turned off.
        target.remove();
        throw IOException(QStringLiteral("Could not copy file to upload: ") + sourcePath);
    }

    // Kept after return: removeUploadCopy deletes it later.
    folder.setAutoRemove(false);
    return targetPath;
}

} // namespace

namespace Utils {

QString copyToTempFolder(const QString &sourcePath, const QString &fileName)
{
    return copyIntoPrivateFolder(sourcePath, fileName, Globals::tempDocsFolder());
}

QString copyToRootPath(const QString &sourcePath, const QString &newName)
{
    return copyIntoPrivateFolder(sourcePath, newName,
                                 QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}

void removeUploadCopy(const QString &copyPath)
{
    if (copyPath.isEmpty())
        return;
    if (!QFile::remove(copyPath) && QFile::exists(copyPath))
        LOG(WARNING) << "Unable to remove upload copy " << copyPath;
    removeFolderIfEmpty(QFileInfo(copyPath).absolutePath());
}

} // namespace Utils
