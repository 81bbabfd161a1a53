/*
 * Checks the AES class against published known answers, against the NIST CAVP response files
 * installed with the Python cryptography vectors package, and against its own rules for padding,
 * vectors, keys and chunked CBC. Every test function runs once per global data row: with the
 * hardware path switched on (skipped when the processor lacks AES instructions) and with it
 * switched off. The switch is process-wide state, so init sets it before each function and cleanup
 * turns it back on. The hardware-versus-portable test flips the switch itself within one object to
 * compare both paths on random data.
 */
#include "TestMain.h"

#include "crypto/AesHardware.h"
#include "crypto/QAESEncryption.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace {

// Folder holding one subfolder per mode (ECB, CBC, CFB); cavpFiles fails rather than skips when it
// is absent.
const char *const cavpDir = "/usr/lib/python3/dist-packages/cryptography_vectors/ciphers/AES";

// QByteArray::fromHex skips characters that are not hex digits, so a mistyped literal yields fewer
// bytes instead of an error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Any size other than 32 or 24 falls back to KEY_128, so 16 maps to KEY_128 and so would 20.
QAESEncryption::KeyLength keyLengthFor(int bytes)
{
    return bytes == 32    ? QAESEncryption::KEY_256
            : bytes == 24 ? QAESEncryption::KEY_192
                          : QAESEncryption::KEY_128;
}

// One parsed record; source carries the file name and record number into failure messages.
struct Vector
{
    QString source;
    // Taken from the caller and the same for every record of a file, since response files do not
    // name their mode per record.
    QAESEncryption::BlockMode mode;
    QByteArray key, iv, plain, cipher;
};

// Reads the NIST CAVP response files of one mode: records of KEY, IV,
// PLAINTEXT and CIPHERTEXT separated by blank lines.
QList<Vector> readCavp(const QString &subdir, const QString &nameFilter,
                       QAESEncryption::BlockMode mode)
{
    QList<Vector> vectors;
    // E.g. cavpDir + "/CBC" for the CBC row.
    const QDir dir(QLatin1String(cavpDir) + QLatin1Char('/') + subdir);
    // Sorted by name so the vectors come in a stable order; files in the folder that do not match
    // the filter are not read.
    const QStringList files = dir.entryList({nameFilter}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        // An unreadable file is passed over; the count check in cavpFiles notices when too few
        // vectors remain.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        // Named after the file alone; this first record only holds header fields and flush drops
        // it unless it has a key, plaintext and ciphertext.
        Vector current{name, mode, {}, {}, {}, {}};
        // Numbers the records of one file; it also advances at section headers such as
        // "[DECRYPT]", so numbers may skip.
        int count = 0;
        // Appends the current record only if key, plaintext and ciphertext are all present, then
        // opens a fresh one named "file #n"; IV stays optional because ECB records have none.
        const auto flush = [&] {
            if (!current.key.isEmpty() && !current.plain.isEmpty() && !current.cipher.isEmpty())
                vectors.append(current);
            current = Vector{QStringLiteral("%1 #%2").arg(name).arg(++count), mode, {}, {}, {}, {}};
        };
        while (!file.atEnd()) {
            // trimmed drops the newline and any carriage return, so "KEY = ..." lines compare
            // cleanly.
            const QByteArray line = file.readLine().trimmed();
            const int eq = line.indexOf('=');
            // A COUNT line or a section header closes the previous record before any of its own
            // fields are read; the COUNT line then falls through, but its field matches none of
            // the four names.
            if (line.startsWith("COUNT") || line.startsWith('['))
                flush();
            // Blank lines and other lines without '=' carry no field.
            if (eq < 0)
                continue;
            const QByteArray field = line.left(eq).trimmed();
            // Every value is decoded as hex, COUNT's included, but only the four named fields are
            // stored.
            const QByteArray value = QByteArray::fromHex(line.mid(eq + 1).trimmed());
            if (field == "KEY")
                current.key = value;
            else if (field == "IV")
                current.iv = value;
            else if (field == "PLAINTEXT")
                current.plain = value;
            else if (field == "CIPHERTEXT")
                current.cipher = value;
        }
        // Closes the last record of the file, which no later COUNT line would close.
        flush();
    }
    return vectors;
}

} // namespace

