/*
 * Tests the application's settings helpers: folder paths, the stored form of credentials, token
 * saving, the key and version URL settings, and the rights given to the config folder and settings
 * file. init points the config folder at a fresh temporary folder before each test, and cleanup
 * puts back the folders that were in force. The helpers in the anonymous namespace rebuild the
 * checksum and the chained XOR on their own, so the stored layout is checked byte by byte rather
 * than only through the encoder's own reveal. The permission tests watch the file with inotify, so
 * this file builds only on Linux.
 */
#include "TestMain.h"
#include "base/CredentialObfuscator.h"
#include "base/Globals.h"
#include "base/TokenStorage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Stored texts written by an independent encoder with the built-in key, so a
// change of the stored format shows up here.
const char *const storedSecret = "AwKian2VESAucf0=";
const char *const storedEmpty = "AwL4Lio=";
const char *const storedNonLatin1 = "AwI71eU5qjv7AmXW/kV0mTW/lsAUMQDpRPIqDJeY6A==";
const char *const storedCompressed = "AwPp0zugQRMvbU/SmqVIGmZIPfO2";

// Each permission check masks with these owner, group and other bits only, so Qt's separate user
// bits, which follow the current user, take no part in the comparison.
const QFileDevice::Permissions ownerOnlyFolder =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions groupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
        QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
        QFileDevice::ExeOther;

// CRC-16 of ISO 3309 (X.25), written out bit by bit.
quint16 x25(const QByteArray &data)
{
    // Reflected form: it starts from all ones, shifts right and xors 0x8408 whenever the bit
    // shifted out is 1, and complements at the end; the result is compared with the two checksum
    // bytes that follow the random byte.
    quint16 crc = 0xffff;
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return quint16(~crc);
}

// Undoes the chained XOR by hand.
QByteArray unchain(const QByteArray &chained, quint64 key)
{
    QByteArray plain(chained.size(), '\0');
    quint8 last = 0;
    for (int i = 0; i < chained.size(); ++i) {
        // Key bytes are taken lowest first and repeat every eight positions, so byte 9 uses bits 8
        // to 15. Each byte is also xored with the previous stored byte, 0 before the first, so one
        // damaged stored byte spoils two revealed bytes.
        const quint8 keyByte = quint8(key >> (8 * (i % 8)));
        plain[i] = char(quint8(chained.at(i)) ^ keyByte ^ last);
        last = quint8(chained.at(i));
    }
    return plain;
}

// The chained XOR by hand, the other way.
QByteArray chain(const QByteArray &plain, quint64 key)
{
    QByteArray chained(plain.size(), '\0');
    quint8 last = 0;
    for (int i = 0; i < plain.size(); ++i) {
        const quint8 keyByte = quint8(key >> (8 * (i % 8)));
        chained[i] = char(quint8(plain.at(i)) ^ keyByte ^ last);
        // It feeds back the byte just produced, not the plain one, which is what lets unchain undo
        // it from the stored bytes alone.
        last = quint8(chained.at(i));
    }
    return chained;
}

} // namespace

class TestAppSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultFolders();
    void replacedFolders();

    void roundTrip_data();
    void roundTrip();
    void storedFormat();
    void revealKnownStoredTexts_data();
    void revealKnownStoredTexts();
    void revealDamaged_data();
    void revealDamaged();
    void otherKeyDoesNotReveal();
    void hashCheckedStoredText_data();
    void hashCheckedStoredText();

    void saveTokens_data();
    void saveTokens();
    void saveTokensRemovesOldKeys();

    void obfuscationKeySetting_data();
    void obfuscationKeySetting();
    void obfuscationKeyDefaultNotWritten();
    void versionFileUrl();

    void newConfigFolderIsPrivate();
    void settingsFileStaysPrivate();
    void privateFileTouchedOnlyWhenWide_data();
    void privateFileTouchedOnlyWhenWide();
    void givenFolderKeepsItsPermissions();
    void privateBeforeAnySecret_data();
    void privateBeforeAnySecret();
    void configFolderThatCannotBeMade();

