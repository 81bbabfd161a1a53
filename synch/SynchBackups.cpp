#include "synch/SynchBackups.h"

#include "base/KeptErrno.h"
#include "base/SystemReason.h"
#include "crypto/FileDigest.h"
#include "synch/SynchFileHashes.h"
#include "synch/SynchLog.h"
#include "synch/SynchStateAccess.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <functional>

#include <cerrno>
#include <fcntl.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using SynchLog::error;
using SynchLog::info;
using SynchLog::quoted;

#ifdef Q_OS_WIN
constexpr int pathLimit = 259;
constexpr int nameLimit = 255;
#else
// Bytes, without the closing zero.
constexpr int pathLimit = PATH_MAX - 1;
constexpr int nameLimit = NAME_MAX;
#endif

int encodedSize(const QString &text)
{
    return QFile::encodeName(text).size();
}

QString notBackedUpText(const QString &shown, const QString &where)
{
    return QStringLiteral("Local File ") + quoted(shown) +
            QStringLiteral(" could not be backed up to ") + quoted(where) +
            QStringLiteral(", it is left untouched and the document is skipped");
}

// A descriptor of the regular file name, for reading when it may be read,
// else only to give it a second name.
int openToKeep(const FolderHandle &dir, const QString &name, FolderHandle::Info *info)
{
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    const int fd = dir.openFile(name, O_RDONLY, &kind, info);
#ifdef O_PATH
    if (fd < 0 && kind == RegularFile::Kind::Regular && errno == EACCES)
        return dir.openFile(name, O_PATH, nullptr, info);
#endif
    return fd;
}

// The stamps a backup's name may begin with: the minute, or with seconds
// and a counter when the minute's name was taken.
const QString backupStamp =
        QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}(-[0-9]{2}(_[0-9]+)?)?_");

} // namespace

const QString SynchBackups::folderName = QStringLiteral("Tobrin_Synchronisation_Backup");

SynchBackups::SynchBackups(const FolderHandle &folder, uint folderOwner)
    : m_dir(folder), m_folderOwner(folderOwner)
{ }

bool SynchBackups::isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
            !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

bool SynchBackups::restoreUnfinished(const QString &local, const QString &storedName,
                                     const QString &storedHash)
{
    // Only a backup whose content is the one recorded as synched: never one
    // the user's own edit went to, so a file deleted on purpose stays
    // deleted unless its recorded content is all the backup holds of it.
    if (storedHash.isEmpty() || m_dir.kindOf(folderName) != RegularFile::Kind::Folder)
        return false;
    const FolderHandle backup = m_dir.sub(folderName);
    if (!backup.isOpen())
        return false;
    for (const QString &name : earlierBackupsOf(backup, local, storedName)) {
        // The backup read is the one moved back, and only one of the run's own.
        FolderHandle::Info opened;
        const int fd = backup.openFile(name, O_RDONLY, nullptr, &opened);
        const bool same = fd >= 0 &&
                SynchFileHashes::isStoredDigest(storedHash, FileDigest::sha1Of(fd, opened.size));
        if (!same || !isOwnBackup(backup.pathOf(name), opened)) {
            FolderHandle::closeFile(fd);
            continue;
        }
        const bool moved = moveBack(fd, opened, backup, name, local);
        FolderHandle::closeFile(fd);
        // Never over anything that took the name meanwhile.
        if (!moved) {
            error(QStringLiteral("Local File ") + quoted(backup.pathOf(name)) +
                  QStringLiteral(" left by an unfinished synch could not be moved back to ") +
                  quoted(m_dir.pathOf(local)) + QStringLiteral(", it stays in the backup"));
            return false;
        }
        m_earlierBackups->removeOne(name);
        info(QStringLiteral("Local File ") + quoted(backup.pathOf(name)) +
             QStringLiteral(" left by an unfinished synch is moved back to ") +
             quoted(m_dir.pathOf(local)));
        return true;
    }
    return false;
}

QStringList SynchBackups::earlierBackupsOf(const FolderHandle &backup, const QString &local,
                                           const QString &storedName)
{
    QStringList names{QRegularExpression::escape(local)};
    if (isPlainName(storedName) && storedName != local)
        names.append(QRegularExpression::escape(storedName));
    const QRegularExpression ofThisFile(QStringLiteral("^") + backupStamp + QStringLiteral("(") +
                                        names.join(QLatin1Char('|')) + QStringLiteral(")$"));
    // Listed once a run: what earlier runs left there.
    if (!m_earlierBackups) {
        m_earlierBackups.emplace();
        for (const FolderHandle::Entry &entry : backup.entries()) {
            if (entry.kind == RegularFile::Kind::Regular)
                m_earlierBackups->append(entry.name);
        }
    }
    QStringList latestFirst = m_earlierBackups->filter(ofThisFile);
    // The stamps sort as the times do.
    std::sort(latestFirst.begin(), latestFirst.end(), std::greater<QString>());
    return latestFirst;
}

