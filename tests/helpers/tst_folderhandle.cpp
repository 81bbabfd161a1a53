#include "base/FolderHandle.h"
#include "base/KeptErrno.h"
#include "base/ReplacementFile.h"
#include "base/SystemReason.h"
#include "crypto/FileDigest.h"

#include "LogLines.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_METATYPE(RegularFile::Kind)

// A folder held open, on real folders in a temporary folder: what it reaches
// stays below it, whatever is put at a name meanwhile.
class TestFolderHandle : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void heldFolderOutlivesItsName();
    void neverThroughALink_data();
    void neverThroughALink();
    void onlyOneNameAtATime_data();
    void onlyOneNameAtATime();
    void temporariesAreNamedAsLeftoversAreKnown();
    void besideNamesAreKnownByTheirExactForm_data();
    void besideNamesAreKnownByTheirExactForm();
    void longestNamesAreReplaced_data();
    void longestNamesAreReplaced();
    void fullDiskIsTheReasonTold_data();
    void fullDiskIsTheReasonTold();
    void onlyRegularFilesAreOpened_data();
    void onlyRegularFilesAreOpened();
    void linkedOpenFileIsTheOneChecked();
    void replacedFileKeepsItsMode_data();
    void replacedFileKeepsItsMode();
    void replacementIsPrivateUntilPlaced_data();
    void replacementIsPrivateUntilPlaced();
    void failedListingSaysSo();
    void restedFolderOpensAgainOnlyAsItself();
    void deepFolderHoldsFewDescriptors();
    void inPlaceUntilMovedAway_data();
    void inPlaceUntilMovedAway();
    void inPlaceBeyondTheLongestPath_data();
    void inPlaceBeyondTheLongestPath();
    void inPlaceUnderALinkedPath_data();
    void inPlaceUnderALinkedPath();
    void wokenFolderIsTheOneHeld_data();
    void wokenFolderIsTheOneHeld();

private:
    QString inside(const QString &name = QString()) const
    {
        return m_inside->path() + (name.isEmpty() ? QString() : "/" + name);
    }
    QString outside(const QString &name = QString()) const
    {
        return m_outside->path() + (name.isEmpty() ? QString() : "/" + name);
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::unique_ptr<QTemporaryDir> m_inside;
    std::unique_ptr<QTemporaryDir> m_outside;
};

void TestFolderHandle::init()
{
    m_inside = std::make_unique<QTemporaryDir>();
    m_outside = std::make_unique<QTemporaryDir>();
    QVERIFY(m_inside->isValid() && m_outside->isValid());
    write(outside("f.txt"), "outside");
}

void TestFolderHandle::heldFolderOutlivesItsName()
{
    QVERIFY(QDir().mkpath(inside("a")));
    const FolderHandle held = FolderHandle::open(inside()).sub("a");
    QVERIFY(held.isOpen());
    // The folder moves away and a link to the outside takes its name.
    QVERIFY(QFile::rename(inside("a"), inside("a.moved")));
    QVERIFY(QFile::link(outside(), inside("a")));

    QVERIFY(held.replace("f.txt", "inside"));
    QVERIFY(held.makeFolder("new"));
    QCOMPARE(read(inside("a.moved/f.txt")), QByteArray("inside"));
    QVERIFY(QFileInfo(inside("a.moved/new")).isDir());
    QCOMPARE(read(outside("f.txt")), QByteArray("outside"));
    QVERIFY(!QFileInfo::exists(outside("new")));
}

void TestFolderHandle::neverThroughALink_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("left"); // what stands at the link's name after it

    QTest::newRow("enter it") << "sub" << false << "link";
    QTest::newRow("open it to read") << "read" << false << "link";
    QTest::newRow("open it to append") << "append" << false << "link";
    QTest::newRow("replace it") << "replace" << true << "file";
    QTest::newRow("make a folder there") << "mkdir" << false << "link";
    QTest::newRow("move a file onto it") << "move" << false << "link";
    QTest::newRow("link a file onto it") << "link" << false << "link";
    QTest::newRow("remove it") << "remove" << true << "missing";
}

