#include "WorkingCopy.h"

#include "base/FileHelpers.h"
#include "base/FileNames.h"
#include "base/Globals.h"
#include "base/Prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <easylogging++.h>

namespace {

QString folderLevel(int projectId, int folderId)
{
    return Globals::tempDocsFolder() + QLatin1Char('/') + QString::number(projectId) +
            QLatin1Char('/') + QString::number(folderId);
}

// folder + "/" + the sanitised name, or null when that would not be a plain
// entry of folder.
QString pathInside(const QString &folder, const QString &name)
{
    const QString local = Utils::sanitizeFileName(name);
    if (local.isEmpty() || local == QLatin1String(".") || local == QLatin1String(".."))
        return QString();
    const QString path = folder + QLatin1Char('/') + local;
    if (QFileInfo(path).absolutePath() != QFileInfo(folder).absoluteFilePath())
        return QString();
    return path;
}

} // namespace

namespace Utils {

QString workingCopyPath(int projectId, int folderId, const QString &name)
{
    const QString root = Globals::tempDocsFolder();
    const QString project = root + QLatin1Char('/') + QString::number(projectId);
    const QString folder = project + QLatin1Char('/') + QString::number(folderId);
    for (const QString &level : {root, project, folder}) {
        if (!QDir().mkpath(level)) {
            Prompts::warning(QStringLiteral("Unable to make directory: ") + level +
                             QLatin1Char('.'));
            return QString();
        }
    }
    const QString path = pathInside(folder, name);
    if (path.isNull())
        LOG(WARNING) << "No usable local name for the working copy of " << name;
    return path;
}

bool workingCopyExists(int projectId, int folderId, const QString &name)
{
    const QString path = pathInside(folderLevel(projectId, folderId), name);
    return !path.isNull() && QFileInfo::exists(path);
}

bool workingCopyDiffers(int projectId, int folderId, const QString &name, qint64 expectedSize)
{
    const QString path = workingCopyPath(projectId, folderId, name);
    if (path.isNull())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.size() != expectedSize;
}

void removeWorkingCopy(int projectId, int folderId, const QString &name)
{
    const QString path = workingCopyPath(projectId, folderId, name);
    if (!path.isNull())
        removeFile(path);
}

bool checkFileWritable(const QString &path, const QString &name)
{
    QFile file(path);
    // Append never truncates, so the content stays as it is.
    if (file.exists() && file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.close();
        return true;
    }
    Prompts::ask(Prompts::Icon::NoIcon, QString(),
                 QStringLiteral("The file '") + name +
                         QStringLiteral("' is still open in another application. Please close "
                                        "all applications using this file and try again."),
                 Prompts::Ok, Prompts::Ok);
    return false;
}

} // namespace Utils
