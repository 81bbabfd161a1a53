/*
 * Writes new content into a temporary file beside the target and puts it in place by rename only
 * on commit. open makes the temporary through RegularFile::createBeside and records its name; the
 * caller writes through file(). commit flushes, syncs, sets the final mode while the handle is
 * still open, closes, then renames. A non-empty m_temporary means a temporary still exists, and
 * cancel, which the destructor calls, removes it.
 */
#include "base/ReplacementFile.h"

#include "base/KeptErrno.h"
#include "base/RegularFile.h"
#include "base/SystemReason.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

ReplacementFile::ReplacementFile(QString path) : m_path(std::move(path)) { }

ReplacementFile::~ReplacementFile()
{
    cancel();
}

bool ReplacementFile::open()
{
    // A folder is never replaced, nor a file its user may not write.
    const QFileInfo existing(m_path);
    if (existing.isDir() || (existing.exists() && !existing.isWritable())) {
        m_error = SystemReason::text(existing.isDir() ? EISDIR : EACCES);
        return false;
    }
    if (!RegularFile::createBeside(m_file, m_path)) {
        m_error = SystemReason::text(errno);
        return false;
    }
    m_temporary = m_file.fileName();
    return true;
}

bool ReplacementFile::commit()
{
    if (!m_file.isOpen())
        return false;
    if (!m_file.flush()) {
        m_error = m_file.errorString();
        cancel();
        return false;
    }
#ifndef Q_OS_WIN
    // QFile knows nothing of a failed sync: its reason is the system's.
    if (::fsync(m_file.handle()) != 0) {
        m_error = SystemReason::text(errno);
        cancel();
        return false;
    }
#endif
    // keepModeOf works on the open handle, so it must come before close.
    RegularFile::keepModeOf(m_file.handle(), m_path);
    m_file.close();
#ifdef Q_OS_WIN
    // On Windows the old file is removed first so the rename can take its name.
    QFile::remove(m_path);
#endif
    if (std::rename(QFile::encodeName(m_temporary).constData(),
                    QFile::encodeName(m_path).constData()) != 0) {
        m_error = SystemReason::text(errno);
        cancel();
        return false;
    }
    // Cleared so the destructor's cancel leaves the renamed file alone.
    m_temporary.clear();
    return true;
}

void ReplacementFile::cancel()
{
    m_file.close();
    if (m_temporary.isEmpty())
        return;
    // errno is kept across the removal, so a caller still sees the failing call's errno.
    const KeptErrno kept;
    QFile::remove(m_temporary);
    m_temporary.clear();
}