void TestFolderHandle::neverThroughALink()
{
    QFETCH(QString, operation);
    QFETCH(bool, done);
    QFETCH(QString, left);

    const QString target = operation == "sub" ? outside() : outside("f.txt");
    QVERIFY(QFile::link(target, inside("l")));
    write(inside("mine.txt"), "mine");
    const FolderHandle folder = FolderHandle::open(inside());
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    bool result = false;
    if (operation == "sub") {
        result = folder.sub("l", &kind).isOpen();
    } else if (operation == "read" || operation == "append") {
        const int fd = folder.openFile(
                "l", operation == "read" ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT, &kind);
        result = fd >= 0;
        if (fd >= 0)
            ::close(fd);
    } else if (operation == "replace") {
        result = folder.replace("l", "replaced");
    } else if (operation == "mkdir") {
        result = folder.makeFolder("l");
    } else if (operation == "move") {
        result = folder.moveInto("mine.txt", folder, "l");
    } else if (operation == "link") {
        result = folder.linkInto("mine.txt", folder, "l");
    } else if (operation == "remove") {
        result = folder.remove("l");
    }
    QCOMPARE(result, done);
    if (!done && operation != "mkdir" && operation != "move" && operation != "link")
        QCOMPARE(kind, RegularFile::Kind::Link);
    const RegularFile::Kind now = folder.kindOf("l");
    QCOMPARE(now,
             left == "link"           ? RegularFile::Kind::Link
                     : left == "file" ? RegularFile::Kind::Regular
                                      : RegularFile::Kind::Missing);
    QCOMPARE(read(outside("f.txt")), QByteArray("outside"));
    QCOMPARE(QDir(outside()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"f.txt"});
    QCOMPARE(read(inside("mine.txt")), QByteArray("mine"));
}

void TestFolderHandle::onlyOneNameAtATime_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("dot") << ".";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("a way up") << "../f.txt";
    QTest::newRow("a path") << "a/f.txt";
    QTest::newRow("absolute") << "/tmp";
}

void TestFolderHandle::onlyOneNameAtATime()
{
    QFETCH(QString, name);
    QVERIFY(QDir().mkpath(inside("a")));
    write(inside("a/f.txt"), "deeper");
    const FolderHandle folder = FolderHandle::open(inside("a"));
    QVERIFY(!folder.sub(name).isOpen());
    QCOMPARE(folder.openFile(name, O_RDONLY), -1);
    QVERIFY(!folder.replace(name, "x"));
    QString temporary;
    QCOMPARE(folder.createBeside(name, &temporary), -1);
    QVERIFY(!folder.remove(name));
    QVERIFY(!folder.makeFolder(name));
    QVERIFY(!folder.moveInto("f.txt", folder, name));
    QVERIFY(!folder.linkInto("f.txt", folder, name));
    QCOMPARE(read(inside("a/f.txt")), QByteArray("deeper"));
    QCOMPARE(QDir(inside()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"a"});
    QCOMPARE(QDir(inside("a")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"f.txt"});
}

// A new file beside another is named by its mark and exactly 13 small
// letters or digits, whatever the other's name (here one of 255 bytes),
// through the held folder and by path alike, and is known by that form.
void TestFolderHandle::temporariesAreNamedAsLeftoversAreKnown()
{
    const FolderHandle folder = FolderHandle::open(inside());
    const QString longest(255, QLatin1Char('n'));
    const QLatin1String mine(".mine.new-");
    const QRegularExpression pattern("^\\.new-[0-9a-z]{13}$");
    QSet<QString> names;
    for (int i = 0; i < 64; ++i) {
        QString held;
        QString marked;
        QString byPath;
        const int fds[] = {folder.createBeside(longest, &held),
                           folder.createBeside("f.txt", &marked, mine),
                           RegularFile::createBeside(inside(longest), &byPath)};
        for (const int fd : fds) {
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        QVERIFY2(byPath.startsWith(inside() + "/"), qPrintable(byPath));
        byPath = QFileInfo(byPath).fileName();
        for (const QString &name : {held, byPath}) {
            QVERIFY2(pattern.match(name).hasMatch(), qPrintable(name));
            QVERIFY(RegularFile::isBesideName(name, RegularFile::besideMark()));
            QVERIFY(!RegularFile::isBesideName(name, mine));
        }
        QVERIFY(RegularFile::isBesideName(marked, mine));
        QVERIFY(!RegularFile::isBesideName(marked, RegularFile::besideMark()));
        names << held << marked << byPath;
    }
    QCOMPARE(names.size(), 3 * 64);
    QCOMPARE(QDir(inside()).entryList(QDir::Files | QDir::Hidden).size(), 3 * 64);
}

// Only the exact form is known: the mark, then 13 digits or small letters.
void TestFolderHandle::besideNamesAreKnownByTheirExactForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::newRow("13 digits and small letters") << ".new-0k2v3x9a7b1c5" << true;
    QTest::newRow("the largest 64-bit number") << ".new-3w5e11264sgsf" << true;
    QTest::newRow("zeros first") << ".new-0000000000001" << true;
    QTest::newRow("12 of them") << ".new-0k2v3x9a7b1c" << false;
    QTest::newRow("14 of them") << ".new-0k2v3x9a7b1c5d" << false;
    QTest::newRow("a capital letter") << ".new-0k2v3x9a7b1cZ" << false;
    QTest::newRow("a dot among them") << ".new-0k2v3x9a7b1c." << false;
    QTest::newRow("a name before the mark") << "x.new-0k2v3x9a7b1c5" << false;
    QTest::newRow("the mark in capitals") << ".NEW-0k2v3x9a7b1c5" << false;
    QTest::newRow("the mark alone") << ".new-" << false;
}

