#include "crypto/FileDigest.h"

#include "TestFiles.h"
#include "TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

namespace {

// Bytes that differ from piece to piece, so a piece hashed twice or left out
// changes the digest.
QByteArray content(qint64 size, char salt)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 4096 + salt) & 0xff);
    return bytes;
}

QByteArray expected(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

} // namespace

// The digest of real files in a temporary folder, around the sizes at which
// the reading changes: the smallest buffer and the largest piece.
class TestFileDigest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sizes_data();
    void sizes();
    void smallAfterLargeHasNoStaleBytes();
    void sizeHintNeverCutsTheFile_data();
    void sizeHintNeverCutsTheFile();
    void unreadableGivesNothing();
    void noRegularFileGivesNothing_data();
    void noRegularFileGivesNothing();

private:
    QString write(const QString &name, const QByteArray &bytes);

    QScopedPointer<QTemporaryDir> m_dir;
};

void TestFileDigest::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QString TestFileDigest::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    return writeFile(path, bytes) ? path : QString();
}

void TestFileDigest::sizes_data()
{
    QTest::addColumn<qint64>("size");

    const qint64 smallest = 16 * 1024;
    const qint64 piece = 1024 * 1024;
    for (qint64 size : {qint64(0), qint64(1), smallest - 2, smallest - 1, smallest, smallest + 1,
                        piece - 2, piece - 1, piece, piece + 1, 3 * piece + 5})
        QTest::addRow("%lld bytes", size) << size;
}

void TestFileDigest::sizes()
{
    QFETCH(qint64, size);
    const QByteArray bytes = content(size, 7);
    const QString path = write("f.bin", bytes);
    QVERIFY(!path.isEmpty());
    QCOMPARE(FileDigest::sha1(path), expected(bytes));
    QCOMPARE(FileDigest::sha1Hex(path), QString::fromLatin1(expected(bytes).toHex()));
}

void TestFileDigest::smallAfterLargeHasNoStaleBytes()
{
    // The thread's buffer holds the large file's last piece when the small
    // one is read into it.
    const QByteArray large = content(2 * 1024 * 1024 + 3, 1);
    const QByteArray small = content(100, 2);
    const QString largePath = write("large.bin", large);
    const QString smallPath = write("small.bin", small);
    QCOMPARE(FileDigest::sha1(largePath), expected(large));
    QCOMPARE(FileDigest::sha1(smallPath), expected(small));
    QCOMPARE(FileDigest::sha1(write("empty.bin", QByteArray())), expected(QByteArray()));
    QCOMPARE(FileDigest::sha1(largePath), expected(large));
}

void TestFileDigest::sizeHintNeverCutsTheFile_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("hint");

    const qint64 piece = 1024 * 1024;
    QTest::newRow("small, the size") << qint64(6700) << qint64(6700);
    QTest::newRow("small, grew since") << qint64(6700) << qint64(6699);
    QTest::newRow("small, shrank since") << qint64(6700) << qint64(6701);
    QTest::newRow("empty, the size") << qint64(0) << qint64(0);
    QTest::newRow("no hint") << qint64(6700) << qint64(-1);
    QTest::newRow("hint at the end of a full piece") << 2 * piece + 3 << piece;
    QTest::newRow("large, the size") << 2 * piece + 3 << 2 * piece + 3;
    QTest::newRow("large, grew since") << 2 * piece + 3 << 2 * piece + 2;
}

// The size the file was opened with only saves the read that finds its end:
// a file that is longer by now is still hashed whole.
void TestFileDigest::sizeHintNeverCutsTheFile()
{
    QFETCH(qint64, size);
    QFETCH(qint64, hint);
    const QByteArray bytes = content(size, 3);
    const QString path = write("f.bin", bytes);
    QVERIFY(!path.isEmpty());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    qint64 length = -2;
    const QByteArray digest = FileDigest::sha1Of(fd, hint, &length);
    ::close(fd);
    QCOMPARE(digest, expected(bytes));
    QCOMPARE(length, size);
}

void TestFileDigest::unreadableGivesNothing()
{
    QVERIFY(FileDigest::sha1(m_dir->filePath("missing")).isEmpty());
    QVERIFY(FileDigest::sha1Hex(m_dir->filePath("missing")).isEmpty());
    QVERIFY(QDir(m_dir->path()).mkdir("folder"));
    QVERIFY(FileDigest::sha1(m_dir->filePath("folder")).isEmpty());
}

void TestFileDigest::noRegularFileGivesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a file") << "link";
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("socket") << "socket";
}

// A link is not followed and a pipe is not waited on: neither is the file's
// content.
void TestFileDigest::noRegularFileGivesNothing()
{
    QFETCH(QString, kind);
    const QString path = m_dir->filePath("planted");
    const QByteArray name = QFile::encodeName(path);
    if (kind == "link") {
        QVERIFY(QFile::link(write("target", "content"), path));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    }
    std::future<QByteArray> digest =
            std::async(std::launch::async, [path] { return FileDigest::sha1(path); });
    const bool ended = digest.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended && kind == "fifo") {
        // Lets a read that waits on the pipe end, so the test fails instead
        // of hanging.
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    const QByteArray result = digest.get();
    QVERIFY(ended);
    QVERIFY(result.isEmpty());
}

OVT_TEST_MAIN(TestFileDigest)
#include "tst_filedigest.moc"