private:
    // Made fresh by init and deleted by cleanup, which removes the folder with everything the test
    // wrote into it.
    QTemporaryDir *dir = nullptr;
    // The folders in force before the test; cleanup puts them back so later tests see them
    // unchanged.
    QString configPath;
    QString tempDocsPath;
};

void TestAppSettings::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    configPath = Globals::configFolder();
    tempDocsPath = Globals::tempDocsFolder();
    // The config subfolder does not exist yet; each test that needs it on disk makes it or lets
    // the code under test make it.
    Globals::setConfigFolder(dir->path() + "/config");
}

void TestAppSettings::cleanup()
{
    Globals::setConfigFolder(configPath);
    Globals::setTempDocsFolder(tempDocsPath);
    delete dir;
    dir = nullptr;
}

void TestAppSettings::defaultFolders()
{
    const QString config = Globals::defaultConfigFolder();
    QVERIFY2(config.endsWith("/Tobrin/TobrinTransfer"), qPrintable(config));
    // Taken before the application object existed: no application name in it.
    QVERIFY2(!config.contains(QCoreApplication::applicationName()), qPrintable(config));
    // The logs sit directly in the default config folder, and the encrypted folder under the
    // default temp-docs folder.
    QCOMPARE(Globals::metadataLogPath(), config + "/metadata_log.txt");
    QCOMPARE(Globals::stdoutLogPath(), config + "/stdout.txt");
    QCOMPARE(Globals::stderrLogPath(), config + "/stderr.txt");
    QCOMPARE(Globals::defaultTempDocsFolder(),
             Globals::documentsFolder() + "/TobrinTransfer Temp Files");
    QCOMPARE(Globals::encryptedFolder(), Globals::defaultTempDocsFolder() + "/encrypted");
    QVERIFY(!Globals::genericDataFolder().isEmpty());
}

void TestAppSettings::replacedFolders()
{
    const QString metadataLog = Globals::metadataLogPath();
    const QString encrypted = Globals::encryptedFolder();
    const QString stdoutLog = Globals::stdoutLogPath();

    // Only the config and temp-docs folders move; the settings file path follows the config
    // folder.
    Globals::setConfigFolder(dir->path() + "/other");
    Globals::setTempDocsFolder(dir->path() + "/docs");

    QCOMPARE(Globals::configFolder(), dir->path() + "/other");
    QCOMPARE(Globals::settingsFilePath(), dir->path() + "/other/TobrinTransfer.conf");
    QCOMPARE(Globals::tempDocsFolder(), dir->path() + "/docs");
    // Fixed at start-up: the options don't move them.
    QCOMPARE(Globals::metadataLogPath(), metadataLog);
    QCOMPARE(Globals::encryptedFolder(), encrypted);
    QCOMPARE(Globals::stdoutLogPath(), stdoutLog);
}

void TestAppSettings::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("p@ss w0rd!");
    QTest::newRow("latin-1") << QStringLiteral("Grüße Ærø");
    QTest::newRow("non-latin-1") << QStringLiteral("пароль 密码 🔑");
    QTest::newRow("long token") << QString("eyJhbGciOiJSUzI1NiJ9.").repeated(40);
    QTest::newRow("binary-ish") << QString::fromUtf8("\x01\x02\x7f tab\tline\n");
}

void TestAppSettings::roundTrip()
{
    QFETCH(QString, text);
    CredentialObfuscator obfuscator(Globals::defaultObfuscationKey);
    // The stored form holds a random byte, so the two results may differ; each must still reveal
    // to the same text.
    const QString first = obfuscator.obfuscate(text);
    const QString second = obfuscator.obfuscate(text);
    QCOMPARE(obfuscator.reveal(first), text);
    QCOMPARE(obfuscator.reveal(second), text);
    // Only texts over three characters are checked for appearing in clear, as a very short text
    // could show up inside the base64 by chance.
    if (text.size() > 3)
        QVERIFY(!first.contains(text));
    // A fresh object (as another user of the settings would make) reads it too.
    QCOMPARE(CredentialObfuscator(Globals::defaultObfuscationKey).reveal(first), text);
}

