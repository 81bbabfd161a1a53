#include "synch/SynchBackups.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchRuns.h"

#include "StateTestData.h"
#include "SynchFolders.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QDate>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using StateTestData::backupsIn;
using StateTestData::document;
using StateTestData::hashA;
using StateTestData::readIn;
using StateTestData::synchLogText;

// The backups of a synched folder's files and the record of its content
// list, on real files in a temporary folder.
class TestSynchBackups : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void backupsNeverCollide();
    void backupNeverReturnsOverALink_data();
    void backupNeverReturnsOverALink();
    void longNamesAreShortenedForBackup_data();
    void longNamesAreShortenedForBackup();
    void contentListRecordOfASettingsWriter();

    void backupKeepsWhatTheNameHeld_data();
    void backupKeepsWhatTheNameHeld();
    void earlierBackupIsTakenBackOnlyWithOneName_data();
    void earlierBackupIsTakenBackOnlyWithOneName();

private:
    SynchFolders f;
};

void TestSynchBackups::init()
{
    QVERIFY(f.make());
    setRedownload(true);
}

void TestSynchBackups::cleanup()
{
    f.clear();
}

void TestSynchBackups::backupsNeverCollide()
{
    SynchLogScope log;
    SynchPropertyFile state(f.path());
    for (int i = 0; i < 4; ++i) {
        // Each version a file of its own, as a download leaves it.
        QFile::remove(f.path("Plan.pdf"));
        QVERIFY(writeFile(f.path("Plan.pdf"), "version " + QByteArray::number(i)));
        QVERIFY(state.backupFile("Plan.pdf"));
    }
    const QStringList names = backupsIn(f);
    QCOMPARE(names.size(), 4);
    QSet<QByteArray> contents;
    for (const QString &name : names)
        contents.insert(readFile(f.path(SynchPropertyFile::backupFolderName + "/" + name)));
    QCOMPARE(contents.size(), 4);
}

void TestSynchBackups::backupNeverReturnsOverALink_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("dangling link") << true;
    QTest::newRow("link to an outside file") << false;
}

// After a failed download the backup goes back only to a name left empty:
// a link put there meanwhile stays, and nothing is written where it leads.
void TestSynchBackups::backupNeverReturnsOverALink()
{
    QFETCH(bool, dangling);
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim.txt");
    if (!dangling) {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("outside");
    }
    QVERIFY(writeFile(f.path("Plan.pdf"), "my edit"));
    SynchLogScope log;
    SynchPropertyFile state(f.path());
    QVERIFY(state.backupFile("Plan.pdf"));
    QVERIFY(QFile::remove(f.path("Plan.pdf")));
    QVERIFY(QFile::link(victim, f.path("Plan.pdf")));

    state.restoreBackup("Plan.pdf");
    QVERIFY(QFileInfo(f.path("Plan.pdf")).isSymLink());
    QCOMPARE(QFileInfo::exists(victim), !dangling);
    if (!dangling) {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("outside"));
    }
    QCOMPARE(backupsIn(f).size(), 1);
    QCOMPARE(readFile(f.path(SynchPropertyFile::backupFolderName + "/" + backupsIn(f).first())),
             QByteArray("my edit"));
    QCOMPARE(log.errors(), 1);
}

void TestSynchBackups::longNamesAreShortenedForBackup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kept"); // what the shortened name ends with

    QTest::newRow("255 bytes with an extension") << QString(251, 'n') + ".pdf"
                                                 << ".pdf";
    QTest::newRow("three-byte characters") << QString(85, QChar(0x20AC)) << QString(QChar(0x20AC));
    QTest::newRow("four-byte characters")
            << QString::fromUtf8(QByteArray(63, 'x') + QByteArray("\xF0\x9F\x93\x84").repeated(48))
            << QString::fromUtf8("\xF0\x9F\x93\x84");
}