// QtTest runs these slots in declaration order, each once per row of initTestCase_data.
class TestAes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void cleanup();

    void knownAnswers_data();
    void knownAnswers();
    void cavpFiles_data();
    void cavpFiles();
    void hardwareMatchesPortable();
    void paddingAndVectorRules_data();
    void paddingAndVectorRules();
    void decodeKeepsPadding();
    void keyRules();
    void chunkedCbcContinuesTheStream();
};

// Every test runs on the processor's instructions and on the portable code.
void TestAes::initTestCase_data()
{
    // Read by init and hardwareMatchesPortable through QFETCH_GLOBAL.
    QTest::addColumn<bool>("hardware");
    QTest::newRow("hardware") << true;
    QTest::newRow("portable") << false;
}

void TestAes::init()
{
    QFETCH_GLOBAL(bool, hardware);
    // Skipping keeps an unsupported processor from silently running the portable path twice under
    // the hardware label.
    if (hardware && !AesHardware::supported())
        QSKIP("this processor has no AES instructions");
    // Set before every test function because the switch is global and a previous row may have left
    // it off.
    AesHardware::setEnabled(hardware);
}

void TestAes::cleanup()
{
    // Leaves the hardware path on after each test, which is also the state hardwareMatchesPortable
    // expects to restore to.
    AesHardware::setEnabled(true);
}

void TestAes::knownAnswers_data()
{
    // Modes travel as int because the column type must be registered with the meta-type system;
    // knownAnswers casts back to BlockMode.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    // FIPS-197 appendices B and C: single blocks.
    const QByteArray fipsPlain = hex("00112233445566778899aabbccddeeff");
    // ECB rows pass an empty IV; paddingAndVectorRules shows ECB ignores the vector.
    QTest::newRow("FIPS-197 B") << int(QAESEncryption::MODE_ECB)
                                << hex("2b7e151628aed2a6abf7158809cf4f3c") << QByteArray()
                                << hex("3243f6a8885a308d313198a2e0370734")
                                << hex("3925841d02dc09fbdc118597196a0b32");
    QTest::newRow("FIPS-197 C.1") << int(QAESEncryption::MODE_ECB)
                                  << hex("000102030405060708090a0b0c0d0e0f") << QByteArray()
                                  << fipsPlain << hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    QTest::newRow("FIPS-197 C.2") << int(QAESEncryption::MODE_ECB)
                                  << hex("000102030405060708090a0b0c0d0e0f1011121314151617")
                                  << QByteArray() << fipsPlain
                                  << hex("dda97ca4864cdfe06eaf70a0ec0d7191");
    QTest::newRow("FIPS-197 C.3")
            << int(QAESEncryption::MODE_ECB)
            << hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
            << QByteArray() << fipsPlain << hex("8ea2b7ca516745bfeafc49904b496089");

    // SP 800-38A appendix F: four blocks per mode and key size.
    const QByteArray plain =
            hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    // The IV shared by every CBC and CFB row of appendix F.
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray k128 = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray k192 = hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b");
    const QByteArray k256 = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    // Plain ints so they stream straight into the int column.
    const int ecb = QAESEncryption::MODE_ECB, cbc = QAESEncryption::MODE_CBC,
              cfb = QAESEncryption::MODE_CFB;
    QTest::newRow("F.1.1 ECB-AES128")
            << ecb << k128 << QByteArray() << plain
            << hex("3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                   "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4");
    QTest::newRow("F.1.3 ECB-AES192")
            << ecb << k192 << QByteArray() << plain
            << hex("bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
                   "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e");
    QTest::newRow("F.1.5 ECB-AES256")
            << ecb << k256 << QByteArray() << plain
            << hex("f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
                   "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7");
    QTest::newRow("F.2.1 CBC-AES128")
            << cbc << k128 << iv << plain
            << hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                   "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    QTest::newRow("F.2.3 CBC-AES192")
            << cbc << k192 << iv << plain
            << hex("4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
                   "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd");
    QTest::newRow("F.2.5 CBC-AES256")
            << cbc << k256 << iv << plain
            << hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                   "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    // The appendix F plaintext is 64 bytes, four whole blocks, so encode adds no padding and
    // decode returns it exactly in every mode.
    QTest::newRow("F.3.13 CFB128-AES128")
            << cfb << k128 << iv << plain
            << hex("3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
                   "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6");
    QTest::newRow("F.3.15 CFB128-AES192")
            << cfb << k192 << iv << plain
            << hex("cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
                   "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff");
    QTest::newRow("F.3.17 CFB128-AES256")
            << cfb << k256 << iv << plain
            << hex("dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
                   "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471");
}

void TestAes::knownAnswers()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    // The key size picks the key length: 16, 24 and 32 bytes give KEY_128, KEY_192 and KEY_256.
    QAESEncryption aes(keyLengthFor(key.size()), QAESEncryption::BlockMode(mode));
    // Hex on both sides so a mismatch prints readable bytes.
    QCOMPARE(aes.encode(plain, key, iv).toHex(), cipher.toHex());
    QCOMPARE(aes.decode(cipher, key, iv).toHex(), plain.toHex());
}