void TestAppSettings::storedFormat()
{
    const quint64 key = Globals::defaultObfuscationKey;
    CredentialObfuscator obfuscator(key);

    // The empty text: version, flags, random byte and the checksum.
    const QString emptyStored = obfuscator.obfuscate(QString());
    // Five bytes, namely version 3, flags 0x02, one random byte and two checksum bytes, make eight
    // base64 characters.
    QCOMPARE(emptyStored.size(), 8);
    const QByteArray emptyBytes = QByteArray::fromBase64(emptyStored.toLatin1());
    QCOMPARE(emptyBytes.size(), 5);
    QCOMPARE(int(emptyBytes.at(0)), 3);
    QCOMPARE(int(emptyBytes.at(1)), 0x02);

    // A short text is stored uncompressed, with a big-endian X.25 checksum.
    const QByteArray text = QStringLiteral("Grüße").toUtf8();
    const QByteArray bytes = obfuscator.obfuscateBytes(text);
    QCOMPARE(int(bytes.at(0)), 3);
    QCOMPARE(int(bytes.at(1)), 0x02);
    // Unchained, the body after version and flags is the random byte, the checksum's high and low
    // bytes, then the UTF-8 text; "Grüße" is 7 UTF-8 bytes, so 10 in all.
    const QByteArray plain = unchain(bytes.mid(2), key);
    QCOMPARE(plain.size(), 1 + 2 + text.size());
    const quint16 checksum = quint16((quint8(plain.at(1)) << 8) | quint8(plain.at(2)));
    QCOMPARE(checksum, x25(text));
    QCOMPARE(plain.mid(3), text);

    // A text that compresses well is stored compressed.
    const QByteArray longText(300, 'a');
    const QByteArray compressed = obfuscator.obfuscateBytes(longText);
    // Flag 0x03 marks the compressed form; after the random byte and checksum the payload is in
    // qCompress format, so qUncompress gives back all 300 bytes.
    QCOMPARE(int(compressed.at(1)), 0x03);
    QVERIFY(compressed.size() < longText.size());
    const QByteArray payload = unchain(compressed.mid(2), key).mid(3);
    QCOMPARE(qUncompress(payload), longText);
}

void TestAppSettings::revealKnownStoredTexts_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QString(storedSecret) << QStringLiteral("secret");
    QTest::newRow("empty") << QString(storedEmpty) << QString();
    QTest::newRow("non-latin-1") << QString(storedNonLatin1) << QStringLiteral("Grüße, пароль 🔑");
    QTest::newRow("compressed") << QString(storedCompressed) << QString(64, 'a');
}

void TestAppSettings::revealKnownStoredTexts()
{
    QFETCH(QString, stored);
    QFETCH(QString, text);
    QCOMPARE(CredentialObfuscator(Globals::defaultObfuscationKey).reveal(stored), text);
}

void TestAppSettings::revealDamaged_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("versionWarning");

    const QByteArray good = QByteArray::fromBase64(storedSecret);
    // Each byte after version and flags gets bit 0x10 flipped in turn. Through the chaining it
    // also changes the next revealed byte, so even the random byte, which the checksum does not
    // cover, spoils the checksum's high byte.
    for (int i = 2; i < good.size(); ++i) {
        QByteArray damaged = good;
        damaged[i] = char(damaged.at(i) ^ 0x10);
        QTest::addRow("byte %d changed", i) << damaged << false;
    }
    // Truncations down to nothing; none of them is expected to warn.
    QTest::newRow("cut short") << good.left(good.size() - 2) << false;
    QTest::newRow("checksum only") << good.left(4) << false;
    QTest::newRow("two bytes") << good.left(2) << false;
    QTest::newRow("nothing") << QByteArray() << false;
    QByteArray version = good;
    // Version 2 in place of 3 is the one row expected to warn.
    version[0] = 2;
    QTest::newRow("wrong version") << version << true;
}

