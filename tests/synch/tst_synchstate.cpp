#include "synch/FolderDigests.h"
#include "synch/SynchIni.h"
#include "synch/SynchLog.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchRuns.h"

#include "LogLines.h"
#include "SynchFolders.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>

#include <unistd.h>

namespace {

RestDocument document(int id, const QString &name, int revisionId, int statusId = 1,
                      const QString &description = QString())
{
    RestDocument d;
    d.id = id;
    d.name = name;
    d.revisionId = revisionId;
    d.statusId = statusId;
    d.description = description;
    return d;
}

// Bytes as a damaged disk or another program leaves them: control
// characters, percent signs, brackets, blanks and equals signs, no line end.
QByteArray garbage(int size, uint seed)
{
    QByteArray bytes("%\x01[%0A]= \x7f%%\x00", 13);
    while (bytes.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const char c = char(seed >> 16);
        bytes += c == '\n' ? '\r' : c;
    }
    bytes.truncate(size);
    return bytes;
}

const QByteArray hashA = "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"; // SHA-1 of "a"
// One good journal line of each kind, as the writers make them.
const QByteArray uploadLine = "a.txt document=7 revision=8 description=Sent%20by%20synch "
                              "status=1 hash=" +
        hashA + "\n";
const QByteArray downloadLine = "9 name=b.txt revision=10 description=notes status=2 hash=\n";

} // namespace

// The state file of a synched folder, on real files in a temporary folder.
class TestSynchState : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileHash_data();
    void fileHash();
    void legacyHashIsStillRead_data();
    void legacyHashIsStillRead();
    void uploadCheck_data();
    void uploadCheck();
    void downloadCheck_data();
    void downloadCheck();
    void digestsReadAheadDecideAsInPlace_data();
    void digestsReadAheadDecideAsInPlace();
    void renamedOnServiceFollowsTheOldName();
    void storedNameOutsideTheFolderIsIgnored();
    void backupsNeverCollide();
    void failedBackupLeavesTheFileAndBlocks();
    void backupNeverReturnsOverALink_data();
    void backupNeverReturnsOverALink();
    void entriesSurviveSaveAndReload();
    void everyLegalNameRoundTrips_data();
    void everyLegalNameRoundTrips();
    void journalOfAnUnsavedRunIsFoldedIn();
    void damagedJournalLinesAreSkipped_data();
    void damagedJournalLinesAreSkipped();
    void stateTextAsTheSettingsClassHasIt_data();
    void stateTextAsTheSettingsClassHasIt();
    void keysReadAsTheyAreEscaped_data();
    void keysReadAsTheyAreEscaped();
    void longNamesAreShortenedForBackup_data();
    void longNamesAreShortenedForBackup();
    void savesKeepTheFileItsSize();
    void grownFileIsWrittenBackCompact_data();
    void grownFileIsWrittenBackCompact();
    void contentListRecordOfASettingsWriter();

private:
    QByteArray read(const QString &name) const;
    QString logText() const;
    QStringList backups() const;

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

QByteArray TestSynchState::read(const QString &name) const
{
    return readFile(f.path(name));
}

QString TestSynchState::logText() const
{
    return QString::fromUtf8(readFile(synchLogPath()));
}

QStringList TestSynchState::backups() const
{
    return QDir(f.path(SynchPropertyFile::backupFolderName)).entryList(QDir::Files, QDir::Name);
}

void TestSynchState::fileHash_data()
{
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

    QVERIFY(writeFile(f.path("a.txt"), content));
    {
        QSettings old(f.path(".property"), QSettings::IniFormat);
        old.beginGroup("a.txt");
        old.setValue("document", "11");
        old.setValue("revision", "21");
        old.setValue("description", "");
        old.setValue("status", "1");
        old.setValue("hash", QString(QCryptographicHash::hash(content, QCryptographicHash::Sha1)));
        old.endGroup();
    }
    SynchPropertyFile state(f.path());
    int id = 0;
    QCOMPARE(state.isTobrinDocumentUpToDate("a.txt", {document(11, "a.txt", 21)}, &id), upToDate);
    QCOMPARE(id, 11);
}