void TestFolderHandle::besideNamesAreKnownByTheirExactForm()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QCOMPARE(RegularFile::isBesideName(name, RegularFile::besideMark()), known);
}

// A name as long as the system takes (255 bytes; 80 CJK characters are 240)
// is replaced through the held folder, by path, as a ReplacementFile and
// through a file made beside it: the new file's name is short, whatever
// the target's. One byte over, each fails for the name itself and leaves
// nothing.
void TestFolderHandle::longestNamesAreReplaced_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taken");
    QTest::newRow("237 bytes") << QString(237, QLatin1Char('a')) << true;
    QTest::newRow("238 bytes") << QString(238, QLatin1Char('a')) << true;
    QTest::newRow("254 bytes") << QString(254, QLatin1Char('a')) << true;
    QTest::newRow("255 bytes") << QString(255, QLatin1Char('a')) << true;
    QTest::newRow("256 bytes") << QString(256, QLatin1Char('a')) << false;
    QTest::newRow("80 CJK characters") << QString(80, QChar(0x6587)) << true;
    QTest::newRow("85 CJK characters, 255 bytes") << QString(85, QChar(0x6587)) << true;
}

void TestFolderHandle::longestNamesAreReplaced()
{
    QFETCH(QString, name);
    QFETCH(bool, taken);
    const FolderHandle folder = FolderHandle::open(inside());
    const auto everything = [this] {
        return QDir(inside()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const auto check = [&](bool done, const QByteArray &bytes) {
        QCOMPARE(done, taken);
        if (!taken) {
            QCOMPARE(errno, ENAMETOOLONG);
            QVERIFY(everything().isEmpty());
            return;
        }
        QCOMPARE(read(inside(name)), bytes);
        QCOMPARE(everything(), QStringList{name});
    };
    check(folder.replace(name, "held"), "held");
    check(RegularFile::replace(inside(name), "by path"), "by path");
    {
        ReplacementFile file(inside(name));
        QVERIFY2(file.open(), qPrintable(file.errorString()));
        QCOMPARE(file.file().write("replacement"), qint64(11));
        const bool committed = file.commit();
        if (!committed)
            QCOMPARE(file.errorString(), QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
        errno = committed ? 0 : ENAMETOOLONG;
        check(committed, "replacement");
    }
    QString temporary;
    const int fd = folder.createBeside(name, &temporary);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "beside", 6), ssize_t(6));
    ::close(fd);
    const bool renamed = folder.rename(temporary, name);
    if (!renamed) {
        const KeptErrno kept;
        QVERIFY(folder.remove(temporary));
    }
    check(renamed, "beside");
}

// On a full disk a replacement fails with the system's reason, whether a
// file stood at the name or not (then a later look at the name, which finds
// nothing, never takes its place); the old file and nothing else stays.
// The folder gets a small file system of its own, filled up.
void TestFolderHandle::fullDiskIsTheReasonTold_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("existing");
    QTest::newRow("a new name, held folder") << true << false;
    QTest::newRow("a new name, by path") << false << false;
    QTest::newRow("over a file, held folder") << true << true;
    QTest::newRow("over a file, by path") << false << true;
}