void TestAppSettings::revealDamaged()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, versionWarning);
    // Only a wrong version is reported.
    for (int i = 0; versionWarning && i < 2; ++i)
        QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    CredentialObfuscator obfuscator(Globals::defaultObfuscationKey);
    QCOMPARE(obfuscator.revealBytes(stored), QByteArray());
    // The same bytes through the base64 path must fail the same way.
    QCOMPARE(obfuscator.reveal(QString::fromLatin1(stored.toBase64())), QString());
}

void TestAppSettings::otherKeyDoesNotReveal()
{
    // Flipping bit 8 changes the second key byte, which is applied at body offset 1, the
    // checksum's high byte, so the check fails and the result is empty.
    CredentialObfuscator other(Globals::defaultObfuscationKey ^ 0x0100);
    QCOMPARE(other.reveal(storedSecret), QString());
    QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    // Text that isn't base64 decodes to bytes without a valid version and is expected to warn.
    QCOMPARE(other.reveal(QStringLiteral("not base64 at all!")), QString());
}

// A stored text may carry a SHA-1 of its payload instead of the checksum
// (flag 0x04); that check is made as well.
void TestAppSettings::hashCheckedStoredText_data()
{
    QTest::addColumn<int>("damagedAt"); // offset in the unchained bytes; -1: none
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("intact") << -1 << QByteArray("secret");
    QTest::newRow("hash changed") << 1 << QByteArray();
    QTest::newRow("last hash byte changed") << 20 << QByteArray();
    QTest::newRow("payload changed") << 23 << QByteArray();
}

void TestAppSettings::hashCheckedStoredText()
{
    QFETCH(int, damagedAt);
    QFETCH(QByteArray, expected);
    const quint64 key = Globals::defaultObfuscationKey;
    // The unchained layout is one arbitrary byte at offset 0, the 20-byte SHA-1 at offsets 1 to
    // 20, then the six payload bytes at 21 to 26; the rows damage the first and last hash byte and
    // the payload byte at 23.
    QByteArray plain = QByteArray(1, '\x5a') +
            QCryptographicHash::hash("secret", QCryptographicHash::Sha1) + "secret";
    if (damagedAt >= 0)
        plain[damagedAt] = char(plain.at(damagedAt) ^ 0x01);
    // Unchaining undoes chain exactly, so the flipped bit reaches the hash check as a single
    // changed byte.
    const QByteArray stored = QByteArray("\x03\x04") + chain(plain, key);
    CredentialObfuscator obfuscator(key);
    QCOMPARE(obfuscator.revealBytes(stored), expected);
    QCOMPARE(obfuscator.reveal(QString::fromLatin1(stored.toBase64())),
             QString::fromLatin1(expected));
}

void TestAppSettings::saveTokens_data()
{
    QTest::addColumn<QString>("accessToken");
    QTest::addColumn<int>("expiresIn");
    QTest::addColumn<QString>("refreshToken");
    QTest::addColumn<int>("refreshExpiresIn");
    QTest::newRow("all") << "access-ABC" << 300 << "refresh-XYZ" << 1800;
    QTest::newRow("no refresh") << "access-ABC" << 300 << QString() << 0;
    QTest::newRow("empty access, no lifetimes") << QString() << 0 << QString() << 0;
    QTest::newRow("refresh without lifetime") << "access-1" << 0 << "refresh-XYZ" << 0;
}

