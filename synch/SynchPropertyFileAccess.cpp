// Whether a folder's state files are the run's own and can be read, and the
// lock its writers take turns on.
#include "synch/SynchPropertyFile.h"

#include "base/KeptErrno.h"
#include "base/SystemReason.h"
#include "rest/RestClient.h"
#include "synch/HiddenFile.h"
#include "synch/SynchLog.h"
#include "synch/SynchSignals.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <memory>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

namespace {

using SynchLog::quoted;

} // namespace

bool SynchPropertyFile::refuse(const QString &file, RegularFile::Kind kind, const QString &reason)
{
    if (m_refusedPath.isEmpty()) {
        m_refusedPath = file;
        m_refusedKind = kind;
        m_refusedReason = reason;
    }
    return false;
}

bool SynchPropertyFile::isOwnFile(const QString &file, const FolderHandle::Info &info, qint64 limit)
{
    if (info.kind == RegularFile::Kind::Missing)
        return true;
    if (info.kind != RegularFile::Kind::Regular)
        return refuse(file, info.kind);
#ifndef Q_OS_WIN
    // A second name would carry what the run writes or reads to a file
    // elsewhere, and another user's file is no record of this run's.
    if (info.links != 1)
        return refuse(file, info.kind,
                      QStringLiteral("has %1 names (hard links), not one").arg(info.links));
    if (info.owner != uint(::geteuid()) && info.owner != m_folderOwner)
        return refuse(file, info.kind,
                      QStringLiteral("belongs to user %1, neither the running user nor the "
                                     "folder's owner")
                              .arg(info.owner));
#endif
    if (limit >= 0 && info.size > limit)
        return refuse(
                file, info.kind,
                QStringLiteral("is larger than %1 MiB, the most it may hold").arg(limit >> 20));
    return true;
}

bool SynchPropertyFile::refuseUnreadable(const QString &file, RegularFile::Kind kind)
{
    if (kind == RegularFile::Kind::Missing)
        return true;
    if (kind != RegularFile::Kind::Regular)
        return refuse(file, kind);
    return refuse(
            file, kind,
            SystemReason::appended(QStringLiteral("can't be read"), SystemReason::text(errno)));
}

bool SynchPropertyFile::openJournal()
{
    m_journal = std::make_unique<QFile>();
    // Made here, or else the run's own one that is there: never a name
    // planted meanwhile taken for a new journal.
    if (m_dir.createForAppend(*m_journal, journalName)) {
        setFileHidden(journalPath());
        return true;
    }
    if (errno != EEXIST)
        return writeFailed();
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    FolderHandle::Info info;
    if (!m_dir.openForAppend(*m_journal, journalName, &kind, &info))
        return refuseUnreadable(journalPath(), kind) && writeFailed();
    if (isOwnFile(journalPath(), info, journalLimit))
        return true;
    m_journal->close();
    return false;
}

QString SynchPropertyFile::refusalText() const
{
    if (!m_refusedReason.isEmpty())
        return m_refusedReason;
    return QStringLiteral("is ") + RegularFile::describe(m_refusedKind) +
            QStringLiteral(", not a regular file");
}

int SynchPropertyFile::lockState()
{
    const QString lockPath = m_dir.pathOf(lockName);
    // Another writer holds it only while it saves: a holder that keeps it
    // longer than a transfer may stall is taken for one that hangs.
    int seconds = 0;
    QDeadlineTimer deadline;
#ifndef Q_OS_WIN
    for (;;) {
        bool again = false;
        const int fd = tryLockState(&again);
        if (!again)
            return fd;
        if (seconds == 0) {
            seconds = RestClient::configuredStallSeconds();
            deadline.setRemainingTime(qint64(seconds) * 1000);
        }
        if (synchRunStopped()) {
            m_writeFailure = QStringLiteral("the run was stopped while waiting for its lock ") +
                    quoted(lockPath);
            return -1;
        }
        if (deadline.hasExpired()) {
            m_writeFailure = QStringLiteral("its lock ") + quoted(lockPath) +
                    QStringLiteral(" was held by another program for %1 seconds").arg(seconds);
            return -1;
        }
        QThread::msleep(50);
    }
#else
    if (!isOwnFile(lockPath, m_dir.info(lockName), -1))
        return -1;
    auto lock = std::make_unique<QLockFile>(lockPath);
    seconds = RestClient::configuredStallSeconds();
    if (!lock->tryLock(seconds * 1000)) {
        m_writeFailure = QStringLiteral("its lock ") + quoted(lockPath) +
                QStringLiteral(" was held by another program for %1 seconds").arg(seconds);
        return -1;
    }
    m_windowsLock = std::move(lock);
    Q_UNUSED(deadline)
    return 0;
#endif
}

#ifndef Q_OS_WIN
int SynchPropertyFile::tryLockState(bool *again)
{
    // A lock on the open file: nothing is made or read through a name a
    // link or a pipe was put at since. Its holder removes it when done, so
    // one taken on a file removed meanwhile is taken again on the new one.
    const QString lockPath = m_dir.pathOf(lockName);
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    FolderHandle::Info opened;
    const int fd = m_dir.openFile(lockName, O_RDWR | O_CREAT, &kind, &opened);
    if (fd < 0) {
        if (refuseUnreadable(lockPath, kind))
            writeFailed();
        else
            m_writeFailure = QStringLiteral("the file ") + quoted(lockPath) + QLatin1Char(' ') +
                    (m_refusedReason.isEmpty() ? QStringLiteral("is ") + RegularFile::describe(kind)
                                               : m_refusedReason);
        return -1;
    }
    if (!isOwnFile(lockPath, opened, -1)) {
        ::close(fd);
        m_writeFailure =
                QStringLiteral("the file ") + quoted(lockPath) + QLatin1Char(' ') + m_refusedReason;
        return -1;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    const FolderHandle::Info now = m_dir.info(lockName);
    if (result == 0 && now.kind == RegularFile::Kind::Regular && now.node == opened.node)
        return fd;
    const KeptErrno kept;
    ::close(fd);
    *again = result == 0 || errno == EWOULDBLOCK;
    if (!*again)
        writeFailed();
    return -1;
}
#endif

void SynchPropertyFile::unlockState(int fd)
{
#ifndef Q_OS_WIN
    m_dir.remove(lockName);
    ::close(fd);
#else
    Q_UNUSED(fd)
    m_windowsLock.reset();
#endif
}