void TestSynchState::uploadCheck_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("withEntry");
    QTest::addColumn<bool>("editLocal");
    QTest::addColumn<QList<int>>("remote"); // id, revision pairs of documents named remoteName
    QTest::addColumn<QString>("remoteName");
    QTest::addColumn<bool>("upToDate");
    QTest::addColumn<int>("documentId");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("unchanged") << "a.txt" << true << false << QList<int>{11, 21} << "a.txt" << true
                               << 11 << "";
    QTest::newRow("state file itself")
            << ".property" << false << false << QList<int>{} << "" << true << 0 << "";
    QTest::newRow("new, no remote namesake") << "a.txt" << false << false << QList<int>{} << ""
                                             << false << 0 << "has not been previously synched";
    QTest::newRow("new, remote namesake")
            << "a.txt" << false << false << QList<int>{30, 31} << "a.txt" << false << 30
            << "has not been previously synched";
    QTest::newRow("new, two remote namesakes: the first")
            << "a.txt" << false << false << QList<int>{30, 31, 32, 33} << "a.txt" << false << 30
            << "has not been previously synched";
    QTest::newRow("new, remote namesake in other letters")
            << "a.txt" << false << false << QList<int>{30, 31} << "A.txt" << false << 0
            << "has not been previously synched";
    QTest::newRow("document listed twice: the first")
            << "a.txt" << true << false << QList<int>{11, 21, 11, 22} << "a.txt" << true << 11
            << "";
    QTest::newRow("document deleted, namesake")
            << "a.txt" << true << false << QList<int>{40, 41} << "a.txt" << false << 40
            << "Previously synched Tobrin Document (11) was "
               "not found";
    QTest::newRow("renamed on service")
            << "a.txt" << true << false << QList<int>{11, 21} << "b.txt" << false << 0
            << "Previously synched Tobrin Document name \"b.txt\" "
               "different than local File Name a.txt";
    QTest::newRow("new remote revision")
            << "a.txt" << true << false << QList<int>{11, 22} << "a.txt" << false << 11
            << "Local synch File Revision id (21) does not match "
               "latest Tobrin Revision id (22)";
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

    QVERIFY(writeFile(f.path(fileName), "first"));
    if (withEntry) {
        SynchPropertyFile state(f.path());
        state.writeUploadEntry(11, 21, fileName, "desc", 1);
        QVERIFY(state.save());
    }
    if (editLocal)
        QVERIFY(writeFile(f.path(fileName), "second"));

    QList<RestDocument> documents{document(5, "other.txt", 6)};
    for (int i = 0; i + 1 < remote.size(); i += 2)
        documents << document(remote[i], remoteName, remote[i + 1]);

    SynchLogScope log;
    SynchPropertyFile state(f.path());
    int id = 0;
    QCOMPARE(state.isTobrinDocumentUpToDate(fileName, documents, &id), upToDate);
    QCOMPARE(id, documentId);
    if (logLine.isEmpty())
        QVERIFY2(logText().isEmpty(), qPrintable(logText()));
    else
        QVERIFY2(logText().contains(logLine) && !logText().contains("ERROR |"),
                 qPrintable(logText()));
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

    const bool root = ::geteuid() == 0;
    QTest::newRow("unchanged") << ""
                               << "" << true << true;
    QTest::newRow("edited before") << "edit"
                                   << "" << true << false;
    QTest::newRow("edited after") << ""
                                  << "edit" << false << false;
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
    const auto change = [&](const QString &how) {
        if (how == "edit") {
            QVERIFY(writeFile(f.path(name), "second, longer"));
        } else if (how == "remove" || how == "folder") {
            QVERIFY(QFile::remove(f.path(name)));
            if (how == "folder")
                QVERIFY(QDir(f.path()).mkdir(name));
        } else if (how == "locked") {
            QVERIFY(QFile::setPermissions(f.path(name), QFileDevice::Permissions()));
        }
    };
    change(before);
    FolderDigests ahead(FolderHandle::open(f.path()), {name, "gone.txt"});
    FolderDigests probe(FolderHandle::open(f.path()), {name});
    ahead.finish();
    probe.finish();
    change(after);
    QCOMPARE(!probe.take(name).isEmpty(), handedOut);
    QVERIFY(ahead.take("gone.txt").isEmpty());

    const QList<RestDocument> documents{document(11, name, 21)};
    SynchLogScope log;
    SynchPropertyFile withAhead(f.path());
    withAhead.useDigests(&ahead);
    int aheadId = 0;
    const bool aheadUpToDate = withAhead.isTobrinDocumentUpToDate(name, documents, &aheadId);
    const QString aheadLog = logText();
    SynchPropertyFile inPlace(f.path());
    int inPlaceId = 0;
    QCOMPARE(aheadUpToDate, inPlace.isTobrinDocumentUpToDate(name, documents, &inPlaceId));
    QCOMPARE(aheadId, inPlaceId);
    // The same lines, their times left out.
    const auto messages = [](const QString &text) {
        QStringList lines = text.split('\n', Qt::SkipEmptyParts);
        for (QString &line : lines)
            line = line.section(QStringLiteral(" | "), 1);
        return lines;
    };
    QCOMPARE(messages(aheadLog), messages(logText().mid(aheadLog.size())));
    QCOMPARE(aheadUpToDate, upToDate);
    QFile::setPermissions(f.path(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestSynchState::downloadCheck_data()
{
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
    QTest::newRow("new revision") << true << "" << true << 22 << 1 << "d" << false << false << 0
                                  << "Local synch File Revision id (21) does not match latest "
                                     "Tobrin Revision id (22)";
    QTest::newRow("older revision") << true << "" << true << 20 << 1 << "d" << false << false << 0
                                    << "Local synch File Revision id (21) does not match latest "
                                       "Tobrin Revision id (20)";
    QTest::newRow("new revision and description")
            << true << "" << true << 22 << 1 << "d2" << false << false << 0
            << "does not match latest Tobrin Revision id (22)";
    QTest::newRow("edited locally")
            << true << "edit" << true << 21 << 1 << "d" << false << false << 1
            << "Old synch file was edited locally and will be backed up";
    QTest::newRow("edited locally, description changed")
            << true << "edit" << true << 21 << 1 << "d2" << false << false << 1
            << "Old synch file was edited locally and will be backed up";
    QTest::newRow("deleted, redownload") << true << "delete" << true << 21 << 1 << "d" << false
                                         << false << 0 << " was not found";
    QTest::newRow("deleted, noredownload") << true << "delete" << false << 21 << 1 << "d" << true
                                           << false << 0 << "No Redownload is active";
    QTest::newRow("deleted, noredownload, new revision")
            << true << "delete" << false << 22 << 1 << "d" << false << false << 0
            << "does not match latest Tobrin Revision id (22)";
    QTest::newRow("deleted, noredownload, older revision")
            << true << "delete" << false << 20 << 1 << "d" << false << false << 0
            << "does not match latest Tobrin Revision id (20)";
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
    setRedownload(redownload);

    SynchLogScope log;
    SynchPropertyFile state(f.path());
    bool wasChanged = false;
    bool blocked = true;
    QCOMPARE(state.isLocalFileUpToDate(remote, &wasChanged, &blocked), upToDate);
    QCOMPARE(wasChanged, changed);
    QVERIFY(!blocked);
    QCOMPARE(backups().size(), backupCount);
    if (backupCount) {
        // the edited content is kept, under the stamp and the local name
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d_Plan\\.pdf$")
                         .match(backups().first())
                         .hasMatch(),
                 qPrintable(backups().first()));
        // The file stays in place until a whole download replaces it.
        QCOMPARE(readFile(f.path(SynchPropertyFile::backupFolderName + "/" + backups().first())),
                 readFile(f.path("Plan.pdf")));
        QVERIFY(!readFile(f.path("Plan.pdf")).isEmpty());
        QVERIFY(logText().contains(" is backed up to location "));
    }
    if (!logLine.isEmpty())
        QVERIFY2(logText().contains(logLine), qPrintable(logText()));
    QVERIFY(!logText().contains("ERROR |"));
}

void TestSynchState::renamedOnServiceFollowsTheOldName()
{
    QVERIFY(writeFile(f.path("Old.pdf"), "downloaded"));
    {
        SynchPropertyFile state(f.path());
        state.writeDownloadEntry(document(11, "Old.pdf", 21), "Old.pdf");
        state.save();
    }
    SynchLogScope log;
    SynchPropertyFile state(f.path());
    bool changed = false;
    QVERIFY(state.isLocalFileUpToDate(document(11, "New.pdf", 21), &changed));
    QCOMPARE(readFile(f.path("New.pdf")), QByteArray("downloaded"));
    QVERIFY(!QFileInfo::exists(f.path("Old.pdf")));
    QVERIFY(logText().contains("renamed to \"" + f.path("New.pdf") + "\""));
}

void TestSynchState::storedNameOutsideTheFolderIsIgnored()
{
    QVERIFY(QDir(f.path()).mkpath("inner"));
    QTemporaryDir outside;
    QFile victim(outside.filePath("victim.txt"));
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("keep me");
    victim.close();
    for (const QString &stored :
         {QString("../" + QFileInfo(outside.path()).fileName() + "/victim.txt"), QString(".."),
          QString(".")}) {
        {
            QSettings raw(f.path("inner/.property"), QSettings::IniFormat);
            raw.setValue("11/name", stored);
            raw.setValue("11/revision", "21");
        }
        SynchPropertyFile state(f.path("inner"));
        bool changed = false;
        QVERIFY(!state.isLocalFileUpToDate(document(11, "Plan.pdf", 21), &changed));
        QVERIFY(!QFileInfo::exists(f.path("inner/Plan.pdf")));
        QVERIFY(victim.exists());
    }
}

void TestSynchState::backupsNeverCollide()
{
    SynchLogScope log;
    SynchPropertyFile state(f.path());
    for (int i = 0; i < 4; ++i) {
        // Each version a file of its own, as a download leaves it.
        QFile::remove(f.path("Plan.pdf"));
        QVERIFY(writeFile(f.path("Plan.pdf"), "version " + QByteArray::number(i)));
        QVERIFY(state.backupFile("Plan.pdf"));
    }
    const QStringList names = backups();
    QCOMPARE(names.size(), 4);
    QSet<QByteArray> contents;
    for (const QString &name : names)
        contents.insert(readFile(f.path(SynchPropertyFile::backupFolderName + "/" + name)));
    QCOMPARE(contents.size(), 4);
}

void TestSynchState::failedBackupLeavesTheFileAndBlocks()
{
    QVERIFY(writeFile(f.path("Plan.pdf"), "downloaded"));
    {
        SynchPropertyFile state(f.path());
        state.writeDownloadEntry(document(11, "Plan.pdf", 21), "Plan.pdf");
        state.save();
    }
    QVERIFY(writeFile(f.path("Plan.pdf"), "my edit"));
    // A plain file where the backup folder should be: no backup can be made.
    QVERIFY(writeFile(f.path(SynchPropertyFile::backupFolderName), "in the way"));

    SynchLogScope log;
    SynchPropertyFile state(f.path());
    bool changed = false;
    bool blocked = false;
    QVERIFY(!state.isLocalFileUpToDate(document(11, "Plan.pdf", 22), &changed, &blocked));
    QVERIFY(blocked);
    QCOMPARE(readFile(f.path("Plan.pdf")), QByteArray("my edit"));
    QVERIFY(logText().contains("ERROR | Local File \""));
    QCOMPARE(log.errors(), 1);
}

void TestSynchState::backupNeverReturnsOverALink_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("dangling link") << true;
    QTest::newRow("link to an outside file") << false;
}

