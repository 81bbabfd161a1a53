#include "synch/SynchValidation.h"

#include "rest/RestFolderAccess.h"
#include "synch/SynchLog.h"
#include "synch/SynchRecords.h"

#include <QDir>
#include <QFileInfo>

namespace {

using SynchLog::quoted;

// The folder a path leads to, links followed and ".." taken away: "/.." or
// a link to "/" is the root, and a link to another synch's folder is that
// folder. A path that leads nowhere keeps its cleaned spelling.
QString resolvedFolder(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Why a synch can't have path as its local folder; empty when it can. A
// relative path would be whatever folder the program was started in, and
// the root holds everything else.
QString localFolderRefusal(const QString &path)
{
    // Qt counts ":/..." resource paths as absolute; they are no folder of the user's.
    if (!QDir::isAbsolutePath(path) || path.startsWith(QLatin1Char(':')))
        return QStringLiteral(" is not an absolute path");
    if (QDir(resolvedFolder(path)).isRoot())
        return QStringLiteral(" is the root folder, which is never synched");
    return QString();
}

// A synch that can never run (the root as its folder) holds no other.
bool canHoldOthers(const SynchEntry &other)
{
    return !other.localPath.isEmpty() && other.folderID &&
            localFolderRefusal(other.localPath).isEmpty();
}

QString nestedText(const QString &where, const QString &otherId)
{
    return QStringLiteral("This entry synchs a ") + where +
            QStringLiteral(" subfolder of an already existing synch. This is not allowed. "
                           "Check synch ") +
            otherId + QLatin1Char('.');
}

// A check the service's failure left unmade: never taken for a pass.
QString uncheckedText(const QString &against, const QString &failure)
{
    return QStringLiteral("Could not check this entry against ") + against + QStringLiteral(": ") +
            failure;
}

// Whether one folder holds the other: inside only, or either way round.
bool nested(const QString &path, const QString &folder, bool eitherWay)
{
    return isInside(path, folder) || (eitherWay && isInside(folder, path));
}

// Why a synch of the resolved local folder and remotePath may not be beside
// other, whose folders would hold it (or, eitherWay, lie in it); empty when
// they don't. The other's remote folder is only looked up when the local
// folders don't already say no.
QString nestingRefusal(const QString &resolved, const QString &remotePath, const SynchEntry &other,
                       SynchRemote &remote, bool eitherWay)
{
    if (nested(resolved, resolvedFolder(other.localPath), eitherWay))
        return nestedText(QStringLiteral("local"), other.id);
    if (remotePath.isEmpty())
        return QString();
    const SynchRemote::Located theirs = remote.located(*other.folderID);
    if (!theirs.failure.isEmpty())
        return uncheckedText(QStringLiteral("synch ") + other.id, theirs.failure);
    if (theirs.folder.id != 0 && nested(remotePath, theirs.path, eitherWay))
        return nestedText(QStringLiteral("Orvani Vantu"), other.id);
    return QString();
}

// Why the rights on the synch's remote folder, as its record came with
// them, don't let it run; empty when they do.
QString accessRefusal(const SynchEntry &entry, const RestFolder &folder)
{
    const RestFolderAccess rights = folder.getAccess();
    const QString insufficient = QStringLiteral("insufficient access to Orvani Vantu Folder ") +
            quoted(folder.name) + QStringLiteral(" (") + QString::number(*entry.folderID);
    if (entry.isDownload())
        return rights.canView && rights.canDownload
                ? QString()
                : insufficient + QStringLiteral("), view and download access required");
    return rights.canView && rights.canAdd && rights.canAddRevision
            ? QString()
            : insufficient + QStringLiteral("), view, add and add revision access required");
}

} // namespace

bool validateSynch(const SynchEntry &entry, QString &message, SynchRemote &remote,
                   QString *localFolder)
{
    const QString invalid = QStringLiteral("Synch is no longer valid: ");

    if (entry.localPath.isEmpty() || entry.folderIdText().isEmpty()) {
        message =
                invalid + QStringLiteral("the local folder or the Orvani Vantu folder is not set");
        return false;
    }
    if (!entry.isUpload() && !entry.isDownload()) {
        message = invalid + QStringLiteral("unknown direction ") + quoted(entry.direction);
        return false;
    }
    const QString refusal = localFolderRefusal(entry.localPath);
    if (!refusal.isEmpty()) {
        message = invalid + QStringLiteral("Local Folder ") + quoted(entry.localPath) + refusal;
        return false;
    }
    const QString resolved = resolvedFolder(entry.localPath);
    const QFileInfo local(resolved);
    if (!local.exists() || !local.isDir()) {
        message = invalid + QStringLiteral("Local Folder ") + quoted(entry.localPath) +
                QStringLiteral(" no longer exists");
        return false;
    }
    if (!local.isReadable()) {
        message = invalid + QStringLiteral("Local Folder ") + quoted(entry.localPath) +
                QStringLiteral(" is not readable");
        return false;
    }
    // A hand-edited id that is no number names no folder the service has.
    const SynchRemote::Located own =
            entry.folderID ? remote.located(*entry.folderID) : SynchRemote::Located();
    if (!own.failure.isEmpty()) {
        message = uncheckedText(QStringLiteral("its Orvani Vantu Folder"), own.failure);
        return false;
    }
    if (own.folder.id == 0) {
        message = invalid + QStringLiteral("Orvani Vantu Folder (") + entry.folderIdText() +
                QStringLiteral(") not found");
        return false;
    }
    const QString access = accessRefusal(entry, own.folder);
    if (!access.isEmpty()) {
        message = invalid + access;
        return false;
    }

    for (const SynchEntry &other : loadedSynchs()) {
        if (other.id == entry.id || !canHoldOthers(other))
            continue;
        message = nestingRefusal(resolved, own.path, other, remote, false);
        if (!message.isEmpty())
            return false;
    }
    message = QStringLiteral("Synch entry is still valid");
    if (localFolder)
        *localFolder = resolved;
    return true;
}

QString synchOverlapRefusal(const QString &localPath, int folderID,
                            const std::shared_ptr<Rest> &session)
{
    SynchRemote remote(session);
    return synchOverlapRefusal(localPath, folderID, remote);
}

QString synchOverlapRefusal(const QString &localPath, int folderID, SynchRemote &remote)
{
    const SynchRemote::Located own = remote.located(folderID);
    if (!own.failure.isEmpty())
        return uncheckedOverlap(own.failure);
    return synchOverlapRefusalAt(localPath, own.path, remote);
}

QString uncheckedOverlap(const QString &failure)
{
    return uncheckedText(QStringLiteral("the saved synchs"), failure);
}

QString synchOverlapRefusalAt(const QString &localPath, const QString &remotePath,
                              SynchRemote &remote)
{
    const QString resolved = resolvedFolder(localPath);
    for (const SynchEntry &other : getSynchs()) {
        if (!canHoldOthers(other))
            continue;
        const QString refusal = nestingRefusal(resolved, remotePath, other, remote, true);
        if (!refusal.isEmpty())
            return refusal;
    }
    return QString();
}

// Whole path components: "/data/project2" is not inside "/data/project".
bool isInside(const QString &path, const QString &folder)
{
    const QString p = QDir::cleanPath(path);
    const QString f = QDir::cleanPath(folder);
    if (p == f)
        return true;
    return p.startsWith(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
}

QStringList synchedLocalFolders()
{
    QStringList folders;
    for (const SynchEntry &synch : getSynchs()) {
        if (canHoldOthers(synch))
            folders << resolvedFolder(synch.localPath);
    }
    return folders;
}

bool insideSynchedFolder(const QString &path, const QStringList &synchedFolders)
{
    const QString resolved = resolvedFolder(path);
    for (const QString &folder : synchedFolders) {
        if (isInside(resolved, folder))
            return true;
    }
    return false;
}
