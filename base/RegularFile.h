#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>

class QFile;

// Files a run keeps or reads in a folder that others may write to: a link
// planted there must not lead a read or a write elsewhere, and a pipe must
// not leave the run waiting in open() for good.
namespace RegularFile {

// What stands at a path, looked at without following a link.
enum class Kind { Missing, Regular, Folder, Link, Pipe, Socket, Device, Unknown };

Kind kindOf(const QString &path);
// A link, a pipe, a socket, a device: what is never read, written through or
// moved into. (A missing name, a file and a folder fail, where they do, on
// their own.)
bool isSpecial(Kind kind);
// "a symbolic link", "a named pipe", ... for a log line.
QString describe(Kind kind);
// The log line refusing what stands somewhere: "<subject> is <found>, not
// <wanted>; <consequence>", e.g. "Local File "x" is a symbolic link, not a
// regular file; it is skipped".
QString refusal(const QString &subject, Kind found, Kind wanted, const QString &consequence);

// Whether a read goes through the file object's buffer: a reader with a
// buffer of its own reads unbuffered.
enum class Buffering { Buffered, Unbuffered };

// Opens path for reading only when it is a regular file and not a link,
// checked on the opened descriptor (opened without following a link and
// without waiting). false otherwise; kind then says what was found (Regular
// for one that could not be opened).
bool openForReading(QFile &file, const QString &path, Buffering buffering = Buffering::Buffered,
                    Kind *kind = nullptr);
// The same for appending, the file made when missing.
bool openForAppend(QFile &file, const QString &path, Kind *kind = nullptr);

// Writes bytes to a new file beside path and renames it over path: what
// stood there (a link too) is replaced, never written through. Here and in
// FolderHandle, a write, make or move that fails leaves errno as the failing
// call set it, for the log line to name (SystemReason).
bool replace(const QString &path, const QByteArray &bytes);

// A new file made beside another is named mark and 13 small letters or
// digits (a random 64-bit number), whatever the other's name: of one short
// length, so it fits wherever that name does, and a leftover is told by its
// exact form. besideMark() marks a file written to replace another.
inline QLatin1String besideMark()
{
    return QLatin1String(".new-");
}
QString besideName(QLatin1String mark);
// Whether candidate has the exact form of a name besideName makes.
bool isBesideName(const QString &candidate, QLatin1String mark);

// A new file beside path (made here, never there before), open for writing
// and readable by its owner only until it takes its final mode
// (keepModeOf); its path goes to temporary. -1 (errno set) when none could
// be made.
int createBeside(const QString &path, QString *temporary);
// The same, open in file (written unbuffered), which is named after it;
// false (errno set) when it could not be made.
bool createBeside(QFile &file, const QString &path);

// The new file fd, about to be renamed over path, takes its final mode. A
// regular file standing there that belongs to the running user or to the
// owner of its folder hands on its permissions (never its set-id bits), and
// its owner and group where the run may give them. Another user's file is
// replaced as a new file is made, the running user's, with a WARNING naming
// it and its owner, so a file planted under a document's name hands its
// owner nothing; it gets a new file's mode (the umask's) no wider than its
// own. Either way a group the new file can't keep gets no rights: a
// replaced file is never open to more users than it was. Nothing there, or
// no regular file: a new file's mode. errno is left as it was.
void keepModeOf(int fd, const QString &path);

// Moves source into folder under name, when folder is a real folder and not
// a link (checked on the opened folder) and nothing has that name there.
bool moveInto(const QString &source, const QString &folder, const QString &name);

} // namespace RegularFile
