#include "synch/SynchStateAccess.h"

#include "base/SystemReason.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// The owner of the folder's state files besides the running user: the
// folder's own; the running user where it can't be told.
uint ownerOf(const FolderHandle &folder)
{
#ifndef Q_OS_WIN
    const FolderHandle::Info own = folder.ownInfo();
    return own.kind == RegularFile::Kind::Folder ? own.owner : uint(::geteuid());
#else
    Q_UNUSED(folder)
    return 0;
#endif
}

} // namespace

bool SynchStateAccess::isLeftoverName(const QString &name)
{
    // Older versions named them after the file replaced, or the download's
    // own ".synch-download".
    static const char *const olderMarks[] = {".property.new-", ".property.journal.new-",
                                             ".synch-download.new-"};
    if (RegularFile::isBesideName(name, temporaryMark()))
        return true;
    return std::any_of(std::begin(olderMarks), std::end(olderMarks), [&name](const char *mark) {
        return RegularFile::isBesideName(name, QLatin1String(mark));
    });
}

SynchStateAccess::SynchStateAccess(const FolderHandle &folder) : m_folderOwner(ownerOf(folder)) { }

bool SynchStateAccess::refuse(const QString &file, RegularFile::Kind kind, const QString &reason)
{
    if (m_refusedPath.isEmpty()) {
        m_refusedPath = file;
        m_refusedKind = kind;
        m_refusedReason = reason;
    }
    return false;
}

bool SynchStateAccess::isOwnFile(const QString &file, const FolderHandle::Info &info, qint64 limit)
{
    if (info.kind == RegularFile::Kind::Missing)
        return true;
    if (info.kind != RegularFile::Kind::Regular)
        return refuse(file, info.kind);
    const QString notOwn = notOwnReason(info, m_folderOwner);
    if (!notOwn.isEmpty())
        return refuse(file, info.kind, notOwn);
    if (limit >= 0 && info.size > limit)
        return refuse(
                file, info.kind,
                QStringLiteral("is larger than %1 MiB, the most it may hold").arg(limit >> 20));
    return true;
}

QString SynchStateAccess::notOwnReason(const FolderHandle::Info &info, uint folderOwner)
{
#ifndef Q_OS_WIN
    // A second name would carry what the run writes or reads to a file
    // elsewhere, and another user's file is no record of this run's.
    if (info.links != 1)
        return QStringLiteral("has %1 names (hard links), not one").arg(info.links);
    if (info.owner != uint(::geteuid()) && info.owner != folderOwner)
        return QStringLiteral("belongs to user %1, neither the running user nor the "
                              "folder's owner")
                .arg(info.owner);
#else
    Q_UNUSED(info)
    Q_UNUSED(folderOwner)
#endif
    return QString();
}

bool SynchStateAccess::refuseUnreadable(const QString &file, RegularFile::Kind kind)
{
    if (kind == RegularFile::Kind::Missing)
        return true;
    if (kind != RegularFile::Kind::Regular)
        return refuse(file, kind);
    return refuse(
            file, kind,
            SystemReason::appended(QStringLiteral("can't be read"), SystemReason::text(errno)));
}

bool SynchStateAccess::isReadWhole(const QString &file, const QFile &opened, RegularFile::Kind kind,
                                   FolderHandle::Info info, qint64 read, qint64 limit)
{
    // What was read up to a failure is never taken for the whole file.
    if (opened.error() != QFileDevice::NoError)
        return refuse(
                file, kind,
                SystemReason::appended(QStringLiteral("can't be read"), opened.errorString()));
    if (read > limit) {
        info.size = read;
        return isOwnFile(file, info, limit);
    }
    return true;
}

QString SynchStateAccess::refusalText() const
{
    if (!m_refusedReason.isEmpty())
        return m_refusedReason;
    return QStringLiteral("is ") + RegularFile::describe(m_refusedKind) +
            QStringLiteral(", not a regular file");
}

bool SynchStateAccess::writeFailed()
{
    m_writeFailure = SystemReason::text(errno);
    return false;
}

bool SynchStateAccess::refusedWrite()
{
    m_writeFailure = refusalText();
    return false;
}
