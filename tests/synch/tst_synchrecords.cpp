/*
 * Tests the synch records kept as numbered groups synch1, synch2 and so on in an INI settings
 * file. init gives each test a new temporary config folder. Groups are seeded either directly
 * through QSettings with writeGroups or through addMasterSynch and addSlaveSynch, then read back
 * through getSynchs, loadedSynchs or raw QSettings. The cases check that listing stops at the
 * first missing number and that deleting renumbers the groups behind the deleted one. They also
 * cover setters creating missing groups, lastDone following a moved synch, and
 * TransferSynchs::record saving a download only when its folder states can be written.
 */
#include "base/Globals.h"
#include "synch/SynchRecords.h"
#include "synch/TransferSynchs.h"

#include "TestFiles.h"
#include "TestMain.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

// Synch records on a settings file in a temporary folder.
class TestSynchRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstAddCreatesSynch1();
    void listStopsAtFirstGap();
    void deleteRenumbers_data();
    void deleteRenumbers();
    void movedGroupsKeepTheirValues();
    void textsRoundTrip_data();
    void textsRoundTrip();
    void setterOnMissingGroupCreatesIt();
    void lastDoneFollowsItsSynch();
    void transferSavedOnlyWithItsState_data();
    void transferSavedOnlyWithItsState();

private:
    // Upload synchs in groups synch<n> for each n, with local path "/p<n>".
    void writeGroups(const QList<int> &numbers);
    QStringList localPaths();

    QScopedPointer<QTemporaryDir> m_dir;
};

void TestSynchRecords::init()
{
    // A new folder for each test keeps every test's settings file apart, so no groups carry over.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Set before any synch record call, so the settings file read and written below lies inside
    // the temporary folder.
    Globals::setConfigFolder(m_dir->path());
}

void TestSynchRecords::cleanup()
{
    // Destroying the QTemporaryDir deletes the folder together with its settings file.
    m_dir.reset();
}

void TestSynchRecords::writeGroups(const QList<int> &numbers)
{
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    // A value outside any synch group; deleteRenumbers checks that renumbering leaves it
    // untouched.
    settings.setValue("logindialog/server", "http://example.invalid/");
    for (int n : numbers) {
        settings.beginGroup("synch" + QString::number(n));
        settings.setValue("id", QString::number(n));
        settings.setValue("localPath", "/p" + QString::number(n));
        settings.setValue("folderID", QString::number(100 + n));
        // Odd numbers give uploads with a status and description, even numbers give downloads with
        // a details list; n = 3 gives folderID 103, status "7" and description "d3".
        settings.setValue("direction", n % 2 ? "master" : "slave");
        if (n % 2) {
            settings.setValue("defaultStatus", "7");
            settings.setValue("defaultDescription", "d" + QString::number(n));
        } else {
            settings.setValue("detailsList", true);
        }
        // A fixed stamp lets tests compare lastDone exactly and tell a new stamp, later than
        // 2024-02-01, from this one.
        settings.setValue("lastDone", "2024-01-31T14:05:00");
        settings.endGroup();
    }
}

QStringList TestSynchRecords::localPaths()
{
    QStringList paths;
    // Joining id and path shows both order and renumbering in a single comparison.
    for (const SynchEntry &entry : getSynchs())
        paths << entry.id + ":" + entry.localPath;
    return paths;
}

void TestSynchRecords::firstAddCreatesSynch1()
{
    QVERIFY(getSynchs().isEmpty());
    addMasterSynch("/data/up", 201, "3", "Sent by synch");
    addSlaveSynch("/data/down", 202, true);

    const QList<SynchEntry> list = loadedSynchs();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].id, QString("1"));
    QCOMPARE(list[0].direction, QString("master"));
    QCOMPARE(list[0].defaultStatus, QString("3"));
    QCOMPARE(list[0].defaultDescription, QString("Sent by synch"));
    // Each direction has its own keys, so a master reports no details list.
    QVERIFY(!list[0].detailsList);
    QVERIFY(list[0].lastDone.isValid());
    QCOMPARE(list[1].id, QString("2"));
    QCOMPARE(list[1].direction, QString("slave"));
    QVERIFY(list[1].detailsList);
    QVERIFY(list[1].defaultStatus.isEmpty());

    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(settings.value("synch2/folderID").toString(), QString("202"));
    // Keys that do not belong to a synch's direction are not written at all.
    QVERIFY(!settings.contains("synch1/detailsList"));
    QVERIFY(!settings.contains("synch2/defaultStatus"));
    // ISO text without zone, to the second
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                    .match(settings.value("synch1/lastDone").toString())
                    .hasMatch());
}

