// The folder handle on POSIX systems: every name is reached from an open
// folder's descriptor (openat and its kin), never through a link.
#include "base/FolderHandle.h"

#include "base/KeptErrno.h"
#include "base/RegularFilePosix.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// One open folder, and the way it was reached: its parent's open folder and
// its name there (a folder opened by path has no parent; name is the path).
struct FolderHandle::Open
{
    Open(int descriptor, std::shared_ptr<Open> from, QByteArray nameThere)
        : fd(descriptor), parent(std::move(from)), name(std::move(nameThere)),
          top(parent ? parent->top : this)
    {
        struct stat st;
        if (::fstat(fd, &st) == 0) {
            device = st.st_dev;
            node = st.st_ino;
        }
        // Kept only as long as the system gives paths back.
        if (!parent)
            belowKnown = true;
        else if (parent->belowKnown && parent->below.size() + 1 + name.size() < PATH_MAX) {
            below = parent->below + '/' + name;
            belowKnown = true;
        }
    }
    ~Open()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Open(const Open &) = delete;
    Open &operator=(const Open &) = delete;

    // The descriptor, opened again from the parent when it rested; -1 (errno
    // set) when the folder is no longer there as it was.
    int descriptor();
    void rest();
    // Opened again through child's "..", when that is this folder; whether
    // it is open now.
    bool wakeAbove(Open &child);
    // The folder name in the open folder from, when it is this folder: a
    // descriptor the caller closes, or -1 (errno set).
    int reopenFrom(int from) const;
    // Whether this open folder stands at top's place followed by below: 1
    // or 0, -1 when the system can't say (no /proc, a path too long, the
    // folder resting).
    int placedBelowTop();
    // Where the system says this folder opened by path stands, asked once
    // and kept; empty where it can't say.
    QByteArray firstPlace();
    // Whether each folder of chain (the folder first, the one opened by path
    // last) stands at its name in the next one.
    static bool placedLevelByLevel(const std::vector<Open *> &chain);
    // Whether st is this folder.
    bool is(const struct stat &st) const
    {
        return S_ISDIR(st.st_mode) && st.st_dev == device && st.st_ino == node;
    }

    std::mutex lock;
    int fd;
    dev_t device = 0;
    ino_t node = 0;
    const std::shared_ptr<Open> parent;
    const QByteArray name;
    // The folder opened by path this one was reached from (itself for that
    // one), and the names on the way ("/a/b"; "" for the top), known while
    // shorter than a path the system gives back.
    Open *const top;
    QByteArray below;
    bool belowKnown = false;
    // For the folder opened by path: firstPlace's answer, under placeLock.
    std::mutex placeLock;
    QByteArray place;
    bool placeAsked = false;
};

namespace {

using RegularFile::adopt;
using RegularFile::kindOfMode;

RegularFile::Kind kindOfType(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return RegularFile::Kind::Regular;
    case DT_DIR:
        return RegularFile::Kind::Folder;
    case DT_LNK:
        return RegularFile::Kind::Link;
    case DT_FIFO:
        return RegularFile::Kind::Pipe;
    case DT_SOCK:
        return RegularFile::Kind::Socket;
    case DT_CHR:
    case DT_BLK:
        return RegularFile::Kind::Device;
    default:
        return RegularFile::Kind::Unknown;
    }
}

FolderHandle::Info infoOf(const struct stat &st)
{
    FolderHandle::Info info;
    info.kind = kindOfMode(st.st_mode);
    info.size = qint64(st.st_size);
    info.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    info.node = quint64(st.st_ino);
    info.links = quint64(st.st_nlink);
    info.owner = uint(st.st_uid);
    info.permissions = uint(st.st_mode & 07777);
    return info;
}

int openFolderAt(int parent, const QByteArray &name)
{
    return ::openat(parent, name.constData(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
}

// A name of this folder: one component, never a way up or across.
bool isOneName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
            !name.contains(QLatin1Char('/'));
}

} // namespace