void TestAes::cavpFiles_data()
{
    QTest::addColumn<QString>("subdir");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("mode");
    QTest::newRow("ECB") << "ECB"
                         << "ECB*.rsp" << int(QAESEncryption::MODE_ECB);
    QTest::newRow("CBC") << "CBC"
                         << "CBC*.rsp" << int(QAESEncryption::MODE_CBC);
    QTest::newRow("CFB128") << "CFB"
                            << "CFB128*.rsp" << int(QAESEncryption::MODE_CFB);
}

void TestAes::cavpFiles()
{
    QFETCH(QString, subdir);
    QFETCH(QString, filter);
    QFETCH(int, mode);
    // Fails instead of skipping, so a machine without the package can't pass this test unnoticed.
    if (!QDir(QLatin1String(cavpDir)).exists())
        QFAIL("the NIST vectors are missing: install python3-cryptography-vectors");
    const QList<Vector> vectors = readCavp(subdir, filter, QAESEncryption::BlockMode(mode));
    // Five kinds of file (GFSbox, KeySbox, MMT, VarKey, VarTxt) for three key sizes.
    QVERIFY2(vectors.size() > 1000, qPrintable(QString::number(vectors.size())));
    for (const Vector &v : vectors) {
        QAESEncryption aes(keyLengthFor(v.key.size()), v.mode);
        // ECB records have no IV field, so an empty one is passed, as in the known-answer rows.
        const QByteArray iv = v.mode == QAESEncryption::MODE_ECB ? QByteArray() : v.iv;
        // Compares raw bytes; the record's file and number name the failing vector.
        QVERIFY2(aes.encode(v.plain, v.key, iv) == v.cipher, qPrintable(v.source));
        QVERIFY2(aes.decode(v.cipher, v.key, iv) == v.plain, qPrintable(v.source));
    }
}

