/*
 * Checks how opening a SynchPropertyFile folds the journal beside a folder's state file into that
 * file and then removes the journal. Each test writes the working files, a state file with an
 * unrelated old.txt group, and a journal made by the writers or by hand. It then opens the state
 * and checks both the object's answers and the raw INI groups. Damaged lines are counted into one
 * warning, captured through LogLines. LogLines is installed and drained before the open, so only
 * that open's lines are compared.
 */
#include "synch/SynchPropertyFile.h"
#include "synch/SynchStateJournal.h"

#include "LogLines.h"
#include "StateTestData.h"
#include "SynchFolders.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

using StateTestData::backupsIn;
using StateTestData::document;
using StateTestData::hashA;
using StateTestData::readIn;
using StateTestData::synchLogText;

namespace {

// Bytes as a damaged disk or another program leaves them: control
// characters, percent signs, brackets, blanks and equals signs, no line end.
QByteArray garbage(int size, uint seed)
{
    // The explicit length 13 keeps the trailing NUL byte, which the C-string constructor would
    // stop before.
    QByteArray bytes("%\x01[%0A]= \x7f%%\x00", 13);
    while (bytes.size() < size) {
        // A fixed linear step, so each seed yields the same bytes on every run and each data row
        // is reproducible.
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 23 of the seed become the next byte.
        const char c = char(seed >> 16);
        // A newline is swapped for a carriage return, so a chunk is never split into more lines
        // and the skipped counts in the rows stay exact.
        bytes += c == '\n' ? '\r' : c;
    }
    // This also cuts the fixed start when size is below 13.
    bytes.truncate(size);
    return bytes;
}

// One good journal line of each kind, as the writers make them.
const QByteArray uploadLine = "a.txt document=7 revision=8 description=Sent%20by%20synch "
                              "status=1 hash=" +
        StateTestData::hashA + "\n";
// Keyed by document id 9 rather than a file name, with an empty hash; folded, it gives group 9
// with name b.txt, description notes and status 2.
const QByteArray downloadLine = "9 name=b.txt revision=10 description=notes status=2 hash=\n";

} // namespace

// The journal beside a folder's state file: what an unsaved run left is
// folded in, and only the lines the writers write.
class TestSynchStateJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void journalOfAnUnsavedRunIsFoldedIn();
    void damagedJournalLinesAreSkipped_data();
    void damagedJournalLinesAreSkipped();

    void journalNameWithBackslashFolds_data();
    void journalNameWithBackslashFolds();

private:
    // The scratch folder: init makes it and cleanup clears it, so no state file or journal carries
    // over from one row to the next.
    SynchFolders f;
};

void TestSynchStateJournal::init()
{
    QVERIFY(f.make());
}

void TestSynchStateJournal::cleanup()
{
    f.clear();
}

