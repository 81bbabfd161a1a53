#pragma once

#include "base/RegularFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QFile;

// A folder held open. Everything below it is reached relative to the open
// folder, one name at a time and never through a link: a folder or file
// swapped for a link after it was looked at cannot lead a read, a write, a
// rename or a removal elsewhere. The path is kept for log lines only.
// Copies share the one open folder; it closes with the last of them.
// (Windows has no such calls here: there the path itself is used. Each
// platform's calls are in a file of their own, FolderHandlePosix.cpp or
// FolderHandleWindows.cpp.)
class FolderHandle
{
public:
    FolderHandle() = default;

    // Opens the folder at path (a link there followed: the caller judged it).
    static FolderHandle open(const QString &path);
    // Opens the subfolder name, never through a link; kind says what stood
    // there when it could not be opened.
    FolderHandle sub(const QString &name, RegularFile::Kind *kind = nullptr) const;
    // Opens the folder reached by names one by one from this one, none of
    // them through a link.
    FolderHandle below(const QStringList &names) const;

    // A handle that names path but holds nothing, as if kind stood there.
    static FolderHandle unopened(const QString &path, RegularFile::Kind kind);
    // The same open folder, named path in log lines.
    FolderHandle shownAs(const QString &path) const;

    bool isOpen() const;
    // What stood at the folder's name when it was opened: Folder when open.
    RegularFile::Kind kind() const { return m_kind; }
    QString path() const { return m_path; }
    // path()/name, for log lines.
    QString pathOf(const QString &name) const { return m_path + QLatin1Char('/') + name; }

    struct Info
    {
        RegularFile::Kind kind = RegularFile::Kind::Missing;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        quint64 node = 0;
        // Names the file has (hard links), its owner's user id and its
        // permission bits; 1, 0 and 0 where the system doesn't say.
        quint64 links = 1;
        uint owner = 0;
        uint permissions = 0;
    };
    // What stands at name, not following a link.
    Info info(const QString &name) const;
    // The held folder's own.
    Info ownInfo() const;
    RegularFile::Kind kindOf(const QString &name) const { return info(name).kind; }

    struct Entry
    {
        QString name;
        RegularFile::Kind kind;
    };
    // Every entry but "." and "..", hidden ones too, unsorted. A listing
    // that fails (no descriptor left, no right, an I/O error) sets failure
    // to the system's error and is never to be taken for the whole folder;
    // failure is 0 when it is whole.
    QVector<Entry> entries(int *failure = nullptr) const;

    // A descriptor of the regular file name opened with flags (never through
    // a link, never waiting on a pipe); -1 otherwise, kind then says what was
    // found (Regular for one that could not be opened). info, when given,
    // gets the opened file's own.
    int openFile(const QString &name, int flags, RegularFile::Kind *kind = nullptr,
                 Info *info = nullptr) const;
    bool openForReading(QFile &file, const QString &name, RegularFile::Kind *kind = nullptr,
                        Info *info = nullptr) const;
    // The regular file that stands at name, never one made here.
    bool openForAppend(QFile &file, const QString &name, RegularFile::Kind *kind = nullptr,
                       Info *info = nullptr) const;
    // A new file name, made here for appending (never one that was there);
    // false when something stands at name or it can't be made.
    bool createForAppend(QFile &file, const QString &name) const;

    // A new file beside name (made here, never there before), named
    // besideName(mark) whatever name is (RegularFile::besideName), open for
    // reading and writing and readable by its owner only until keepModeOf
    // gives it its final mode; its name goes to temporary. -1 (errno set)
    // when none could be made.
    int createBeside(const QString &name, QString *temporary,
                     QLatin1String mark = RegularFile::besideMark()) const;
    // Writes bytes to a new file beside name (named as createBeside names
    // it) and renames it over name; the new file keeps the replaced one's
    // mode.
    bool replace(const QString &name, const QByteArray &bytes,
                 QLatin1String mark = RegularFile::besideMark()) const;
    // The new file fd, about to be renamed over name here, takes its final
    // mode: that of the file standing there when it is the running user's or
    // this folder's owner's, else a new file's no wider than what stood
    // there (RegularFile::keepModeOf).
    void keepModeOf(int fd, const QString &name) const;

    // Whether the folder still stands at its name in the folder it was
    // opened from, and that one in its own, up to the folder opened by path
    // (same device and node): false once one of them was moved or replaced.
    // An open folder is looked at once, whatever its depth, where the system
    // gives its path back; the others level by level.
    bool inPlace() const;
    // Closes the folder's descriptor until it is used again: it is then
    // opened again from its parent, only when it is the same folder (else
    // each use fails as for a folder gone, ENOENT). A deep walk needs no
    // descriptor per level this way. A folder opened by path never rests.
    // Only for a folder no other thread is using.
    void rest() const;

    // Opens a resting folder again through below, a folder opened from it:
    // through its "..", only when that is this same folder (device and
    // node). Nothing otherwise: a use then opens it from its parent as
    // rest() says. A walk coming back up costs one open per folder this way,
    // not one per folder above it. Whether the folder is open now. Only for
    // folders no other thread is using.
    bool wakeAbove(const FolderHandle &below) const;

    // Makes the subfolder name; true when it is there as a folder now.
    bool makeFolder(const QString &name) const;
    // Renames from over to, both here: what stood at to (a link too) is
    // replaced, never followed.
    bool rename(const QString &from, const QString &to) const;
    // Moves from into folder under to, never over anything standing there.
    bool moveInto(const QString &from, const FolderHandle &folder, const QString &to) const;
    // A second name, to in folder, for the file from (no link followed),
    // never over anything standing there.
    bool linkInto(const QString &from, const FolderHandle &folder, const QString &to) const;
    // A name, to in folder, for the open regular file fd: the file that
    // was checked, whatever stands at its name now; never over anything
    // standing at to.
    static bool linkOpenFile(int fd, const FolderHandle &folder, const QString &to);
    // Removes the entry name (a file or a link, never what it leads to).
    bool remove(const QString &name) const;

    // Reads up to size bytes of the open file fd at offset, wherever its
    // position stands; the bytes read, 0 at the end, -1 on failure.
    static qint64 readAt(int fd, char *buffer, qint64 size, qint64 offset);
    // Closes what openFile or createBeside opened.
    static void closeFile(int fd);

private:
    // The open folder's descriptor, -1 (errno set) when it can't be had.
    int descriptor() const;

    struct Open;
    std::shared_ptr<Open> m_open;
    QString m_path;
    RegularFile::Kind m_kind = RegularFile::Kind::Missing;
};
