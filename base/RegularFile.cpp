#include "base/RegularFile.h"

#include "base/KeptErrno.h"
#include "base/WarningListener.h"

#include <easylogging++.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include "base/RegularFilePosix.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace RegularFile {

namespace {

QIODevice::OpenMode readMode(Buffering buffering)
{
    return buffering == Buffering::Unbuffered ? QIODevice::ReadOnly | QIODevice::Unbuffered
                                              : QIODevice::ReadOnly;
}

} // namespace

#ifndef Q_OS_WIN

Kind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::Regular;
    if (S_ISDIR(mode))
        return Kind::Folder;
    if (S_ISLNK(mode))
        return Kind::Link;
    if (S_ISFIFO(mode))
        return Kind::Pipe;
    if (S_ISSOCK(mode))
        return Kind::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Kind::Device;
    return Kind::Unknown;
}

bool adopt(QFile &file, int fd, QIODevice::OpenMode mode)
{
    if (fd < 0)
        return false;
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        const KeptErrno kept;
        ::close(fd);
        return false;
    }
    return true;
}

// Replacing nothing in one step takes renameat2 with RENAME_NOREPLACE
// (Linux, declared by the C library since glibc 2.28).
#if defined(__linux__) && defined(RENAME_NOREPLACE)
#define OVT_HAS_RENAMEAT2 1
#endif

int renameNoReplace(int fromDir, const char *from, int toDir, const char *to)
{
#ifdef OVT_HAS_RENAMEAT2
    const int result = ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE);
    if (result == 0 || errno != EINVAL)
        return result;
#endif
    // Without the flag (another system, or a file system lacking it): looked
    // at first, then moved.
    struct stat info;
    if (::fstatat(toDir, to, &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return -1;
    return ::renameat(fromDir, from, toDir, to);
}

namespace {

// The umask as the system tells it without changing it (Linux 4.7 on); -1
// where it doesn't.
int toldUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("Umask:")) {
            bool told = false;
            const uint mask = line.mid(6).trimmed().toUInt(&told, 8);
            return told ? int(mask) : -1;
        }
    }
    return -1;
}

} // namespace

mode_t newFileMode()
{
    int mask = toldUmask();
    if (mask < 0) {
        // Read by setting it and back, one caller at a time.
        static std::mutex reading;
        const std::lock_guard<std::mutex> locker(reading);
        mask = int(::umask(077));
        ::umask(mode_t(mask));
    }
    return 0666 & ~mode_t(mask);
}

void keepMode(int fd, const struct stat *replaced, uid_t folderOwner, const QString &shown)
{
    if (fd < 0)
        return;
    const KeptErrno kept;
    const bool regular = replaced && S_ISREG(replaced->st_mode);
    const bool ours =
            regular && (replaced->st_uid == ::geteuid() || replaced->st_uid == folderOwner);
    if (regular && !ours)
        WarningListener::warn(QStringLiteral("Local File \"") + shown +
                              QStringLiteral("\" belongs to user %1, neither the running user nor "
                                             "the folder's owner; it is replaced as a new file")
                                      .arg(replaced->st_uid));
    if (!ours) {
        (void)::fchmod(fd, newFileMode());
        return;
    }
    // The owner first: a change of owner clears set-id bits. Only root gives
    // a file away; a user may give it a group of their own.
    if (::fchown(fd, replaced->st_uid, replaced->st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), replaced->st_gid);
    // No set-id bits: what comes from the service never runs as someone.
    mode_t mode = replaced->st_mode & 0777;
    struct stat now;
    if (::fstat(fd, &now) != 0 || now.st_gid != replaced->st_gid)
        mode &= ~mode_t(070);
    (void)::fchmod(fd, mode);
}

void keepModeOf(int fd, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat replaced;
    const bool found = ::lstat(name.constData(), &replaced) == 0;
    struct stat folder;
    const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
    const uid_t folderOwner =
            ::stat(folderName.constData(), &folder) == 0 ? folder.st_uid : ::geteuid();
    keepMode(fd, found ? &replaced : nullptr, folderOwner, path);
}

