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

private:
    SynchFolders f;
};

void TestSynchBackups::init()
{
    QVERIFY(f.make());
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

OVT_TEST_MAIN(TestSynchBackups)
#include "tst_synchbackups.moc"
