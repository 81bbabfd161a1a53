// The download side of a folder's state: whether a document must come down,
// and the backups that keep a local file a download will replace.
#include "synch/SynchPropertyFile.h"

#include "base/KeptErrno.h"
#include "base/SystemReason.h"
#include "crypto/FileDigest.h"
#include "synch/SynchIni.h"
#include "synch/SynchJournalLine.h"
#include "synch/SynchLog.h"
#include "synch/SynchRuns.h"
#include "synch/SynchStateKeys.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

#include <easylogging++.h>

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
using SynchStateKeys::keyDescription;
using SynchStateKeys::keyHash;
using SynchStateKeys::keyName;
using SynchStateKeys::keyRevision;
using SynchStateKeys::keyStatus;

// A plain file name: no separator, not "." or "..".
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
            !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QString revisionMismatch(int stored, int latest)
{
    return QStringLiteral("Local synch File Revision id (%1) does not match latest Tobrin Revision "
                          "id (%2)")
            .arg(stored)
            .arg(latest);
}

QString lostFileText(const QString &local)
{
    return QStringLiteral("Synch logic error, local file with Tobrin Document name should exist "
                          "but it does not: ") +
            local;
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

const QString SynchPropertyFile::downloadTemporary = QStringLiteral(".synch-download");
const QString SynchPropertyFile::settingsFormGroup = QStringLiteral("contentList");

bool SynchPropertyFile::isLocalFileUpToDate(const RestDocument &document, bool *changed,
                                            bool *blocked)
{
    *changed = false;
    bool dummy = false;
    if (!blocked)
        blocked = &dummy;
    *blocked = false;

    const QString group = QString::number(document.id);
    const QString local = localName(document);
    if (refuseSpecial(local, document, blocked))
        return false;
    if (!hasEntry(group))
        return isFirstDownloadUpToDate(document, local, blocked);

    const QString storedName = stored(group, keyName);
    const int storedRevision = stored(group, keyRevision).toInt();
    const QString storedHash = stored(group, keyHash);
    if (!isPresent(local)) {
        const std::optional<bool> settled =
                findMissing(document, local, storedName, storedRevision, storedHash, blocked);
        if (settled)
            return *settled;
    }
    if (!isPresent(local)) {
        LOG(ERROR) << "!!! Local file with document name should exist at this point but it does "
                      "not!!! "
                   << local.toStdString();
        info(lostFileText(local));
        return false;
    }
    if (!sameContent(storedHash, local))
        return isEditedFileUpToDate(local, blocked);
    if (storedRevision == document.revisionId) {
        *changed = stored(group, keyStatus).toInt() != document.statusId ||
                stored(group, keyDescription) != document.description;
        return true;
    }
    info(revisionMismatch(storedRevision, document.revisionId));
    return false;
}

bool SynchPropertyFile::isPresent(const QString &name) const
{
    return m_dir.kindOf(name) != RegularFile::Kind::Missing;
}

bool SynchPropertyFile::isFirstDownloadUpToDate(const RestDocument &document, const QString &local,
                                                bool *blocked)
{
    info(QStringLiteral("Orvani Vantu Document ") + quoted(document.name) + QStringLiteral(" (") +
         QString::number(document.id) + QStringLiteral(") has not been previously synched"));
    if (!isPresent(local))
        return false;
    if (!backupFile(local)) {
        *blocked = true;
        return false;
    }
    LOG(INFO) << "!!! Local file with name same as tobrin document name detected, back-up "
                 "to make name available for synch";
    return false;
}

bool SynchPropertyFile::isEditedFileUpToDate(const QString &local, bool *blocked)
{
    info(QStringLiteral("Old synch file was edited locally and will be backed up to prevent data "
                        "loss"));
    if (!backupFile(local))
        *blocked = true;
    return false;
}

bool SynchPropertyFile::refuseSpecial(const QString &name, const RestDocument &document,
                                      bool *blocked)
{
    // A link or a pipe where the file was is no content of the document: it
    // is never read, written through or moved, and the document waits.
    const RegularFile::Kind kind = m_dir.kindOf(name);
    if (!RegularFile::isSpecial(kind))
        return false;
    error(RegularFile::refusal(QStringLiteral("Local File ") + quoted(m_dir.pathOf(name)), kind,
                               RegularFile::Kind::Regular,
                               QStringLiteral("Orvani Vantu Document ") + quoted(document.name) +
                                       QStringLiteral(" (") + QString::number(document.id) +
                                       QStringLiteral(") is skipped")));
    *blocked = true;
    return true;
}

std::optional<bool> SynchPropertyFile::findMissing(const RestDocument &document,
                                                   const QString &local, const QString &storedName,
                                                   int storedRevision, const QString &storedHash,
                                                   bool *blocked)
{
    // A stored name that isn't a plain file name is not followed, nor is one
    // that a folder holds now: a folder is never renamed.
    const RegularFile::Kind oldKind =
            isPlainName(storedName) ? m_dir.kindOf(storedName) : RegularFile::Kind::Missing;
    const QString oldShown = m_dir.pathOf(storedName);
    if (oldKind == RegularFile::Kind::Missing || oldKind == RegularFile::Kind::Folder) {
        if (restoreUnfinished(local, storedName, storedHash))
            return std::nullopt;
        if (redownloadEnabled()) {
            info(QStringLiteral("Old synch file ") + quoted(oldShown) +
                 QStringLiteral(" was not found"));
            return false;
        }
        if (storedRevision == document.revisionId) {
            info(QStringLiteral("Old synch file ") + quoted(oldShown) +
                 QStringLiteral(" was not found, but no revision change and No Redownload is "
                                "active, skipping file"));
            return true;
        }
        info(revisionMismatch(storedRevision, document.revisionId));
        return false;
    }
    if (refuseSpecial(storedName, document, blocked))
        return false;
    // The document was renamed on the service since the last synch.
    if (m_dir.moveInto(storedName, m_dir, local))
        info(QStringLiteral("Old synch file ") + quoted(oldShown) + QStringLiteral(" renamed to ") +
             quoted(m_dir.pathOf(local)));
    return std::nullopt;
}

bool SynchPropertyFile::restoreUnfinished(const QString &local, const QString &storedName,
                                          const QString &storedHash)
{
    // Only a backup whose content is the one recorded as synched: never one
    // the user's own edit went to, so a file deleted on purpose stays
    // deleted unless its recorded content is all the backup holds of it.
    if (storedHash.isEmpty() || m_dir.kindOf(backupFolderName) != RegularFile::Kind::Folder)
        return false;
    const FolderHandle backup = m_dir.sub(backupFolderName);
    if (!backup.isOpen())
        return false;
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
    const QStringList found = m_earlierBackups->filter(ofThisFile);
    // The latest first: the stamps sort as the times do.
    QStringList latestFirst = found;
    std::sort(latestFirst.begin(), latestFirst.end(), std::greater<QString>());
    for (const QString &name : qAsConst(latestFirst)) {
        // The backup read is the one moved back, and only one of the run's own.
        FolderHandle::Info opened;
        const int fd = backup.openFile(name, O_RDONLY, nullptr, &opened);
        const bool same =
                fd >= 0 && isStoredDigest(storedHash, FileDigest::sha1Of(fd, opened.size));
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

bool SynchPropertyFile::isOwnBackup(const QString &shown, const FolderHandle::Info &info) const
{
#ifndef Q_OS_WIN
    if (info.links == 1 && (info.owner == uint(::geteuid()) || info.owner == m_folderOwner))
        return true;
    error(QStringLiteral("Local File ") + quoted(shown) +
          (info.links != 1 ? QStringLiteral(" has %1 names (hard links), not one").arg(info.links)
                           : QStringLiteral(" belongs to user %1, neither the running user nor "
                                            "the folder's owner")
                                     .arg(info.owner)) +
          QStringLiteral("; it is not taken back from the backup"));
    return false;
#else
    Q_UNUSED(shown)
    Q_UNUSED(info)
    return true;
#endif
}

bool SynchPropertyFile::moveBack(int fd, const FolderHandle::Info &info, const FolderHandle &backup,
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

bool SynchPropertyFile::backupFile(const QString &localName)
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

bool SynchPropertyFile::isBackedUpFile(const QString &localName, const QString &shown)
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

std::optional<FolderHandle> SynchPropertyFile::openBackupFolder(const QString &shown)
{
    // Only a real folder inside the synched one takes backups: a link there
    // would carry the user's files elsewhere.
    int failure = 0;
    if (m_dir.kindOf(backupFolderName) == RegularFile::Kind::Missing &&
        !m_dir.makeFolder(backupFolderName))
        failure = errno;
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    const FolderHandle backup = m_dir.sub(backupFolderName, &kind);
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

QString SynchPropertyFile::freeBackupName(const FolderHandle &backup, const QString &localName)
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

bool SynchPropertyFile::keepInto(const QString &localName, int fd, const FolderHandle::Info &info,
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

bool SynchPropertyFile::copyInto(int from, uint permissions, const FolderHandle &backup,
                                 const QString &name)
{
#ifndef Q_OS_WIN
    QString temporary;
    const int to = backup.createBeside(downloadTemporary, &temporary);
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

bool SynchPropertyFile::isStillBackedUp(const QString &localName, const FolderHandle &backup,
                                        const QString &name) const
{
    const FolderHandle::Info file = m_dir.info(localName);
    const FolderHandle::Info kept = backup.info(name);
    return file.kind == RegularFile::Kind::Regular && kept.kind == RegularFile::Kind::Regular &&
            file.node == kept.node && file.node != 0;
}

void SynchPropertyFile::restoreBackup(const QString &localName)
{
    const auto it = m_backups.find(localName);
    if (it == m_backups.end())
        return;
    const QString name = it.value();
    m_backups.erase(it);
    const FolderHandle backup = m_dir.sub(backupFolderName);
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

void SynchPropertyFile::removeLeftovers(const QVector<FolderHandle::Entry> &entries)
{
    // Only regular files of the exact names this program gives its
    // temporary files: a user's ".property.new-mine" stays.
    QStringList found;
    for (const FolderHandle::Entry &entry : entries) {
        if (entry.kind != RegularFile::Kind::Regular)
            continue;
        for (const QString &made : {stateName, journalName, downloadTemporary}) {
            if (FolderHandle::isMadeBeside(entry.name, made))
                found.append(entry.name);
        }
    }
    if (found.isEmpty())
        return;
    // Under the state file's lock: a state file another writer is saving
    // right now is not taken for a leftover.
    const int lock = lockState();
    if (lock < 0)
        return;
    for (const QString &name : qAsConst(found)) {
        if (m_dir.remove(name))
            LOG(INFO) << "Removed " << m_dir.pathOf(name).toStdString()
                      << ", left by a synch that was stopped";
    }
    unlockState(lock);
}

QString SynchPropertyFile::contentListGroup(const QString &listName)
{
    // A "/" is in no file name and no document id: the record can't be
    // taken for an upload or a download entry. Versions that read the state
    // file as settings see a group "contentList" holding a subgroup.
    return QStringLiteral("contentList/") + listName;
}

bool SynchPropertyFile::isContentListRecord(const QString &group, const QStringList &keys,
                                            const QString &hash)
{
    const QString prefix = contentListGroup(QString());
    const QString listName = group.mid(prefix.size());
    return group.startsWith(prefix) && !listName.isEmpty() &&
            !listName.contains(QLatin1Char('/')) && keys == QStringList{keyHash} &&
            SynchJournalLine::isHexDigest(hash);
}

bool SynchPropertyFile::writeContentListEntry(const QString &listName, const QString &hash)
{
    return writeGroup(contentListGroup(listName), {{keyHash, hash}}, true);
}

QString SynchPropertyFile::settingsFormKey(const QString &group)
{
    // A settings writer keeps the record as the key "<name>/hash" of the
    // group "contentList"; none but a content list's group yields one.
    const QString prefix = contentListGroup(QString());
    if (!group.startsWith(prefix))
        return QString();
    return group.mid(prefix.size()) + QLatin1Char('/') + keyHash;
}

bool SynchPropertyFile::isOwnContentList(const QString &listName) const
{
    // As this program writes it, or as a settings writer rewrote it.
    QString hash = stored(contentListGroup(listName), keyHash);
    if (hash.isNull())
        hash = stored(settingsFormGroup, settingsFormKey(contentListGroup(listName)));
    return sameContent(hash, listName);
}

int SynchPropertyFile::downloadEntryNamed(const QString &localName) const
{
    for (auto it = m_sections.cbegin(); it != m_sections.cend(); ++it) {
        bool isId = false;
        const int id = it.key().toInt(&isId);
        if (isId && id > 0 && SynchIni::value(it.value(), keyName) == localName)
            return id;
    }
    return 0;
}