void TestSynchRecords::listStopsAtFirstGap()
{
    // Group 4 sits behind the gap at 3, so it is not listed.
    writeGroups({1, 2, 4});
    QCOMPARE(localPaths(), QStringList({"1:/p1", "2:/p2"}));
    addSlaveSynch("/new", 9, false);
    // The add takes number 3 and closes the gap, which makes the old group 4 visible again.
    QCOMPARE(localPaths(), QStringList({"1:/p1", "2:/p2", "3:/new", "4:/p4"}));
}

void TestSynchRecords::deleteRenumbers_data()
{
    QTest::addColumn<QList<int>>("groups");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("groupsAfter");

    // Deleting 2 of 1 to 4 moves synch3 to synch2 and synch4 to synch3, and the old synch4 group
    // is removed.
    QTest::newRow("middle") << QList<int>{1, 2, 3, 4} << "2"
                            << QStringList{"1:/p1", "2:/p3", "3:/p4"}
                            << QStringList{"synch1", "synch2", "synch3"};
    QTest::newRow("first") << QList<int>{1, 2, 3} << "1" << QStringList{"1:/p2", "2:/p3"}
                           << QStringList{"synch1", "synch2"};
    QTest::newRow("last") << QList<int>{1, 2, 3} << "3" << QStringList{"1:/p1", "2:/p2"}
                          << QStringList{"synch1", "synch2"};
    QTest::newRow("only") << QList<int>{1} << "1" << QStringList{} << QStringList{};
    // No group 3 exists, but groups 4 and 5 still move down to 3 and 4.
    QTest::newRow("unknown id moves what follows it")
            << QList<int>{1, 2, 4, 5} << "3" << QStringList{"1:/p1", "2:/p2", "3:/p4", "4:/p5"}
            << QStringList{"synch1", "synch2", "synch3", "synch4"};
    QTest::newRow("not a number changes nothing")
            << QList<int>{1, 2} << "x" << QStringList{"1:/p1", "2:/p2"}
            << QStringList{"synch1", "synch2"};
    // Deleting 1 moves 2 down to 1, but synch4 lies behind the gap, so it is neither moved nor
    // listed.
    QTest::newRow("behind a gap stays") << QList<int>{1, 2, 4} << "1" << QStringList{"1:/p2"}
                                        << QStringList{"synch1", "synch4"};
}

void TestSynchRecords::deleteRenumbers()
{
    QFETCH(QList<int>, groups);
    QFETCH(QString, deleted);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, groupsAfter);

    writeGroups(groups);
    deleteSynch(deleted);
    QCOMPARE(localPaths(), expected);

    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    // No stale copy of the last moved group; the sign-in group is untouched.
    QStringList synchGroups = settings.childGroups().filter(QRegularExpression("^synch"));
    synchGroups.sort();
    QCOMPARE(synchGroups, groupsAfter);
    QCOMPARE(settings.value("logindialog/server").toString(), QString("http://example.invalid/"));
}

void TestSynchRecords::movedGroupsKeepTheirValues()
{
    writeGroups({1, 2, 3});
    deleteSynch("1");
    const QList<SynchEntry> list = getSynchs();
    QCOMPARE(list.size(), 2);
    // former synch2 (download) and synch3 (upload)
    QCOMPARE(list[0].direction, QString("slave"));
    QVERIFY(list[0].detailsList);
    QVERIFY(list[0].defaultStatus.isEmpty());
    QCOMPARE(list[1].direction, QString("master"));
    // folderID is read into a std::optional<int>, so it can be compared with 103 directly.
    QCOMPARE(list[1].folderID, std::optional<int>(103));
    QCOMPARE(list[1].defaultDescription, QString("d3"));
    QCOMPARE(list[1].defaultStatus, QString("7"));
    QVERIFY(!list[1].detailsList);
    QCOMPARE(list[1].lastDone, QDateTime(QDate(2024, 1, 31), QTime(14, 5)));

    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    // A moved group gets its id key rewritten to its new number.
    QCOMPARE(settings.value("synch2/id").toString(), QString("2"));
    // The new synch2 is the former upload, so the old synch2's detailsList must not remain: the
    // group is replaced, not merged.
    QCOMPARE(settings.value("synch2/detailsList").toString(), QString());
}

void TestSynchRecords::textsRoundTrip_data()
{
    QTest::addColumn<QString>("localPath");
    QTest::addColumn<QString>("description");

    QTest::newRow("spaces") << "/data/my project/sub folder"
                            << "two words";
    QTest::newRow("non-ASCII") << QString::fromUtf8("/données/Ørsted/日本")
                               << QString::fromUtf8("Übergabe €");
    // Semicolons, equals signs, commas, backslashes, brackets and quotes all need escaping in INI
    // text.
    QTest::newRow("INI specials") << "/a;b=c,d\\e"
                                  << "x = y; [z] \"q\"";
}