void TestAppSettings::saveTokens()
{
    QFETCH(QString, accessToken);
    QFETCH(int, expiresIn);
    QFETCH(QString, refreshToken);
    QFETCH(int, refreshExpiresIn);

    // before and after bracket the save, so each expiry must lie between them plus its lifetime,
    // with one second of slack either way.
    const QDateTime before = QDateTime::currentDateTime();
    {
        // The block ends the settings object, so its values are on disk before the file is read
        // raw below.
        auto settings = Globals::openSettings();
        settings->beginGroup(Globals::loginGroup);
        Utils::saveTokens(*settings, accessToken, expiresIn, refreshToken, refreshExpiresIn);
        // saveTokens must leave the caller's group as it found it.
        QCOMPARE(settings->group(), Globals::loginGroup);
        settings->endGroup();
    }
    const QDateTime after = QDateTime::currentDateTime();

    QFile file(Globals::settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Neither token may appear in clear anywhere in the file.
    if (!accessToken.isEmpty())
        QVERIFY2(!content.contains(accessToken.toUtf8()), content.constData());
    if (!refreshToken.isEmpty())
        QVERIFY2(!content.contains(refreshToken.toUtf8()), content.constData());

    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    // Read through a separate QSettings on the same file, under the literal group name the tokens
    // are kept in.
    settings.beginGroup("logindialog");
    CredentialObfuscator obfuscator(Globals::defaultObfuscationKey);
    QVERIFY(settings.contains("token"));
    // The access token entry is always written, even when empty, and reveals to exactly what was
    // given.
    QCOMPARE(obfuscator.reveal(settings.value("token").toString()), accessToken);

    QCOMPARE(settings.contains("refreshToken"), !refreshToken.isEmpty());
    if (!refreshToken.isEmpty())
        QCOMPARE(obfuscator.reveal(settings.value("refreshToken").toString()), refreshToken);

    // An expiry is written only for a non-zero lifetime, and the access expiry keeps its date-time
    // type in the file.
    QCOMPARE(settings.contains("tokenExpire"), expiresIn != 0);
    if (expiresIn != 0) {
        const QVariant value = settings.value("tokenExpire");
        QCOMPARE(value.type(), QVariant::DateTime);
        QVERIFY(value.toDateTime() >= before.addSecs(expiresIn).addSecs(-1));
        QVERIFY(value.toDateTime() <= after.addSecs(expiresIn).addSecs(1));
    }
    QCOMPARE(settings.contains("refreshExpire"), refreshExpiresIn != 0);
    if (refreshExpiresIn != 0) {
        const QDateTime value = settings.value("refreshExpire").toDateTime();
        QVERIFY(value >= before.addSecs(refreshExpiresIn).addSecs(-1));
        QVERIFY(value <= after.addSecs(refreshExpiresIn).addSecs(1));
    }
}

void TestAppSettings::saveTokensRemovesOldKeys()
{
    auto settings = Globals::openSettings();
    settings->beginGroup(Globals::loginGroup);
    settings->setValue("tokenURL", "https://idp.example/token");
    Utils::saveTokens(*settings, "first", 60, "refresh", 600);
    // Saving empty tokens with zero lifetimes after full ones must drop the refresh token and both
    // expiries, yet still keep an access token entry that reveals to empty.
    Utils::saveTokens(*settings, QString(), 0, QString(), 0);
    QVERIFY(settings->contains("token"));
    QCOMPARE(CredentialObfuscator(Globals::defaultObfuscationKey)
                     .reveal(settings->value("token").toString()),
             QString());
    QVERIFY(!settings->contains("refreshToken"));
    QVERIFY(!settings->contains("tokenExpire"));
    QVERIFY(!settings->contains("refreshExpire"));
    // Keys it doesn't own are left alone.
    QCOMPARE(settings->value("tokenURL").toString(), QStringLiteral("https://idp.example/token"));
}

void TestAppSettings::obfuscationKeySetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<quint64>("expected");
    // The setting is read as hex with a 0x prefix or as decimal; text that is neither, or empty,
    // leaves the built-in key in force.
    QTest::newRow("hex") << QVariant("0x1122334455667788") << quint64(0x1122334455667788ULL);
    QTest::newRow("decimal") << QVariant("12345") << quint64(12345);
    QTest::newRow("not a number") << QVariant("secret") << Globals::defaultObfuscationKey;
    QTest::newRow("empty") << QVariant("") << Globals::defaultObfuscationKey;
}

