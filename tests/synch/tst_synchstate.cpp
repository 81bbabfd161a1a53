/*
 * Tests the per-folder state that SynchPropertyFile keeps in ".property", on real files in a
 * temporary folder. The upload side is checked through isTobrinDocumentUpToDate and the download
 * side through isLocalFileUpToDate. Each case writes a file and, where it needs one, an entry
 * saved by one SynchPropertyFile, then opens a second SynchPropertyFile on the same folder, so the
 * check reads its state back from disk. Results are judged by the returned flag, the out
 * parameters, the files and backups left behind, and the log lines captured by SynchLogScope. The
 * FolderDigests cases check that hashes read ahead decide exactly as hashes read in place.
 */
#include "synch/FolderDigests.h"
#include "synch/SynchIni.h"
#include "synch/SynchLog.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchRuns.h"

#include "LogLines.h"
#include "StateTestData.h"
#include "SynchFolders.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using StateTestData::backupsIn;
using StateTestData::document;
using StateTestData::synchLogText;

// The checks of a folder's state, upload side and download side, and the
// hashes they compare, on real files in a temporary folder.
class TestSynchState : public QObject
{
    Q_OBJECT

private slots:
    // Each case gets a fresh folder and starts with redownload on; only downloadCheck changes it,
    // row by row.
    void init();
    void cleanup();
    void fileHash_data();
    void fileHash();
    void legacyHashIsStillRead_data();
    void legacyHashIsStillRead();
    void uploadCheck_data();
    void uploadCheck();
    void unnamedUploadIsRecordedOnceListed_data();
    void unnamedUploadIsRecordedOnceListed();
    void downloadCheck_data();
    void downloadCheck();
    void digestsReadAheadDecideAsInPlace_data();
    void digestsReadAheadDecideAsInPlace();
    void renamedOnServiceFollowsTheOldName();
    void storedNameOutsideTheFolderIsIgnored();
    void failedBackupLeavesTheFileAndBlocks();

    void specialFileAtTheNameBlocks_data();
    void specialFileAtTheNameBlocks();

private:
    // The temporary folder under test: path() alone is the folder itself, and path(name) is an
    // entry inside it.
    SynchFolders f;
};

void TestSynchState::init()
{
    QVERIFY(f.make());
    setRedownload(true);
}

void TestSynchState::cleanup()
{
    f.clear();
}

void TestSynchState::fileHash_data()
{
    // Hashes are lowercase hex SHA-1, as the two MiB row computes them with QCryptographicHash.
    // The leading zero pair in the third row must survive the hex form. The last row is 2 MiB plus
    // 7 bytes, so content read in power-of-two pieces ends on a short piece.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("hash");

    QTest::newRow("empty") << QByteArray() << "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    QTest::newRow("abc") << QByteArray("abc") << "a9993e364706816aba3e25717850c26c9cd0d89d";
    QTest::newRow("digest starts with a zero byte")
            << QByteArray("synch 3") << "0041c74b4ee9c3da4629ce5cf0c911fe912d75da";
    QTest::newRow("two MiB") << QByteArray(2 * 1024 * 1024 + 7, 'x')
                             << QString(QCryptographicHash::hash(
                                                QByteArray(2 * 1024 * 1024 + 7, 'x'),
                                                QCryptographicHash::Sha1)
                                                .toHex());
}

void TestSynchState::fileHash()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, hash);
    QVERIFY(writeFile(f.path("f.bin"), content));
    QCOMPARE(SynchPropertyFile::fileHash(f.path("f.bin")), hash);
    // A file that cannot be opened gives an empty string, unlike empty content, whose hash is the
    // non-empty first row.
    QVERIFY(SynchPropertyFile::fileHash(f.path("missing")).isEmpty());
}