void TestSynchRecords::textsRoundTrip()
{
    QFETCH(QString, localPath);
    QFETCH(QString, description);

    addMasterSynch(localPath, 5, "1", description);
    addSlaveSynch(localPath + "2", 6, false);
    // Deleting 1 moves the download to number 1, so the master added again next becomes number 2
    // and list[1].
    deleteSynch("1");
    addMasterSynch(localPath, 5, "1", description);
    const QList<SynchEntry> list = getSynchs();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].localPath, localPath + "2");
    QCOMPARE(list[1].localPath, localPath);
    QCOMPARE(list[1].defaultDescription, description);
}

void TestSynchRecords::setterOnMissingGroupCreatesIt()
{
    writeGroups({1});
    setSynchDefaultDescription("1", "new text");
    setSynchDefaultStatus("1", 12);
    // Group 7 does not exist; the setter creates it with this single key.
    setSynchDetailsList("7", true);
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(settings.value("synch1/defaultDescription").toString(), QString("new text"));
    QCOMPARE(settings.value("synch1/defaultStatus").toString(), QString("12"));
    settings.beginGroup("synch7");
    QCOMPARE(settings.childKeys(), QStringList{"detailsList"});
    settings.endGroup();
    // synch7 lies behind a gap and stays invisible
    QCOMPARE(getSynchs().size(), 1);
}

void TestSynchRecords::lastDoneFollowsItsSynch()
{
    writeGroups({1, 2, 3});
    // The copies are taken before the delete and so keep the old ids 3 and 1.
    const SynchEntry third = getSynchs().at(2);
    const SynchEntry first = getSynchs().at(0);
    // A delete while the run goes on moves synch3 to synch2.
    deleteSynch("1");
    // The entry still carries id 3, yet the stamp lands on the group now numbered 2, the one with
    // path /p3.
    QVERIFY(setSynchLastDone(third));
    const QList<SynchEntry> list = getSynchs();
    QCOMPARE(list[0].lastDone, QDateTime(QDate(2024, 1, 31), QTime(14, 5)));
    QVERIFY(list[1].lastDone > QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
    QCOMPARE(list[1].localPath, QString("/p3"));
    // The deleted synch stamps nothing.
    QVERIFY(!setSynchLastDone(first));
    QCOMPARE(getSynchs().size(), 2);
}

void TestSynchRecords::transferSavedOnlyWithItsState_data()
{
    QTest::addColumn<QString>("failing"); // the folder whose state can't be saved
    QTest::addColumn<bool>("saved");

    QTest::newRow("none") << "" << true;
    QTest::newRow("the synch's own folder") << "Top" << false;
    QTest::newRow("its subfolder") << "Top/sub" << false;
    // "Top2" starts with "Top" but is not below it, so its failure must not refuse the synch of
    // Top.
    QTest::newRow("a folder beside it, its name longer") << "Top2" << true;
}

// A download saved as a synch only once the state of every folder below
// its own was recorded: else its first run would fetch those files again.
void TestSynchRecords::transferSavedOnlyWithItsState()
{
    QFETCH(QString, failing);
    QFETCH(bool, saved);

    const QString root = m_dir->path() + "/files";
    TransferSynchs::Plan plan;
    // Two files lie in or under Top and one beside it, so every row has a failing folder inside or
    // outside the synch.
    for (const char *name : {"Top/a.txt", "Top/sub/b.txt", "Top2/c.txt"}) {
        const QString path = root + "/" + name;
        QVERIFY(writeFileAndFolders(path, name));
        plan.files << TransferSynchs::TransferredFile{QFileInfo(path), 5, 6, "", 1, {}};
    }
    // A folder where the state file should be: the state is refused.
    if (!failing.isEmpty())
        QVERIFY(QDir().mkpath(root + "/" + failing + "/.property"));
    // Only Top is planned as a synch, so at most one entry is saved and at most one refusal
    // returned.
    plan.synchs << TransferSynchs::PlannedSynch{root + "/Top", 9111, false, false, "", ""};

    // Each refusal holds the synch's local path and a reason text.
    const QList<TransferSynchs::Refusal> refused = TransferSynchs::record(plan);

    QCOMPARE(getSynchs().size(), saved ? 1 : 0);
    QCOMPARE(refused.size(), saved ? 0 : 1);
    if (!saved) {
        QCOMPARE(refused.first().localPath, root + "/Top");
        // The reason names the folder whose state failed, which can be a subfolder of the synch's
        // own folder.
        const QString named =
                "the synch state of \"" + root + "/" + failing + "\" could not be recorded: ";
        QVERIFY2(refused.first().reason.startsWith(named), qPrintable(refused.first().reason));
    }
}

OVT_TEST_MAIN(TestSynchRecords)
#include "tst_synchrecords.moc"