void SynchBackups::keepBackup(const QString &localName)
{
    m_backups.remove(localName);
    m_copiedFrom.remove(localName);
}

bool SynchBackups::isOwnBackup(const QString &shown, const FolderHandle::Info &info) const
{
    const QString notOwn = SynchStateAccess::notOwnReason(info, m_folderOwner);
    if (notOwn.isEmpty())
        return true;
    error(QStringLiteral("Local File ") + quoted(shown) + QLatin1Char(' ') + notOwn +
          QStringLiteral("; it is not taken back from the backup"));
    return false;
}

bool SynchBackups::moveBack(int fd, const FolderHandle::Info &info, const FolderHandle &backup,
                            const QString &name, const QString &local)
{
    // A second name for the file that was read, then its backup name goes:
    // what took the backup's name meanwhile is never moved in its place.
    if (!FolderHandle::linkOpenFile(fd, m_dir, local)) {
        if (errno == EEXIST)
            return false;
        return backup.moveInto(name, m_dir, local);
    }
    if (backup.info(name).node == info.node)
        backup.remove(name);
    return true;
}

bool SynchBackups::backupFile(const QString &localName)
{
    const QString shown = m_dir.pathOf(localName);
    if (!isBackedUpFile(localName, shown))
        return false;
    const std::optional<FolderHandle> backup = openBackupFolder(shown);
    if (!backup)
        return false;
    const QString name = freeBackupName(*backup, localName);
    // What is kept is the file that was checked, opened once and never
    // through a link, whatever stands at its name by then.
    FolderHandle::Info opened;
    const int fd = name.isEmpty() ? -1 : openToKeep(m_dir, localName, &opened);
    const bool kept = fd >= 0 && keepInto(localName, fd, opened, *backup, name);
    const int failure = name.isEmpty() ? 0 : errno;
    FolderHandle::closeFile(fd);
    if (!kept) {
        error(SystemReason::appended(
                notBackedUpText(shown, name.isEmpty() ? backup->path() : backup->pathOf(name)),
                failure));
        return false;
    }
    info(QStringLiteral("Local File ") + quoted(shown) +
         QStringLiteral(" is backed up to location ") + quoted(backup->pathOf(name)) +
         QStringLiteral(" to prevent data loss"));
    m_backups.insert(localName, name);
    // A copy: the file it was taken from is known by its node.
    if (backup->info(name).node != opened.node)
        m_copiedFrom.insert(localName, opened.node);
    else
        m_copiedFrom.remove(localName);
    return true;
}

bool SynchBackups::isBackedUpFile(const QString &localName, const QString &shown)
{
    const RegularFile::Kind kind = m_dir.kindOf(localName);
    // Only files are backed up: a folder in the way stays where it is.
    if (kind == RegularFile::Kind::Folder) {
        error(QStringLiteral("Local Folder ") + quoted(shown) +
              QStringLiteral(" stands where a file is expected, it is left untouched and the "
                             "document is skipped"));
        return false;
    }
    if (kind != RegularFile::Kind::Regular) {
        error(RegularFile::refusal(
                QStringLiteral("Local File ") + quoted(shown), kind, RegularFile::Kind::Regular,
                QStringLiteral("it is left untouched and the document is skipped")));
        return false;
    }
    return true;
}

std::optional<FolderHandle> SynchBackups::openBackupFolder(const QString &shown)
{
    // Only a real folder inside the synched one takes backups: a link there
    // would carry the user's files elsewhere.
    int failure = 0;
    if (m_dir.kindOf(folderName) == RegularFile::Kind::Missing && !m_dir.makeFolder(folderName))
        failure = errno;
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    const FolderHandle backup = m_dir.sub(folderName, &kind);
    if (failure == 0)
        failure = errno;
    if (backup.isOpen())
        return backup;
    if (RegularFile::isSpecial(kind))
        error(RegularFile::refusal(
                QStringLiteral("The backup folder ") + quoted(backup.path()), kind,
                RegularFile::Kind::Folder,
                QStringLiteral("Local File ") + quoted(shown) +
                        QStringLiteral(" is left untouched and the document is skipped")));
    else
        error(SystemReason::appended(notBackedUpText(shown, backup.path()), failure));
    return std::nullopt;
}

QString SynchBackups::freeBackupName(const FolderHandle &backup, const QString &localName)
{
    // The minute's stamp as first choice; seconds and a counter when a backup
    // of that name is already there.
    const QDateTime now = QDateTime::currentDateTime();
    // A name near the limit is shortened so the stamp still fits.
    const auto backupName = [&](const QString &prefix) {
        const QString name = fittedName(backup.path(), prefix, localName);
        return name.isEmpty() ? QString() : prefix + name;
    };
    QString name = backupName(now.toString("yyyy-MM-dd_hh-mm_"));
    for (int n = 1; !name.isEmpty() && backup.kindOf(name) != RegularFile::Kind::Missing; ++n) {
        const QString stamp = now.toString("yyyy-MM-dd_hh-mm-ss_");
        name = backupName(stamp + (n > 1 ? QString::number(n) + QLatin1Char('_') : QString()));
    }
    return name;
}