// After a failed download the backup goes back only to a name left empty:
// a link put there meanwhile stays, and nothing is written where it leads.
void TestSynchState::backupNeverReturnsOverALink()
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
    QCOMPARE(backups().size(), 1);
    QCOMPARE(readFile(f.path(SynchPropertyFile::backupFolderName + "/" + backups().first())),
             QByteArray("my edit"));
    QCOMPARE(log.errors(), 1);
}

void TestSynchState::entriesSurviveSaveAndReload()
{
    const QString name = QString::fromUtf8("Ünïcode name; with = signs [1].txt");
    QVERIFY(writeFile(f.path(name), "content"));
    {
        SynchPropertyFile state(f.path());
        state.writeUploadEntry(document(7, name, 8, 3, QString::fromUtf8("Beschreibung €")), name);
        QVERIFY(state.save());
    }
    QVERIFY(QFileInfo::exists(f.path(".property")));
    SynchPropertyFile state(f.path());
    int id = 0;
    QVERIFY(state.isTobrinDocumentUpToDate(name, {document(7, name, 8)}, &id));
    QCOMPARE(id, 7);
    QSettings raw(f.path(".property"), QSettings::IniFormat);
    raw.beginGroup(name);
    QCOMPARE(raw.value("hash").toString(), SynchPropertyFile::fileHash(f.path(name)));
    QCOMPARE(raw.value("description").toString(), QString::fromUtf8("Beschreibung €"));
    QCOMPARE(raw.value("status").toString(), QString("3"));
}