void TestSynchState::legacyHashIsStillRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("upToDate");

    QTest::newRow("plain") << QByteArray("abc") << true;
    // zero byte in second place: the old text form is one replacement character
    QTest::newRow("zero inside") << QByteArray("mid 490") << true;
    // an empty old text form says nothing about the content
    QTest::newRow("zero first") << QByteArray("synch 3") << false;
}

void TestSynchState::legacyHashIsStillRead()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, upToDate);

    // The entry is written straight through QSettings in INI form, grouped by file name, without
    // calling writeUploadEntry.
    QVERIFY(writeFile(f.path("a.txt"), content));
    {
        QSettings old(f.path(".property"), QSettings::IniFormat);
        old.beginGroup("a.txt");
        old.setValue("document", "11");
        old.setValue("revision", "21");
        old.setValue("description", "");
        old.setValue("status", "1");
        // The digest bytes go through QString's byte-array conversion, not toHex, so what lands in
        // the file depends on where the digest holds a zero byte.
        old.setValue("hash", QString(QCryptographicHash::hash(content, QCryptographicHash::Sha1)));
        old.endGroup();
    }
    SynchPropertyFile state(f.path());
    int id = 0;
    QCOMPARE(state.isTobrinDocumentUpToDate("a.txt", {document(11, "a.txt", 21)}, &id), upToDate);
    // The stored document 11 is reported as the id in every row, whether or not the stored hash
    // still identifies the content.
    QCOMPARE(id, 11);
}

void TestSynchState::uploadCheck_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("withEntry");
    QTest::addColumn<bool>("editLocal");
    // remote is read two values at a time; for example, {11, 21, 11, 22} lists document 11 first
    // at revision 21 and then at revision 22.
    QTest::addColumn<QList<int>>("remote"); // id, revision pairs of documents named remoteName
    QTest::addColumn<QString>("remoteName");
    QTest::addColumn<bool>("upToDate");
    QTest::addColumn<int>("documentId");
    QTest::addColumn<QString>("logLine");

    // Each row with withEntry stores document 11 at revision 21 for the content "first", and each
    // row changes one thing against that.
    QTest::newRow("unchanged") << "a.txt" << true << false << QList<int>{11, 21} << "a.txt" << true
                               << 11 << "";
    // The state file is reported up to date, with no entry, no id and no log line, so it never
    // becomes a document to send.
    QTest::newRow("state file itself")
            << ".property" << false << false << QList<int>{} << "" << true << 0 << "";
    QTest::newRow("new, no remote namesake") << "a.txt" << false << false << QList<int>{} << ""
                                             << false << 0 << "has not been previously synched";
    QTest::newRow("new, remote namesake")
            << "a.txt" << false << false << QList<int>{30, 31} << "a.txt" << false << 30
            << "has not been previously synched";
    // With two namesakes, the first one listed (30) is offered, not a later or larger id.
    QTest::newRow("new, two remote namesakes: the first")
            << "a.txt" << false << false << QList<int>{30, 31, 32, 33} << "a.txt" << false << 30
            << "has not been previously synched";
    // Names match exactly: "A.txt" is not a namesake of "a.txt", so no id is offered.
    QTest::newRow("new, remote namesake in other letters")
            << "a.txt" << false << false << QList<int>{30, 31} << "A.txt" << false << 0
            << "has not been previously synched";
    // With one id listed twice, the first listing (revision 21) is the one compared, so the stored
    // entry still matches.
    QTest::newRow("document listed twice: the first")
            << "a.txt" << true << false << QList<int>{11, 21, 11, 22} << "a.txt" << true << 11
            << "";
    // The stored document 11 is gone, and the namesake 40 is offered as the id while the file
    // counts as out of date.
    QTest::newRow("document deleted, namesake")
            << "a.txt" << true << false << QList<int>{40, 41} << "a.txt" << false << 40
            << "Previously synched Tobrin Document (11) was "
               "not found";
    // A stored document now listed under another name gives id 0, not 11.
    QTest::newRow("renamed on service")
            << "a.txt" << true << false << QList<int>{11, 21} << "b.txt" << false << 0
            << "Previously synched Tobrin Document name \"b.txt\" "
               "different than local File Name a.txt";
    QTest::newRow("new remote revision")
            << "a.txt" << true << false << QList<int>{11, 22} << "a.txt" << false << 11
            << "Local synch File Revision id (21) does not match "
               "latest Tobrin Revision id (22)";
    // Any revision difference counts, lower as well as higher.
    QTest::newRow("older remote revision")
            << "a.txt" << true << false << QList<int>{11, 20} << "a.txt" << false << 11
            << "Local synch File Revision id (21) does not match "
               "latest Tobrin Revision id (20)";
    QTest::newRow("local edit") << "a.txt" << true << true << QList<int>{11, 21} << "a.txt" << false
                                << 11 << "Local File has been edited: ";
}

