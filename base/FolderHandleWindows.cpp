// The folder handle on Windows: a path layer, checked by name and used by
// name (no calls there reach a name from an open folder). Not built or
// tested on the platforms this project builds.
#include "base/FolderHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

// The path layer: checked by name, used by name.
struct FolderHandle::Open
{
};

// A handle holds an Open only when a folder stands at path, and the Open is empty. Otherwise the
// kind kindOf found at path stays, and nothing is held.
FolderHandle FolderHandle::open(const QString &path)
{
    FolderHandle handle;
    handle.m_path = path;
    handle.m_kind = RegularFile::kindOf(path);
    if (QFileInfo(path).isDir()) {
        handle.m_open = std::make_shared<Open>();
        handle.m_kind = RegularFile::Kind::Folder;
    }
    return handle;
}

FolderHandle FolderHandle::sub(const QString &name, RegularFile::Kind *kind) const
{
    FolderHandle handle;
    handle.m_path = pathOf(name);
    // The kind is looked at by name, and a link there is not refused. An Open is made only when
    // this handle holds one and a folder stands at name.
    handle.m_kind = kindOf(name);
    if (kind)
        *kind = handle.m_kind;
    if (isOpen() && handle.m_kind == RegularFile::Kind::Folder)
        handle.m_open = std::make_shared<Open>();
    return handle;
}

FolderHandle::Info FolderHandle::info(const QString &name) const
{
    Info result;
    const QFileInfo file(pathOf(name));
    result.kind = RegularFile::kindOf(file.filePath());
    if (result.kind == RegularFile::Kind::Missing)
        return result;
    result.size = file.size();
    // The time comes in milliseconds, so 1500 ms gives 1500000000 ns with nothing finer. node,
    // links, owner and permissions keep their defaults of 0, 1, 0 and 0.
    result.modifiedNs =
            file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() * 1000000;
    return result;
}

int FolderHandle::descriptor() const
{
    // No descriptor is held here; each call below goes by path instead.
    return -1;
}

void FolderHandle::rest() const { }

bool FolderHandle::wakeAbove(const FolderHandle &) const
{
    // True whenever this handle holds its Open, whatever below is.
    return isOpen();
}

bool FolderHandle::inPlace() const
{
    // Any folder standing at the path counts, whichever folder it is.
    return isOpen() && QFileInfo(m_path).isDir();
}

// The new file keeps the mode _wopen gave it.
void FolderHandle::keepModeOf(int, const QString &) const { }

QVector<FolderHandle::Entry> FolderHandle::entries(int *failure) const
{
    // ENOENT when the path names no folder now; the listing then comes back empty from QDir.
    if (failure)
        *failure = QFileInfo(m_path).isDir() ? 0 : ENOENT;
    QVector<Entry> list;
    const QFileInfoList found = QDir(m_path).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &file : found)
        list.append({file.fileName(), RegularFile::kindOf(file.filePath())});
    return list;
}