bool SynchBackups::keepInto(const QString &localName, int fd, const FolderHandle::Info &info,
                            const FolderHandle &backup, const QString &name)
{
#ifdef Q_OS_WIN
    // No second names there: the path layer copies by name.
    Q_UNUSED(fd)
    Q_UNUSED(info)
    return QFile::copy(m_dir.pathOf(localName), backup.pathOf(name));
#endif
    // A file with other names may still change through them: its backup is
    // a copy of what this name holds now. A second name otherwise, so it
    // stays where it is until its download is whole and no moment leaves
    // its name empty.
    if (info.links == 1 && FolderHandle::linkOpenFile(fd, backup, name))
        return true;
    Q_UNUSED(localName)
    return copyInto(fd, info.permissions, backup, name);
}

bool SynchBackups::copyInto(int from, uint permissions, const FolderHandle &backup,
                            const QString &name)
{
#ifndef Q_OS_WIN
    QString temporary;
    const int to = backup.createBeside(name, &temporary, SynchStateAccess::temporaryMark());
    bool whole = to >= 0;
    char buffer[1 << 16];
    for (qint64 offset = 0; whole;) {
        const qint64 n = FolderHandle::readAt(from, buffer, sizeof buffer, offset);
        if (n <= 0) {
            whole = n == 0;
            break;
        }
        offset += n;
        for (ssize_t done = 0; whole && done < n;) {
            const ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            whole = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    if (to >= 0) {
        // Readable by whom the file was, and no more (never its set-id bits).
        whole = whole && ::fchmod(to, mode_t(permissions & 0777)) == 0;
        whole = ::fsync(to) == 0 && whole;
        whole = ::close(to) == 0 && whole;
        whole = whole && backup.moveInto(temporary, backup, name);
        if (!whole) {
            const KeptErrno kept;
            backup.remove(temporary);
        }
    }
    return whole;
#else
    Q_UNUSED(from)
    Q_UNUSED(permissions)
    Q_UNUSED(backup)
    Q_UNUSED(name)
    return false;
#endif
}

bool SynchBackups::isStillBackedUp(const QString &localName, const FolderHandle &backup,
                                   const QString &name) const
{
    const FolderHandle::Info file = m_dir.info(localName);
    const FolderHandle::Info kept = backup.info(name);
    return file.kind == RegularFile::Kind::Regular && kept.kind == RegularFile::Kind::Regular &&
            file.node == kept.node && file.node != 0;
}

void SynchBackups::restoreBackup(const QString &localName)
{
    const auto it = m_backups.find(localName);
    if (it == m_backups.end())
        return;
    const QString name = it.value();
    m_backups.erase(it);
    const FolderHandle backup = m_dir.sub(folderName);
    const QString shownBackup = backup.pathOf(name);
    const QString shown = m_dir.pathOf(localName);
    // The file is still where it was: its second name goes, and so does a
    // copy of it. A backup stays when something else took the name.
    const quint64 copiedFrom = m_copiedFrom.take(localName);
    const bool stillThere = isStillBackedUp(localName, backup, name) ||
            (copiedFrom != 0 && m_dir.info(localName).node == copiedFrom &&
             backup.kindOf(name) == RegularFile::Kind::Regular);
    const bool dropped = stillThere && backup.remove(name);
    // Never over something that took the name meanwhile, a link neither.
    if (dropped ||
        (m_dir.kindOf(localName) == RegularFile::Kind::Missing &&
         backup.moveInto(name, m_dir, localName))) {
        info(QStringLiteral("Local File ") + quoted(shownBackup) +
             QStringLiteral(" is moved back to ") + quoted(shown) +
             QStringLiteral(", its download failed"));
        return;
    }
    error(QStringLiteral("Local File ") + quoted(shownBackup) +
          QStringLiteral(" could not be moved back to ") + quoted(shown) +
          QStringLiteral(" after its download failed, it stays in the backup"));
}

bool SynchBackups::pathFits(const QString &path)
{
    if (encodedSize(path) > pathLimit)
        return false;
    return encodedSize(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)) <= nameLimit;
}

QString SynchBackups::fittedName(const QString &folder, const QString &prefix, const QString &name)
{
    const int budget = qMin(nameLimit, pathLimit - encodedSize(folder) - 1) - encodedSize(prefix);
    if (encodedSize(name) <= budget)
        return name;
    // A short extension stays, so the backup still opens with its program.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
    if (encodedSize(extension) >= budget)
        extension.clear();
    QString base = name.left(name.size() - extension.size());
    int size = 0;
    int end = 0;
    while (end < base.size()) {
        // Whole characters only: a surrogate pair is taken or left together.
        const int length = base.at(end).isHighSurrogate() && end + 1 < base.size() ? 2 : 1;
        const int more = encodedSize(base.mid(end, length));
        if (size + more > budget - encodedSize(extension))
            break;
        size += more;
        end += length;
    }
    if (end == 0)
        return QString();
    return base.left(end) + extension;
}
