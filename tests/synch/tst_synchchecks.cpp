/*
 * Runs SynchPropertyFile's up-to-date checks against files in a fresh SynchFolders folder for each
 * row. A row writes the file and saves an upload entry, then opens a new SynchPropertyFile on the
 * same folder and calls one check. In one test, digests read ahead by FolderDigests are handed to
 * the state file through useDigests before the file changes. In the other, LogLines captures the
 * log, and each row compares only the lines the check itself wrote.
 */
#include "synch/FolderDigests.h"
#include "synch/SynchLog.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchRuns.h"

#include "LogLines.h"
#include "StateTestData.h"
#include "SynchFolders.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using StateTestData::document;

// What the state file's checks decide and log, on real files in a
// temporary folder: digests read ahead against files changed since, and the
// levels of the application log's lines.
class TestSynchChecks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void staleDigestIsNeverReused_data();
    void staleDigestIsNeverReused();
    void applicationLogLevels_data();
    void applicationLogLevels();

private:
    // The modification time of name, to the nanosecond.
    void setTime(const QString &name, time_t seconds, long nanoseconds);

    SynchFolders f;
};

void TestSynchChecks::initTestCase()
{
    // Installed once for all rows; init and each row drain what it gathered.
    LogLines::install();
}

void TestSynchChecks::init()
{
    // Each row starts from a newly made folder, which cleanup clears again.
    QVERIFY(f.make());
    setRedownload(true);
    // Drops lines left by an earlier row.
    LogLines::take();
}

void TestSynchChecks::cleanup()
{
    f.clear();
}

void TestSynchChecks::setTime(const QString &name, time_t seconds, long nanoseconds)
{
    // Both the access and the modification time get the same value.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(f.path(name)).constData(), times, 0), 0);
}

// A file changed after its digest was read ahead, in a way its size and the
// second of its time don't show: the check reads it again and finds the
// change. Reused, the stale digest would match the stored hash.
void TestSynchChecks::staleDigestIsNeverReused_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("upToDate");

    QTest::newRow("unchanged") << "" << true;
    QTest::newRow("edited in place, same size, same second, other sub-second part")
            << "edit" << false;
    QTest::newRow("replaced by a file of the same size and time") << "replace" << false;
}

void TestSynchChecks::staleDigestIsNeverReused()
{
    QFETCH(QString, change);
    QFETCH(bool, upToDate);

    const QString name = QStringLiteral("a.txt");
    // One fixed second for every row, so only the sub-second part or the inode can tell the files
    // apart.
    const time_t second = 1700000000;
    QVERIFY(writeFile(f.path(name), "first!"));
    {
        // Scoped so this writer is gone before the check opens the state file again.
        SynchPropertyFile state(f.path());
        // Id 11 at revision 21 matches document(11, name, 21) below, so only the file's bytes
        // decide the result.
        QVERIFY(state.writeUploadEntry(11, 21, name, "desc", 1));
        QVERIFY(state.save());
    }
    setTime(name, second, 250000000);
    // Digests are read while the file still holds "first!", before any change.
    FolderDigests ahead(FolderHandle::open(f.path()), {name});
    ahead.finish();

    if (change == "edit") {
        // Same inode, same size.
        QFile file(f.path(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // "other!" has the same 6 bytes as "first!", so the size stays the same.
        QCOMPARE(file.write("other!"), qint64(6));
        file.close();
        setTime(name, second, 750000000);
    } else if (change == "replace") {
        QVERIFY(writeFile(f.path("a.new"), "other!"));
        // The replacement gets the old file's second and nanoseconds, so after the rename only the
        // inode differs.
        setTime("a.new", second, 250000000);
        QVERIFY(::rename(QFile::encodeName(f.path("a.new")).constData(),
                         QFile::encodeName(f.path(name)).constData()) == 0);
    }

    SynchPropertyFile state(f.path());
    state.useDigests(&ahead);
    int id = 0;
    QCOMPARE(state.isTobrinDocumentUpToDate(name, {document(11, name, 21)}, &id), upToDate);
    // Id is 11 in every row, whether or not the document is up to date.
    QCOMPARE(id, 11);
}

// The application log's lines of the checks, each with the level it is
// written at.
void TestSynchChecks::applicationLogLevels_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("line");

    QTest::newRow("upload, no entry")
            << "no entry"
            << "ERROR | !!! property file does not contain a synch entry for local file a.txt";
    QTest::newRow("upload, document gone") << "gone"
                                           << "ERROR | !!! synched tobrin document not found";
    QTest::newRow("upload, document renamed")
            << "renamed"
            << "ERROR | !!! synched tobrin document has a different name";
    QTest::newRow("upload, new revision") << "revised"
                                          << "ERROR | !!! synched revisions dont match";
    QTest::newRow("upload, file edited")
            << "edited"
            << "ERROR | !!! hashes dont match, local file has changed since last synch";
    QTest::newRow("download, a file of the document's name")
            << "namesake"
            << "INFO | !!! Local file with name same as tobrin document name detected, back-up to "
               "make name available for synch";
}

void TestSynchChecks::applicationLogLevels()
{
    QFETCH(QString, situation);
    QFETCH(QString, line);

    const QString name = QStringLiteral("a.txt");
    QVERIFY(writeFile(f.path(name), "a v1"));
    // "no entry" and "namesake" need a file without a saved entry.
    if (situation != "no entry" && situation != "namesake") {
        SynchPropertyFile state(f.path());
        QVERIFY(state.writeUploadEntry(11, 21, name, "desc", 1));
        QVERIFY(state.save());
    }
    if (situation == "edited")
        QVERIFY(writeFile(f.path(name), "a v2"));
    // Drops the lines written while the entry was saved, leaving only the check's.
    LogLines::take();

    SynchPropertyFile state(f.path());
    if (situation == "namesake") {
        bool changed = false;
        // A remote document 12 whose name is already held by a local file that has no entry.
        QVERIFY(!state.isLocalFileUpToDate(document(12, name, 22), &changed));
    } else {
        // Each situation breaks one field: 99 is an unknown id, "b.txt" a new name, 22 a new
        // revision. The default matches fully, so "edited" fails only on the hash.
        const RestDocument remote = situation == "gone" ? document(99, "b.txt", 21)
                : situation == "renamed"                ? document(11, "b.txt", 21)
                : situation == "revised"                ? document(11, name, 22)
                                                        : document(11, name, 21);
        int id = 0;
        QVERIFY(!state.isTobrinDocumentUpToDate(name, {remote}, &id));
    }
    // The filter keeps only lines marked "!!!", and exactly one is expected.
    QCOMPARE(LogLines::takeWithLevel().filter("!!!"), QStringList{line});
}

OVT_TEST_MAIN(TestSynchChecks)
#include "tst_synchchecks.moc"
