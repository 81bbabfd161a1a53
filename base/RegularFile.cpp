#include "base/RegularFile.h"

#include "base/KeptErrno.h"
#include "base/WarningListener.h"

#include <easylogging++.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include "base/RegularFilePosix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A 64-bit number in base 36 takes at most 13 digits.
constexpr int besideDigits = 13;

// The path's folder as the path names it, up to and with its last '/'
// ("" for a name alone).
QString folderOf(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString besideName(QLatin1String mark)
{
    return QString(mark) +
            QString::number(QRandomGenerator::global()->generate64(), 36)
                    .rightJustified(besideDigits, QLatin1Char('0'));
}

bool isBesideName(const QString &candidate, QLatin1String mark)
{
    if (candidate.size() != mark.size() + besideDigits || !candidate.startsWith(mark))
        return false;
    for (const QChar c : candidate.midRef(mark.size())) {
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) &&
            !(c >= QLatin1Char('a') && c <= QLatin1Char('z')))
            return false;
    }
    return true;
}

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

int toldUmask()
{
    // Read for every file made, so in one read: the line is near the top.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[4096];
    ssize_t n;
    do {
        n = ::read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char *line = std::strstr(text, "\nUmask:");
    char *end = nullptr;
    const unsigned long mask = line ? std::strtoul(line + 7, &end, 8) : 0;
    // As the kernel writes it: a tab and the octal digits.
    return line && end != line + 7 ? int(mask) : -1;
}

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

namespace {

// Whose the new file is to be: the replaced one's owner and group where the
// run may give them (only root gives a file away; a user may give it a
// group of their own). The owner first: a change of owner clears set-id
// bits.
void giveOwner(int fd, const struct stat &replaced)
{
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), replaced.st_gid);
}

// mode less the group's rights when the new file's group is not the
// replaced one's: they would open it to other users.
mode_t withinGroup(int fd, const struct stat &replaced, mode_t mode)
{
    struct stat now;
    if (::fstat(fd, &now) != 0 || now.st_gid != replaced.st_gid)
        mode &= ~mode_t(070);
    return mode;
}

} // namespace

void keepMode(int fd, const struct stat *replaced, uid_t folderOwner, const QString &shown)
{
    if (fd < 0)
        return;
    const KeptErrno kept;
    if (!replaced || !S_ISREG(replaced->st_mode)) {
        (void)::fchmod(fd, newFileMode());
        return;
    }
    const bool ours = replaced->st_uid == ::geteuid() || replaced->st_uid == folderOwner;
    if (!ours)
        WarningListener::warn(QStringLiteral("Local File \"") + shown +
                              QStringLiteral("\" belongs to user %1, neither the running user nor "
                                             "the folder's owner; it is replaced as a new file")
                                      .arg(replaced->st_uid));
    else
        giveOwner(fd, *replaced);
    // No set-id bits: what comes from the service never runs as someone.
    // Another user's file stays the running user's, never more open than
    // either a new file or the file it replaces.
    const mode_t own = replaced->st_mode & 0777;
    (void)::fchmod(fd, withinGroup(fd, *replaced, ours ? own : own & newFileMode()));
}

void keepModeOf(int fd, const QString &path)
{
    // Looking at a name not yet there fails: never in place of a reason.
    const KeptErrno kept;
    const QByteArray name = QFile::encodeName(path);
    struct stat replaced;
    const bool found = ::lstat(name.constData(), &replaced) == 0;
    struct stat folder;
    const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
    const uid_t folderOwner =
            ::stat(folderName.constData(), &folder) == 0 ? folder.st_uid : ::geteuid();
    keepMode(fd, found ? &replaced : nullptr, folderOwner, path);
}

int createBesideAt(int at, const QString &folder, QLatin1String mark, QString *made)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = folder + besideName(mark);
        // Private until whole: keepMode gives the final mode.
        const int fd = ::openat(at, QFile::encodeName(candidate).constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *made = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

int createBeside(const QString &path, QString *temporary)
{
    return createBesideAt(AT_FDCWD, folderOf(path), besideMark(), temporary);
}

namespace {

bool sameFile(const struct stat &one, const struct stat &other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

} // namespace

bool createBeside(QFile &file, const QString &path)
{
    QString temporary;
    const int fd = createBeside(path, &temporary);
    if (fd < 0)
        return false;
    // Opened again by its name, which the file keeps for messages and the
    // rename: never truncated, and only the very file made.
    file.setFileName(temporary);
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Append |
                                  QIODevice::ExistingOnly | QIODevice::Unbuffered);
    // Another file at its name by now is a clash, as at its making.
    const int failure = opened ? EEXIST : errno;
    struct stat made;
    struct stat reopened;
    const bool looked = ::fstat(fd, &made) == 0;
    const bool same =
            opened && looked && ::fstat(file.handle(), &reopened) == 0 && sameFile(made, reopened);
    ::close(fd);
    if (same)
        return true;
    file.close();
    // Removed while it is still the file made; what took its name stays.
    const QByteArray name = QFile::encodeName(temporary);
    struct stat there;
    if (looked && ::lstat(name.constData(), &there) == 0 && sameFile(made, there))
        ::unlink(name.constData());
    errno = failure;
    return false;
}

namespace {

// All of bytes into fd; false (errno set) when that could not be done.
bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

bool fillReplacement(int fd, const QByteArray &bytes, const std::function<void(int)> &keepMode)
{
    // A write or sync that failed is the reason told: nothing after it
    // looks at the file.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const KeptErrno kept;
        ::close(fd);
        return false;
    }
    keepMode(fd);
    return ::close(fd) == 0;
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
    QFile file;
    if (!createBeside(file, path))
        return false;
    const QString temporary = file.fileName();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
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
        const QString candidate = folderOf(path) + besideName(besideMark());
        const int fd = ::_wopen(reinterpret_cast<const wchar_t *>(candidate.utf16()),
                                _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            *temporary = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool createBeside(QFile &file, const QString &path)
{
    QString temporary;
    const int fd = createBeside(path, &temporary);
    if (fd < 0)
        return false;
    // Opened again by its name, which the file keeps for messages and the
    // rename; never truncated.
    ::_close(fd);
    file.setFileName(temporary);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly |
                  QIODevice::Unbuffered))
        return true;
    QFile::remove(temporary);
    return false;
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
