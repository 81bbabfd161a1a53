/*
 * Tests ZaltCrypt's file encryption to and from its container: 16 vector characters, the "Zalt_00"
 * tag, then AES-256-CBC ciphertext of marker, content, an end byte and zero padding, keyed by the
 * SHA-256 of the key text's UTF-8 bytes. Cases cover sizes around block and piece edges, progress
 * signals, exchange with the openssl command line tool in both directions, long names, file modes,
 * and free-space checks through an injected reader. Wrong keys, damaged containers, failed writes
 * and cancels must leave the older container, the old target and the folder listing as they were.
 * init gives each test a fresh temporary folder; containers go to a nested folder inside it.
 */
#include "TestFiles.h"
#include "TestMain.h"
#include "Waits.h"

#include "base/FileHelpers.h"
#include "crypto/RandomString.h"
#include "crypto/WrongDecryptionKeyException.h"
#include "crypto/ZaltConstants.h"
#include "crypto/ZaltCrypt.h"
#include "crypto/ZaltCryptException.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

// A non-ASCII character, so the key is hashed from its UTF-8 bytes; keyHex gives openssl the same
// bytes.
const QString keyText = QStringLiteral("correct horse ✓");

// Deterministic content; the last byte is zero so a lost trailing zero shows.
QByteArray content(qint64 size)
{
    // Seeded by the size, so content(n) gives the same bytes on every call and tests can compare
    // against a fresh copy.
    QByteArray bytes(int(size), '\0');
    QRandomGenerator random{quint32(size)};
    // Whole 4-byte words only; for sizes not divisible by 4 the last one to three bytes stay zero.
    for (int i = 0; i + 4 <= bytes.size(); i += 4) {
        const quint32 v = random.generate();
        memcpy(bytes.data() + i, &v, 4);
    }
    // Guards size 0, which has no last byte.
    if (!bytes.isEmpty())
        bytes[bytes.size() - 1] = '\0';
    return bytes;
}

qint64 containerSize(qint64 contentSize)
{
    // A 15-byte marker, the content and the end byte, rounded up to 16 and behind the 23-byte
    // header: 0 gives 16 → 39, 17 gives 33 → 48 → 71, 100 gives 116 → 128 → 151.
    const qint64 plain = 15 + contentSize + 1;
    return 23 + (plain + 15) / 16 * 16;
}

// What the container encrypts: marker, content, end byte, zero padding.
QByteArray paddedPlaintext(const QByteArray &bytes)
{
    // The end byte is the character '1'.
    QByteArray plain = QByteArray(encryptedFileMarker) + bytes + '1';
    // The outer % 16 adds no padding to a plaintext that already ends on a block: 32 bytes get 0,
    // not 16.
    plain.append(QByteArray((16 - plain.size() % 16) % 16, '\0'));
    return plain;
}

// The names in a folder, to show that no temporary file was left there.
QStringList entries(const QString &folder)
{
    // Hidden is included so dot-named partial files appear in the listing.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

QList<int> percents(const QSignalSpy &spy)
{
    // The first argument of each emitted signal, the percent.
    QList<int> list;
    for (const QList<QVariant> &args : spy)
        list.append(args.at(0).toInt());
    return list;
}

QByteArray keyHex(const QString &text)
{
    // 64 hex digits, the 32-byte AES-256 key in the form openssl's -K takes.
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Runs the openssl command line tool, an implementation independent of ours.
bool runOpenssl(const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    // Returns false with a warning, so the tests that need the tool fail rather than skip.
    if (program.isEmpty()) {
        qWarning("openssl is not installed");
        return false;
    }
    QProcess process;
    process.start(program, arguments);
    // Waits up to five minutes for the multi-megabyte cases.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << "openssl failed:" << process.readAllStandardError();
        return false;
    }
    return true;
}

// Lowers this process's file size limit; writes past it fail with EFBIG
// instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    // Only the soft limit is lowered; the hard limit is kept, so the destructor can raise it back.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        // Callers check active, since without the limit no write would fail.
        active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Runs at scope exit, so the limit and handler come back even when a check inside the scope
    // fails.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        signal(SIGXFSZ, previousHandler);
    }
    bool active = false;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

} // namespace

class TestZaltCrypt : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void roundTrip_data();
    void roundTrip();
    void progress_data();
    void progress();
    void opensslReadsOurContainers_data();
    void opensslReadsOurContainers();
    void weReadOpensslContainers_data();
    void weReadOpensslContainers();
    void replacesExistingFiles();
    void longestNamesAreWritten_data();
    void longestNamesAreWritten();
    void partialFileIsPrivate();
    void wrongKeyKeepsEverything();
    void damagedContainer_data();
    void damagedContainer();
    void notEnoughDiskSpace();
    void freeSpaceBoundary_data();
    void freeSpaceBoundary();
    void failedWritesRaise();
    void cancelWhileEncrypting();
    void cancelFromAnotherThread();
    void cancelBeforeDecrypting();
    void missingFilesGiveNull();
    void randomStrings();
    void fileHelpers();