void TestSynchStateJournal::journalOfAnUnsavedRunIsFoldedIn()
{
    QVERIFY(writeFile(f.path("a.txt"), "a"));
    QVERIFY(writeFile(f.path("b.txt"), "b"));
    QByteArray journal;
    {
        QSettings old(f.path(".property"), QSettings::IniFormat);
        old.setValue("old.txt/document", "3");
    }
    // The state file before the writes, holding only old.txt; restoring it below removes whatever
    // the writer object may have saved, so only the journal can bring a.txt and 9 back.
    const QByteArray before = readFile(f.path(".property"));
    {
        SynchPropertyFile state(f.path());
        QVERIFY(state.writeUploadEntry(document(7, "a.txt", 8), "a.txt"));
        QVERIFY(state.writeDownloadEntry(document(9, "b.txt", 10, 2, "notes"), "b.txt"));
        // Read while the writer still exists, so the journal is captured as the writes left it.
        journal = readFile(f.path(SynchPropertyFile::journalName));
    }
    // As a run killed before the folder's end leaves it: the old state file,
    // the journal, and a last line cut short.
    QVERIFY(!journal.isEmpty());
    QVERIFY(writeFile(f.path(".property"), before));
    // The appended text has no newline and stands for a line cut short; the check at the end shows
    // c.txt is not folded.
    QVERIFY(writeFile(f.path(SynchPropertyFile::journalName), journal + "c.txt document=11 revi"));

    // The fold happens in the constructor: right after it, the journal is gone and its entries
    // answer as if saved.
    SynchPropertyFile state(f.path());
    QVERIFY(!QFileInfo::exists(f.path(SynchPropertyFile::journalName)));
    int id = 0;
    // Passes only because the folded a.txt entry matches document 7 revision 8; the id comes back
    // through the pointer.
    QVERIFY(state.isTobrinDocumentUpToDate("a.txt", {document(7, "a.txt", 8)}, &id));
    QCOMPARE(id, 7);
    QSettings raw(f.path(".property"), QSettings::IniFormat);
    // old.txt is still there, so the fold merges into the state file rather than replacing it.
    QCOMPARE(raw.value("old.txt/document").toString(), QString("3"));
    QCOMPARE(raw.value("a.txt/hash").toString(), SynchPropertyFile::fileHash(f.path("a.txt")));
    QCOMPARE(raw.value("9/name").toString(), QString("b.txt"));
    QCOMPARE(raw.value("9/description").toString(), QString("notes"));
    QCOMPARE(raw.value("9/status").toString(), QString("2"));
    QVERIFY(!raw.childGroups().contains("c.txt"));
}