int createBeside(const QString &path, QString *temporary)
{
    const QByteArray target = QFile::encodeName(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray candidate =
                target + ".new-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        // Private until whole: keepModeOf gives the final mode.
        const int fd = ::open(candidate.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *temporary = QFile::decodeName(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool fillReplacement(int fd, const QByteArray &bytes, const std::function<void(int)> &keepMode)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    keepMode(fd);
    const bool whole = written == bytes.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && whole;
}

namespace {

// A descriptor of a regular file, or -1 with kind set.
int openRegular(const QString &path, int flags, Kind *kind)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd =
            ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        // A link (ELOOP), a socket or a pipe without a reader (ENXIO): say which.
        const KeptErrno kept;
        const int failure = errno;
        const Kind found = kindOf(path);
        *kind = found == Kind::Missing && failure != ENOENT ? Kind::Regular : found;
        return -1;
    }
    struct stat info;
    const bool looked = ::fstat(fd, &info) == 0;
    if (!looked || !S_ISREG(info.st_mode)) {
        *kind = looked ? kindOfMode(info.st_mode) : Kind::Unknown;
        ::close(fd);
        return -1;
    }
    // A regular file never waits; reads and writes behave as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *kind = Kind::Regular;
    return fd;
}

} // namespace

Kind kindOf(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Kind::Missing : Kind::Unknown;
    return kindOfMode(info.st_mode);
}

bool openForReading(QFile &file, const QString &path, Buffering buffering, Kind *kind)
{
    Kind found = Kind::Missing;
    const bool opened = adopt(file, openRegular(path, O_RDONLY, &found), readMode(buffering));
    if (kind)
        *kind = found;
    return opened;
}

bool openForAppend(QFile &file, const QString &path, Kind *kind)
{
    Kind found = Kind::Missing;
    const bool opened = adopt(file, openRegular(path, O_WRONLY | O_APPEND | O_CREAT, &found),
                              QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    if (kind)
        *kind = found;
    return opened;
}

bool replace(const QString &path, const QByteArray &bytes)
{
    QString temporary;
    const int fd = createBeside(path, &temporary);
    if (fd < 0)
        return false;
    const bool whole =
            fillReplacement(fd, bytes, [&path](int newFile) { keepModeOf(newFile, path); });
    const QByteArray from = QFile::encodeName(temporary);
    if (!whole || ::rename(from.constData(), QFile::encodeName(path).constData()) != 0) {
        const KeptErrno kept;
        ::unlink(from.constData());
        return false;
    }
    return true;
}

bool moveInto(const QString &source, const QString &folder, const QString &name)
{
    const int dir = ::open(QFile::encodeName(folder).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(name);
    const int result = renameNoReplace(AT_FDCWD, from.constData(), dir, to.constData());
    ::close(dir);
    return result == 0;
}

#else

Kind kindOf(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return Kind::Link;
    if (!info.exists())
        return Kind::Missing;
    if (info.isDir())
        return Kind::Folder;
    return info.isFile() ? Kind::Regular : Kind::Unknown;
}

bool openForReading(QFile &file, const QString &path, Buffering buffering, Kind *kind)
{
    const Kind found = kindOf(path);
    if (kind)
        *kind = found;
    file.setFileName(path);
    return found == Kind::Regular && file.open(readMode(buffering));
}

bool openForAppend(QFile &file, const QString &path, Kind *kind)
{
    Kind found = kindOf(path);
    if (kind)
        *kind = found == Kind::Missing ? Kind::Regular : found;
    file.setFileName(path);
    return (found == Kind::Regular || found == Kind::Missing) &&
            file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

bool replace(const QString &path, const QByteArray &bytes)
{
    const QString temporary = path + QStringLiteral(".new-") +
            QString::number(QRandomGenerator::global()->generate64(), 36);
    QFile file(temporary);
    if (!file.open(QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        return false;
    }
    file.close();
    QFile::remove(path);
    if (!QFile::rename(temporary, path)) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

void keepModeOf(int, const QString &) { }

int createBeside(const QString &path, QString *temporary)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = path + QStringLiteral(".new-") +
                QString::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = ::_wopen(reinterpret_cast<const wchar_t *>(candidate.utf16()),
                                _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            *temporary = candidate;
            return fd;
        }
    }
    return -1;
}

bool moveInto(const QString &source, const QString &folder, const QString &name)
{
    if (kindOf(folder) != Kind::Folder)
        return false;
    return QFile::rename(source, folder + QLatin1Char('/') + name);
}

#endif

bool isSpecial(Kind kind)
{
    return kind != Kind::Missing && kind != Kind::Regular && kind != Kind::Folder;
}

QString describe(Kind kind)
{
    switch (kind) {
    case Kind::Missing:
        return QStringLiteral("missing");
    case Kind::Regular:
        return QStringLiteral("a regular file");
    case Kind::Folder:
        return QStringLiteral("a folder");
    case Kind::Link:
        return QStringLiteral("a symbolic link");
    case Kind::Pipe:
        return QStringLiteral("a named pipe");
    case Kind::Socket:
        return QStringLiteral("a socket");
    case Kind::Device:
        return QStringLiteral("a device");
    case Kind::Unknown:
        break;
    }
    return QStringLiteral("not a regular file");
}

QString refusal(const QString &subject, Kind found, Kind wanted, const QString &consequence)
{
    return subject + QStringLiteral(" is ") + describe(found) + QStringLiteral(", not ") +
            describe(wanted) + QStringLiteral("; ") + consequence;
}

} // namespace RegularFile