void TestSynchState::everyLegalNameRoundTrips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("otherName"); // synched beside it, must stay apart

    QTest::newRow("backslash inside") << "x\\y.txt"
                                      << "x";
    QTest::newRow("leading backslash") << "\\lead.txt"
                                       << "lead.txt";
    QTest::newRow("trailing backslash") << "trail\\"
                                        << "trail";
    QTest::newRow("two backslashes") << "a\\\\b"
                                     << "a\\b";
    QTest::newRow("percent and backslash") << "50%\\x"
                                           << "50%5Cx";
    QTest::newRow("percent only") << "100%.txt"
                                  << "100%25.txt";
}

void TestSynchState::everyLegalNameRoundTrips()
{
    QFETCH(QString, name);
    QFETCH(QString, otherName);

    QVERIFY(writeFile(f.path(name), "content"));
    QVERIFY(writeFile(f.path(otherName), "other"));
    {
        SynchPropertyFile state(f.path());
        state.writeUploadEntry(document(7, name, 8), name);
        state.writeUploadEntry(document(9, otherName, 10), otherName);
        QVERIFY(state.save());
    }
    SynchPropertyFile state(f.path());
    int id = 0;
    QVERIFY(state.isTobrinDocumentUpToDate(name, {document(7, name, 8), document(9, otherName, 10)},
                                           &id));
    QCOMPARE(id, 7);
    QVERIFY(state.isTobrinDocumentUpToDate(
            otherName, {document(7, name, 8), document(9, otherName, 10)}, &id));
    QCOMPARE(id, 9);
    // A name without a backslash keeps its plain key.
    if (!name.contains('\\')) {
        QSettings raw(f.path(".property"), QSettings::IniFormat);
        QCOMPARE(raw.value(name + "/document").toString(), QString("7"));
    }
}

