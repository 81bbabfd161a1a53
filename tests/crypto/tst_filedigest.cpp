#include "crypto/FileDigest.h"

#include "TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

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
    void unreadableGivesNothing();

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
    QFile file(m_dir->filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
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

void TestFileDigest::unreadableGivesNothing()
{
    QVERIFY(FileDigest::sha1(m_dir->filePath("missing")).isEmpty());
    QVERIFY(FileDigest::sha1Hex(m_dir->filePath("missing")).isEmpty());
    QVERIFY(QDir(m_dir->path()).mkdir("folder"));
    QVERIFY(FileDigest::sha1(m_dir->filePath("folder")).isEmpty());
}

OVT_TEST_MAIN(TestFileDigest)
#include "tst_filedigest.moc"