void TestSynchBackups::longNamesAreShortenedForBackup()
{
    QFETCH(QString, name);
    QFETCH(QString, kept);
    QCOMPARE(QFile::encodeName(name).size(), 255);

    QVERIFY(writeFile(f.path(name), "my own copy"));
    SynchLogScope log;
    SynchPropertyFile state(f.path());
    bool changed = false;
    bool blocked = false;
    // Not synched before: the file in the way is backed up, not skipped.
    QVERIFY(!state.isLocalFileUpToDate(document(11, name, 21), &changed, &blocked));
    QVERIFY2(!blocked, qPrintable(synchLogText()));
    QCOMPARE(log.errors(), 0);
    QCOMPARE(readFile(f.path(name)), QByteArray("my own copy"));
    const QStringList names = backupsIn(f);
    QCOMPARE(names.size(), 1);
    QVERIFY(QFile::encodeName(names[0]).size() <= 255);
    QVERIFY2(names[0].endsWith(kept), qPrintable(names[0]));
    QVERIFY(names[0].startsWith(QDate::currentDate().toString("yyyy-MM-dd_")));
    QVERIFY(!names[0].contains(QChar(QChar::ReplacementCharacter)));
    QCOMPARE(readFile(f.path(SynchPropertyFile::backupFolderName + "/" + names[0])),
             QByteArray("my own copy"));

    // A second backup of the same name within the minute gets its own name.
    QFile::remove(f.path(name));
    QVERIFY(writeFile(f.path(name), "my second copy"));
    QVERIFY(state.backupFile(name));
    QCOMPARE(backupsIn(f).size(), 2);
}

// A settings writer (an older build, any tool that follows the file's
// format) keeps a content list's record as a key of the group
// "contentList": it is still the synch's own list, and a new record takes
// the place of that one.
void TestSynchBackups::contentListRecordOfASettingsWriter()
{
    QVERIFY(writeFile(f.path("1001.xls"), "a"));
    QVERIFY(writeFile(f.path("1002.xls"), "a"));
    {
        SynchPropertyFile state(f.path());
        QVERIFY(state.writeContentListEntry("1001.xls", QString::fromLatin1(hashA)));
        QVERIFY(state.writeContentListEntry("1002.xls", QString::fromLatin1(hashA)));
        QVERIFY(state.save());
    }
    {
        // Rewritten whole by the settings class.
        QSettings settings(f.path(".property"), QSettings::IniFormat);
        settings.setValue("5001/name", "Plan.pdf");
    }
    QVERIFY2(readIn(f, ".property").contains("[contentList]\n1001.xls\\hash=" + hashA),
             readIn(f, ".property").constData());
    SynchPropertyFile state(f.path());
    QVERIFY(state.isOwnContentList("1001.xls"));
    QVERIFY(state.isOwnContentList("1002.xls"));
    QVERIFY(!state.isOwnContentList("1003.xls"));
    QVERIFY(writeFile(f.path("1002.xls"), "my edit"));
    QVERIFY(!state.isOwnContentList("1002.xls"));

    QVERIFY(writeFile(f.path("1001.xls"), "b"));
    const QByteArray hashB = "e9d71f5ee7c92d6dc9e92ffdad17b8bd49418f98"; // SHA-1 of "b"
    QVERIFY(state.writeContentListEntry("1001.xls", QString::fromLatin1(hashB)));
    QVERIFY(state.save());
    QVERIFY(state.isOwnContentList("1001.xls"));
    QSettings settings(f.path(".property"), QSettings::IniFormat);
    QCOMPARE(settings.value("contentList/1001.xls/hash").toByteArray(), hashB);
    QCOMPARE(settings.value("contentList/1002.xls/hash").toByteArray(), hashA);
    QCOMPARE(settings.value("5001/name").toString(), QString("Plan.pdf"));
    const QByteArray text = readIn(f, ".property");
    QCOMPARE(text.count("1001.xls"), 1);
    QVERIFY2(text.contains("[contentList\\1001.xls]\nhash=" + hashB), text.constData());
}

void TestSynchBackups::backupKeepsWhatTheNameHeld_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<int>("mode");
    QTest::newRow("one name") << 1 << 0640;
    QTest::newRow("two names, 0600") << 2 << 0600;
    QTest::newRow("two names, 0640") << 2 << 0640;
    QTest::newRow("two names, 0444") << 2 << 0444;
    QTest::newRow("two names, 0700") << 2 << 0700;
}