// A journal damaged by a crash, a full disk or another program: only the
// lines a synch writes are folded in, the others are left out with one
// warning, and nothing of them reaches the state file.
void TestSynchStateJournal::damagedJournalLinesAreSkipped_data()
{
    // journal holds the raw bytes; folded lists the groups the fold must add beside old.txt;
    // skipped is the count the single warning must name.
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<QStringList>("folded");
    QTest::addColumn<int>("skipped");

    // The description that makes the upload line limit + d bytes long.
    const auto sized = [](qint64 d) {
        const QByteArray start = "a.txt document=7 revision=8 description=";
        const QByteArray end = " status=1 hash=" + hashA + "\n";
        // 4 MiB, beyond any line an entry makes.
        const qint64 fill = (qint64(4) << 20) + d - start.size() - end.size();
        return start + QByteArray(int(fill), 'x') + end;
    };

    // Three garbage chunks, the last without a newline: three damaged lines, and only old.txt is
    // left in the state file.
    QTest::newRow("garbage only") << garbage(300, 1) + "\n" + garbage(200, 2) + "\n" +
                    garbage(50, 3) << QStringList()
                                  << 3;
    // The good line sits between two damaged ones and is still folded.
    QTest::newRow("one good record between garbage")
            << garbage(300, 4) + "\n" + uploadLine + garbage(200, 5) + "\n"
            << QStringList{"a.txt"} << 2;
    // The first 30 bytes of the download line, with no line end, make one damaged line.
    QTest::newRow("truncated last line")
            << uploadLine + downloadLine.left(30) << QStringList{"a.txt"} << 1;
    QTest::newRow("good lines only") << uploadLine + downloadLine << QStringList{"a.txt", "9"} << 0;
    // An empty line is counted as damaged too.
    QTest::newRow("empty line") << "\n" + downloadLine << QStringList{"9"} << 1;
    QTest::newRow("a key no entry has")
            << uploadLine + "b.txt document=7 revision=8 description= status=1 hash= extra=1\n"
            << QStringList{"a.txt"} << 1;
    QTest::newRow("a key missing")
            << "b.txt document=7 revision=8 description= hash=\n" + downloadLine << QStringList{"9"}
            << 1;
    // Download keys need a numeric group, so on a file name the line is refused.
    QTest::newRow("download keys on a file name")
            << QByteArray("b.txt name=b.txt revision=10 description= status=2 hash=\n")
            << QStringList() << 1;
    // The reverse is accepted: upload keys on a name made of digits fold as group 12.
    QTest::newRow("upload keys on a file named by digits")
            << QByteArray("12 document=7 revision=8 description= status=1 hash=\n")
            << QStringList{"12"} << 0;
    QTest::newRow("no number") << QByteArray(
                                          "9 name=b.txt revision=x description= status=2 hash=\n")
                               << QStringList() << 1;
    // The hash escapes control bytes, which no hex digest holds, so the whole line is refused.
    QTest::newRow("a hash no digest has")
            << QByteArray("a.txt document=7 revision=8 description= status=1 hash=%00%01\n")
            << QStringList() << 1;
    // A percent sign not followed by two hex digits makes the line damaged.
    QTest::newRow("a bare percent sign")
            << QByteArray("50%.txt document=7 revision=8 description= status=1 hash=\n")
            << QStringList() << 1;
    // The lowercase escape stands for the same slash as the uppercase one below, but only the
    // uppercase form passes.
    QTest::newRow("small hex digits, not as written")
            << QByteArray("a%2fb document=7 revision=8 description= status=1 hash=\n")
            << QStringList() << 1;
    QTest::newRow("no UTF-8")
            << QByteArray("%FF.txt document=7 revision=8 description= status=1 hash=\n")
            << QStringList() << 1;
    // QSettings reads a slash as a group separator, so a decoded name holding one is refused.
    QTest::newRow("a name with a slash")
            << QByteArray("a%2Fb document=7 revision=8 description= status=1 hash=\n")
            << QStringList() << 1;
    // A tab, escaped in the line, folds into a group whose name holds a real tab; the later
    // text-only check requires the state file to store it escaped.
    QTest::newRow("a name with control characters, as written")
            << QByteArray("tab%09here document=7 revision=8 description= status=1 hash=\n")
            << QStringList{"tab\there"} << 0;
    // The record of the content list a synch wrote: a group no file or
    // document can have, which settings readers see as "contentList".
    QTest::newRow("a content list's record") << "contentList%2F1001.xls hash=" + hashA + "\n"
                                             << QStringList{"contentList"} << 0;
    // The content-list form needs a non-empty hash, no other key, and a name that is neither empty
    // nor a path; each row below breaks one of these, as does an unknown list prefix.
    QTest::newRow("a content list's record without a hash")
            << QByteArray("contentList%2F1001.xls hash=\n") << QStringList() << 1;
    QTest::newRow("a content list's record with another key")
            << "contentList%2F1001.xls name=1001.xls hash=" + hashA + "\n"
            << QStringList() << 1;
    QTest::newRow("a content list's record without a name") << "contentList%2F hash=" + hashA + "\n"
                                                            << QStringList() << 1;
    QTest::newRow("a content list's record of a path")
            << "contentList%2Fsub%2F1001.xls hash=" + hashA + "\n"
            << QStringList() << 1;
    QTest::newRow("a record of another kind of list") << "otherList%2F1001.xls hash=" + hashA + "\n"
                                                      << QStringList() << 1;
    // At d = -1 or 0 the line fits and folds.
    QTest::newRow("line one byte under the limit") << sized(-1) << QStringList{"a.txt"} << 0;
    QTest::newRow("line at the limit") << sized(0) << QStringList{"a.txt"} << 0;
    // At d = 1 it is skipped, and the download line after it is still read.
    QTest::newRow("line one byte over the limit")
            << sized(1) + downloadLine << QStringList{"9"} << 1;
}