void TestSynchState::journalOfAnUnsavedRunIsFoldedIn()
{
    QVERIFY(writeFile(f.path("a.txt"), "a"));
    QVERIFY(writeFile(f.path("b.txt"), "b"));
    QByteArray journal;
    {
        QSettings old(f.path(".property"), QSettings::IniFormat);
        old.setValue("old.txt/document", "3");
    }
    const QByteArray before = readFile(f.path(".property"));
    {
        SynchPropertyFile state(f.path());
        QVERIFY(state.writeUploadEntry(document(7, "a.txt", 8), "a.txt"));
        QVERIFY(state.writeDownloadEntry(document(9, "b.txt", 10, 2, "notes"), "b.txt"));
        journal = readFile(f.path(SynchPropertyFile::journalName));
    }
    // As a run killed before the folder's end leaves it: the old state file,
    // the journal, and a last line cut short.
    QVERIFY(!journal.isEmpty());
    QVERIFY(writeFile(f.path(".property"), before));
    QVERIFY(writeFile(f.path(SynchPropertyFile::journalName), journal + "c.txt document=11 revi"));

    SynchPropertyFile state(f.path());
    QVERIFY(!QFileInfo::exists(f.path(SynchPropertyFile::journalName)));
    int id = 0;
    QVERIFY(state.isTobrinDocumentUpToDate("a.txt", {document(7, "a.txt", 8)}, &id));
    QCOMPARE(id, 7);
    QSettings raw(f.path(".property"), QSettings::IniFormat);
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
void TestSynchState::damagedJournalLinesAreSkipped_data()
{
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<QStringList>("folded");
    QTest::addColumn<int>("skipped");

    // The description that makes the upload line limit + d bytes long.
    const auto sized = [](qint64 d) {
        const QByteArray start = "a.txt document=7 revision=8 description=";
        const QByteArray end = " status=1 hash=" + hashA + "\n";
        const qint64 fill = SynchPropertyFile::journalLineLimit + d - start.size() - end.size();
        return start + QByteArray(int(fill), 'x') + end;
    };

    QTest::newRow("garbage only") << garbage(300, 1) + "\n" + garbage(200, 2) + "\n" +
                    garbage(50, 3) << QStringList()
                                  << 3;
    QTest::newRow("one good record between garbage")
            << garbage(300, 4) + "\n" + uploadLine + garbage(200, 5) + "\n"
            << QStringList{"a.txt"} << 2;
    QTest::newRow("truncated last line")
            << uploadLine + downloadLine.left(30) << QStringList{"a.txt"} << 1;
    QTest::newRow("good lines only") << uploadLine + downloadLine << QStringList{"a.txt", "9"} << 0;
    QTest::newRow("empty line") << "\n" + downloadLine << QStringList{"9"} << 1;
    QTest::newRow("a key no entry has")
            << uploadLine + "b.txt document=7 revision=8 description= status=1 hash= extra=1\n"
            << QStringList{"a.txt"} << 1;
    QTest::newRow("a key missing")
            << "b.txt document=7 revision=8 description= hash=\n" + downloadLine << QStringList{"9"}
            << 1;
    QTest::newRow("download keys on a file name")
            << QByteArray("b.txt name=b.txt revision=10 description= status=2 hash=\n")
            << QStringList() << 1;
    QTest::newRow("upload keys on a file named by digits")
            << QByteArray("12 document=7 revision=8 description= status=1 hash=\n")
            << QStringList{"12"} << 0;
    QTest::newRow("no number") << QByteArray(
                                          "9 name=b.txt revision=x description= status=2 hash=\n")
                               << QStringList() << 1;
    QTest::newRow("a hash no digest has")
            << QByteArray("a.txt document=7 revision=8 description= status=1 hash=%00%01\n")
            << QStringList() << 1;
    QTest::newRow("a bare percent sign")
            << QByteArray("50%.txt document=7 revision=8 description= status=1 hash=\n")
            << QStringList() << 1;
    QTest::newRow("small hex digits, not as written")
            << QByteArray("a%2fb document=7 revision=8 description= status=1 hash=\n")
            << QStringList() << 1;
    QTest::newRow("no UTF-8")
            << QByteArray("%FF.txt document=7 revision=8 description= status=1 hash=\n")
            << QStringList() << 1;
    QTest::newRow("a name with a slash")
            << QByteArray("a%2Fb document=7 revision=8 description= status=1 hash=\n")
            << QStringList() << 1;
    QTest::newRow("a name with control characters, as written")
            << QByteArray("tab%09here document=7 revision=8 description= status=1 hash=\n")
            << QStringList{"tab\there"} << 0;
    // The record of the content list a synch wrote: a group no file or
    // document can have, which settings readers see as "contentList".
    QTest::newRow("a content list's record") << "contentList%2F1001.xls hash=" + hashA + "\n"
                                             << QStringList{"contentList"} << 0;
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
    QTest::newRow("line one byte under the limit") << sized(-1) << QStringList{"a.txt"} << 0;
    QTest::newRow("line at the limit") << sized(0) << QStringList{"a.txt"} << 0;
    QTest::newRow("line one byte over the limit")
            << sized(1) + downloadLine << QStringList{"9"} << 1;
}

void TestSynchState::damagedJournalLinesAreSkipped()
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
    QVERIFY(writeFile(f.path(SynchPropertyFile::journalName), journal));
    LogLines::install();
    LogLines::take();

    {
        SynchPropertyFile state(f.path());
        QVERIFY(!QFileInfo::exists(f.path(SynchPropertyFile::journalName)));
        int id = 0;
        QCOMPARE(state.isTobrinDocumentUpToDate("a.txt", {document(7, "a.txt", 8)}, &id),
                 folded.contains("a.txt"));
    }
    QStringList groups = folded;
    groups.append("old.txt");
    groups.sort();
    QSettings raw(f.path(".property"), QSettings::IniFormat);
    QStringList stored = raw.childGroups();
    stored.sort();
    QCOMPARE(stored, groups);
    if (folded.contains("9"))
        QCOMPARE(raw.value("9/description").toString(), QString("notes"));
    // The state file holds text lines only.
    const QByteArray text = readFile(f.path(".property"));
    const auto odd = std::find_if(text.cbegin(), text.cend(), [](char c) {
        return c != '\n' && (uchar(c) < 0x20 || uchar(c) >= 0x7f);
    });
    QVERIFY2(odd == text.cend(), text.left(200).constData());

    const QString warning = "WARNING | Skipped " + QString::number(skipped) +
            " damaged line(s) of the synch journal " + f.path(SynchPropertyFile::journalName);
    const QStringList lines = LogLines::takeWithLevel().filter("synch journal");
    QCOMPARE(lines, skipped > 0 ? QStringList{warning} : QStringList());
}