void TestSynchState::uploadCheck()
{
    QFETCH(QString, fileName);
    QFETCH(bool, withEntry);
    QFETCH(bool, editLocal);
    QFETCH(QList<int>, remote);
    QFETCH(QString, remoteName);
    QFETCH(bool, upToDate);
    QFETCH(int, documentId);
    QFETCH(QString, logLine);

    // The file is written before its entry, so the entry matches "first"; writing "second"
    // afterwards is what makes the stored state stale.
    QVERIFY(writeFile(f.path(fileName), "first"));
    if (withEntry) {
        SynchPropertyFile state(f.path());
        state.writeUploadEntry(11, 21, fileName, "desc", 1);
        QVERIFY(state.save());
    }
    if (editLocal)
        QVERIFY(writeFile(f.path(fileName), "second"));

    // The unrelated document 5 always comes first, so documents must be picked by name and id, not
    // by position.
    QList<RestDocument> documents{document(5, "other.txt", 6)};
    // The condition i + 1 < size drops an odd trailing value instead of reading past the end.
    for (int i = 0; i + 1 < remote.size(); i += 2)
        documents << document(remote[i], remoteName, remote[i + 1]);

    // The log is captured only from here, so the entry writing above adds no lines to
    // synchLogText().
    SynchLogScope log;
    // A fresh SynchPropertyFile reads the saved state from disk instead of reusing the writer's
    // memory.
    SynchPropertyFile state(f.path());
    int id = 0;
    QCOMPARE(state.isTobrinDocumentUpToDate(fileName, documents, &id), upToDate);
    QCOMPARE(id, documentId);
    // An up-to-date check logs nothing, and an out-of-date one logs its reason at a level other
    // than ERROR.
    if (logLine.isEmpty())
        QVERIFY2(synchLogText().isEmpty(), qPrintable(synchLogText()));
    else
        QVERIFY2(synchLogText().contains(logLine) && !synchLogText().contains("ERROR |"),
                 qPrintable(synchLogText()));
}

// A file sent whose answer named no document (recorded with document 0) is
// up to date once the listing shows a document of its name with the same
// content, and is recorded as that document from then on.
void TestSynchState::unnamedUploadIsRecordedOnceListed_data()
{
    QTest::addColumn<int>("listedId"); // of the document of the file's name; 0: none
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("upToDate");
    QTest::addColumn<int>("recordedId");
    // The a.txt document is chosen by its name even though its id 1 is below the other document's
    // 5.
    QTest::newRow("listed, the smallest id") << 1 << false << true << 1;
    QTest::newRow("listed, the file edited since") << 1 << true << false << 0;
    QTest::newRow("not listed") << 0 << false << false << 0;
}

