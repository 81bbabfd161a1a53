/*
 * Tests UploadIntent, the record an upload keeps before it sends a file, and how SynchPropertyFile
 * stores it. One test calls isTakenBy directly with the listed document and its latest revision.
 * The others write intents and entries through SynchPropertyFile, save, open the folder again, and
 * read back the journal and the raw INI state file. An intent stays open in the journal across
 * saves and opens. It is closed by the file's upload entry, by a drop, or by the file's removal,
 * and then the journal goes away.
 */
#include "synch/SynchPropertyFile.h"
#include "synch/UploadIntent.h"

#include "LogLines.h"
#include "SynchFolders.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QDir>
#include <QSettings>

namespace {

const QString hashA = QStringLiteral("86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"); // SHA-1 of "a"
// The send time; intentLine stores it as whole seconds, and a reread intent must compare equal to
// it.
const QDateTime sent = QDateTime::fromSecsSinceEpoch(1706709900, Qt::UTC);

// Size 100 and hashA are fixed, so the matching rows vary only the service's side.
UploadIntent intent(int documentId, int revisionId, const QString &name = QStringLiteral("a.txt"))
{
    UploadIntent intent;
    intent.fileName = name;
    intent.documentId = documentId;
    intent.revisionId = revisionId;
    intent.size = 100;
    intent.hash = hashA;
    intent.time = sent;
    return intent;
}

// The document as the listing shows it after the send; the rows use id 0 with revision 0 for no
// document found.
RestDocument listed(int id, int revisionId)
{
    RestDocument document;
    document.id = id;
    document.name = QStringLiteral("a.txt");
    document.revisionId = revisionId;
    document.statusId = 1;
    return document;
}

// Only the revision id, size and upload time are set; these are what isTakenBy compares against
// the intent.
RestDocument revision(int revisionId, double size, const QDateTime &uploaded)
{
    RestDocument document;
    document.revisionId = revisionId;
    document.size = size;
    document.uploaded = uploaded;
    return document;
}

// The journal line writeUploadIntent makes for intent(7, 8).
const QByteArray intentLine =
        "a.txt intent=upload document=7 revision=8 size=100 hash=" + hashA.toLatin1() +
        " time=1706709900\n";
// The entry that closes intent(7, 8): revision 9 is the one the upload made, and folding it sets
// a.txt/revision to 9.
const QByteArray entryLine = "a.txt document=7 revision=9 description=Sent%20by%20synch "
                             "status=1 hash=" +
        hashA.toLatin1() + "\n";

} // namespace

// Needed so RestDocument can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(RestDocument)

// What an upload synch records before it sends a file, and how a later run
// decides from the service's answers whether that upload arrived.
class TestUploadIntent : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void takenOnlyWhenTheServiceHoldsIt_data();
    void takenOnlyWhenTheServiceHoldsIt();
    void intentStaysOpenUntilSettled_data();
    void intentStaysOpenUntilSettled();
    void intentLinesInTheJournal_data();
    void intentLinesInTheJournal();

private:
    QByteArray read(const QString &name) const;

    // The scratch folder, made fresh by init and cleared by cleanup for every row.
    SynchFolders f;
};

void TestUploadIntent::init()
{
    QVERIFY(f.make());
}

void TestUploadIntent::cleanup()
{
    f.clear();
}