void TestSynchState::stateTextAsTheSettingsClassHasIt_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("value");

    QTest::newRow("plain") << "a.txt"
                           << "Sent by synch";
    QTest::newRow("empty") << "5001"
                           << "";
    QTest::newRow("blanks around") << "  Notes.txt "
                                   << "  two blanks ";
    QTest::newRow("list and comment marks") << "a, b; c=d.txt"
                                            << "x, y; z=w";
    QTest::newRow("quotes and backslashes") << "x\\y \"q\".txt"
                                            << "C:\\dir\\ \"hi\"";
    QTest::newRow("control characters") << "tab\there"
                                        << "line 1\nline 2\tx\x01\x7f";
    QTest::newRow("zero character before a digit") << "z"
                                                   << QString::fromUtf8("a\0"
                                                                        "1b",
                                                                        4);
    QTest::newRow("latin-1 and beyond") << QString::fromUtf8("Ünïcode €.txt")
                                        << QString::fromUtf8("Beschreibung € é \xef\xbf\xbd"
                                                             "0");
    QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x9F\x93\x84.pdf")
                                    << QString::fromUtf8("\xF0\x9F\x93\x84"
                                                         "a");
    QTest::newRow("at signs") << "@home"
                              << "@home";
    QTest::newRow("two at signs") << "@@x"
                                  << "@@x";
    QTest::newRow("general") << "General"
                             << "g";
    QTest::newRow("general, small") << "general"
                                    << "g";
    QTest::newRow("brackets and percent") << "[1] 50%.txt"
                                          << "100%";
}