// Lengths around the eight-block lanes of the hardware path and their tails.
void TestAes::hardwareMatchesPortable()
{
    QFETCH_GLOBAL(bool, hardware);
    // In the portable row both calls below would use the same code, so the comparison runs only in
    // the hardware row.
    if (!hardware)
        QSKIP("compares the two paths once");
    // Fixed seed, so a failing combination reproduces exactly.
    QRandomGenerator random(1234);
    // The loop values are cast straight to the KeyLength and BlockMode enums.
    for (int keyLength : {0, 1, 2}) {
        for (int mode : {0, 1, 2}) {
            // Block counts around eight: 7, 8 and 9 straddle one lane, 16 and 17 two, and 100 is
            // twelve full lanes plus a four-block tail.
            for (int blocks : {1, 7, 8, 9, 16, 17, 100}) {
                // The key is always 32 bytes; keyRules shows that shorter key lengths use only its
                // leading bytes.
                QByteArray key(32, '\0'), iv(16, '\0'), text(blocks * 16, '\0');
                // fillRange counts 32-bit words: 8 words fill 32 key bytes, 4 fill the 16-byte IV
                // and blocks * 4 fill blocks * 16 text bytes.
                random.fillRange(reinterpret_cast<quint32 *>(key.data()), 8);
                random.fillRange(reinterpret_cast<quint32 *>(iv.data()), 4);
                random.fillRange(reinterpret_cast<quint32 *>(text.data()), blocks * 4);
                QAESEncryption aes{QAESEncryption::KeyLength(keyLength),
                                   QAESEncryption::BlockMode(mode)};
                // The switch is read per call, so one object serves both paths.
                AesHardware::setEnabled(false);
                const QByteArray portableCipher = aes.encode(text, key, iv);
                // Random whole blocks decode as if they were ciphertext, which runs the decryption
                // path on arbitrary input.
                const QByteArray portablePlain = aes.decode(text, key, iv);
                AesHardware::setEnabled(true);
                const QString where = QStringLiteral("key %1 mode %2 blocks %3")
                                              .arg(keyLength)
                                              .arg(mode)
                                              .arg(blocks);
                QVERIFY2(aes.encode(text, key, iv) == portableCipher, qPrintable(where));
                QVERIFY2(aes.decode(text, key, iv) == portablePlain, qPrintable(where));
                // Text is whole blocks, so no padding is added and the cross-path round trip must
                // be exact.
                QVERIFY2(aes.decode(portableCipher, key, iv) == text, qPrintable(where));
            }
        }
    }
}

void TestAes::paddingAndVectorRules_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("textLength");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<int>("encodedLength"); // -1: an empty result

    // 16 bytes is the only vector size these rows accept for CBC and CFB; 15, 17 and empty are
    // refused.
    const QByteArray iv16(16, 'v');
    const int ecb = QAESEncryption::MODE_ECB, cbc = QAESEncryption::MODE_CBC,
              cfb = QAESEncryption::MODE_CFB;
    // Output rounds up to whole 16-byte blocks: 17 bytes become 32, 1 becomes 16, and 16 gains no
    // extra block.
    QTest::newRow("16 bytes stay one block") << cbc << 16 << iv16 << 16;
    QTest::newRow("17 bytes pad to two blocks") << cbc << 17 << iv16 << 32;
    QTest::newRow("1 byte pads to a block") << cfb << 1 << iv16 << 16;
    // Empty text encodes to nothing.
    QTest::newRow("ECB empty text") << ecb << 0 << QByteArray() << -1;
    QTest::newRow("CBC empty text") << cbc << 0 << iv16 << -1;
    QTest::newRow("CBC 15-byte vector") << cbc << 16 << QByteArray(15, 'v') << -1;
    QTest::newRow("CBC 17-byte vector") << cbc << 16 << QByteArray(17, 'v') << -1;
    QTest::newRow("CBC null vector") << cbc << 16 << QByteArray() << -1;
    QTest::newRow("CFB 15-byte vector") << cfb << 16 << QByteArray(15, 'v') << -1;
    QTest::newRow("CFB null vector") << cfb << 16 << QByteArray() << -1;
    // ECB ignores the vector: 20 bytes pad to 32 with a 3-byte vector or none.
    QTest::newRow("ECB ignores a bad vector") << ecb << 20 << QByteArray(3, 'v') << 32;
    QTest::newRow("ECB without vector") << ecb << 20 << QByteArray() << 32;
    // Mode values outside the enum give an empty result.
    QTest::newRow("mode 3") << 3 << 16 << iv16 << -1;
    QTest::newRow("mode -1") << -1 << 16 << iv16 << -1;
}

void TestAes::paddingAndVectorRules()
{
    QFETCH(int, mode);
    QFETCH(int, textLength);
    QFETCH(QByteArray, iv);
    QFETCH(int, encodedLength);
    const QByteArray key(32, 'k');
    // A 32-byte key matches KEY_256, so only mode and vector decide the outcome.
    QAESEncryption aes(QAESEncryption::KEY_256, QAESEncryption::BlockMode(mode));
    const QByteArray encoded = aes.encode(QByteArray(textLength, 'x'), key, iv);
    // qMax turns the -1 marker into an expected size of 0.
    QCOMPARE(encoded.size(), qMax(encodedLength, 0));
    // Decoding follows the same vector and mode rules.
    const QByteArray decoded = aes.decode(QByteArray(32, 'c'), key, iv);
    // Refused exactly where encoding failed for a bad mode or vector; the empty-text rows still
    // decode, because their mode and vector are valid: "CBC empty text" (-1, 0) expects a
    // non-empty result.
    QCOMPARE(decoded.isEmpty(), encodedLength < 0 && textLength > 0);
}