private:
    QScopedPointer<QTemporaryDir> dir;
    QString path(const QString &name) const { return dir->filePath(name); }
    // Two levels deep, so the tests show the container folder is created along with its parent.
    QString encryptedDir() const { return dir->filePath(QStringLiteral("encrypted/nested")); }
    // Writes bytes to "source.bin" and returns the path of its container.
    QString encryptContent(ZaltCrypt &crypt, const QByteArray &bytes);
};

QString TestZaltCrypt::encryptContent(ZaltCrypt &crypt, const QByteArray &bytes)
{
    // An empty path signals failure here, which callers check with isEmpty.
    if (!writeFile(path("source.bin"), bytes))
        return QString();
    // encrypt hands back a QFileInfo the caller owns, or null; the container is named after the
    // source plus ".zlt" in the crypt's folder.
    QScopedPointer<QFileInfo> container(crypt.encrypt(path("source.bin"), keyText));
    return container ? container->absoluteFilePath() : QString();
}

void TestZaltCrypt::init()
{
    // Replacing the previous QTemporaryDir removes it, so no test sees another's files.
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
}

void TestZaltCrypt::roundTrip_data()
{
    // 0 and 1 fill one block, 15 and 16 fill two exactly, 17 needs three; 15 + 7999984 + 1 is
    // 8000000, so 7999985 and 7999986 step just past the first piece and 20000000 spans three
    // pieces.
    QTest::addColumn<qint64>("size");
    // 7999984: the end byte closes the first piece with no padding at all.
    for (qint64 size : {0, 1, 15, 16, 17, 7999984, 7999985, 7999986, 20000000})
        QTest::addRow("%lld bytes", size) << size;
}

void TestZaltCrypt::roundTrip()
{
    QFETCH(qint64, size);
    const QByteArray bytes = content(size);
    ZaltCrypt crypt(encryptedDir());
    const QString container = encryptContent(crypt, bytes);
    // The container sits in the crypt's folder under the source's name plus ".zlt".
    QCOMPARE(container, encryptedDir() + "/source.bin.zlt");
    QCOMPARE(QFileInfo(container).size(), containerSize(size));

    // The header is 16 vector characters drawn from randomStringAlphabet, then the 7-byte tag.
    const QByteArray header = readFile(container).left(23);
    for (char c : header.left(16))
        QVERIFY(QByteArray(randomStringAlphabet).contains(c));
    QCOMPARE(header.mid(16), QByteArray("Zalt_00"));

    // decrypt also returns an owned QFileInfo, here for the target.
    QScopedPointer<QFileInfo> target(crypt.decrypt(container, keyText, path("target.bin")));
    QVERIFY(target);
    QCOMPARE(target->absoluteFilePath(), QFileInfo(path("target.bin")).absoluteFilePath());
    QCOMPARE(target->size(), size);
    // Exact bytes, so a lost trailing zero from content fails.
    QVERIFY(readFile(path("target.bin")) == bytes);
}

void TestZaltCrypt::progress_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<int>>("encryption");
    QTest::addColumn<QList<int>>("decryption");
    // Decryption counts the container's bytes, vector and tag included.
    QTest::newRow("empty") << qint64(0) << QList<int>{100, 100} << QList<int>{41, 58, 100, 100};
    QTest::newRow("1000 bytes") << qint64(1000) << QList<int>{100, 100}
                                << QList<int>{1, 2, 100, 100};
    // The first piece carries 7999985 content bytes after the marker, so encryption reports 39,
    // then 79; decryption counts 8000023 of 20000039 container bytes as 40, then 79.
    QTest::newRow("three pieces") << qint64(20000000) << QList<int>{39, 79, 100, 100}
                                  << QList<int>{0, 0, 40, 79, 100, 100};
}