void TestSynchStateJournal::damagedJournalLinesAreSkipped()
{
    QFETCH(QByteArray, journal);
    QFETCH(QStringList, folded);
    QFETCH(int, skipped);

    QVERIFY(writeFile(f.path("a.txt"), "a"));
    QVERIFY(writeFile(f.path("b.txt"), "b"));
    {
        QSettings old(f.path(".property"), QSettings::IniFormat);
        old.setValue("old.txt/document", "3");
    }
    // The journal is written after the state file, so the open sees both.
    QVERIFY(writeFile(f.path(SynchPropertyFile::journalName), journal));
    // Installing and then draining the log means the lines taken later come only from the open
    // below.
    LogLines::install();
    LogLines::take();

    {
        SynchPropertyFile state(f.path());
        // The journal is removed even when every line was damaged.
        QVERIFY(!QFileInfo::exists(f.path(SynchPropertyFile::journalName)));
        int id = 0;
        // True exactly when the row folds a.txt.
        QCOMPARE(state.isTobrinDocumentUpToDate("a.txt", {document(7, "a.txt", 8)}, &id),
                 folded.contains("a.txt"));
    }
    // The expected groups are folded plus old.txt, sorted and compared whole, so no damaged line
    // may add a group.
    QStringList groups = folded;
    groups.append("old.txt");
    groups.sort();
    QSettings raw(f.path(".property"), QSettings::IniFormat);
    QStringList stored = raw.childGroups();
    stored.sort();
    QCOMPARE(stored, groups);
    // The download line's values must arrive intact, including after an over-limit line.
    if (folded.contains("9"))
        QCOMPARE(raw.value("9/description").toString(), QString("notes"));
    // The state file holds text lines only.
    const QByteArray text = readFile(f.path(".property"));
    // Finds any byte other than a newline below 0x20 or at 0x7f and above; the first 200 bytes of
    // the file go into the failure message.
    const auto odd = std::find_if(text.cbegin(), text.cend(), [](char c) {
        return c != '\n' && (uchar(c) < 0x20 || uchar(c) >= 0x7f);
    });
    QVERIFY2(odd == text.cend(), text.left(200).constData());

    // One exact warning naming the count and the journal's full path, or none at all when the
    // count is zero.
    const QString warning = "WARNING | Skipped " + QString::number(skipped) +
            " damaged line(s) of the synch journal " + f.path(SynchPropertyFile::journalName);
    const QStringList lines = LogLines::takeWithLevel().filter("synch journal");
    QCOMPARE(lines, skipped > 0 ? QStringList{warning} : QStringList());
}

// A backslash is a file name's own character on this system: a journal line
// of such a name is folded in as written, and none is skipped.
void TestSynchStateJournal::journalNameWithBackslashFolds_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("inside") << "x\\y.txt";
    QTest::newRow("first") << "\\lead.txt";
    QTest::newRow("last") << "trail\\";
    QTest::newRow("two together") << "two\\\\in.txt";
    QTest::newRow("like a path") << "C:\\dir\\file.txt";
}

void TestSynchStateJournal::journalNameWithBackslashFolds()
{
    QFETCH(QString, name);
    LogLines::install();
    LogLines::take();
    // The file's content matches the SHA-1 in the line, so the up-to-date check can succeed.
    QVERIFY(writeFile(f.path(name), "content"));
    // toPercentEncoding escapes each backslash, so the line holds no raw backslash.
    QVERIFY(writeFile(
            f.path(SynchPropertyFile::journalName),
            name.toUtf8().toPercentEncoding() +
                    " document=7 revision=8 description=d status=1 hash=" +
                    QCryptographicHash::hash("content", QCryptographicHash::Sha1).toHex() + "\n"));

    // The first pass folds and deletes the journal; the second reads only the saved state file, so
    // the name must also survive that round trip.
    for (int pass = 0; pass < 2; ++pass) {
        SynchPropertyFile state(f.path());
        QVERIFY(!QFileInfo::exists(f.path(SynchPropertyFile::journalName)));
        int id = 0;
        QVERIFY(state.isTobrinDocumentUpToDate(name, {document(7, name, 8)}, &id));
        QCOMPARE(id, 7);
        // In neither pass is a line skipped or a warning logged.
        QCOMPARE(LogLines::take().filter("synch journal"), QStringList());
    }
}

OVT_TEST_MAIN(TestSynchStateJournal)
#include "tst_synchstatejournal.moc"
