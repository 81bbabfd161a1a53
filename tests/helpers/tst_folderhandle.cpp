#include "base/FolderHandle.h"
#include "crypto/FileDigest.h"

#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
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
    void onlyRegularFilesAreOpened_data();
    void onlyRegularFilesAreOpened();
    void linkedOpenFileIsTheOneChecked();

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
    QVERIFY(!folder.remove(name));
    QVERIFY(!folder.makeFolder(name));
    QVERIFY(!folder.moveInto("f.txt", folder, name));
    QVERIFY(!folder.linkInto("f.txt", folder, name));
    QCOMPARE(read(inside("a/f.txt")), QByteArray("deeper"));
    QCOMPARE(QDir(inside()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"a"});
}

// A run removes what a killed one left by these names only: each new file
// beside a name is that name, ".new-" and up to 13 small letters or digits.
void TestFolderHandle::temporariesAreNamedAsLeftoversAreKnown()
{
    const FolderHandle folder = FolderHandle::open(inside());
    const QRegularExpression pattern("^\\.synch-download\\.new-[0-9a-z]{1,13}$");
    QSet<QString> names;
    for (int i = 0; i < 64; ++i) {
        QString name;
        const int fd = folder.createBeside(".synch-download", &name);
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY2(pattern.match(name).hasMatch(), qPrintable(name));
        names.insert(name);
    }
    QCOMPARE(names.size(), 64);
    QCOMPARE(QDir(inside()).entryList(QDir::Files | QDir::Hidden).size(), 64);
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

OVT_TEST_MAIN(TestFolderHandle)
#include "tst_folderhandle.moc"