int FolderHandle::Open::descriptor()
{
    const std::lock_guard<std::mutex> guard(lock);
    if (fd >= 0)
        return fd;
    if (!parent) {
        errno = EBADF;
        return -1;
    }
    const int from = parent->descriptor();
    if (from >= 0)
        fd = reopenFrom(from);
    return fd;
}

void FolderHandle::Open::rest()
{
    const std::lock_guard<std::mutex> guard(lock);
    if (parent && fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool FolderHandle::Open::wakeAbove(Open &child)
{
    // The child's lock first, as descriptor() takes them.
    const std::lock_guard<std::mutex> childGuard(child.lock);
    const std::lock_guard<std::mutex> guard(lock);
    if (fd >= 0 || child.fd < 0 || child.parent.get() != this)
        return fd >= 0;
    const int opened = openFolderAt(child.fd, "..");
    if (opened < 0)
        return false;
    struct stat st;
    if (::fstat(opened, &st) != 0 || !is(st)) {
        ::close(opened);
        return false;
    }
    fd = opened;
    return true;
}

int FolderHandle::Open::reopenFrom(int from) const
{
    const int opened = openFolderAt(from, name);
    if (opened < 0)
        return -1;
    struct stat st;
    if (::fstat(opened, &st) != 0 || !is(st)) {
        ::close(opened);
        // Another folder took the name: the one held is gone from here.
        errno = ENOENT;
        return -1;
    }
    return opened;
}

int FolderHandle::descriptor() const
{
    if (!m_open) {
        errno = EBADF;
        return -1;
    }
    return m_open->descriptor();
}

void FolderHandle::rest() const
{
    if (m_open)
        m_open->rest();
}

bool FolderHandle::wakeAbove(const FolderHandle &below) const
{
    return m_open && below.m_open && m_open->wakeAbove(*below.m_open);
}

namespace {

// Where the system says the open folder fd stands now (links resolved), from
// its entry in /proc; empty where it can't say (no /proc, a path too long).
QByteArray whereNow(int fd)
{
    const QByteArray own = "/proc/self/fd/" + QByteArray::number(fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(own.constData(), target, sizeof target);
    if (n <= 0 || n >= ssize_t(sizeof target) || target[0] != '/')
        return {};
    return QByteArray(target, int(n));
}

} // namespace

QByteArray FolderHandle::Open::firstPlace()
{
    const std::lock_guard<std::mutex> guard(placeLock);
    if (!placeAsked) {
        place = whereNow(fd);
        placeAsked = true;
    }
    return place;
}

namespace {

// Whether here is top's place followed by below ("/" as the top's place
// adds nothing).
bool isPlaceBelow(const QByteArray &here, QByteArray topPlace, const QByteArray &below)
{
    if (topPlace == "/")
        topPlace.clear();
    return here.size() == topPlace.size() + below.size() && here.startsWith(topPlace) &&
            here.endsWith(below);
}

// Whether path names the folder of that device and node.
bool standsAt(const QByteArray &path, dev_t device, ino_t node)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == device &&
            st.st_ino == node;
}

} // namespace

int FolderHandle::Open::placedBelowTop()
{
    // The folder's own descriptor, kept open while it is looked at.
    const std::lock_guard<std::mutex> guard(lock);
    if (fd < 0 || !belowKnown)
        return -1;
    // Only the folder's own place is asked each time: the top's is asked
    // once, and a folder at the place it had then is the top while that
    // place still names it (one look by path, short as the top's path).
    const QByteArray here = whereNow(fd);
    const QByteArray topPlace = top->firstPlace();
    if (here.isEmpty() || topPlace.isEmpty())
        return -1;
    if (isPlaceBelow(here, topPlace, below) &&
        (topPlace == top->name || standsAt(topPlace, top->device, top->node)))
        return 1;
    // The top may stand elsewhere now, still at its path (a link on the way
    // there changed): asked again.
    const QByteArray topNow = whereNow(top->fd);
    if (topNow.isEmpty())
        return -1;
    return topNow != topPlace && isPlaceBelow(here, topNow, below) ? 1 : 0;
}

bool FolderHandle::Open::placedLevelByLevel(const std::vector<Open *> &chain)
{
    int from = chain.back()->fd;
    int own = -1; // a descriptor opened for the look
    bool found = from >= 0;
    for (auto it = chain.rbegin() + 1; found && it != chain.rend(); ++it) {
        Open &open = **it;
        const std::lock_guard<std::mutex> guard(open.lock);
        const int next = open.fd >= 0 ? open.fd : open.reopenFrom(from);
        struct stat st;
        found = next >= 0 &&
                (open.fd < 0 ||
                 (::fstatat(from, open.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                  open.is(st)));
        if (own >= 0)
            ::close(own);
        own = open.fd >= 0 ? -1 : next;
        from = next;
    }
    if (own >= 0)
        ::close(own);
    return found;
}

bool FolderHandle::inPlace() const
{
    if (!m_open)
        return false;
    struct stat st;
    const Open *top = m_open->top;
    if (::stat(top->name.constData(), &st) != 0 || !top->is(st))
        return false;
    // An open folder is where the system says it is: in place when that is
    // the top folder's place and the names it was reached by, one look
    // whatever the depth. Otherwise the names are looked up one by one from
    // the top (one that rests opened for the look only).
    const int placed = m_open->placedBelowTop();
    if (placed >= 0)
        return placed == 1;
    std::vector<Open *> chain;
    for (Open *open = m_open.get(); open; open = open->parent.get())
        chain.push_back(open);
    return Open::placedLevelByLevel(chain);
}

FolderHandle FolderHandle::open(const QString &path)
{
    FolderHandle handle;
    handle.m_path = path;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0)
        handle.m_open = std::make_shared<Open>(fd, nullptr, name);
    handle.m_kind = fd >= 0                       ? RegularFile::Kind::Folder
            : errno == ENOENT || errno == ENOTDIR ? RegularFile::kindOf(path)
                                                  : RegularFile::Kind::Unknown;
    return handle;
}

FolderHandle FolderHandle::sub(const QString &name, RegularFile::Kind *kind) const
{
    FolderHandle handle;
    handle.m_path = pathOf(name);
    handle.m_kind = RegularFile::Kind::Unknown;
    if (isOpen() && isOneName(name)) {
        const QByteArray encoded = QFile::encodeName(name);
        const int parent = descriptor();
        const int fd = parent >= 0 ? openFolderAt(parent, encoded) : -1;
        const KeptErrno kept;
        const int failure = errno;
        if (fd >= 0) {
            handle.m_open = std::make_shared<Open>(fd, m_open, encoded);
            handle.m_kind = RegularFile::Kind::Folder;
        } else {
            // A folder that could not be opened (no permission) stays Folder.
            const RegularFile::Kind found = kindOf(name);
            handle.m_kind = failure == ELOOP || failure == ENOTDIR || failure == ENOENT ||
                            found == RegularFile::Kind::Folder
                    ? found
                    : RegularFile::Kind::Unknown;
        }
    }
    if (kind)
        *kind = handle.m_kind;
    return handle;
}

FolderHandle::Info FolderHandle::info(const QString &name) const
{
    Info result;
    if (!isOpen() || !isOneName(name)) {
        result.kind = RegularFile::Kind::Unknown;
        return result;
    }
    struct stat st;
    // A folder gone from its place says nothing of its names.
    const int at = descriptor();
    if (at < 0) {
        result.kind = RegularFile::Kind::Unknown;
        return result;
    }
    if (::fstatat(at, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result.kind = errno == ENOENT || errno == ENOTDIR ? RegularFile::Kind::Missing
                                                          : RegularFile::Kind::Unknown;
        return result;
    }
    return infoOf(st);
}

FolderHandle::Info FolderHandle::ownInfo() const
{
    struct stat st;
    const int at = descriptor();
    if (at < 0 || ::fstat(at, &st) != 0) {
        Info result;
        result.kind = RegularFile::Kind::Unknown;
        return result;
    }
    return infoOf(st);
}

QVector<FolderHandle::Entry> FolderHandle::entries(int *failure) const
{
    int dummy;
    if (!failure)
        failure = &dummy;
    *failure = 0;
    QVector<Entry> list;
    // Read through a descriptor of its own: the listing's position is not
    // the held folder's.
    const int at = descriptor();
    const int fd = at < 0 ? -1 : ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        *failure = errno != 0 ? errno : EIO;
        if (fd >= 0)
            ::close(fd);
        return list;
    }
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            // The end, or a listing cut short.
            *failure = errno;
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        RegularFile::Kind kind = kindOfType(entry->d_type);
        // A file system that doesn't say: looked at, once.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            kind = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kindOfMode(st.st_mode)
                                                                      : RegularFile::Kind::Missing;
        }
        if (kind != RegularFile::Kind::Missing)
            list.append({QFile::decodeName(name), kind});
    }
    ::closedir(dir);
    return list;
}