// Only a revision the listing did not show before the send, of the sent
// size, uploaded no earlier than the send began (to the second), counts.
void TestUploadIntent::takenOnlyWhenTheServiceHoldsIt_data()
{
    // The other columns are listed (the document after the send), latest (its newest revision) and
    // taken (the expected answer).
    QTest::addColumn<int>("documentId"); // of the intent; 0 for a new document
    QTest::addColumn<RestDocument>("listed");
    QTest::addColumn<RestDocument>("latest");
    QTest::addColumn<bool>("taken");

    // The listing shows revision 9, while each intent built from it was made at revision 8.
    const RestDocument now = listed(7, 9);
    // Intent at revision 8, listed 9, latest 9 with 100 bytes uploaded at the send time: taken.
    QTest::newRow("new revision, uploaded as the send began")
            << 7 << now << revision(9, 100, sent) << true;
    QTest::newRow("uploaded a second after")
            << 7 << now << revision(9, 100, sent.addSecs(1)) << true;
    // One second early is enough to refuse it, since the comparison is to the second.
    QTest::newRow("uploaded a second before")
            << 7 << now << revision(9, 100, sent.addSecs(-1)) << false;
    QTest::newRow("no upload time") << 7 << now << revision(9, 100, QDateTime()) << false;
    QTest::newRow("a byte smaller") << 7 << now << revision(9, 99, sent) << false;
    QTest::newRow("a byte larger") << 7 << now << revision(9, 101, sent) << false;
    // The listing still shows 8, the revision recorded in the intent, so nothing new arrived.
    QTest::newRow("the revision listed before the send")
            << 7 << listed(7, 8) << revision(8, 100, sent) << false;
    // The latest revision 10 differs from the listed 9.
    QTest::newRow("the listed revision is not the one asked")
            << 7 << now << revision(10, 100, sent) << false;
    QTest::newRow("another document") << 7 << listed(6, 9) << revision(9, 100, sent) << false;
    QTest::newRow("document gone") << 7 << listed(0, 0) << revision(0, 0, sent) << false;
    // A new document's intent holds document 0 and revision 0; a listed document 12 whose revision
    // 13 matches the latest is accepted.
    QTest::newRow("new document, one of its name now")
            << 0 << listed(12, 13) << revision(13, 100, sent) << true;
    QTest::newRow("new document, none now") << 0 << listed(0, 0) << revision(0, 100, sent) << false;
}

void TestUploadIntent::takenOnlyWhenTheServiceHoldsIt()
{
    QFETCH(int, documentId);
    QFETCH(RestDocument, listed);
    QFETCH(RestDocument, latest);
    QFETCH(bool, taken);

    // An existing document's intent is taken at revision 8, a new one's at revision 0.
    QCOMPARE(intent(documentId, documentId == 0 ? 0 : 8).isTakenBy(listed, latest), taken);
}

// An intent outlives the saves of its run, in the journal, until the file's
// upload entry closes it, the run drops it, or its file is gone.
void TestUploadIntent::intentStaysOpenUntilSettled_data()
{
    // settled names how the second open closes the intent; the empty string leaves it open.
    QTest::addColumn<QString>("settled");
    QTest::addColumn<bool>("open");

    QTest::newRow("left open") << "" << true;
    QTest::newRow("by the upload entry") << "entry" << false;
    QTest::newRow("dropped") << "drop" << false;
    QTest::newRow("file gone") << "gone" << false;
}

void TestUploadIntent::intentStaysOpenUntilSettled()
{
    QFETCH(QString, settled);
    QFETCH(bool, open);

    QVERIFY(writeFile(f.path("a.txt"), "a"));
    QVERIFY(writeFile(f.path("b.txt"), "b"));
    {
        SynchPropertyFile state(f.path());
        // First run: an intent for a.txt and an unrelated entry for b.txt, then a save.
        QVERIFY(state.writeUploadIntent(intent(7, 8)));
        QVERIFY(state.writeUploadEntry(listed(9, 10), "b.txt", hashA));
        QVERIFY(state.save());
        // Saved, the entry is in the state file and the intent still open.
        QCOMPARE(readFile(f.path(SynchPropertyFile::journalName)), intentLine);
        QCOMPARE(QSettings(f.path(".property"), QSettings::IniFormat).value("b.txt/document"),
                 QVariant("9"));
    }
    {
        SynchPropertyFile state(f.path());
        // A new object reads the intent back from the journal, field by field.
        const std::optional<UploadIntent> left = state.uploadIntent("a.txt");
        QVERIFY(left);
        QCOMPARE(left->documentId, 7);
        QCOMPARE(left->revisionId, 8);
        QCOMPARE(left->size, qint64(100));
        QCOMPARE(left->hash, hashA);
        QCOMPARE(left->time, sent);
        if (settled == "entry")
            QVERIFY(state.writeUploadEntry(listed(7, 9), "a.txt", hashA));
        else if (settled == "drop")
            state.dropUploadIntent("a.txt");
        else if (settled == "gone")
            QVERIFY(QFile::remove(f.path("a.txt")));
        QVERIFY(state.save());
    }
    // The journal file exists only while the intent is open.
    QCOMPARE(QFileInfo::exists(f.path(SynchPropertyFile::journalName)), open);
    SynchPropertyFile state(f.path());
    QCOMPARE(state.uploadIntent("a.txt").has_value(), open);
    // Only the entry path writes revision 9 for a.txt.
    QCOMPARE(QSettings(f.path(".property"), QSettings::IniFormat).value("a.txt/revision"),
             settled == "entry" ? QVariant("9") : QVariant());
}