void TestZaltCrypt::progress()
{
    QFETCH(qint64, size);
    QFETCH(QList<int>, encryption);
    QFETCH(QList<int>, decryption);
    ZaltCrypt crypt(encryptedDir());
    QSignalSpy started(&crypt, &ZaltCrypt::encryptionStarted);
    QSignalSpy encrypting(&crypt, &ZaltCrypt::encryptionProgress);
    QSignalSpy ended(&crypt, &ZaltCrypt::encryptionEnded);
    const QString container = encryptContent(crypt, content(size));
    QVERIFY(!container.isEmpty());
    // One started and one ended signal per call.
    QCOMPARE(started.count(), 1);
    QCOMPARE(percents(encrypting), encryption);
    QCOMPARE(ended.count(), 1);

    QSignalSpy decryptStarted(&crypt, &ZaltCrypt::decryptionStarted);
    QSignalSpy decrypting(&crypt, &ZaltCrypt::decryptionProgress);
    QSignalSpy decryptEnded(&crypt, &ZaltCrypt::decryptionEnded);
    QScopedPointer<QFileInfo> target(crypt.decrypt(container, keyText, path("target.bin")));
    QVERIFY(target);
    QCOMPARE(decryptStarted.count(), 1);
    QCOMPARE(percents(decrypting), decryption);
    QCOMPARE(decryptEnded.count(), 1);
}

void TestZaltCrypt::opensslReadsOurContainers_data()
{
    QTest::addColumn<qint64>("size");
    // An empty file, one block past a boundary, and a size spanning two pieces.
    for (qint64 size : {0, 17, 7999986})
        QTest::addRow("%lld bytes", size) << size;
}

void TestZaltCrypt::opensslReadsOurContainers()
{
    QFETCH(qint64, size);
    const QByteArray bytes = content(size);
    ZaltCrypt crypt(encryptedDir());
    const QString container = encryptContent(crypt, bytes);
    QVERIFY(!container.isEmpty());

    const QByteArray whole = readFile(container);
    // openssl gets the bare ciphertext with the 23-byte header removed.
    QVERIFY(writeFile(path("cipher.bin"), whole.mid(23)));
    // -nopad because the container pads with zeros, not PKCS#7; -iv is the 16 header characters'
    // raw bytes in hex.
    QVERIFY(runOpenssl({"enc", "-d", "-aes-256-cbc", "-nopad", "-K", keyHex(keyText), "-iv",
                        whole.left(16).toHex(), "-in", path("cipher.bin"), "-out",
                        path("plain.bin")}));
    // The whole padded plaintext, marker and end byte included, so the layout is checked and not
    // just the content.
    QVERIFY(readFile(path("plain.bin")) == paddedPlaintext(bytes));
}

void TestZaltCrypt::weReadOpensslContainers_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("iv");
    // 16 characters like the vectors ZaltCrypt writes itself.
    const QByteArray alphabetIv("0123456789abcdef");
    // The vector is read back as its raw bytes, whatever they are.
    const QByteArray binaryIv = QByteArray::fromHex("00ff80c3a9e29c93feff0d0a7f1b5c22");
    QTest::newRow("empty") << qint64(0) << alphabetIv;
    QTest::newRow("17 bytes, binary vector") << qint64(17) << binaryIv;
    QTest::newRow("7999986 bytes") << qint64(7999986) << alphabetIv;
}

void TestZaltCrypt::weReadOpensslContainers()
{
    QFETCH(qint64, size);
    QFETCH(QByteArray, iv);
    const QByteArray bytes = content(size);
    QVERIFY(writeFile(path("plain.bin"), paddedPlaintext(bytes)));
    QVERIFY(runOpenssl({"enc", "-aes-256-cbc", "-nopad", "-K", keyHex(keyText), "-iv", iv.toHex(),
                        "-in", path("plain.bin"), "-out", path("cipher.bin")}));
    // The container is put together by hand: vector, tag, openssl's ciphertext.
    QVERIFY(writeFile(path("file.zlt"), iv + "Zalt_00" + readFile(path("cipher.bin"))));

    // A ZaltCrypt without a container folder can still decrypt.
    ZaltCrypt crypt;
    QScopedPointer<QFileInfo> target(crypt.decrypt(path("file.zlt"), keyText, path("file")));
    QVERIFY(target);
    QVERIFY(readFile(path("file")) == bytes);
}

void TestZaltCrypt::replacesExistingFiles()
{
    QVERIFY(writeFile(path("source.bin"), content(17)));
    ZaltCrypt crypt(encryptedDir());
    QScopedPointer<QFileInfo> first(crypt.encrypt(path("source.bin"), keyText));
    // The second run replaces the first container; the size check shows nothing was appended.
    QScopedPointer<QFileInfo> second(crypt.encrypt(path("source.bin"), keyText));
    QVERIFY(first && second);
    QCOMPARE(QFileInfo(second->absoluteFilePath()).size(), containerSize(17));

    // A private file stays private.
    QVERIFY(writeFile(path("target.bin"), QByteArray(5000, 'o')));
    // Owner-only before the decryption writes over it.
    QVERIFY(QFile::setPermissions(path("target.bin"), QFile::ReadOwner | QFile::WriteOwner));
    QScopedPointer<QFileInfo> target(
            crypt.decrypt(second->absoluteFilePath(), keyText, path("target.bin")));
    QVERIFY(target);
    QVERIFY(readFile(path("target.bin")) == content(17));
    // Every mode bit except owner read and write.
    const QFileDevice::Permissions others = QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
            QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Masked so only owner read and write may remain set after the replacement.
    QCOMPARE(QFile::permissions(path("target.bin")) &
                     (others | QFile::ReadOwner | QFile::WriteOwner),
             QFile::ReadOwner | QFile::WriteOwner);
}