int FolderHandle::openFile(const QString &name, int flags, RegularFile::Kind *kind,
                           Info *info) const
{
    const Info found = this->info(name);
    // A missing name is opened only when _O_CREAT asks for it, and kind then says Regular. Without
    // _O_CREAT, a missing name gives -1 with kind Missing.
    const bool create = (flags & _O_CREAT) && found.kind == RegularFile::Kind::Missing;
    if (kind)
        *kind = create ? RegularFile::Kind::Regular : found.kind;
    if (!isOpen() || (found.kind != RegularFile::Kind::Regular && !create))
        return -1;
    const int fd = ::_wopen(reinterpret_cast<const wchar_t *>(pathOf(name).utf16()),
                            flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    // info is looked at by name again after the open.
    if (fd >= 0 && info)
        *info = this->info(name);
    return fd;
}

bool FolderHandle::openForReading(QFile &file, const QString &name, RegularFile::Kind *kind,
                                  Info *info) const
{
    if (info)
        *info = this->info(name);
    return RegularFile::openForReading(file, pathOf(name), RegularFile::Buffering::Buffered, kind);
}

bool FolderHandle::openForAppend(QFile &file, const QString &name, RegularFile::Kind *kind,
                                 Info *info) const
{
    if (info)
        *info = this->info(name);
    // A missing name fails here, before RegularFile::openForAppend, so appending never makes a
    // file.
    if (kindOf(name) == RegularFile::Kind::Missing) {
        if (kind)
            *kind = RegularFile::Kind::Missing;
        return false;
    }
    return RegularFile::openForAppend(file, pathOf(name), kind);
}

bool FolderHandle::createForAppend(QFile &file, const QString &name) const
{
    if (kindOf(name) != RegularFile::Kind::Missing)
        return false;
    file.setFileName(pathOf(name));
    // NewOnly makes the open fail when a file appeared at name after the look above.
    return file.open(QIODevice::NewOnly | QIODevice::Append | QIODevice::Unbuffered);
}

FolderHandle::Info FolderHandle::ownInfo() const
{
    Info result;
    // Only the kind is known; every other field keeps its default.
    result.kind = RegularFile::kindOf(m_path);
    return result;
}

bool FolderHandle::linkOpenFile(int, const FolderHandle &, const QString &)
{
    return false;
}

int FolderHandle::createBeside(const QString &name, QString *temporary, QLatin1String mark) const
{
    if (!isOpen() || name.isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    // Up to 16 names from besideName are tried. EEXIST moves on to the next one, and any other
    // failure returns -1 at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = RegularFile::besideName(mark);
        const int fd = ::_wopen(reinterpret_cast<const wchar_t *>(pathOf(candidate).utf16()),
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

bool FolderHandle::replace(const QString &name, const QByteArray &bytes, QLatin1String mark) const
{
    QString temporary;
    const int fd = createBeside(name, &temporary, mark);
    if (fd < 0)
        return false;
    QFile file;
    file.setFileName(pathOf(temporary));
    // QFile takes fd over and closes it. When its open fails, fd is closed by hand below.
    const bool whole = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
            file.write(bytes) == bytes.size() && file.flush();
    if (!file.isOpen())
        ::_close(fd);
    file.close();
    if (!whole) {
        QFile::remove(pathOf(temporary));
        return false;
    }
    // QFile::rename never replaces an existing target, so the old file goes first. For a moment
    // nothing stands at name.
    QFile::remove(pathOf(name));
    if (!QFile::rename(pathOf(temporary), pathOf(name))) {
        QFile::remove(pathOf(temporary));
        return false;
    }
    return true;
}

bool FolderHandle::makeFolder(const QString &name) const
{
    // mkdir fails for a name already there, which still counts when a folder stands there.
    return QDir(m_path).mkdir(name) || kindOf(name) == RegularFile::Kind::Folder;
}

bool FolderHandle::rename(const QString &from, const QString &to) const
{
    // Removed first for the same reason as in replace.
    QFile::remove(pathOf(to));
    return QFile::rename(pathOf(from), pathOf(to));
}

bool FolderHandle::moveInto(const QString &from, const FolderHandle &folder,
                            const QString &to) const
{
    return RegularFile::moveInto(pathOf(from), folder.path(), to);
}

bool FolderHandle::linkInto(const QString &, const FolderHandle &, const QString &) const
{
    return false;
}

bool FolderHandle::remove(const QString &name) const
{
    return QFile::remove(pathOf(name));
}

qint64 FolderHandle::readAt(int fd, char *buffer, qint64 size, qint64 offset)
{
    // The seek moves fd's own position, unlike pread. At most 1 << 30 bytes are read, so a request
    // of 2^31 bytes reads up to 1073741824 bytes and fits the unsigned count.
    if (::_lseeki64(fd, offset, SEEK_SET) != offset)
        return -1;
    return ::_read(fd, buffer, unsigned(qMin<qint64>(size, 1 << 30)));
}

void FolderHandle::closeFile(int fd)
{
    if (fd >= 0)
        ::_close(fd);
}