// Intent lines beside entry lines, in the order they were written; a damaged
// one is left out with the others' warning.
void TestUploadIntent::intentLinesInTheJournal_data()
{
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("entry");
    QTest::addColumn<int>("skipped");

    // head and tail frame the size and hash values, so each row changes only those.
    const QByteArray tail = " time=1706709900\n";
    const QByteArray head = "a.txt intent=upload document=7 revision=8 size=";
    QTest::newRow("intent alone") << intentLine << true << false << 0;
    // Order decides: an intent followed by its entry is closed, while an entry followed by a new
    // intent folds the entry and keeps the intent open.
    QTest::newRow("intent, then its entry") << intentLine + entryLine << false << true << 0;
    QTest::newRow("entry, then a new intent") << entryLine + intentLine << true << true << 0;
    // The first 40 bytes, with no line end, make one damaged line.
    QTest::newRow("intent cut short") << intentLine.left(40) << false << false << 1;
    QTest::newRow("negative size")
            << head + "-1 hash=" + hashA.toLatin1() + tail << false << false << 1;
    // Size 0 is accepted, while a negative size is refused.
    QTest::newRow("size zero") << head + "0 hash=" + hashA.toLatin1() + tail << true << false << 0;
    QTest::newRow("no digest") << head + "100 hash=" + tail << false << false << 1;
    QTest::newRow("another kind") << QByteArray(intentLine).replace("=upload", "=download") << false
                                  << false << 1;
    // The same values in another key order are refused; only the writer's order is read.
    QTest::newRow("keys in another order")
            << QByteArray("a.txt intent=upload revision=8 document=7 size=100 hash=") +
                    hashA.toLatin1() + tail
            << false << false << 1;
    QTest::newRow("a name with a slash")
            << QByteArray(intentLine).replace("a.txt", "x%2Fa.txt") << false << false << 1;
    QTest::newRow("revision not a number")
            << QByteArray(intentLine).replace("revision=8", "revision=eight") << false << false
            << 1;
    QTest::newRow("time not a number")
            << QByteArray(intentLine).replace("1706709900", "noon") << false << false << 1;
}

void TestUploadIntent::intentLinesInTheJournal()
{
    QFETCH(QByteArray, journal);
    QFETCH(bool, open);
    QFETCH(bool, entry);
    QFETCH(int, skipped);

    QVERIFY(writeFile(f.path("a.txt"), "a"));
    QVERIFY(writeFile(f.path(SynchPropertyFile::journalName), journal));
    LogLines::install();
    LogLines::take();

    // The constructor folds entries into the state file and keeps only the open intent in the
    // journal.
    SynchPropertyFile state(f.path());
    QCOMPARE(state.uploadIntent("a.txt").has_value(), open);
    QCOMPARE(QSettings(f.path(".property"), QSettings::IniFormat).value("a.txt/revision"),
             entry ? QVariant("9") : QVariant());
    // The journal keeps the open intent alone.
    const QByteArray lastLine = journal.mid(journal.lastIndexOf('\n', journal.size() - 2) + 1);
    // The journal is rewritten to hold the open intent alone, or reads as nothing once the intent
    // is closed.
    QCOMPARE(readFile(f.path(SynchPropertyFile::journalName)), open ? lastLine : QByteArray());
    const QStringList lines = LogLines::takeWithLevel().filter("synch journal");
    // At most one warning; its start names how many lines were skipped.
    QCOMPARE(lines.size(), skipped > 0 ? 1 : 0);
    if (skipped > 0)
        QVERIFY2(lines.first().startsWith("WARNING | Skipped " + QString::number(skipped) + " "),
                 qPrintable(lines.first()));
}

OVT_TEST_MAIN(TestUploadIntent)
#include "tst_uploadintent.moc"