void TestSynchState::stateTextAsTheSettingsClassHasIt()
{
    QFETCH(QString, group);
    QFETCH(QString, value);

    // Written by the settings class, read by the state file's reader.
    {
        QSettings settings(f.path("qt.ini"), QSettings::IniFormat);
        settings.beginGroup(group);
        settings.setValue("description", value);
        settings.setValue("status", "1");
        settings.endGroup();
    }
    const QByteArray written = readFile(f.path("qt.ini"));
    QStringList names;
    QString found;
    SynchIni::forEachSection(written, [&](const QString &name, const QByteArray &lines) {
        if (name.isNull())
            return;
        names << name;
        found = SynchIni::value(lines, "description");
    });
    // The settings class writes a group "general" as "[%General]".
    QCOMPARE(names, QStringList{group == "general" ? QString("General") : group});
    QCOMPARE(found, value);
    QVERIFY(!found.isNull());

    // Written by the state file's writer: the same text, but for a group
    // named "general" in other letters, which the settings class writes as
    // "General" and so loses.
    const QByteArray own = SynchIni::sectionHeader(group) + SynchIni::line("description", value) +
            SynchIni::line("status", "1");
    if (group == "general")
        QCOMPARE(own, QByteArray(written).replace("%General", "%general"));
    else
        QCOMPARE(own, written);
    QVERIFY(writeFile(f.path("own.ini"), own));
    QSettings settings(f.path("own.ini"), QSettings::IniFormat);
    QCOMPARE(settings.childGroups(), QStringList{group});
    QCOMPARE(settings.value(group + "/description").toString(), value);
}

void TestSynchState::keysReadAsTheyAreEscaped_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("value"); // null: not found

    QTest::newRow("plain") << "hash" << QByteArray("status=1\nhash=ab\n") << "ab";
    QTest::newRow("last of two") << "hash" << QByteArray("hash=ab\nhash=cd\n") << "cd";
    QTest::newRow("blanks before the sign") << "hash" << QByteArray("hash \t=ab\n") << "ab";
    QTest::newRow("longer key") << "hash" << QByteArray("hashes=ab\n") << QString();
    QTest::newRow("shorter key") << "hash" << QByteArray("has=ab\n") << QString();
    QTest::newRow("other letters") << "hash" << QByteArray("Hash=ab\n") << QString();
    QTest::newRow("escaped letter") << "hash" << QByteArray("h%61sh=ab\n") << "ab";
    QTest::newRow("escaped blank") << "my key" << QByteArray("my%20key=ab\n") << "ab";
    QTest::newRow("escaped blank, raw") << "my%20key" << QByteArray("my%20key=ab\n") << QString();
    QTest::newRow("slash") << "a/b" << QByteArray("a\\b=ab\n") << "ab";
    QTest::newRow("wide character") << QString::fromUtf8("€") << QByteArray("%U20AC=ab\n") << "ab";
    QTest::newRow("latin-1 character") << QString::fromUtf8("ü") << QByteArray("%FC=ab\n") << "ab";
    QTest::newRow("percent at the end") << "100%" << QByteArray("100%=ab\n") << "ab";
}

void TestSynchState::keysReadAsTheyAreEscaped()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, lines);
    QFETCH(QString, value);

    const QString found = SynchIni::value(lines, key);
    QCOMPARE(found.isNull(), value.isNull());
    QCOMPARE(found, value);
    // Read with other keys in the same pass, each in its place.
    const QStringList both = SynchIni::values(lines, {"status", key});
    QCOMPARE(both.size(), 2);
    QCOMPARE(both.at(0), SynchIni::value(lines, "status"));
    QCOMPARE(both.at(1).isNull(), value.isNull());
    QCOMPARE(both.at(1), value);
}

void TestSynchState::longNamesAreShortenedForBackup_data()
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

void TestSynchState::longNamesAreShortenedForBackup()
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
    QVERIFY2(!blocked, qPrintable(logText()));
    QCOMPARE(log.errors(), 0);
    QCOMPARE(readFile(f.path(name)), QByteArray("my own copy"));
    const QStringList names = backups();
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
    QCOMPARE(backups().size(), 2);
}

