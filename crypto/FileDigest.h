#pragma once

#include <QByteArray>
#include <QString>

class FolderHandle;

// SHA-1 of a file's content, for the synch state files and what records
// them. Reads through one buffer per thread, sized to the files met so far:
// a run over many small files neither allocates nor clears memory per file.
namespace FileDigest {

// The raw 20-byte digest; empty when the file can't be opened or read, or
// is no regular file (a link, a pipe).
QByteArray sha1(const QString &path);
// The same as 40 lower-case hex digits; empty when it can't be read.
QString sha1Hex(const QString &path);
// The file name of an open folder, opened without following a link.
QByteArray sha1At(const FolderHandle &folder, const QString &name);
// The content of an open file from its start, read with pread: the
// descriptor's own position stays where it was. sizeHint, the size the file
// was opened with, sizes the buffer and spares the last read when it holds;
// length, when given, gets the number of bytes hashed.
QByteArray sha1Of(int fd, qint64 sizeHint, qint64 *length = nullptr);

} // namespace FileDigest