void TestSynchState::unnamedUploadIsRecordedOnceListed()
{
    QFETCH(int, listedId);
    QFETCH(bool, edited);
    QFETCH(bool, upToDate);
    QFETCH(int, recordedId);
    QVERIFY(writeFile(f.path("a.txt"), "first"));
    {
        SynchPropertyFile state(f.path());
        // Document 0 and revision 0 record a file sent whose answer named no document.
        state.writeUploadEntry(0, 0, "a.txt", "desc", 1);
        QVERIFY(state.save());
    }
    if (edited)
        QVERIFY(writeFile(f.path("a.txt"), "second"));
    QList<RestDocument> documents{document(5, "other.txt", 6)};
    if (listedId != 0)
        documents << document(listedId, "a.txt", 7);

    SynchLogScope log;
    {
        SynchPropertyFile state(f.path());
        int id = 0;
        QCOMPARE(state.isTobrinDocumentUpToDate("a.txt", documents, &id), upToDate);
        QCOMPARE(id, listedId);
        // save writes the adopted id, so the raw read below sees 1 only in the matching row; the
        // edited and unlisted rows keep 0.
        QVERIFY(state.save());
    }
    // The raw INI key a.txt/document is read, without going through SynchPropertyFile.
    QCOMPARE(QSettings(f.path(".property"), QSettings::IniFormat).value("a.txt/document").toInt(),
             recordedId);
}

void TestSynchState::digestsReadAheadDecideAsInPlace_data()
{
    // What happens to the synched "a.txt" before the digests are read ahead
    // and after: "", "edit", "remove", "folder" (a folder in its place),
    // "locked" (mode 0, still readable to root).
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("handedOut"); // whether the digest read ahead is used
    QTest::addColumn<bool>("upToDate");

    // The locked row's expectations follow the effective user: as root, both the digest and up to
    // date are true, otherwise both are false.
    const bool root = ::geteuid() == 0;
    QTest::newRow("unchanged") << ""
                               << "" << true << true;
    QTest::newRow("edited before") << "edit"
                                   << "" << true << false;
    // A change after the digest was read means it no longer stands for the file, so take hands
    // nothing out.
    QTest::newRow("edited after") << ""
                                  << "edit" << false << false;
    // A file missing or replaced by a folder before the read gives no digest to hand out.
    QTest::newRow("removed before") << "remove"
                                    << "" << false << false;
    QTest::newRow("removed after") << ""
                                   << "remove" << false << false;
    QTest::newRow("folder in its place before") << "folder"
                                                << "" << false << false;
    QTest::newRow("folder in its place after") << ""
                                               << "folder" << false << false;
    QTest::newRow("unreadable before") << "locked"
                                       << "" << root << root;
}

