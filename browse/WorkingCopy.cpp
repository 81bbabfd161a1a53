/*
 * Locates, checks, creates and removes the local working copy of a remote document under the
 * temporary documents folder, by project and folder id. The constructor fixes both paths once;
 * pathInside turns any name that would not land directly in the folder into a null path. Every
 * member that uses the path tests for null first, so such a name gives false from exists() and
 * differs() and nothing from remove().
 */
#include "WorkingCopy.h"

#include "base/FileHelpers.h"
#include "base/FileNames.h"
#include "base/Globals.h"
#include "base/Prompts.h"
#include "rest/RestDocument.h"
#include "rest/RestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <easylogging++.h>

namespace {

// folder + "/" + the sanitised name, or null when that would not be a plain
// entry of folder.
QString pathInside(const QString &folder, const QString &name)
{
    const QString local = Utils::sanitizeFileName(name);
    // Empty, "." and ".." would name the folder itself or its parent, not a file in it.
    if (local.isEmpty() || local == QLatin1String(".") || local == QLatin1String(".."))
        return QString();
    const QString path = folder + QLatin1Char('/') + local;
    // Refuses a name still holding a separator: for "a/b" the parent would be folder/a, not
    // folder.
    if (QFileInfo(path).absolutePath() != QFileInfo(folder).absoluteFilePath())
        return QString();
    return path;
}

} // namespace

// pathValue reads folderValue, which is declared and so initialised before it.
WorkingCopy::WorkingCopy(int projectId, int folderId, const QString &name, qint64 remoteSize)
    : projectId(projectId), folderIdValue(folderId), nameValue(name), remoteSize(remoteSize),
      folderValue(folderOf(projectId, folderId)), pathValue(pathInside(folderValue, name))
{ }

WorkingCopy WorkingCopy::of(const RestFolder &folder, const RestDocument &document)
{
    // The listed size truncated to a whole number: the trees' rule for a
    // changed copy.
    return WorkingCopy(folder.getProjectId(), folder.id, document.name,
                       static_cast<qint64>(document.size));
}

QString WorkingCopy::folderOf(int projectId, int folderId)
{
    return Globals::tempDocsFolder() + QLatin1Char('/') + QString::number(projectId) +
            QLatin1Char('/') + QString::number(folderId);
}

bool WorkingCopy::exists() const
{
    return !pathValue.isNull() && QFileInfo::exists(pathValue);
}

bool WorkingCopy::differs() const
{
    if (pathValue.isNull())
        return false;
    const QFileInfo info(pathValue);
    // A 1,000-byte copy of a document listed at 1,024 bytes gives true; a missing copy gives
    // false.
    return info.exists() && info.size() != remoteSize;
}

bool WorkingCopy::makeFolder() const
{
    const QString root = Globals::tempDocsFolder();
    const QString project = root + QLatin1Char('/') + QString::number(projectId);
    // Root first, so the first level that fails is the one named; mkpath also succeeds on levels
    // that already exist.
    for (const QString &level : {root, project, folderValue}) {
        if (!QDir().mkpath(level)) {
            Prompts::warning(QStringLiteral("Unable to make directory: ") + level +
                             QLatin1Char('.'));
            return false;
        }
    }
    if (pathValue.isNull()) {
        LOG(WARNING) << "No usable local name for the working copy of " << nameValue;
        return false;
    }
    return true;
}

void WorkingCopy::remove() const
{
    if (!pathValue.isNull())
        Utils::removeFile(pathValue);
}

namespace Utils {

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