void TestFolderHandle::fullDiskIsTheReasonTold()
{
    QFETCH(bool, held);
    QFETCH(bool, existing);
    QVERIFY(QDir().mkdir(inside("small")));
    const QByteArray mountPoint = QFile::encodeName(inside("small"));
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0)
        QSKIP(qPrintable("no file system of its own can be mounted here: " +
                         QString::fromLocal8Bit(std::strerror(errno))));
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    if (existing)
        write(inside("small/state"), "old");
    {
        QFile filler(inside("small/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) { }
    }
    const QByteArray bytes(64 * 1024, 'n');
    errno = 0;
    const bool replaced = held ? FolderHandle::open(inside("small")).replace("state", bytes)
                               : RegularFile::replace(inside("small/state"), bytes);
    QVERIFY(!replaced);
    QCOMPARE(SystemReason::text(errno), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QCOMPARE(QDir(inside("small")).entryList(QDir::Files | QDir::Hidden),
             existing ? (QStringList{"filler", "state"}) : QStringList{"filler"});
    if (existing)
        QCOMPARE(read(inside("small/state")), QByteArray("old"));
}

void TestFolderHandle::onlyRegularFilesAreOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<RegularFile::Kind>("found");
    QTest::newRow("named pipe") << "fifo" << RegularFile::Kind::Pipe;
    QTest::newRow("socket") << "socket" << RegularFile::Kind::Socket;
    QTest::newRow("folder") << "folder" << RegularFile::Kind::Folder;
    QTest::newRow("regular file") << "file" << RegularFile::Kind::Regular;
}

// What the held folder opens, to read or to hash, is a regular file; any
// other kind is refused and named.
void TestFolderHandle::onlyRegularFilesAreOpened()
{
    QFETCH(QString, kind);
    QFETCH(RegularFile::Kind, found);
    const QByteArray path = QFile::encodeName(inside("x"));
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(path.constData(), 0666), 0);
    } else if (kind == "socket") {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(inside("x")));
    } else {
        write(inside("x"), "a");
    }
    const FolderHandle folder = FolderHandle::open(inside());
    RegularFile::Kind opened = RegularFile::Kind::Missing;
    const int fd = folder.openFile("x", O_RDONLY, &opened);
    if (fd >= 0)
        ::close(fd);
    QCOMPARE(opened, found);
    QCOMPARE(fd >= 0, found == RegularFile::Kind::Regular);
    // SHA-1 of "a"; nothing for what is no regular file.
    QCOMPARE(FileDigest::sha1At(folder, "x").toHex(),
             found == RegularFile::Kind::Regular
                     ? QByteArray("86f7e437faa5a7fce15d1ddcb9eaeaea377667b8")
                     : QByteArray());
}

// A second name made from an open file is that file's, whatever took its
// name since: never a link, never over a name that is taken.
void TestFolderHandle::linkedOpenFileIsTheOneChecked()
{
    write(inside("f.txt"), "checked");
    write(inside("taken"), "taken");
    const FolderHandle folder = FolderHandle::open(inside());
    FolderHandle::Info info;
    const int fd = folder.openFile("f.txt", O_RDONLY, nullptr, &info);
    QVERIFY(fd >= 0);
    QCOMPARE(info.links, quint64(1));
    QVERIFY(QFile::rename(inside("f.txt"), inside("f.moved")));
    QVERIFY(QFile::link(outside("f.txt"), inside("f.txt")));

    QVERIFY(folder.makeFolder("kept"));
    const FolderHandle keptFolder = folder.sub("kept");
    QVERIFY(FolderHandle::linkOpenFile(fd, keptFolder, "f.txt"));
    QVERIFY(!FolderHandle::linkOpenFile(fd, folder, "taken"));
    QVERIFY(!FolderHandle::linkOpenFile(fd, folder, "../escaped"));
    QVERIFY(!FolderHandle::linkOpenFile(-1, folder, "none"));
    QVERIFY(!FolderHandle::linkOpenFile(fd, FolderHandle(), "none"));
    QVERIFY(!QFileInfo::exists(inside("none")));
    QVERIFY(!QFileInfo::exists(m_inside->path() + "/../escaped"));
    ::close(fd);
    QCOMPARE(keptFolder.kindOf("f.txt"), RegularFile::Kind::Regular);
    QCOMPARE(keptFolder.info("f.txt").node, folder.info("f.moved").node);
    QCOMPARE(read(inside("kept/f.txt")), QByteArray("checked"));
    QCOMPARE(read(inside("taken")), QByteArray("taken"));
    QCOMPARE(read(outside("f.txt")), QByteArray("outside"));
}