void TestSynchState::digestsReadAheadDecideAsInPlace()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, handedOut);
    QFETCH(bool, upToDate);

    const QString name = QStringLiteral("a.txt");
    QVERIFY(writeFile(f.path(name), "first"));
    {
        SynchPropertyFile state(f.path());
        state.writeUploadEntry(11, 21, name, "desc", 1);
        QVERIFY(state.save());
    }
    // Applies one named change to a.txt, and an empty word leaves it alone. "second, longer"
    // differs from "first" in size as well as in content.
    const auto change = [&](const QString &how) {
        if (how == "edit") {
            QVERIFY(writeFile(f.path(name), "second, longer"));
        } else if (how == "remove" || how == "folder") {
            QVERIFY(QFile::remove(f.path(name)));
            if (how == "folder")
                QVERIFY(QDir(f.path()).mkdir(name));
        } else if (how == "locked") {
            // An empty permission set is mode 0; the end of the case gives the owner read and
            // write back.
            QVERIFY(QFile::setPermissions(f.path(name), QFileDevice::Permissions()));
        }
    };
    change(before);
    // ahead also asks for gone.txt, which never exists, to show that a missing name yields an
    // empty digest without spoiling the others.
    FolderDigests ahead(FolderHandle::open(f.path()), {name, "gone.txt"});
    FolderDigests probe(FolderHandle::open(f.path()), {name});
    // Both readers finish before change(after), so the "after" rows alter a.txt once its digest
    // has already been taken.
    ahead.finish();
    probe.finish();
    change(after);
    // Only probe is taken here, which leaves ahead's digest of a.txt untouched for useDigests
    // below.
    QCOMPARE(!probe.take(name).isEmpty(), handedOut);
    QVERIFY(ahead.take("gone.txt").isEmpty());

    const QList<RestDocument> documents{document(11, name, 21)};
    SynchLogScope log;
    SynchPropertyFile withAhead(f.path());
    // withAhead gets its hash of a.txt from ahead, while inPlace below has no digests and reads
    // the file itself.
    withAhead.useDigests(&ahead);
    int aheadId = 0;
    const bool aheadUpToDate = withAhead.isTobrinDocumentUpToDate(name, documents, &aheadId);
    // The log so far holds only withAhead's lines, so inPlace's lines are whatever is appended
    // after this length.
    const QString aheadLog = synchLogText();
    SynchPropertyFile inPlace(f.path());
    int inPlaceId = 0;
    QCOMPARE(aheadUpToDate, inPlace.isTobrinDocumentUpToDate(name, documents, &inPlaceId));
    QCOMPARE(aheadId, inPlaceId);
    // The same lines, their times left out.
    const auto messages = [](const QString &text) {
        // section keeps everything after the first " | ", later separators included; for example,
        // "T | INFO | m" becomes "INFO | m".
        QStringList lines = text.split('\n', Qt::SkipEmptyParts);
        for (QString &line : lines)
            line = line.section(QStringLiteral(" | "), 1);
        return lines;
    };
    QCOMPARE(messages(aheadLog), messages(synchLogText().mid(aheadLog.size())));
    QCOMPARE(aheadUpToDate, upToDate);
    // The result is ignored because the name may be gone or may now be a folder; otherwise this
    // lets cleanup delete a locked file.
    QFile::setPermissions(f.path(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestSynchState::downloadCheck_data()
{
    // Each row with an entry stores document 11 as Plan.pdf at revision 21, status 1, description
    // "d", and the remote columns vary against those.
    QTest::addColumn<bool>("withEntry");
    QTest::addColumn<QString>("localChange"); // "", "edit", "delete"
    QTest::addColumn<bool>("redownload");
    QTest::addColumn<int>("remoteRevision");        // stored: 21
    QTest::addColumn<int>("remoteStatus");          // stored: 1
    QTest::addColumn<QString>("remoteDescription"); // stored: "d"
    QTest::addColumn<bool>("upToDate");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("backupCount");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("unchanged") << true << "" << true << 21 << 1 << "d" << true << false << 0 << "";
    // A status or description difference alone leaves the file up to date but sets changed.
    QTest::newRow("status changed")
            << true << "" << true << 21 << 4 << "d" << true << true << 0 << "";
    QTest::newRow("status changed to 0")
            << true << "" << true << 21 << 0 << "d" << true << true << 0 << "";
    // The description is compared exactly, like the status.
    QTest::newRow("description changed")
            << true << "" << true << 21 << 1 << "d2" << true << true << 0 << "";
    QTest::newRow("description in other letters")
            << true << "" << true << 21 << 1 << "D" << true << true << 0 << "";
    QTest::newRow("description emptied")
            << true << "" << true << 21 << 1 << "" << true << true << 0 << "";
    QTest::newRow("description and status changed")
            << true << "" << true << 21 << 4 << "d2" << true << true << 0 << "";
    // Any revision difference, higher or lower, makes the check fail, with changed left false.
    QTest::newRow("new revision") << true << "" << true << 22 << 1 << "d" << false << false << 0
                                  << "Local synch File Revision id (21) does not match latest "
                                     "Tobrin Revision id (22)";
    QTest::newRow("older revision") << true << "" << true << 20 << 1 << "d" << false << false << 0
                                    << "Local synch File Revision id (21) does not match latest "
                                       "Tobrin Revision id (20)";
    // The revision outranks the description: the file is out of date, and changed stays false.
    QTest::newRow("new revision and description")
            << true << "" << true << 22 << 1 << "d2" << false << false << 0
            << "does not match latest Tobrin Revision id (22)";
    // A local edit at an unchanged revision fails the check, after one backup of the edited
    // content.
    QTest::newRow("edited locally")
            << true << "edit" << true << 21 << 1 << "d" << false << false << 1
            << "Old synch file was edited locally and will be backed up";
    QTest::newRow("edited locally, description changed")
            << true << "edit" << true << 21 << 1 << "d2" << false << false << 1
            << "Old synch file was edited locally and will be backed up";
    // A file deleted locally with redownload on is reported out of date, so it comes down again.
    QTest::newRow("deleted, redownload") << true << "delete" << true << 21 << 1 << "d" << false
                                         << false << 0 << " was not found";
    // With no redownload and the same revision, the deletion stands and the check passes.
    QTest::newRow("deleted, noredownload") << true << "delete" << false << 21 << 1 << "d" << true
                                           << false << 0 << "No Redownload is active";
    // A new or older revision brings the file down even with no redownload.
    QTest::newRow("deleted, noredownload, new revision")
            << true << "delete" << false << 22 << 1 << "d" << false << false << 0
            << "does not match latest Tobrin Revision id (22)";
    QTest::newRow("deleted, noredownload, older revision")
            << true << "delete" << false << 20 << 1 << "d" << false << false << 0
            << "does not match latest Tobrin Revision id (20)";
    // With no entry, a local file of that name is backed up before anything can replace it; with
    // nothing local there is nothing to back up.
    QTest::newRow("no entry, local namesake") << false << "" << true << 21 << 1 << "d" << false
                                              << false << 1 << "has not been previously synched";
    QTest::newRow("no entry, nothing local") << false << "delete" << true << 21 << 1 << "d" << false
                                             << false << 0 << "has not been previously synched";
}

void TestSynchState::downloadCheck()
{
    QFETCH(bool, withEntry);
    QFETCH(QString, localChange);
    QFETCH(bool, redownload);
    QFETCH(int, remoteRevision);
    QFETCH(int, remoteStatus);
    QFETCH(QString, remoteDescription);
    QFETCH(bool, upToDate);
    QFETCH(bool, changed);
    QFETCH(int, backupCount);
    QFETCH(QString, logLine);

    // The remote name has blanks around it: the local copy carries the trimmed name.
    const RestDocument remote =
            document(11, "  Plan.pdf ", remoteRevision, remoteStatus, remoteDescription);
    // The entry below is written against "downloaded", so the later "my edit" counts as a local
    // edit.
    QVERIFY(writeFile(f.path("Plan.pdf"), "downloaded"));
    if (withEntry) {
        SynchPropertyFile state(f.path());
        state.writeDownloadEntry(document(11, "Plan.pdf", 21, 1, "d"), "Plan.pdf");
        QVERIFY(state.save());
    }
    if (localChange == "edit")
        QVERIFY(writeFile(f.path("Plan.pdf"), "my edit"));
    else if (localChange == "delete")
        QVERIFY(QFile::remove(f.path("Plan.pdf")));
    // Set after the entry is written, which overrides the true from init for this row.
    setRedownload(redownload);

    SynchLogScope log;
    SynchPropertyFile state(f.path());
    bool wasChanged = false;
    // blocked starts true, so the check itself must clear it; no row here is blocked.
    bool blocked = true;
    QCOMPARE(state.isLocalFileUpToDate(remote, &wasChanged, &blocked), upToDate);
    QCOMPARE(wasChanged, changed);
    QVERIFY(!blocked);
    // A row expecting zero backups also shows that nothing was backed up by mistake.
    QCOMPARE(backupsIn(f).size(), backupCount);
    if (backupCount) {
        // the edited content is kept, under the stamp and the local name
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d_Plan\\.pdf$")
                         .match(backupsIn(f).first())
                         .hasMatch(),
                 qPrintable(backupsIn(f).first()));
        // The file stays in place until a whole download replaces it.
        QCOMPARE(readFile(f.path(SynchPropertyFile::backupFolderName + "/" + backupsIn(f).first())),
                 readFile(f.path("Plan.pdf")));
        // Together with the comparison above, a non-empty file shows the backup is a copy and not
        // a move.
        QVERIFY(!readFile(f.path("Plan.pdf")).isEmpty());
        QVERIFY(synchLogText().contains(" is backed up to location "));
    }
    if (!logLine.isEmpty())
        QVERIFY2(synchLogText().contains(logLine), qPrintable(synchLogText()));
    // No row logs an error, whatever else it expects.
    QVERIFY(!synchLogText().contains("ERROR |"));
}

void TestSynchState::renamedOnServiceFollowsTheOldName()
{
    // The entry remembers Old.pdf, and the service now names document 11 New.pdf at the same
    // revision.
    QVERIFY(writeFile(f.path("Old.pdf"), "downloaded"));
    {
        SynchPropertyFile state(f.path());
        state.writeDownloadEntry(document(11, "Old.pdf", 21), "Old.pdf");
        state.save();
    }
    SynchLogScope log;
    SynchPropertyFile state(f.path());
    bool changed = false;
    // At an unchanged revision the check moves the local file to the new name and reports it up to
    // date, with no download.
    QVERIFY(state.isLocalFileUpToDate(document(11, "New.pdf", 21), &changed));
    QCOMPARE(readFile(f.path("New.pdf")), QByteArray("downloaded"));
    QVERIFY(!QFileInfo::exists(f.path("Old.pdf")));
    QVERIFY(synchLogText().contains("renamed to \"" + f.path("New.pdf") + "\""));
}

void TestSynchState::storedNameOutsideTheFolderIsIgnored()
{
    QVERIFY(QDir(f.path()).mkpath("inner"));
    // victim.txt sits in a separate temporary folder with known content, so any write, move or
    // removal through a stored name would show.
    QTemporaryDir outside;
    QFile victim(outside.filePath("victim.txt"));
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("keep me");
    victim.close();
    // Stored names tried: one leading up out of inner with "..", the parent itself, and inner
    // itself.
    for (const QString &stored :
         {QString("../" + QFileInfo(outside.path()).fileName() + "/victim.txt"), QString(".."),
          QString(".")}) {
        {
            // The name is written raw under the document-id group 11, which is a form no
            // writeDownloadEntry call here produces.
            QSettings raw(f.path("inner/.property"), QSettings::IniFormat);
            raw.setValue("11/name", stored);
            raw.setValue("11/revision", "21");
        }
        // A fresh state for each name reads the raw value just written, since each pass overwrites
        // the same key.
        SynchPropertyFile state(f.path("inner"));
        bool changed = false;
        // The stored name is neither followed nor renamed to Plan.pdf, yet the document still
        // counts as out of date.
        QVERIFY(!state.isLocalFileUpToDate(document(11, "Plan.pdf", 21), &changed));
        QVERIFY(!QFileInfo::exists(f.path("inner/Plan.pdf")));
        QVERIFY(victim.exists());
    }
}

void TestSynchState::failedBackupLeavesTheFileAndBlocks()
{
    QVERIFY(writeFile(f.path("Plan.pdf"), "downloaded"));
    {
        SynchPropertyFile state(f.path());
        state.writeDownloadEntry(document(11, "Plan.pdf", 21), "Plan.pdf");
        state.save();
    }
    // Editing after the entry makes the check want a backup before any download.
    QVERIFY(writeFile(f.path("Plan.pdf"), "my edit"));
    // A plain file where the backup folder should be: no backup can be made.
    QVERIFY(writeFile(f.path(SynchPropertyFile::backupFolderName), "in the way"));

    SynchLogScope log;
    SynchPropertyFile state(f.path());
    bool changed = false;
    bool blocked = false;
    // Revision 22 calls for a download; with the backup impossible, the check returns false and
    // sets blocked.
    QVERIFY(!state.isLocalFileUpToDate(document(11, "Plan.pdf", 22), &changed, &blocked));
    QVERIFY(blocked);
    // The edited content stays in place, and exactly one error line reports the local file.
    QCOMPARE(readFile(f.path("Plan.pdf")), QByteArray("my edit"));
    QVERIFY(synchLogText().contains("ERROR | Local File \""));
    QCOMPARE(log.errors(), 1);
}

void TestSynchState::specialFileAtTheNameBlocks_data()
{
    QTest::addColumn<QString>("special"); // "link" or "pipe"
    QTest::addColumn<bool>("withEntry");
    // In the last row the entry stored Old.pdf while the document is now Plan.pdf, so the rename
    // path meets the special file.
    QTest::addColumn<QString>("at"); // the document's name, or the one its entry stored

    QTest::newRow("a link at the name, synched before") << "link" << true << "Plan.pdf";
    QTest::newRow("a link at the name, never synched") << "link" << false << "Plan.pdf";
    QTest::newRow("a pipe at the name, synched before") << "pipe" << true << "Plan.pdf";
    QTest::newRow("a link at the name stored before a rename") << "link" << true << "Old.pdf";
}

// A link or a pipe where the document's file is, or was before the
// document was renamed, is never read, followed or moved: the check says
// the document must come down, blocked, with one error line.
void TestSynchState::specialFileAtTheNameBlocks()
{
    QFETCH(QString, special);
    QFETCH(bool, withEntry);
    QFETCH(QString, at);

    // A regular file is written first only so the entry is made from real content; it is then
    // removed and replaced by the special file.
    QVERIFY(writeFile(f.path(at), "downloaded"));
    if (withEntry) {
        SynchPropertyFile state(f.path());
        state.writeDownloadEntry(document(11, at, 21), at);
        QVERIFY(state.save());
    }
    QVERIFY(QFile::remove(f.path(at)));
    QTemporaryDir outside;
    // target.txt lies outside the folder, so any read through the link or any write to its target
    // would show there.
    const QString target = outside.filePath("target.txt");
    QVERIFY(writeFile(target, "outside"));
    // The pipe has mode 0600, and opening it to read would wait for a writer, so the check must
    // not open it.
    if (special == "link")
        QVERIFY(QFile::link(target, f.path(at)));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(f.path(at)).constData(), 0600), 0);

    SynchLogScope log;
    SynchPropertyFile state(f.path());
    // changed starts true and blocked false, so the check must set both.
    bool changed = true;
    bool blocked = false;
    QVERIFY(!state.isLocalFileUpToDate(document(11, "Plan.pdf", 21), &changed, &blocked));
    QVERIFY(blocked);
    QVERIFY(!changed);
    QCOMPARE(log.errors(), 1);
    QVERIFY2(synchLogText().contains("ERROR | Local File \"" + f.path(at) + "\""),
             qPrintable(synchLogText()));
    // The target kept its content, no backup was made, and the link is still a link rather than a
    // moved file.
    QCOMPARE(readFile(target), QByteArray("outside"));
    QCOMPARE(backupsIn(f).size(), 0);
    QCOMPARE(QFileInfo(f.path(at)).isSymLink(), special == "link");
    // Nothing took the document's name from the old one.
    if (at != "Plan.pdf")
        QVERIFY(!QFileInfo(f.path("Plan.pdf")).exists() &&
                !QFileInfo(f.path("Plan.pdf")).isSymLink());
}

// The class is declared in this .cpp, so its moc output is included right after it.
OVT_TEST_MAIN(TestSynchState)
#include "tst_synchstate.moc"