// A container and a decrypted file whose names are as long as the system
// takes (255 bytes; 80 CJK characters are 240) are written, new or over an
// older one: the file filled beside them has a short name.
void TestZaltCrypt::longestNamesAreWritten_data()
{
    QTest::addColumn<QString>("name"); // of the source; its container adds ".zlt"
    // 251 bytes plus ".zlt" make 255.
    QTest::newRow("251 bytes, a container of 255") << QString(251, QLatin1Char('s'));
    // That character takes three UTF-8 bytes: 78 * 3 + 2 = 236, and ".zlt" brings the container to
    // 240.
    QTest::newRow("78 CJK characters and two, a container of 240 bytes")
            << QString(78, QChar(0x6587)) + QStringLiteral("ab");
    // 80 * 3 = 240 for the source, 244 for its container.
    QTest::newRow("80 CJK characters, a container of 244 bytes") << QString(80, QChar(0x6587));
}

void TestZaltCrypt::longestNamesAreWritten()
{
    QFETCH(QString, name);
    QVERIFY(writeFile(path(name), content(17)));
    ZaltCrypt crypt(encryptedDir());
    // The first round writes new files, the second replaces them; both go through a partial file
    // whose name must fit too.
    for (int round = 0; round < 2; ++round) {
        QScopedPointer<QFileInfo> container(crypt.encrypt(path(name), keyText));
        QVERIFY(container);
        QCOMPARE(container->fileName(), name + ".zlt");
        QCOMPARE(QFileInfo(container->absoluteFilePath()).size(), containerSize(17));
        // Decrypted under the container's name, new and then over the first.
        const QString target = path(container->fileName());
        QScopedPointer<QFileInfo> plain(
                crypt.decrypt(container->absoluteFilePath(), keyText, target));
        QVERIFY(plain);
        QVERIFY(readFile(target) == content(17));
    }
    // Only the container remains beside itself: no partial file was left.
    QCOMPARE(QDir(encryptedDir()).entryList(QDir::Files | QDir::Hidden),
             QStringList{name + ".zlt"});
    // The root holds just the source and the decrypted file.
    QStringList left = QDir(dir->path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QStringList expected{name, name + ".zlt"};
    expected.sort();
    QCOMPARE(left, expected);
}

// The container and the decrypted file fill a new file beside their target
// that only their owner may read, whatever the umask; it takes its final
// mode (here a new file's, the umask's) at the rename.
void TestZaltCrypt::partialFileIsPrivate()
{
    // With umask 022 the final files may be group and other readable, so private partial files
    // show the restriction is deliberate.
    const mode_t mask = ::umask(022);
    // Restores the umask even when a check fails.
    const auto maskBack = qScopeGuard([&] { ::umask(mask); });
    QList<int> modes;
    // Records the group and other read bits of every ".new-*" file present when a progress signal
    // fires.
    const auto look = [&modes](const QString &folder) {
        for (const QFileInfo &partial :
             QDir(folder).entryInfoList({".new-*"}, QDir::Files | QDir::Hidden))
            modes << int(partial.permissions() & (QFile::ReadGroup | QFile::ReadOther));
    };
    ZaltCrypt crypt(encryptedDir());
    // Same-thread signals, so look runs inside the call while the partial file exists.
    QObject::connect(&crypt, &ZaltCrypt::encryptionProgress, [&] { look(encryptedDir()); });
    QObject::connect(&crypt, &ZaltCrypt::decryptionProgress, [&] { look(dir->path()); });
    // Three pieces, so progress fires more than once while writing.
    const QString container = encryptContent(crypt, content(20000000));
    QVERIFY(!container.isEmpty());
    const int encrypting = modes.size();
    QScopedPointer<QFileInfo> target(crypt.decrypt(container, keyText, path("target.bin")));
    QVERIFY(target);
    // At least one partial file was seen while encrypting and more while decrypting.
    QVERIFY(encrypting > 0 && modes.size() > encrypting);
    // Every partial file seen had neither bit set.
    QCOMPARE(modes.count(0), modes.size());
    // The placed files carry the umask's mode: group and other readable.
    for (const QString &placed : {container, path("target.bin")})
        QCOMPARE(int(QFile::permissions(placed) & (QFile::ReadGroup | QFile::ReadOther)),
                 int(QFile::ReadGroup | QFile::ReadOther));
}

void TestZaltCrypt::wrongKeyKeepsEverything()
{
    ZaltCrypt crypt(encryptedDir());
    const QString container = encryptContent(crypt, content(1000));
    QVERIFY(!container.isEmpty());
    const QByteArray containerBytes = readFile(container);

    // A key that differs only by a trailing space is another key.
    QVERIFY(writeFile(path("target.bin"), "keep me"));
    // Detected before anything is written.
    QVERIFY_EXCEPTION_THROWN(crypt.decrypt(container, keyText + ' ', path("target.bin")),
                             WrongDecryptionKeyException);
    // The existing target keeps its content.
    QCOMPARE(readFile(path("target.bin")), QByteArray("keep me"));

    QVERIFY_EXCEPTION_THROWN(crypt.decrypt(container, "other", path("new.bin")),
                             WrongDecryptionKeyException);
    // No new file is created, and the container itself is left as it was.
    QVERIFY(!QFile::exists(path("new.bin")));
    QVERIFY(readFile(container) == containerBytes);

    // The caller's open container is closed as well.
    QFile source(container);
    // decryptFile takes an already open QFile from the caller.
    QVERIFY(source.open(QIODevice::ReadOnly));
    QVERIFY_EXCEPTION_THROWN(crypt.decryptFile(&source, "other", path("new.bin")),
                             WrongDecryptionKeyException);
    QVERIFY(!source.isOpen());
}

void TestZaltCrypt::damagedContainer_data()
{
    QTest::addColumn<int>("contentSize");
    QTest::addColumn<int>("length");               // bytes of the container kept
    QTest::addColumn<int>("flipAt");               // a bit flipped in this byte; -1: none
    const int small = int(containerSize(100));     // 23 + 128
    const int large = int(containerSize(8000100)); // two chunks
    // "empty file" and "shorter than the header" break the 23-byte header; "ends after the tag"
    // has no ciphertext at all.
    QTest::newRow("empty file") << 100 << 0 << -1;
    QTest::newRow("shorter than the header") << 100 << 10 << -1;
    QTest::newRow("ends after the tag") << 100 << 23 << -1;
    // For 100 bytes the container is 151: 150 bytes leave a partial block and 135 drop the last
    // block, where the end byte sits at plaintext offset 115.
    QTest::newRow("not whole blocks") << 100 << small - 1 << -1;
    QTest::newRow("cut by one block") << 100 << small - 16 << -1;
    // 151 - 7 is ciphertext offset 121, inside the last block; CBC decryption garbles that whole
    // plaintext block, end byte and padding included.
    QTest::newRow("bit flipped in the last block") << 100 << small << small - 7;
    // The first chunk is decrypted and written before the end shows the damage.
    QTest::newRow("second chunk cut by one block") << 8000100 << large - 16 << -1;
    // containerSize(8000100) is 23 + 8000128, so the cut and the flip both fall in the second
    // chunk.
    QTest::newRow("bit flipped in the last block of two chunks") << 8000100 << large << large - 1;
}

void TestZaltCrypt::damagedContainer()
{
    QFETCH(int, contentSize);
    QFETCH(int, length);
    QFETCH(int, flipAt);
    // A fixed vector makes the damaged plaintext, and so the outcome, the same every run.
    QVERIFY(writeFile(path("source.bin"), QByteArray(contentSize, 'x')));
    ZaltCrypt crypt(encryptedDir());
    QFile source(path("source.bin"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    // getEncryptedData writes a container with the given vector string instead of a random one.
    QScopedPointer<QFileInfo> container(
            crypt.getEncryptedData(&source, QStringLiteral("0123456789abcdef"), keyText));
    QVERIFY(container);
    // Keeps only the first length bytes.
    QByteArray bytes = readFile(container->absoluteFilePath()).left(length);
    if (flipAt >= 0)
        bytes[flipAt] = char(bytes.at(flipAt) ^ 0x04);
    QVERIFY(writeFile(path("damaged.zlt"), bytes));

    QVERIFY(writeFile(path("target.bin"), "keep me"));
    // The listing includes the damaged container and the old target, so it catches any extra
    // partial file.
    const QStringList before = entries(dir->path());
    QVERIFY_EXCEPTION_THROWN(crypt.decrypt(path("damaged.zlt"), keyText, path("target.bin")),
                             ZaltCryptException);
    // The old target is untouched and nothing half-written stays beside it.
    QCOMPARE(readFile(path("target.bin")), QByteArray("keep me"));
    QCOMPARE(entries(dir->path()), before);
}

// Sparse files larger than the free space of the volume. Other processes
// change the free space meanwhile, so the files are far larger than it: a
// check that passed by chance would start writing the whole size.
void TestZaltCrypt::notEnoughDiskSpace()
{
    const QStorageInfo storage(dir->path());
    if (!storage.isValid())
        QSKIP("the free space of this folder can't be measured here (no mount entry)");
    const qint64 free = storage.bytesAvailable();
    QVERIFY(free > 0);
    // Twice the free space plus 1 GiB, rounded down to whole 16-byte blocks so the grown container
    // below still has whole-block ciphertext; with 10 GiB free that is 21 GiB.
    const qint64 beyond = (free * 2 + (qint64(1) << 30)) / 16 * 16;
    QFile huge(path("huge.bin"));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    // resize leaves a sparse file; some file systems refuse so large a size.
    if (!huge.resize(beyond))
        QSKIP("this file system can't hold a sparse file that large");
    huge.close();

    ZaltCrypt crypt(encryptedDir());
    try {
        crypt.encrypt(path("huge.bin"), keyText);
        QFAIL("no exception");
    } catch (const ZaltCryptException &e) {
        // The encryption message ends with a period, the decryption one below does not.
        QCOMPARE(e.message, QStringLiteral("Not enough disk space to store encrypted file."));
    }
    // The refusal comes before any container is created.
    QVERIFY(!QFile::exists(encryptedDir() + "/huge.bin.zlt"));
    QVERIFY(QFile::remove(path("huge.bin")));

    // A container whose first block is real, grown past the free space.
    const QString container = encryptContent(crypt, content(100));
    QVERIFY(!container.isEmpty());
    QFile grown(container);
    QVERIFY(grown.open(QIODevice::ReadWrite));
    QVERIFY(grown.resize(23 + beyond));
    grown.close();
    try {
        crypt.decrypt(container, keyText, path("target.bin"));
        QFAIL("no exception");
    } catch (const ZaltCryptException &e) {
        QCOMPARE(e.message, QStringLiteral("Not enough disk space to store decrypted file"));
    }
    // Nor is any target created.
    QVERIFY(!QFile::exists(path("target.bin")));
}

void TestZaltCrypt::freeSpaceBoundary_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::addColumn<qint64>("offset"); // the free space less what the file takes
    QTest::addColumn<bool>("fits");
    // What the file takes: the source's size to encrypt, the container's to decrypt.
    for (const bool decrypting : {false, true}) {
        const char *kind = decrypting ? "decrypting" : "encrypting";
        QTest::addRow("%s, one byte short", kind) << decrypting << qint64(-1) << false;
        // Exactly the size still fails: the free space must exceed what the file takes.
        QTest::addRow("%s, exactly the size", kind) << decrypting << qint64(0) << false;
        QTest::addRow("%s, one byte more", kind) << decrypting << qint64(1) << true;
    }
}

void TestZaltCrypt::freeSpaceBoundary()
{
    QFETCH(bool, decrypting);
    QFETCH(qint64, offset);
    QFETCH(bool, fits);

    const QByteArray bytes = content(1000);
    // A volume that can't be measured is left to the writes that follow.
    ZaltCrypt maker(encryptedDir());
    // -1 means the volume can't be measured; this crypt writes anyway.
    maker.setFreeSpaceReader([](const QString &) { return qint64(-1); });
    const QString container = encryptContent(maker, bytes);
    QVERIFY(!container.isEmpty());
    const QByteArray older = readFile(container);
    const QString target = path("target.bin");
    // 1000 bytes to encrypt, or the 1047-byte container to decrypt.
    const qint64 needed = decrypting ? QFileInfo(container).size() : qint64(bytes.size());

    QStringList asked;
    ZaltCrypt crypt(encryptedDir());
    // Records each folder asked about and reports the needed size shifted by the row's offset.
    crypt.setFreeSpaceReader([&](const QString &folder) {
        asked << folder;
        return needed + offset;
    });
    QScopedPointer<QFileInfo> result;
    QString message;
    try {
        result.reset(decrypting ? crypt.decrypt(container, keyText, target)
                                : crypt.encrypt(path("source.bin"), keyText));
    } catch (const ZaltCryptException &e) {
        message = e.message;
    }
    // The volume asked about is the one written to.
    QCOMPARE(asked, QStringList{decrypting ? dir->path() : encryptedDir()});
    // On refusal nothing changes: older container, no target, no partial file.
    if (!fits) {
        QCOMPARE(message,
                 decrypting ? QStringLiteral("Not enough disk space to store decrypted file")
                            : QStringLiteral("Not enough disk space to store encrypted file."));
        QVERIFY(!result);
        QVERIFY(readFile(container) == older);
        QVERIFY(!QFile::exists(target));
        // Only the older container, no partial file.
        QCOMPARE(entries(encryptedDir()), QStringList{"source.bin.zlt"});
        return;
    }
    QVERIFY2(message.isEmpty(), qPrintable(message));
    QVERIFY(result);
    if (!decrypting) {
        QVERIFY(readFile(container) != older); // a new vector: the container was written anew
        // maker reads the new container because its reader always says the space can't be
        // measured.
        QScopedPointer<QFileInfo> decrypted(maker.decrypt(container, keyText, target));
        QVERIFY(decrypted);
    }
    QVERIFY(readFile(target) == bytes);
}

void TestZaltCrypt::failedWritesRaise()
{
    ZaltCrypt crypt(encryptedDir());
    // 3000000 bytes, so writes run past the 1000000-byte limit partway through.
    const QString container = encryptContent(crypt, content(3000000));
    QVERIFY(!container.isEmpty());
    QVERIFY(QFile::copy(container, path("kept.zlt")));
    const QByteArray older = readFile(container);
    QVERIFY(writeFile(path("target.bin"), "keep me"));
    const QStringList encryptedBefore = entries(encryptedDir());
    const QStringList before = entries(dir->path());

    {
        // The limit lasts only for this block.
        FileSizeLimit limit(1000000);
        QVERIFY(limit.active);
        // Both a failed container write and a failed target write raise ZaltCryptException.
        QVERIFY_EXCEPTION_THROWN(crypt.encrypt(path("source.bin"), keyText), ZaltCryptException);
        QVERIFY_EXCEPTION_THROWN(crypt.decrypt(path("kept.zlt"), keyText, path("target.bin")),
                                 ZaltCryptException);
    }
    // The older container and target stay whole; the incomplete files are gone.
    QVERIFY(readFile(container) == older);
    QCOMPARE(readFile(path("target.bin")), QByteArray("keep me"));
    QCOMPARE(entries(encryptedDir()), encryptedBefore);
    QCOMPARE(entries(dir->path()), before);
}

// Cancelling during the first piece still encrypts that piece, but an
// incomplete container never replaces an older one.
void TestZaltCrypt::cancelWhileEncrypting()
{
    // A complete 20000000-byte container from another object is what the cancel must not replace.
    ZaltCrypt older(encryptedDir());
    const QString container = encryptContent(older, content(20000000));
    QVERIFY(!container.isEmpty());
    const QByteArray olderBytes = readFile(container);

    ZaltCrypt crypt(encryptedDir());
    // The cancel is requested when encryption starts, before the first piece.
    connect(&crypt, &ZaltCrypt::encryptionStarted, &crypt, &ZaltCrypt::cancel);
    QSignalSpy encrypting(&crypt, &ZaltCrypt::encryptionProgress);
    QSignalSpy ended(&crypt, &ZaltCrypt::encryptionEnded);
    QVERIFY(!crypt.encrypt(path("source.bin"), keyText));
    // The first piece is still encrypted and reported as 39, as in the progress test, and then the
    // work stops.
    QCOMPARE(percents(encrypting), QList<int>{39});
    // encryptionEnded still fires once after a cancel.
    QCOMPARE(ended.count(), 1);
    QVERIFY(readFile(container) == olderBytes);
    QCOMPARE(entries(encryptedDir()), QStringList{"source.bin.zlt"});
}

// The worker stops at its next check after another thread cancels; the
// existing target stays as it was.
void TestZaltCrypt::cancelFromAnotherThread()
{
    ZaltCrypt crypt(encryptedDir());
    const QString container = encryptContent(crypt, content(20000000));
    QVERIFY(!container.isEmpty());
    QVERIFY(writeFile(path("target.bin"), "keep me"));
    const QStringList before = entries(dir->path());

    // The worker releases reached at 40% and blocks on resume, so the cancel lands between pieces
    // every run.
    QSemaphore reached, resume;
    connect(
            &crypt, &ZaltCrypt::decryptionProgress, &crypt,
            [&](int percent) {
                if (percent == 40) {
                    reached.release();
                    resume.acquire();
                }
            },
            Qt::DirectConnection);
    QSignalSpy ended(&crypt, &ZaltCrypt::decryptionEnded);
    // A non-null marker, never dereferenced, so the null check shows decrypt returned and assigned
    // null.
    QFileInfo *result = reinterpret_cast<QFileInfo *>(1);
    std::thread worker([&] { result = crypt.decrypt(container, keyText, path("target.bin")); });
    // Waits at most hangMs for the worker to reach 40%.
    QVERIFY(reached.tryAcquire(1, hangMs));
    crypt.cancel();
    resume.release();
    worker.join();
    QVERIFY(!result);
    // Cancelled mid-way, decryptionEnded still fires once.
    QCOMPARE(ended.count(), 1);
    QCOMPARE(readFile(path("target.bin")), QByteArray("keep me"));
    QCOMPARE(entries(dir->path()), before);
}

void TestZaltCrypt::cancelBeforeDecrypting()
{
    ZaltCrypt crypt(encryptedDir());
    const QString container = encryptContent(crypt, content(100));
    QVERIFY(!container.isEmpty());
    // Cancel before the call; the request carries over to the next operation.
    crypt.cancel();
    QSignalSpy started(&crypt, &ZaltCrypt::decryptionStarted);
    QSignalSpy ended(&crypt, &ZaltCrypt::decryptionEnded);
    QVERIFY(!crypt.decrypt(container, keyText, path("target.bin")));
    // decryptionStarted fires, then decrypt returns null without ending and without a target.
    QCOMPARE(started.count(), 1);
    QCOMPARE(ended.count(), 0);
    QVERIFY(!QFile::exists(path("target.bin")));
}

void TestZaltCrypt::missingFilesGiveNull()
{
    ZaltCrypt crypt(encryptedDir());
    QSignalSpy started(&crypt, &ZaltCrypt::encryptionStarted);
    // Missing sources give null without starting.
    QVERIFY(!crypt.encrypt(path("missing.bin"), keyText));
    QVERIFY(!crypt.decrypt(path("missing.zlt"), keyText, path("target.bin")));
    QCOMPARE(started.count(), 0);

    // The target's folder does not exist, so the target can't be opened.
    const QString container = encryptContent(crypt, content(10));
    QVERIFY(!container.isEmpty());
    QVERIFY(!crypt.decrypt(container, keyText, path("no/such/dir/target")));
    // A folder in the target's place is not a file to replace.
    QVERIFY(QDir().mkpath(path("folder/inside")));
    QVERIFY(!crypt.decrypt(container, keyText, path("folder")));
    // The folder and its contents are left in place.
    QVERIFY(QFileInfo(path("folder/inside")).isDir());

    // A folder for containers that can't be made (a file stands in its way):
    // nothing to write into, whatever room the volume reports.
    QFile blocker(path("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QFile plain(path("plain.bin"));
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write(content(10)) == 10);
    plain.close();
    ZaltCrypt blocked(path("blocker/containers"));
    // Reports 2^40 bytes free, so only the missing folder stops the write.
    blocked.setFreeSpaceReader([](const QString &) { return qint64(1) << 40; });
    QVERIFY(!blocked.encrypt(plain.fileName(), keyText));
    // The folder is not created, since a file blocks its path.
    QVERIFY(!QFileInfo::exists(path("blocker/containers")));

    // Without a folder for containers there is nowhere to encrypt to.
    ZaltCrypt decryptOnly;
    // Encrypting without a container folder raises rather than returning null.
    QVERIFY_EXCEPTION_THROWN(decryptOnly.encrypt(path("source.bin"), keyText), ZaltCryptException);
}

void TestZaltCrypt::randomStrings()
{
    const QString alphabet = QLatin1String(randomStringAlphabet);
    // Zero or negative lengths and an empty alphabet give an empty string; a one-character
    // alphabet repeats that character.
    QCOMPARE(randomString(0, alphabet), QString());
    QCOMPARE(randomString(-3, alphabet), QString());
    QCOMPARE(randomString(5, QString()), QString());
    QCOMPARE(randomString(4, QStringLiteral("a")), QStringLiteral("aaaa"));

    // Calls within one millisecond still differ, and every character turns up.
    QSet<QString> seen;
    QSet<QChar> characters;
    for (int i = 0; i < 2000; ++i) {
        const QString s = randomString(16, alphabet);
        QCOMPARE(s.size(), 16);
        seen.insert(s);
        for (QChar c : s) {
            QVERIFY(alphabet.contains(c));
            characters.insert(c);
        }
    }
    // 2000 calls gave 2000 distinct strings.
    QCOMPARE(seen.size(), 2000);
    // Every character of the alphabet appeared at least once.
    QCOMPARE(characters.size(), alphabet.size());
}

void TestZaltCrypt::fileHelpers()
{
    // existingFile gives null for a missing path.
    QVERIFY(!existingFile(path("missing")));
    // Removing a missing file counts as success.
    QVERIFY(removeFileIfExists(path("missing")));
    QVERIFY(writeFile(path("present"), "x"));
    // For a present file it returns a QFile the caller owns.
    QScopedPointer<QFile> file(existingFile(path("present")));
    QVERIFY(file);
    QCOMPARE(file->fileName(), path("present"));
    QVERIFY(removeFileIfExists(path("present")));
    QVERIFY(!QFile::exists(path("present")));
}

OVT_TEST_MAIN(TestZaltCrypt)
#include "tst_zaltcrypt.moc"