// A file written beside another and renamed over it takes its mode (and
// owner), through the held folder and by path alike, when it is the running
// user's or the folder owner's; set-id bits never pass. Another user's file,
// also one of two names, is replaced as a new file is made (the running
// user's) with a WARNING naming it and its owner: the umask's mode (here
// 022), never wider than its own, and no rights for a group it had and the
// new file has not; so is nothing (the umask's mode alone).
void TestFolderHandle::replacedFileKeepsItsMode_data()
{
    QTest::addColumn<int>("mode"); // -1: no file there before
    QTest::addColumn<int>("owner");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("folderOwner");
    QTest::addColumn<bool>("linked"); // the file has a second name outside
    QTest::addColumn<int>("expected");
    QTest::newRow("0600") << 0600 << 0 << 0 << 0 << false << 0600;
    QTest::newRow("0640") << 0640 << 0 << 0 << 0 << false << 0640;
    QTest::newRow("0444") << 0444 << 0 << 0 << 0 << false << 0444;
    QTest::newRow("0700") << 0700 << 0 << 0 << 0 << false << 0700;
    QTest::newRow("04755 set-user-id") << 04755 << 0 << 0 << 0 << false << 0755;
    QTest::newRow("02750 set-group-id") << 02750 << 0 << 0 << 0 << false << 0750;
    QTest::newRow("0640 of the folder's owner") << 0640 << 65534 << 65534 << 65534 << false << 0640;
    QTest::newRow("02750 of the folder's owner")
            << 02750 << 65534 << 65534 << 65534 << false << 0750;
    QTest::newRow("0600 of another user") << 0600 << 12345 << 12345 << 0 << false << 0600;
    QTest::newRow("0600 of another user in a third user's folder")
            << 0600 << 54321 << 54321 << 12345 << false << 0600;
    QTest::newRow("0640 of another user") << 0640 << 12345 << 12345 << 0 << false << 0600;
    QTest::newRow("0664 of another user, the running user's group")
            << 0664 << 12345 << 0 << 0 << false << 0644;
    QTest::newRow("0666 of another user") << 0666 << 12345 << 12345 << 0 << false << 0604;
    QTest::newRow("0604 of another user") << 0604 << 12345 << 12345 << 0 << false << 0604;
    QTest::newRow("0400 of another user") << 0400 << 12345 << 12345 << 0 << false << 0400;
    QTest::newRow("0644 of another user, a second name")
            << 0644 << 12345 << 12345 << 0 << true << 0604;
    QTest::newRow("new") << -1 << 0 << 0 << 0 << false << 0644;
}

void TestFolderHandle::replacedFileKeepsItsMode()
{
    QFETCH(int, mode);
    QFETCH(int, owner);
    QFETCH(int, group);
    QFETCH(int, folderOwner);
    QFETCH(bool, linked);
    QFETCH(int, expected);
    if ((owner != 0 || folderOwner != 0) && ::geteuid() != 0)
        QSKIP("only root gives a file to another user");
    const mode_t mask = ::umask(022);
    const auto maskBack = qScopeGuard([&] { ::umask(mask); });
    const int newOwner = int(::geteuid());
    QVERIFY(::chown(QFile::encodeName(inside()).constData(), uid_t(folderOwner),
                    gid_t(folderOwner)) == 0);
    LogLines::install();
    LogLines::take();
    for (const QString name : {"held.txt", "path.txt"}) {
        if (mode >= 0) {
            const QString file = linked ? outside(name) : inside(name);
            write(file, "old");
            QVERIFY(::chown(QFile::encodeName(file).constData(), uid_t(owner), gid_t(group)) == 0);
            QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
            if (linked)
                QVERIFY(::link(QFile::encodeName(file).constData(),
                               QFile::encodeName(inside(name)).constData()) == 0);
        }
        QVERIFY(name == "held.txt" ? FolderHandle::open(inside()).replace(name, "new")
                                   : RegularFile::replace(inside(name), "new"));
        QCOMPARE(read(inside(name)), QByteArray("new"));
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(inside(name)).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), expected);
        const bool foreign = mode >= 0 && owner != newOwner && owner != folderOwner;
        QCOMPARE(int(st.st_uid), foreign || mode < 0 ? newOwner : owner);
        QCOMPARE(int(st.st_gid), foreign || mode < 0 ? int(::getegid()) : group);
        if (linked)
            QCOMPARE(read(outside(name)), QByteArray("old"));
        const QStringList warnings = LogLines::takeWithLevel().filter("WARNING");
        QCOMPARE(warnings,
                 foreign ? QStringList{"WARNING | Local File \"" + inside(name) +
                                       "\" belongs to user " + QString::number(owner) +
                                       ", neither the running user nor the folder's owner; it "
                                       "is replaced as a new file"}
                         : QStringList());
    }
}