void TestAes::decodeKeepsPadding()
{
    const QByteArray key(32, 'k'), iv(16, 'i');
    // 17 bytes pad with 15 zero bytes to 32, and decode hands back all 32: the zeros are not
    // stripped in any mode.
    const QByteArray text("seventeen bytes!!");
    for (int mode : {0, 1, 2}) {
        QAESEncryption aes(QAESEncryption::KEY_256, QAESEncryption::BlockMode(mode));
        const QByteArray decoded = aes.decode(aes.encode(text, key, iv), key, iv);
        QCOMPARE(decoded, text + QByteArray(15, '\0'));
    }
    // Input that is not whole blocks is refused rather than read past.
    QAESEncryption aes(QAESEncryption::KEY_256, QAESEncryption::MODE_CBC);
    // 17 bytes are not whole blocks.
    QVERIFY(aes.decode(QByteArray(17, 'x'), key, iv).isEmpty());
}

void TestAes::keyRules()
{
    const QByteArray text = hex("00112233445566778899aabbccddeeff");
    // 40 bytes; KEY_256 uses only the first 32, so both calls encode identically.
    const QByteArray key40 = QByteArray("0123456789abcdef0123456789abcdef--extra-");
    QAESEncryption aes256(QAESEncryption::KEY_256, QAESEncryption::MODE_ECB);
    QCOMPARE(aes256.encode(text, key40), aes256.encode(text, key40.left(32)));

    QAESEncryption aes128(QAESEncryption::KEY_128, QAESEncryption::MODE_ECB);
    // KeyLength(7) lies outside the enum and acts as KEY_128: it reproduces FIPS-197 C.1 with the
    // 16-byte key and matches aes128 on the first 16 bytes of the 40-byte key.
    QAESEncryption aes7(QAESEncryption::KeyLength(7), QAESEncryption::MODE_ECB);
    const QByteArray key16 = hex("000102030405060708090a0b0c0d0e0f");
    QCOMPARE(aes7.encode(text, key16).toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
    QCOMPARE(aes7.encode(text, key40), aes128.encode(text, key40));

    // A key shorter than the key length gives nothing.
    QVERIFY(aes256.encode(text, key16).isEmpty());
    // Decoding applies the same minimum key size.
    QVERIFY(aes256.decode(text, key16).isEmpty());
}

void TestAes::chunkedCbcContinuesTheStream()
{
    const QByteArray key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    // Three blocks filled with i * 7, so no two blocks are equal.
    QByteArray text(48, '\0');
    for (int i = 0; i < text.size(); ++i)
        text[i] = char(i * 7);
    QAESEncryption aes(QAESEncryption::KEY_256, QAESEncryption::MODE_CBC);
    // 48 bytes are whole blocks, so no padding block is added and pieces can match byte for byte.
    const QByteArray whole = aes.encode(text, key, iv);
    QByteArray pieces, vector = iv;
    for (int offset = 0; offset < 48; offset += 16) {
        // Each 16-byte piece stays one block with no padding.
        const QByteArray piece = aes.encode(text.mid(offset, 16), key, vector);
        pieces += piece;
        // CBC chaining: the next piece's IV is the last ciphertext block produced, which makes the
        // pieces equal the whole.
        vector = piece.right(16);
    }
    QCOMPARE(pieces, whole);
    QByteArray plain;
    vector = iv;
    for (int offset = 0; offset < 48; offset += 16) {
        plain += aes.decode(whole.mid(offset, 16), key, vector);
        // The next IV is the previous ciphertext block, taken from the ciphertext and not from the
        // decoded output.
        vector = whole.mid(offset, 16);
    }
    QCOMPARE(plain, text);
}

OVT_TEST_MAIN(TestAes)
#include "tst_aes.moc"