// Saves that each rewrite one entry leave the others as they were: the file
// keeps its size, and a save that changes nothing leaves it byte for byte.
void TestSynchState::savesKeepTheFileItsSize()
{
    for (const QString name : {"a.txt", "b.txt", "c.txt"})
        QVERIFY(writeFile(f.path(name), name.toUtf8()));
    {
        SynchPropertyFile state(f.path());
        state.writeUploadEntry(document(7, "a.txt", 8), "a.txt");
        state.writeUploadEntry(document(9, "b.txt", 10), "b.txt");
        state.writeDownloadEntry(document(11, "c.txt", 12), "c.txt");
        QVERIFY(state.save());
    }
    const QByteArray first = read(".property");
    for (int run = 1; run <= 8; ++run) {
        SynchPropertyFile state(f.path());
        state.writeUploadEntry(document(7, "a.txt", 8 + run % 2), "a.txt");
        QVERIFY(state.save());
        const QByteArray text = read(".property");
        QVERIFY2(!text.contains("\n\n\n") && !text.contains("]\n\n"), text.constData());
        QCOMPARE(text.size(), first.size());
    }
    // The last save wrote the first one's entries again.
    QCOMPARE(read(".property"), first);
    const QFileInfo before(f.path(".property"));
    {
        SynchPropertyFile state(f.path());
        QVERIFY(state.save());
    }
    QCOMPARE(read(".property"), first);
    QCOMPARE(QFileInfo(f.path(".property")).lastModified(), before.lastModified());
}

// A file an earlier build grew with blank lines (after each header, between
// sections, in a section, at the end) is read as it is and written back
// compact, its sections in their order.
void TestSynchState::grownFileIsWrittenBackCompact_data()
{
    QTest::addColumn<QByteArray>("grown");

    const QByteArray compact = "[9]\nname=b.txt\nrevision=10\n\n[x.txt]\ndocument=3\n";
    QTest::newRow("compact") << compact;
    QTest::newRow("blank lines after each header")
            << QByteArray("[9]\n\n\n\nname=b.txt\nrevision=10\n\n[x.txt]\n\n\n\n\ndocument=3\n");
    QTest::newRow("blank lines between and after sections")
            << QByteArray("\n\n[9]\nname=b.txt\nrevision=10\n\n\n\n\n[x.txt]\ndocument=3\n\n\n\n");
    QTest::newRow("blank lines and blanks inside a section")
            << QByteArray("[9]\nname=b.txt\n\n  \n\t\nrevision=10\n[x.txt]\ndocument=3");
    QTest::newRow("line ends of another system")
            << QByteArray("[9]\r\n\r\nname=b.txt\r\nrevision=10\r\n\r\n[x.txt]\r\ndocument=3\r\n");
    QTest::newRow("an empty section between")
            << QByteArray("[9]\nname=b.txt\nrevision=10\n\n[empty]\n\n\n[x.txt]\ndocument=3\n");
}

void TestSynchState::grownFileIsWrittenBackCompact()
{
    QFETCH(QByteArray, grown);

    QVERIFY(writeFile(f.path("a.txt"), "a"));
    QVERIFY(writeFile(f.path(".property"), grown));
    {
        SynchPropertyFile state(f.path());
        int id = 0;
        QVERIFY(!state.isTobrinDocumentUpToDate("x.txt", {document(3, "y.txt", 4)}, &id));
        QCOMPARE(state.downloadEntryNamed("b.txt"), 9);
        state.writeUploadEntry(document(7, "a.txt", 8), "a.txt");
        QVERIFY(state.save());
    }
    QCOMPARE(read(".property"),
             "[9]\nname=b.txt\nrevision=10\n\n[x.txt]\ndocument=3\n\n[a.txt]\ndocument=7\n"
             "revision=8\ndescription=\nstatus=1\nhash=" +
                     hashA + "\n");
}

// A settings writer (an older build, any tool that follows the file's
// format) keeps a content list's record as a key of the group
// "contentList": it is still the synch's own list, and a new record takes
// the place of that one.
void TestSynchState::contentListRecordOfASettingsWriter()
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
    QVERIFY2(read(".property").contains("[contentList]\n1001.xls\\hash=" + hashA),
             read(".property").constData());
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
    const QByteArray text = read(".property");
    QCOMPARE(text.count("1001.xls"), 1);
    QVERIFY2(text.contains("[contentList\\1001.xls]\nhash=" + hashB), text.constData());
}

OVT_TEST_MAIN(TestSynchState)
#include "tst_synchstate.moc"