// A file written to replace another (the client's downloads, the mail
// export) is its owner's only while it fills, whatever the umask: beside
// the target under the held folder, by path and as a ReplacementFile. It
// takes the old file's mode (or a new file's) at the rename; cancelled, it
// goes and the old file stays.
void TestFolderHandle::replacementIsPrivateUntilPlaced_data()
{
    QTest::addColumn<int>("mode"); // of the file replaced; -1: none there, -2: a folder
    QTest::addColumn<bool>("placed");
    QTest::newRow("over 0644") << 0644 << true;
    QTest::newRow("a folder there") << -2 << false;
    QTest::newRow("over 0640") << 0640 << true;
    QTest::newRow("new") << -1 << true;
    QTest::newRow("over 0644, cancelled") << 0644 << false;
}

void TestFolderHandle::replacementIsPrivateUntilPlaced()
{
    QFETCH(int, mode);
    QFETCH(bool, placed);
    const mode_t mask = ::umask(022);
    const auto maskBack = qScopeGuard([&] { ::umask(mask); });
    const auto modeOf = [](const QString &path) {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QString target = inside("target.txt");
    if (mode >= 0) {
        write(target, "old");
        QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(mode)) == 0);
    }
    if (mode == -2) {
        QVERIFY(QDir().mkdir(target));
        ReplacementFile file(target);
        QVERIFY(!file.open());
        QCOMPARE(file.errorString(), QString::fromLocal8Bit(std::strerror(EISDIR)));
        QVERIFY(QFileInfo(target).isDir());
        QCOMPARE(QDir(inside()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"target.txt"});
        return;
    }
    {
        ReplacementFile file(target);
        QVERIFY(file.open());
        QCOMPARE(file.file().write("new"), qint64(3));
        const QStringList beside = QDir(inside()).entryList({".new-*"}, QDir::Files | QDir::Hidden);
        QCOMPARE(beside.size(), 1);
        QCOMPARE(modeOf(inside(beside.first())), 0600);
        QString temporary;
        const int fd = FolderHandle::open(inside()).createBeside("other.txt", &temporary);
        QVERIFY(fd >= 0);
        QCOMPARE(modeOf(inside(temporary)), 0600);
        FolderHandle::closeFile(fd);
        QVERIFY(QFile::remove(inside(temporary)));
        const int byPath = RegularFile::createBeside(inside("other.txt"), &temporary);
        QVERIFY(byPath >= 0);
        ::close(byPath);
        QCOMPARE(modeOf(temporary), 0600);
        QVERIFY(QFile::remove(temporary));
        if (placed)
            QVERIFY(file.commit());
    }
    QCOMPARE(read(target), placed ? QByteArray("new") : QByteArray("old"));
    QCOMPARE(modeOf(target), mode >= 0 ? mode : 0644);
    QCOMPARE(QDir(inside()).entryList(QDir::Files | QDir::Hidden), QStringList{"target.txt"});
}

// A listing that could not be made is never an empty folder: with no
// descriptor left, it says why.
void TestFolderHandle::failedListingSaysSo()
{
    write(inside("f.txt"), "here");
    const FolderHandle folder = FolderHandle::open(inside());
    int failure = -1;
    QCOMPARE(folder.entries(&failure).size(), 1);
    QCOMPARE(failure, 0);
    rlimit before;
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &before) == 0);
    // Every descriptor below the lowest free one is taken: none is left.
    const int lowest = ::dup(0);
    QVERIFY(lowest >= 0);
    ::close(lowest);
    rlimit none = before;
    none.rlim_cur = rlim_t(lowest);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &none) == 0);
    const QVector<FolderHandle::Entry> listed = folder.entries(&failure);
    ::setrlimit(RLIMIT_NOFILE, &before);
    QVERIFY(listed.isEmpty());
    QCOMPARE(failure, EMFILE);
}