void TestAppSettings::obfuscationKeySetting()
{
    QFETCH(QVariant, stored);
    QFETCH(quint64, expected);
    {
        auto settings = Globals::openSettings();
        settings->setValue("logindialog/obfuscationKey", stored);
    }
    // Read after the settings object above is gone, so the value is on disk.
    QCOMPARE(Globals::obfuscationKey(), expected);

    // Token storage follows the configured key.
    auto settings = Globals::openSettings();
    settings->beginGroup(Globals::loginGroup);
    Utils::saveTokens(*settings, "access", 0, QString(), 0);
    QCOMPARE(CredentialObfuscator(expected).reveal(settings->value("token").toString()),
             QStringLiteral("access"));
}

void TestAppSettings::obfuscationKeyDefaultNotWritten()
{
    QCOMPARE(Globals::obfuscationKey(), Globals::defaultObfuscationKey);
    {
        auto settings = Globals::openSettings();
        settings->beginGroup(Globals::loginGroup);
        Utils::saveTokens(*settings, "access", 0, QString(), 0);
    }
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    QVERIFY(settings.contains("logindialog/token"));
    // Saving under the built-in key writes no key entry to the file.
    QVERIFY(!settings.contains("logindialog/obfuscationKey"));
}

void TestAppSettings::versionFileUrl()
{
    QCOMPARE(Globals::versionFileUrl(), Globals::defaultVersionUrl);
    // The default must name a host under the reserved example domain.
    QVERIFY(QUrl(Globals::defaultVersionUrl).host().endsWith(".example"));
    {
        auto settings = Globals::openSettings();
        // A value under update/versionUrl replaces the default.
        settings->setValue("update/versionUrl", "http://127.0.0.1:1234/versions.json");
    }
    QCOMPARE(Globals::versionFileUrl(), QStringLiteral("http://127.0.0.1:1234/versions.json"));
}

void TestAppSettings::newConfigFolderIsPrivate()
{
    Globals::setConfigFolder(dir->path() + "/a/b/config");
    // It also makes the missing parents a and b; only the last folder is checked for owner-only
    // rights.
    QVERIFY(Globals::makeConfigFolder());
    QCOMPARE(QFile::permissions(Globals::configFolder()) & (ownerOnlyFolder | groupOrOther),
             ownerOnlyFolder);
    // Already there: still fine.
    QVERIFY(Globals::makeConfigFolder());
}

void TestAppSettings::settingsFileStaysPrivate()
{
    {
        auto settings = Globals::openSettings();
        settings->setValue("logindialog/login", "user");
        Globals::makeSettingsPrivate(*settings);
    }
    const QString path = Globals::settingsFilePath();
    QCOMPARE(QFile::permissions(Globals::configFolder()) & (ownerOnlyFolder | groupOrOther),
             ownerOnlyFolder);
    QCOMPARE(QFile::permissions(path) & (ownerOnlyFile | groupOrOther), ownerOnlyFile);

    // A later rewrite of the file by another settings object keeps it private.
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("logindialog/server", "server.example");
    }
    QCOMPARE(QFile::permissions(path) & (ownerOnlyFile | groupOrOther), ownerOnlyFile);

    // A file that was widened is narrowed again after the next write.
    QVERIFY(QFile::setPermissions(path, ownerOnlyFile | QFileDevice::ReadOther));
    auto settings = Globals::openSettings();
    settings->setValue("logindialog/login", "other");
    Globals::makeSettingsPrivate(*settings);
    QCOMPARE(QFile::permissions(path) & (ownerOnlyFile | groupOrOther), ownerOnlyFile);
}

// Making a file private that already is changes nothing a watcher hears: the
// synchs overview watches the settings file, which every read makes private.
void TestAppSettings::privateFileTouchedOnlyWhenWide_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("heard");
    QTest::newRow("already private") << int(ownerOnlyFile) << false;
    QTest::newRow("readable by others") << int(ownerOnlyFile | QFileDevice::ReadOther) << true;
    // ReadOwner alone lacks WriteOwner, so this file too is changed and heard.
    QTest::newRow("owner read only") << int(QFileDevice::ReadOwner) << true;
}