int FolderHandle::openFile(const QString &name, int flags, RegularFile::Kind *kind,
                           Info *info) const
{
    RegularFile::Kind dummy;
    if (!kind)
        kind = &dummy;
    if (!isOpen() || !isOneName(name)) {
        *kind = RegularFile::Kind::Unknown;
        return -1;
    }
    // O_NONBLOCK: a pipe without a writer never keeps the open waiting. It
    // changes nothing for a regular file, so it stays set.
    const int at = descriptor();
    if (at < 0) {
        *kind = RegularFile::Kind::Unknown;
        return -1;
    }
    const int fd = ::openat(at, QFile::encodeName(name).constData(),
                            flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        // A link (ELOOP), a socket or a pipe without a reader (ENXIO): say which.
        const KeptErrno kept;
        const int failure = errno;
        const RegularFile::Kind found = kindOf(name);
        *kind = found == RegularFile::Kind::Missing && failure != ENOENT
                ? RegularFile::Kind::Regular
                : found;
        return -1;
    }
    struct stat st;
    const bool looked = ::fstat(fd, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
        *kind = looked ? kindOfMode(st.st_mode) : RegularFile::Kind::Unknown;
        ::close(fd);
        return -1;
    }
    *kind = RegularFile::Kind::Regular;
    if (info)
        *info = infoOf(st);
    return fd;
}