// A folder that rests its descriptor opens again from its parent when used,
// and only when the same folder still has its name there.
void TestFolderHandle::restedFolderOpensAgainOnlyAsItself()
{
    QVERIFY(QDir().mkpath(inside("a/b")));
    const FolderHandle root = FolderHandle::open(inside());
    const FolderHandle a = root.sub("a");
    const FolderHandle b = a.sub("b");
    root.rest(); // opened by path: never rests
    a.rest();
    b.rest();
    QVERIFY(b.replace("f.txt", "in b"));
    QCOMPARE(read(inside("a/b/f.txt")), QByteArray("in b"));
    QCOMPARE(b.kindOf("f.txt"), RegularFile::Kind::Regular);
    QVERIFY(root.replace("r.txt", "in root"));

    // Another folder takes b's name while b rests: nothing goes there.
    b.rest();
    QVERIFY(QFile::rename(inside("a/b"), inside("a/b.moved")));
    QVERIFY(QDir().mkpath(inside("a/b")));
    QVERIFY(!b.replace("g.txt", "not here"));
    QCOMPARE(errno, ENOENT);
    QVERIFY(!b.makeFolder("new"));
    QCOMPARE(b.kindOf("f.txt"), RegularFile::Kind::Unknown);
    QVERIFY(QDir(inside("a/b")).isEmpty());
    QCOMPARE(QDir(inside("a/b.moved")).entryList(QDir::Files), QStringList{"f.txt"});
}

// A folder reached through many others holds no descriptor for each of
// them: those on the way rest until they are needed again.
void TestFolderHandle::deepFolderHoldsFewDescriptors()
{
    const auto openDescriptors = [] {
        return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    };
    QStringList names;
    for (int level = 0; level < 40; ++level)
        names << "d";
    QVERIFY(QDir().mkpath(inside(names.join('/'))));
    const int before = openDescriptors();
    const FolderHandle root = FolderHandle::open(inside());
    const FolderHandle deepest = root.below(names);
    QVERIFY(deepest.isOpen());
    QVERIFY(openDescriptors() <= before + 2);
    QVERIFY(deepest.replace("f.txt", "deep"));
    QCOMPARE(read(inside(names.join('/') + "/f.txt")), QByteArray("deep"));
    QVERIFY(deepest.inPlace());
    QVERIFY(openDescriptors() <= before + 2);
}

// A held folder is in place while it and every folder above it, up to the
// one opened by path, stand at their names; moved away, it no longer is.
void TestFolderHandle::inPlaceUntilMovedAway_data()
{
    QTest::addColumn<QString>("moved");
    QTest::addColumn<bool>("rested");
    QTest::newRow("nothing moved") << "" << false;
    QTest::newRow("nothing moved, resting") << "" << true;
    QTest::newRow("the folder moved out") << "a/b/c" << false;
    QTest::newRow("its parent moved out") << "a/b" << false;
    QTest::newRow("its parent moved out, resting") << "a/b" << true;
    QTest::newRow("the top folder moved") << "a" << false;
    QTest::newRow("the folder opened by path moved") << "." << true;
}

void TestFolderHandle::inPlaceUntilMovedAway()
{
    QFETCH(QString, moved);
    QFETCH(bool, rested);
    QVERIFY(QDir().mkpath(inside("top/a/b/c")));
    const FolderHandle top = FolderHandle::open(inside("top"));
    const FolderHandle c = top.below({"a", "b", "c"});
    QVERIFY(c.isOpen());
    QVERIFY(c.inPlace());
    // Each folder on the way rests (below() lets them), the last one too.
    if (rested)
        c.rest();
    if (!moved.isEmpty()) {
        const QString from = moved == "." ? inside("top") : inside("top/" + moved);
        QVERIFY(QFile::rename(from, outside("away")));
        // Something else at the name is no stand-in.
        QVERIFY(QDir().mkpath(from));
    }
    QCOMPARE(c.inPlace(), moved.isEmpty());
    QCOMPARE(c.inPlace(), moved.isEmpty()); // looking changes nothing
    // A handle that holds nothing stands nowhere.
    QVERIFY(!FolderHandle::unopened(inside("top"), RegularFile::Kind::Folder).inPlace());
}

// A folder whose path is longer than the system gives back (40 names of 120
// characters) is found in place, or moved away, all the same.
void TestFolderHandle::inPlaceBeyondTheLongestPath_data()
{
    QTest::addColumn<bool>("moved");
    QTest::addColumn<bool>("rested");
    QTest::newRow("nothing moved") << false << false;
    QTest::newRow("the first folder moved out") << true << false;
    QTest::newRow("the first folder moved out, resting") << true << true;
}

