#include "synch/SynchStateLock.h"

#include "rest/RestClient.h"
#include "synch/SynchLog.h"
#include "synch/SynchSignals.h"
#include "synch/SynchStateAccess.h"

#include <QElapsedTimer>
#include <QThread>

#include <cerrno>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

using SynchLog::quoted;

const QString SynchStateLock::name = QStringLiteral(".property.lock");

SynchStateLock::SynchStateLock(const FolderHandle &folder, SynchStateAccess &access)
    : m_dir(folder), m_access(access)
{ }

SynchStateLock::~SynchStateLock() = default;

int SynchStateLock::take()
{
    // Another writer holds it only while it saves: a holder that keeps it
    // longer than a transfer may stall is taken for one that hangs.
    if (m_boundMs < 0)
        m_boundMs = qint64(RestClient::configuredStallSeconds()) * 1000;
    QElapsedTimer clock;
#ifndef Q_OS_WIN
    for (;;) {
        // Not even the lock file is made in a folder moved away, however
        // long the wait was; once taken, it is looked at again.
        if (!stillInPlace())
            return -1;
        bool again = false;
        const int fd = tryOnce(&again);
        if (!again)
            return fd < 0 || stillInPlace(fd) ? fd : -1;
        if (clock.isValid())
            m_waitedMs += clock.restart();
        else
            clock.start();
        if (synchRunStopped()) {
            m_access.setWriteFailure(
                    QStringLiteral("the run was stopped while waiting for its lock ") +
                    quoted(m_dir.pathOf(name)));
            return -1;
        }
        if (m_waitedMs >= m_boundMs)
            return held();
        QThread::msleep(50);
    }
#else
    if (!stillInPlace() || !m_access.isOwnFile(m_dir.pathOf(name), m_dir.info(name), -1))
        return -1;
    auto lock = std::make_unique<QLockFile>(m_dir.pathOf(name));
    clock.start();
    const bool taken = lock->tryLock(int(qMax<qint64>(m_boundMs - m_waitedMs, 0)));
    m_waitedMs += clock.elapsed();
    if (!taken)
        return held();
    m_windowsLock = std::move(lock);
    return stillInPlace(0) ? 0 : -1;
#endif
}

bool SynchStateLock::stillInPlace(int fd)
{
    // A folder that could not be opened fails on its own.
    if (!m_dir.isOpen() || m_dir.inPlace())
        return true;
    movedAway(fd);
    return false;
}

int SynchStateLock::movedAway(int fd)
{
    // Let go without removing its file: nothing is written where the folder
    // went, and what stands at its name now is not the folder's.
#ifndef Q_OS_WIN
    if (fd >= 0)
        ::close(fd);
#else
    Q_UNUSED(fd)
    m_windowsLock.reset();
#endif
    m_moved = true;
    m_access.setWriteFailure(
            QStringLiteral("the folder was moved or replaced, nothing is written there"));
    return -1;
}

int SynchStateLock::held()
{
    // The seconds this folder waited in all, as they passed.
    m_access.setWriteFailure(
            QStringLiteral("its lock ") + quoted(m_dir.pathOf(name)) +
            QStringLiteral(" was held by another program for %1 seconds").arg(m_waitedMs / 1000));
    return -1;
}

#ifndef Q_OS_WIN
int SynchStateLock::tryOnce(bool *again)
{
    // A lock on the open file: nothing is made or read through a name a
    // link or a pipe was put at since. Its holder removes it when done, so
    // one taken on a file removed meanwhile is taken again on the new one.
    const QString lockPath = m_dir.pathOf(name);
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    FolderHandle::Info opened;
    const int fd = m_dir.openFile(name, O_RDWR | O_CREAT, &kind, &opened);
    if (fd < 0) {
        if (m_access.refuseUnreadable(lockPath, kind))
            m_access.writeFailed();
        else
            m_access.setWriteFailure(QStringLiteral("the file ") + quoted(lockPath) +
                                     QLatin1Char(' ') +
                                     (m_access.refusedReason().isEmpty()
                                              ? QStringLiteral("is ") + RegularFile::describe(kind)
                                              : m_access.refusedReason()));
        return -1;
    }
    if (!m_access.isOwnFile(lockPath, opened, -1)) {
        ::close(fd);
        m_access.setWriteFailure(QStringLiteral("the file ") + quoted(lockPath) + QLatin1Char(' ') +
                                 m_access.refusedReason());
        return -1;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Kept before the look below: a holder that removes the file meanwhile
    // would leave ENOENT there, and a busy lock would read as a failure.
    const int failure = result == 0 ? 0 : errno;
    const FolderHandle::Info now = m_dir.info(name);
    if (result == 0 && now.kind == RegularFile::Kind::Regular && now.node == opened.node)
        return fd;
    ::close(fd);
    *again = result == 0 || failure == EWOULDBLOCK;
    if (!*again) {
        errno = failure;
        m_access.writeFailed();
    }
    return -1;
}
#endif

void SynchStateLock::release(int fd)
{
#ifndef Q_OS_WIN
    m_dir.remove(name);
    ::close(fd);
#else
    Q_UNUSED(fd)
    m_windowsLock.reset();
#endif
}
