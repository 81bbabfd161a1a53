#include "crypto/FileDigest.h"

#include "base/FolderHandle.h"
#include "base/RegularFile.h"
#include "crypto/Sha1Digest.h"

#include <QFile>

#include <memory>

#include <fcntl.h>

namespace {

// Large files go through in pieces of this size.
constexpr qint64 pieceLimit = qint64(1) << 20;
constexpr qint64 pieceMinimum = qint64(1) << 14;

// Grown to the largest piece this thread needed, never cleared: every byte
// hashed was read into it first.
struct Buffer
{
    std::unique_ptr<char[]> data;
    qint64 size = 0;
};

char *bufferFor(qint64 fileSize, qint64 *size)
{
    thread_local Buffer buffer;
    // Room for a small file and a byte more: it comes in one read.
    const qint64 wanted = qBound(pieceMinimum, fileSize + 1, pieceLimit);
    if (buffer.size < wanted) {
        buffer.data.reset(new char[size_t(wanted)]);
        buffer.size = wanted;
    }
    *size = buffer.size;
    return buffer.data.get();
}

// A short read that stops just at the size the file was opened with is its
// end: the read that would return nothing is spared (one call per file).
// Anything else reads on, so a file that grew is still hashed whole.
bool endsAtKnownSize(qint64 read, qint64 asked, qint64 offset, qint64 sizeHint)
{
    return read < asked && offset == sizeHint;
}

} // namespace

namespace FileDigest {

QByteArray sha1(const QString &path)
{
    // A link or a pipe in place of the file is no content of it.
    QFile file;
    if (!RegularFile::openForReading(file, path, RegularFile::Buffering::Unbuffered))
        return QByteArray();
    Sha1Digest digest;
    qint64 size = 0;
    char *buffer = bufferFor(file.size(), &size);
    for (;;) {
        const qint64 n = file.read(buffer, size);
        if (n < 0)
            return QByteArray();
        if (n == 0)
            break;
        digest.add(buffer, n);
    }
    return digest.result();
}

QByteArray sha1Of(int fd, qint64 sizeHint, qint64 *length)
{
    if (fd < 0)
        return QByteArray();
    Sha1Digest digest;
    qint64 size = 0;
    char *buffer = bufferFor(sizeHint, &size);
    qint64 offset = 0;
    for (;;) {
        const qint64 n = FolderHandle::readAt(fd, buffer, size, offset);
        if (n < 0)
            return QByteArray();
        if (n == 0)
            break;
        offset += n;
        digest.add(buffer, n);
        if (endsAtKnownSize(n, size, offset, sizeHint))
            break;
    }
    const QByteArray result = digest.result();
    if (length && !result.isEmpty())
        *length = offset;
    return result;
}

QByteArray sha1At(const FolderHandle &folder, const QString &name)
{
    // One open and the open file's own stat: the least a checked read takes.
    FolderHandle::Info info;
    const int fd = folder.openFile(name, O_RDONLY, nullptr, &info);
    if (fd < 0)
        return QByteArray();
    const QByteArray digest = sha1Of(fd, info.size);
    FolderHandle::closeFile(fd);
    return digest;
}

QString sha1Hex(const QString &path)
{
    const QByteArray digest = sha1(path);
    return digest.isEmpty() ? QString() : QString::fromLatin1(digest.toHex());
}

} // namespace FileDigest
