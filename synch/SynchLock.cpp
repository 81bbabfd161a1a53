#include "synch/SynchLock.h"

#include "synch/SynchLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SynchLock::SynchLock(const QString &lockFolder, const QString &localFolder)
{
    // Two spellings of one folder ("a/b" and "a/b/") share the lock.
    const QByteArray key = QDir::cleanPath(QDir(localFolder).absolutePath()).toUtf8();
    m_path = lockFolder + QStringLiteral("/synch_") +
            QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()) +
            QStringLiteral(".lock");
}

SynchLock::~SynchLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock; the file stays for the next run
}

SynchLock::State SynchLock::tryLock()
{
    if (m_fd < 0) {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_failure = QString::fromLocal8Bit(std::strerror(errno));
            return State::Failed;
        }
    }
    // The lock belongs to this open file: a second open, even in this
    // process, does not get it.
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return State::Held;
    if (errno == EWOULDBLOCK)
        return State::Busy;
    m_failure = QString::fromLocal8Bit(std::strerror(errno));
    return State::Failed;
}

bool SynchLock::takeForRun(const QString &id, const QString &localFolder)
{
    const State state = tryLock();
    if (state == State::Held)
        return true;
    const QString synch = QStringLiteral("Synch (") + id;
    writeSynchLog(state == State::Busy
                          ? synch + QStringLiteral(") of Local Folder \"") + localFolder +
                                  QStringLiteral("\" is already running, it is skipped")
                          : synch + QStringLiteral(") is skipped: its lock file \"") + m_path +
                                  QStringLiteral("\" can't be used: ") + m_failure,
                  true);
    return false;
}