// A file with one name is kept as a second name; one with another name
// elsewhere as a copy with its mode, so a write through that other name
// never reaches the backup.
void TestSynchBackups::backupKeepsWhatTheNameHeld()
{
    QFETCH(int, links);
    QFETCH(int, mode);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QByteArray local = QFile::encodeName(f.path("Plan.pdf"));
    const QByteArray other = QFile::encodeName(elsewhere.filePath("other name"));
    QVERIFY(writeFile(f.path("Plan.pdf"), "mine"));
    QCOMPARE(::chmod(local.constData(), mode_t(mode)), 0);
    if (links == 2)
        QCOMPARE(::link(local.constData(), other.constData()), 0);

    SynchLogScope log;
    SynchPropertyFile state(f.path());
    QVERIFY(state.backupFile("Plan.pdf"));
    const QStringList kept = QDir(f.path(SynchPropertyFile::backupFolderName))
                                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(kept.size(), 1);
    const QString backup = f.path(SynchPropertyFile::backupFolderName + "/" + kept.first());
    struct stat backupInfo = {};
    struct stat localInfo = {};
    QCOMPARE(::lstat(QFile::encodeName(backup).constData(), &backupInfo), 0);
    QCOMPARE(::lstat(local.constData(), &localInfo), 0);
    QVERIFY(S_ISREG(backupInfo.st_mode));
    QCOMPARE(backupInfo.st_mode & 07777, mode_t(mode));
    QCOMPARE(backupInfo.st_ino == localInfo.st_ino, links == 1);
    QCOMPARE(readFile(backup), QByteArray("mine"));
    if (links == 2) {
        QCOMPARE(::chmod(other.constData(), 0600), 0);
        QVERIFY(writeFile(elsewhere.filePath("other name"), "changed elsewhere"));
        QCOMPARE(readFile(backup), QByteArray("mine"));
    }
    // A download that fails leaves the file in place: its backup, second
    // name or copy, goes again.
    state.restoreBackup("Plan.pdf");
    QVERIFY(!QFileInfo::exists(backup));
    QCOMPARE(readFile(f.path("Plan.pdf")),
             links == 1 ? QByteArray("mine") : QByteArray("changed elsewhere"));
    QCOMPARE(log.errors(), 0);
}

void TestSynchBackups::earlierBackupIsTakenBackOnlyWithOneName_data()
{
    QTest::addColumn<int>("links");
    QTest::newRow("one name") << 1;
    QTest::newRow("two names") << 2;
}

// A backup an unfinished run left, with the content recorded as synched,
// goes back to its name only when it has no other name.
void TestSynchBackups::earlierBackupIsTakenBackOnlyWithOneName()
{
    QFETCH(int, links);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QVERIFY(writeFile(f.path("Plan.pdf"), "plan v1"));
    {
        SynchPropertyFile state(f.path());
        QVERIFY(state.writeDownloadEntry(document(11, "Plan.pdf", 21), "Plan.pdf"));
        QVERIFY(state.save());
    }
    const QString backup =
            f.path(SynchPropertyFile::backupFolderName + "/2024-01-01_10-00_Plan.pdf");
    QVERIFY(QDir().mkdir(f.path(SynchPropertyFile::backupFolderName)));
    QVERIFY(QFile::rename(f.path("Plan.pdf"), backup));
    if (links == 2)
        QCOMPARE(::link(QFile::encodeName(backup).constData(),
                        QFile::encodeName(elsewhere.filePath("other name")).constData()),
                 0);

    SynchLogScope log;
    SynchPropertyFile state(f.path());
    bool changed = false;
    const bool upToDate = state.isLocalFileUpToDate(document(11, "Plan.pdf", 21), &changed);
    QCOMPARE(upToDate, links == 1);
    QCOMPARE(QFileInfo::exists(f.path("Plan.pdf")), links == 1);
    QCOMPARE(QFileInfo::exists(backup), links == 2);
    QCOMPARE(log.errors(), links == 1 ? 0 : 1);
    if (links == 2)
        QVERIFY2(readFile(synchLogPath())
                         .contains("\"" + QFile::encodeName(backup) +
                                   "\" has 2 names (hard links), not one; it is not taken back "
                                   "from the backup"),
                 readFile(synchLogPath()).constData());
}

OVT_TEST_MAIN(TestSynchBackups)
#include "tst_synchbackups.moc"