void TestAppSettings::privateFileTouchedOnlyWhenWide()
{
    QFETCH(int, before);
    QFETCH(bool, heard);
    const QString path = Globals::settingsFilePath();
    // The folder and an empty file must exist before a watch can be set on the file.
    QVERIFY(Globals::makeConfigFolder());
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Rights are set before the watch starts, so only what makePrivateFile does is heard.
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(before)));
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watcher >= 0);
    // Closes the watch on every way out, including a failed check that returns early.
    const auto closeWatcher = qScopeGuard([watcher] { ::close(watcher); });
    QVERIFY(inotify_add_watch(watcher, QFile::encodeName(path).constData(),
                              IN_ATTRIB | IN_MODIFY) >= 0);
    QVERIFY(Globals::makePrivateFile(path));
    // The kernel queues the event as the call makes it: nothing to wait for.
    char events[4096];
    // On a non-blocking watch, read returns -1 when no event is queued, so a positive count means
    // a rights or content change was made.
    QCOMPARE(::read(watcher, events, sizeof events) > 0, heard);
    QCOMPARE(QFile::permissions(path) & (ownerOnlyFile | groupOrOther), ownerOnlyFile);
}

// The file is saved through a new file renamed into place, which takes the
// old file's permissions; so it is private before anything is written.
void TestAppSettings::privateBeforeAnySecret_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("no file yet") << false;
    QTest::newRow("file readable by others") << true;
}

void TestAppSettings::privateBeforeAnySecret()
{
    QFETCH(bool, existing);
    const QString given = dir->path() + "/given";
    QVERIFY(QDir().mkpath(given));
    // The folder is made here first, so only the file is left to the code under test.
    Globals::setConfigFolder(given);
    const QString path = Globals::settingsFilePath();
    if (existing) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written and widened before openSettings, so any narrowing seen next is openSettings'
        // own.
        file.write("[logindialog]\nlogin=user\n");
        file.close();
        QVERIFY(QFile::setPermissions(
                path, ownerOnlyFile | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    auto settings = Globals::openSettings();
    // An existing file is private before the first write; a missing one
    // isn't made until something is written.
    QCOMPARE(QFileInfo::exists(path), existing);
    if (existing)
        QCOMPARE(QFile::permissions(path) & (ownerOnlyFile | groupOrOther), ownerOnlyFile);
    settings->setValue("logindialog/passwd", "obfuscated secret");
    // An existing file only needs a sync; a new file needs makeSettingsPrivate after its first
    // write.
    if (existing)
        settings->sync();
    else
        Globals::makeSettingsPrivate(*settings);
    QCOMPARE(QFile::permissions(path) & (ownerOnlyFile | groupOrOther), ownerOnlyFile);
    // The earlier login is still read from the narrowed file; a new file has none.
    QCOMPARE(settings->value("logindialog/login").toString(), existing ? "user" : "");
}

void TestAppSettings::givenFolderKeepsItsPermissions()
{
    // A folder named on the command line may be shared; it isn't narrowed.
    const QString given = dir->path() + "/shared";
    QVERIFY(QDir().mkpath(given));
    // Owner has all rights; group and others may read and enter.
    const QFileDevice::Permissions open = ownerOnlyFolder | QFileDevice::ReadGroup |
            QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(given, open));
    Globals::setConfigFolder(given);

    auto settings = Globals::openSettings();
    settings->setValue("logindialog/login", "user");
    Globals::makeSettingsPrivate(*settings);
    // The folder keeps its group and other bits, while the file inside is still narrowed.
    QCOMPARE(QFile::permissions(given) & (ownerOnlyFolder | groupOrOther), open);
    QCOMPARE(QFile::permissions(Globals::settingsFilePath()) & (ownerOnlyFile | groupOrOther),
             ownerOnlyFile);
}

void TestAppSettings::configFolderThatCannotBeMade()
{
    // A regular file where a parent folder should be makes the config folder impossible to create,
    // so makeConfigFolder must report false.
    QFile blocker(dir->path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Globals::setConfigFolder(blocker.fileName() + "/config");
    QVERIFY(!Globals::makeConfigFolder());
}

OVT_TEST_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