void TestFolderHandle::inPlaceBeyondTheLongestPath()
{
    QFETCH(bool, moved);
    QFETCH(bool, rested);
    // Paths past the longest one are removed a name at a time.
    const auto removeAll = qScopeGuard([&] {
        QProcess::execute("rm", {"-rf", inside("n"), outside("away")});
    });
    const QString name = QString(120, QLatin1Char('n'));
    FolderHandle deepest = FolderHandle::open(inside());
    QVERIFY(deepest.makeFolder("n"));
    deepest = deepest.sub("n");
    for (int level = 0; level < 40; ++level) {
        QVERIFY(deepest.makeFolder(name));
        deepest = deepest.sub(name);
        QVERIFY(deepest.isOpen());
    }
    QVERIFY(deepest.inPlace());
    if (rested)
        deepest.rest();
    if (moved) {
        QVERIFY(QFile::rename(inside("n"), outside("away")));
        QVERIFY(QDir().mkpath(inside("n")));
    }
    QCOMPARE(deepest.inPlace(), !moved);
}

// A top folder opened through a link: it stays in place while its path
// leads to it, wherever that is now, and a folder below it only while it
// is below it there.
void TestFolderHandle::inPlaceUnderALinkedPath_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("nothing changed") << "" << true;
    QTest::newRow("the link follows the top folder") << "follow" << true;
    QTest::newRow("the link leads to a copy") << "copy" << false;
    QTest::newRow("the folder moved out") << "out" << false;
    QTest::newRow("the folder moved to where the top was") << "where the top was" << false;
}

void TestFolderHandle::inPlaceUnderALinkedPath()
{
    QFETCH(QString, change);
    QFETCH(bool, inPlace);
    QVERIFY(QDir().mkpath(inside("one/top/a/b")));
    QVERIFY(QFile::link(inside("one"), inside("via")));
    const FolderHandle top = FolderHandle::open(inside("via/top"));
    const FolderHandle b = top.below({"a", "b"});
    QVERIFY(b.isOpen());
    QVERIFY(b.inPlace());
    const auto relink = [&](const QString &to) {
        QVERIFY(QFile::remove(inside("via")));
        QVERIFY(QFile::link(inside(to), inside("via")));
    };
    if (change == "follow" || change == "where the top was") {
        QVERIFY(QFile::rename(inside("one"), inside("two")));
        relink("two");
    }
    if (change == "copy") {
        QVERIFY(QDir().mkpath(inside("two/top/a/b")));
        relink("two");
    }
    if (change == "out")
        QVERIFY(QFile::rename(inside("one/top/a/b"), outside("away")));
    if (change == "where the top was") {
        QVERIFY(QDir().mkpath(inside("one/top/a")));
        QVERIFY(QFile::rename(inside("two/top/a/b"), inside("one/top/a/b")));
    }
    QCOMPARE(b.inPlace(), inPlace);
    QCOMPARE(b.inPlace(), inPlace); // looking changes nothing
}

// A resting folder woken through the one below it is the folder it held,
// wherever that stands now; where the one below is no longer in it, it
// stays resting and opens again from its parent, as itself only.
void TestFolderHandle::wokenFolderIsTheOneHeld_data()
{
    QTest::addColumn<QString>("moved");
    QTest::addColumn<QString>("written"); // where the file goes; empty: nowhere
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("nothing moved") << ""
                                   << "top/a" << true;
    QTest::newRow("the folder moved, the one below with it") << "a"
                                                             << "top/a.moved" << false;
    QTest::newRow("the one below moved out") << "b"
                                             << "top/a" << true;
    QTest::newRow("both moved apart") << "a and b"
                                      << "" << false;
}

void TestFolderHandle::wokenFolderIsTheOneHeld()
{
    QFETCH(QString, moved);
    QFETCH(QString, written);
    QFETCH(bool, inPlace);
    QVERIFY(QDir().mkpath(inside("top/a/b")));
    const FolderHandle top = FolderHandle::open(inside("top"));
    const FolderHandle a = top.sub("a");
    const FolderHandle b = a.sub("b");
    QVERIFY(b.isOpen());
    a.rest();
    if (moved.contains("b"))
        QVERIFY(QFile::rename(inside("top/a/b"), outside("away")));
    if (moved.startsWith("a")) {
        QVERIFY(QFile::rename(inside("top/a"), inside("top/a.moved")));
        // Something else at the name is no stand-in.
        QVERIFY(QDir().mkpath(inside("top/a")));
    }
    a.wakeAbove(b);
    QCOMPARE(a.replace("f.txt", "woken"), !written.isEmpty());
    if (!written.isEmpty())
        QCOMPARE(read(inside(written + "/f.txt")), QByteArray("woken"));
    QCOMPARE(read(outside("f.txt")), QByteArray("outside"));
    QCOMPARE(a.inPlace(), inPlace);
}

OVT_TEST_MAIN(TestFolderHandle)
#include "tst_folderhandle.moc"
