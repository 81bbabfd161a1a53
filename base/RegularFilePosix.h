#pragma once

// The POSIX calls RegularFile and FolderHandle share:
// private to base's POSIX files, never included from elsewhere.

#include <QByteArray>
#include <QIODevice>
#include <QLatin1String>
#include <QString>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

class QFile;

namespace RegularFile {

// As RegularFile.h has it, which includes nothing of this.
enum class Kind;

// What a stat's mode says stands there.
Kind kindOfMode(mode_t mode);
// Hands an open descriptor to file, closing it when file can't take it;
// false for -1.
bool adopt(QFile &file, int fd, QIODevice::OpenMode mode);
// Renames from (relative to the folder fromDir) to to (relative to toDir),
// never over anything standing at to; 0 or -1 as renameat.
int renameNoReplace(int fromDir, const char *from, int toDir, const char *to);
// The one way a new file is made beside another: in the folder at (a
// folder's descriptor, or AT_FDCWD), named folder (a path up to and with
// its last '/', or "") and besideName(mark), never there before, readable
// and writable by its owner only until keepMode gives its final mode. Its
// name goes to made; -1 (errno set) when none could be made.
int createBesideAt(int at, const QString &folder, QLatin1String mark, QString *made);
// The umask as the system tells it without changing it (Linux 4.7 on); -1
// where it doesn't.
int toldUmask();
// The mode a file made now gets: 0666 less the umask.
mode_t newFileMode();
// keepModeOf with what a stat found at the name to be replaced (null:
// nothing), the owner of the folder it stands in, and the file as a log
// line shows it.
void keepMode(int fd, const struct stat *replaced, uid_t folderOwner, const QString &shown);
// The body of a replacement: writes all of bytes to the new file beside the
// one it replaces, syncs it, lets keepMode give it the replaced file's mode
// and closes it. Whether it is whole on disk (else errno says why, as the
// write or sync that failed set it); fd is closed either way.
bool fillReplacement(int fd, const QByteArray &bytes, const std::function<void(int)> &keepMode);

} // namespace RegularFile