bool FolderHandle::openForReading(QFile &file, const QString &name, RegularFile::Kind *kind,
                                  Info *info) const
{
    return adopt(file, openFile(name, O_RDONLY, kind, info), QIODevice::ReadOnly);
}

bool FolderHandle::openForAppend(QFile &file, const QString &name, RegularFile::Kind *kind,
                                 Info *info) const
{
    return adopt(file, openFile(name, O_WRONLY | O_APPEND, kind, info),
                 QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

bool FolderHandle::createForAppend(QFile &file, const QString &name) const
{
    return adopt(file, openFile(name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL),
                 QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

int FolderHandle::createBeside(const QString &name, QString *temporary, QLatin1String mark) const
{
    if (!isOpen() || !isOneName(name)) {
        errno = EINVAL;
        return -1;
    }
    const int at = descriptor();
    return at < 0 ? -1 : RegularFile::createBesideAt(at, QString(), mark, temporary);
}

bool FolderHandle::replace(const QString &name, const QByteArray &bytes, QLatin1String mark) const
{
    QString temporary;
    const int fd = createBeside(name, &temporary, mark);
    if (fd < 0)
        return false;
    const bool whole = RegularFile::fillReplacement(
            fd, bytes, [&](int newFile) { keepModeOf(newFile, name); });
    if (!whole || !rename(temporary, name)) {
        const KeptErrno kept;
        remove(temporary);
        return false;
    }
    return true;
}

void FolderHandle::keepModeOf(int fd, const QString &name) const
{
    // Looking at a name not yet there fails: never in place of a reason.
    const KeptErrno kept;
    struct stat replaced;
    const int at = isOneName(name) ? descriptor() : -1;
    const bool found = at >= 0 &&
            ::fstatat(at, QFile::encodeName(name).constData(), &replaced, AT_SYMLINK_NOFOLLOW) == 0;
    const Info own = ownInfo();
    const uid_t folderOwner =
            own.kind == RegularFile::Kind::Folder ? uid_t(own.owner) : ::geteuid();
    RegularFile::keepMode(fd, found ? &replaced : nullptr, folderOwner, pathOf(name));
}

bool FolderHandle::makeFolder(const QString &name) const
{
    if (!isOpen() || !isOneName(name))
        return false;
    const int at = descriptor();
    if (at < 0)
        return false;
    if (::mkdirat(at, QFile::encodeName(name).constData(), 0777) == 0)
        return true;
    const KeptErrno kept;
    return errno == EEXIST && kindOf(name) == RegularFile::Kind::Folder;
}

bool FolderHandle::rename(const QString &from, const QString &to) const
{
    if (!isOpen() || !isOneName(from) || !isOneName(to))
        return false;
    const int at = descriptor();
    return at >= 0 &&
            ::renameat(at, QFile::encodeName(from).constData(), at,
                       QFile::encodeName(to).constData()) == 0;
}

bool FolderHandle::moveInto(const QString &from, const FolderHandle &folder,
                            const QString &to) const
{
    if (!isOpen() || !folder.isOpen() || !isOneName(from) || !isOneName(to))
        return false;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const int at = descriptor();
    const int into = at < 0 ? -1 : folder.descriptor();
    return into >= 0 &&
            RegularFile::renameNoReplace(at, source.constData(), into, target.constData()) == 0;
}

bool FolderHandle::linkInto(const QString &from, const FolderHandle &folder,
                            const QString &to) const
{
    if (!isOpen() || !folder.isOpen() || !isOneName(from) || !isOneName(to))
        return false;
    // No AT_SYMLINK_FOLLOW: a link at from is linked itself, never its target.
    const int at = descriptor();
    const int into = at < 0 ? -1 : folder.descriptor();
    return into >= 0 &&
            ::linkat(at, QFile::encodeName(from).constData(), into,
                     QFile::encodeName(to).constData(), 0) == 0;
}

bool FolderHandle::linkOpenFile(int fd, const FolderHandle &folder, const QString &to)
{
    if (fd < 0 || !folder.isOpen() || !isOneName(to))
        return false;
    const int into = folder.descriptor();
    if (into < 0)
        return false;
    const QByteArray target = QFile::encodeName(to);
    // The open file's own entry in /proc leads to the file itself, never to
    // what its name holds now; without /proc, the empty path takes a
    // privilege the system may grant.
    const QByteArray own = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, own.constData(), into, target.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    const KeptErrno kept;
    if (errno != ENOENT)
        return false;
    return ::linkat(fd, "", into, target.constData(), AT_EMPTY_PATH) == 0;
}

bool FolderHandle::remove(const QString &name) const
{
    if (!isOpen() || !isOneName(name))
        return false;
    const int at = descriptor();
    return at >= 0 && ::unlinkat(at, QFile::encodeName(name).constData(), 0) == 0;
}

qint64 FolderHandle::readAt(int fd, char *buffer, qint64 size, qint64 offset)
{
    ssize_t n;
    do {
        n = ::pread(fd, buffer, size_t(size), off_t(offset));
    } while (n < 0 && errno == EINTR);
    return qint64(n);
}

void FolderHandle::closeFile(int fd)
{
    if (fd >= 0)
        ::close(fd);
}
