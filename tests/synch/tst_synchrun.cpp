#include "FileSizeLimit.h"
#include "SelfSignedCertificate.h"
#include "SynchFixture.h"
#include "Waits.h"
#include "base/TokenStorage.h"
#include "synch/SynchRecords.h"
#include "synch/SynchSession.h"

#include "StoreWorld.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

const int downFolder = 1001;
const int subFolder = 1002;
const int upFolder = 1003;

using StoreWorld::doc;
using StoreWorld::folder;

QByteArray sha1Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

} // namespace

// The program's command line runs saved synchs against the fake service, with
// its home and data folders in a temporary folder and no display.
class TestSynchRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstRunOfAll();
    void selectedIds_data();
    void selectedIds();
    void errorsOfOneSynchAreItsOwn();
    void changesBetweenRuns_data();
    void changesBetweenRuns();
    void killedDuringDownloadLosesNothing();
    void killedMidLargeFolderLosesNothing();
    void pathsTooLongAreReportedOnce();
    void nothingSentThatCannotBeRecorded();
    void linkedSubfolder_data();
    void linkedSubfolder();
    void backslashNamesSynchOnce();
    void refusedCredentialsEndWithoutDialog();
    void refusedCertificateIsNamed();
    void contentListOnlyAfterChanges();
    void storedTokensSignIn_data();
    void storedTokensSignIn();
    void documentAndFolderOfOneName_data();
    void documentAndFolderOfOneName();
    void renamedDocumentLeavesAFolderAlone();
    void overlappingRunsSendOnce_data();
    void overlappingRunsSendOnce();
    void unreadableSettingsFile_data();
    void unreadableSettingsFile();
    void failedTransferNamesItsDocument_data();
    void failedTransferNamesItsDocument();
    void downloadLargerThanListed_data();
    void downloadLargerThanListed();
    void unreadableListingFailsTheRun();
    void localFolderMustBeAbsoluteAndNotRoot_data();
    void localFolderMustBeAbsoluteAndNotRoot();
    void secondSynchOfAFolderIsRefused_data();
    void failedSignInNamesItsCause_data();
    void failedSignInNamesItsCause();
    void failedSignInReachesTheTerminal_data();
    void failedSignInReachesTheTerminal();
    void failedWritesNameTheirReason_data();
    void failedWritesNameTheirReason();
    void secondSynchOfAFolderIsRefused();

private:
    // The program with no file of the run growing past bytes: a write beyond
    // fails as on a full disk ("File too large").
    int runWithFileSizeLimit(const QStringList &arguments, qint64 bytes);

    // The service for the whole run; each test its own local folder and
    // program home.
    SynchFixture f{QStringLiteral(OVT_PROGRAM)};
};

void TestSynchRun::initTestCase()
{
    QVERIFY(f.start());
}

void TestSynchRun::init()
{
    QVERIFY(f.beginDownAndUp(StoreWorld::world({folder(downFolder, "Down", 0, "/Down"),
                                                folder(subFolder, "Sub", downFolder, "/Down/Sub"),
                                                folder(upFolder, "Up", 0, "/Up")},
                                               {doc(5001, downFolder, "Plan.pdf", "plan v1"),
                                                doc(5002, downFolder, "  Notes.txt ", "notes v1"),
                                                doc(5003, subFolder, "Deep.txt", "deep v1")}),
                             downFolder, upFolder));
    // The version check asks the fake; synch 3's folders are gone.
    QSettings(f.configPath("TobrinTransfer.conf"), QSettings::IniFormat)
            .setValue("update/versionUrl",
                      f.service().baseUrl() + "software/vezevovoruzu/Zalt/versions.json");
    QVERIFY(f.addSynch(3, f.localPath("gone"), 9999, "slave"));
}

int TestSynchRun::runWithFileSizeLimit(const QStringList &arguments, qint64 bytes)
{
    QProcess process;
    {
        // Taken over by the child when it starts; this process is free again after.
        const FileSizeLimit limit(static_cast<rlim_t>(bytes));
        if (!f.programHome().start(process, arguments, f.programHome().environmentWithoutDisplay()))
            return -1000;
    }
    if (!process.waitForFinished(hangMs)) {
        process.kill();
        process.waitForFinished();
        return -1001;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1002;
}

void TestSynchRun::firstRunOfAll()
{
    QVERIFY2(f.run({"id", "1", "2"}) == 0, qPrintable(f.log()));

    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    QCOMPARE(readFile(f.down("Notes.txt")), QByteArray("notes v1"));
    QCOMPARE(readFile(f.down("Sub/Deep.txt")), QByteArray("deep v1"));
    QVERIFY(QFileInfo::exists(f.down(".property")));
    QVERIFY(QFileInfo::exists(f.down("Sub/.property")));

    // The download synch's requests, in order. A folder's subfolders are
    // listed before its documents, so that no document takes a subfolder's
    // local name.
    const QStringList requests = f.service().targets();
    const QStringList expected{"POST /api/Logon",
                               "GET /api/rest/Folder?r=1001",
                               "GET /api/rest/Project?r=101",
                               "GET /api/rest/Folder?p=0&parent=1001&nritems=true",
                               "GET /api/rest/Document?f=1001",
                               "GET /api/download/Document?a=DOWNLOAD&r=5001",
                               "GET /api/download/Document?a=DOWNLOAD&r=5002",
                               "GET /api/rest/Folder?r=1002",
                               "GET /api/rest/Folder?p=0&parent=1002&nritems=true",
                               "GET /api/rest/Document?f=1002",
                               "GET /api/download/Document?a=DOWNLOAD&r=5003"};
    int at = 0;
    for (const QString &request : expected) {
        const int found = requests.indexOf(request, at);
        QVERIFY2(found >= 0,
                 qPrintable(request + " missing or out of order in\n" + requests.join('\n')));
        at = found + 1;
    }

    // The upload synch sent both files, the second into a new remote folder.
    const QList<QJsonObject> uploaded = f.service().documentsIn(upFolder);
    QCOMPARE(uploaded.size(), 1);
    QCOMPARE(uploaded[0].value("Name").toString(), QString("a.txt"));
    QCOMPARE(uploaded[0].value("Description").toString(), QString("Sent by synch"));
    QJsonObject subFolderJson;
    for (const QJsonValue &value : f.service().control("store/state").value("folders").toArray()) {
        if (value.toObject().value("ParentID").toInt() == upFolder)
            subFolderJson = value.toObject();
    }
    QCOMPARE(subFolderJson.value("Name").toString(), QString("sub"));
    const QList<QJsonObject> inSub = f.service().documentsIn(subFolderJson.value("ID").toInt());
    QCOMPARE(inSub.size(), 1);
    QCOMPARE(QByteArray::fromBase64(
                     inSub[0].value("revisions").toArray().last().toString().toLatin1()),
             QByteArray("b v1"));

    const QString text = f.log();
    for (const QString &line :
         {QString(" INFO | Starting Synch (1)"),
          QString(" INFO | From Orvani Vantu Folder \"Down\" (1001) to Local Folder \"" + f.down() +
                  "\""),
          QString(" INFO | Synch entry is still valid"),
          QString(" INFO | Orvani Vantu Document \"  Notes.txt \" (5002) is up to date as Local "
                  "File \"" +
                  f.down("Notes.txt") + "\""),
          QString(" INFO | Starting Synch (2)"),
          QString(" INFO | Local File \"" + f.up("a.txt") +
                  "\" is up to date as last Revision of Orvani Vantu Document (")}) {
        QVERIFY2(text.contains(line), qPrintable(line + "\nnot in\n" + text));
    }
    QVERIFY2(!text.contains("ERROR |"), qPrintable(text));
    // It names the user's files: private, like the other logs.
    QCOMPARE(QFile::permissions(f.configPath() + "/synch_log.txt") &
                     (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QVERIFY(QRegularExpression(
                    "^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d \\|  INFO \\| Starting Synch \\(1\\)\r$",
                    QRegularExpression::MultilineOption)
                    .match(text)
                    .hasMatch());
    QVERIFY(f.lastDone(1) != "2024-01-31T14:05:00");
    QVERIFY(f.lastDone(2) != "2024-01-31T14:05:00");

    // The state file records the download with the hex hash of the content.
    QSettings state(f.down(".property"), QSettings::IniFormat);
    QCOMPARE(state.value("5001/name").toString(), QString("Plan.pdf"));
    QCOMPARE(state.value("5001/hash").toByteArray(), sha1Hex("plan v1"));

    // A second run changes nothing and sends no file either way.
    f.service().clearRequests();
    QCOMPARE(f.run({"all"}), 1); // synch3 is invalid
    for (const QString &request : f.service().targets()) {
        QVERIFY2(!request.contains("download/Document") && !request.contains("gupld"),
                 qPrintable(request));
    }
    QVERIFY(f.log().contains(" INFO | No changes detected, nothing synched"));
    QVERIFY(f.log().contains("ERROR | Synch is no longer valid: Local Folder \"" +
                             f.localPath("gone") + "\" no longer exists"));
}

void TestSynchRun::selectedIds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("downloaded");
    QTest::addColumn<bool>("uploaded");

    QTest::newRow("id 2") << QStringList{"id", "2"} << 0 << false << true;
    QTest::newRow("id 2 5: 5 is unknown") << QStringList{"id", "2", "5"} << 1 << false << true;
    QTest::newRow("id 7 only") << QStringList{"id", "7"} << 1 << false << false;
    QTest::newRow("id noredownload 1")
            << QStringList{"id", "noredownload", "1"} << 0 << true << false;
    QTest::newRow("missing remote folder") << QStringList{"id", "3"} << 1 << false << false;
}

void TestSynchRun::selectedIds()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, downloaded);
    QFETCH(bool, uploaded);

    if (QTest::currentDataTag() == QLatin1String("missing remote folder"))
        QVERIFY(QDir().mkpath(f.localPath("gone")));

    QCOMPARE(f.run(arguments), exitCode);
    QCOMPARE(QFileInfo::exists(f.down("Plan.pdf")), downloaded);
    QCOMPARE(f.service().documentsIn(upFolder).size(), uploaded ? 1 : 0);
    // An id that names no synch is the scheduler's mistake: its user reads
    // the synch log.
    for (const char *unknown : {"5", "7"}) {
        if (arguments.contains(unknown))
            QVERIFY2(f.log().contains(QStringLiteral("ERROR | No saved synch has the id ") +
                                      unknown + "\r\n"),
                     qPrintable(f.log()));
    }
    if (QTest::currentDataTag() == QLatin1String("missing remote folder")) {
        QVERIFY2(f.log().contains(
                         "ERROR | Synch is no longer valid: Orvani Vantu Folder (9999) not found"),
                 qPrintable(f.log()));
        QCOMPARE(f.lastDone(3), QString("2024-01-31T14:05:00"));
    }
}

// A synch that ends with errors leaves the next one of the same run its own
// count: that one, without errors, still gets its stamp.
void TestSynchRun::errorsOfOneSynchAreItsOwn()
{
    f.service().scriptAnswer("api/download/Document", 500,
                             R"({"Result":"ERROR","Message":"Storage offline"})", 1,
                             "a=DOWNLOAD&r=5001");
    QCOMPARE(f.run({"id", "1", "2"}), 1);
    QVERIFY2(f.log().contains("ERROR | Synch (1) ended with 1 error(s)"), qPrintable(f.log()));
    QCOMPARE(f.lastDone(1), QString("2024-01-31T14:05:00"));
    QVERIFY(f.lastDone(2) != "2024-01-31T14:05:00");
}

void TestSynchRun::changesBetweenRuns_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("new remote revision") << "revise" << QStringList{"id", "1"} << 0
                                         << "does not match latest Tobrin Revision id";
    QTest::newRow("local edit in a download folder")
            << "edit down" << QStringList{"id", "1"} << 0
            << "Old synch file was edited locally and will be backed up to prevent data loss";
    QTest::newRow("local edit in an upload folder")
            << "edit up" << QStringList{"id", "2"} << 0 << "Local File has been edited: ";
    QTest::newRow("new remote revision in an upload folder")
            << "revise up" << QStringList{"id", "2"} << 0
            << "does not match latest Tobrin Revision id";
    // Only the description or the status changed: the entry is written again,
    // nothing is fetched.
    QTest::newRow("description changed on the service")
            << "describe" << QStringList{"id", "1"} << 0 << "Starting Synch (1)";
    QTest::newRow("status changed on the service")
            << "restatus" << QStringList{"id", "1"} << 0 << "Starting Synch (1)";
    QTest::newRow("remote rename") << "rename" << QStringList{"id", "1"} << 0 << " renamed to ";
    QTest::newRow("deleted local copy")
            << "delete" << QStringList{"id", "1"} << 0 << " was not found";
    QTest::newRow("deleted local copy, noredownload")
            << "delete" << QStringList{"id", "noredownload", "1"} << 0
            << "No Redownload is active, skipping file";
    QTest::newRow("download answering 500") << "fail download" << QStringList{"id", "1"} << 1
                                            << "ERROR | Failed to download Document (5001)";
    QTest::newRow("multi-factor demand") << "mfa" << QStringList{"id", "1"} << 1
                                         << "ERROR | Synch failed, Multi Factor Authentication "
                                            "Required for Project";
    // Transport faults on the download of 5001: the run goes on with 5002,
    // the old file stays and the run ends with status 1.
    QTest::newRow("stalled download")
            << "stall" << QStringList{"id", "1"} << 1
            << "ERROR | Connection error, document (revision) download failed: The transfer "
               "stalled: nothing was received or sent for 1 seconds";
    QTest::newRow("download cut short")
            << "short" << QStringList{"id", "1"} << 1
            << "ERROR | Connection error, document (revision) download failed: Transferred a "
               "partial file";
    QTest::newRow("undecodable gzip download")
            << "badgzip" << QStringList{"id", "1"} << 1
            << "ERROR | Connection error, document (revision) download failed: The server's "
               "answer could not be decoded";
    QTest::newRow("gzip download") << "gzip" << QStringList{"id", "1"} << 0
                                   << "Orvani Vantu Document \"Plan.pdf\" (5001) is up to date";
    // Control characters in a remote name neither cut the local name nor
    // forge synch log lines.
    QTest::newRow("name with a line break")
            << "line break" << QStringList{"id", "1"} << 0
            << "Orvani Vantu Document \"Plan\\nERROR | forged.pdf\" (5001) is up to date";
    QTest::newRow("name with a NUL")
            << "nul" << QStringList{"id", "1"} << 0
            << "Orvani Vantu Document \"nul\\x00tail.pdf\" (5001) is up to date";
    QTest::newRow("two documents, one local name")
            << "namesake" << QStringList{"id", "1"} << 1
            << "as another document of the folder, it is skipped";
}

void TestSynchRun::changesBetweenRuns()
{
    QFETCH(QString, change);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, logLine);

    QCOMPARE(f.run({"id", "1", "2"}), 0);
    const QString firstStamp = f.lastDone(arguments.last().toInt());
    QFile::remove(f.configPath() + "/synch_log.txt");
    f.service().clearRequests();

    if (change == "revise") {
        f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
    } else if (change == "edit down") {
        QVERIFY(writeFile(f.down("Plan.pdf"), "my notes in the plan"));
        f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
    } else if (change == "edit up") {
        QVERIFY(writeFile(f.up("a.txt"), "a v2"));
    } else if (change == "revise up") {
        const int uploaded = f.service().documentsIn(upFolder).value(0).value("ID").toInt();
        QVERIFY(uploaded != 0);
        f.service().control("store/revise", {{"document", uploaded}, {"content", "theirs"}});
    } else if (change == "describe" || change == "restatus") {
        if (change == "describe")
            f.service().control("store/describe",
                                {{"document", 5001}, {"description", "d5001 v2"}});
        else
            f.service().control("store/describe", {{"document", 5001}, {"status", 2}});
        // A newly recorded entry is a change: the content list comes too.
        QSettings settings(f.configPath() + "/TobrinTransfer.conf", QSettings::IniFormat);
        settings.setValue("synch1/detailsList", true);
    } else if (change == "rename") {
        f.service().control("store/rename", {{"document", 5001}, {"name", "Plan final.pdf"}});
    } else if (change == "delete") {
        QVERIFY(QFile::remove(f.down("Plan.pdf")));
    } else if (change == "fail download") {
        f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
        f.service().control("store/revise", {{"document", 5002}, {"content", "notes v2"}});
        f.service().scriptAnswer("api/download/Document", 500,
                                 R"({"Result":"ERROR","Message":"Storage offline"})", 1,
                                 "a=DOWNLOAD&r=5001");
    } else if (change == "stall" || change == "short" || change == "badgzip") {
        // Listed with the size the faulty answer announces.
        f.service().control("store/revise",
                            {{"document", 5001}, {"content", QString(300000, QLatin1Char('x'))}});
        f.service().control("store/revise", {{"document", 5002}, {"content", "notes v2"}});
        QSettings settings(f.configPath() + "/TobrinTransfer.conf", QSettings::IniFormat);
        settings.setValue("logindialog/transferStallSeconds", 1);
        f.service().scriptFault("api/download/Document", change, 300000, 65536,
                                "a=DOWNLOAD&r=5001");
    } else if (change == "gzip") {
        // Listed with the size the answer decodes to.
        f.service().control("store/revise",
                            {{"document", 5001}, {"content", QString(300000, QLatin1Char('x'))}});
        f.service().scriptFault("api/download/Document", change, 300000, -1, "a=DOWNLOAD&r=5001");
    } else if (change == "line break") {
        f.service().control("store/rename",
                            {{"document", 5001}, {"name", "Plan\nERROR | forged.pdf"}});
        f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
    } else if (change == "nul") {
        f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
        f.service().control("store/rename",
                            {{"document", 5001}, {"name", QString::fromUtf8("nul\0tail.pdf", 12)}});
    } else if (change == "mfa") {
        f.service().demandToken("api/Logon", "123456", "Enter the token");
    } else if (change == "namesake") {
        f.service().control("store/rename", {{"document", 5002}, {"name", "Plan.pdf"}});
        f.service().control("store/revise", {{"document", 5002}, {"content", "other plan"}});
    }

    QCOMPARE(f.run(arguments), exitCode);
    const QString text = f.log();
    QVERIFY2(text.contains(logLine), qPrintable(text));
    // "lastDone" moves only after a run without errors.
    if (exitCode == 0)
        QVERIFY(f.lastDone(arguments.last().toInt()) >= firstStamp);
    else
        QCOMPARE(f.lastDone(arguments.last().toInt()), firstStamp);

    if (change == "revise") {
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v2"));
    } else if (change == "edit down") {
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v2"));
        const QStringList backups =
                QDir(f.down("Tobrin_Synchronisation_Backup")).entryList(QDir::Files);
        QCOMPARE(backups.size(), 1);
        QVERIFY(backups[0].endsWith("_Plan.pdf"));
        QCOMPARE(readFile(f.down("Tobrin_Synchronisation_Backup/" + backups[0])),
                 QByteArray("my notes in the plan"));
    } else if (change == "edit up") {
        const QJsonObject document = f.service().documentsIn(upFolder).value(0);
        const QJsonArray revisions = document.value("revisions").toArray();
        QCOMPARE(revisions.size(), 2); // a new revision, not a new document
        QCOMPARE(QByteArray::fromBase64(revisions.last().toString().toLatin1()),
                 QByteArray("a v2"));
        QCOMPARE(f.service().documentsIn(upFolder).size(), 1);
    } else if (change == "revise up") {
        // The local file goes up again, over the service's newer revision.
        const QJsonArray revisions =
                f.service().documentsIn(upFolder).value(0).value("revisions").toArray();
        QCOMPARE(revisions.size(), 3);
        QCOMPARE(QByteArray::fromBase64(revisions.at(1).toString().toLatin1()),
                 QByteArray("theirs"));
        QCOMPARE(QByteArray::fromBase64(revisions.last().toString().toLatin1()),
                 QByteArray("a v1"));
        QCOMPARE(f.service().documentsIn(upFolder).size(), 1);
        QCOMPARE(f.service().targets().filter("gupld").size(), 1);
    } else if (change == "describe" || change == "restatus") {
        QVERIFY2(!f.service().targets().join('\n').contains("download/Document"),
                 qPrintable(f.service().targets().join('\n')));
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
        QVERIFY(QDir(f.down("Tobrin_Synchronisation_Backup")).entryList(QDir::Files).isEmpty());
        QSettings state(f.down(".property"), QSettings::IniFormat);
        QCOMPARE(state.value("5001/description").toString(),
                 QString(change == "describe" ? "d5001 v2" : "d5001"));
        QCOMPARE(state.value("5001/status").toString(), QString(change == "describe" ? "1" : "2"));
        QCOMPARE(state.value("5001/hash").toByteArray(), sha1Hex("plan v1"));
        QCOMPARE(text.count("No changes detected"), 1); // only the untouched subfolder
        QVERIFY(readFile(f.down("1001.xls")).startsWith("PK"));
        QVERIFY(!QFileInfo::exists(f.down("Sub/1002.xls")));
    } else if (change == "rename") {
        QCOMPARE(readFile(f.down("Plan final.pdf")), QByteArray("plan v1"));
        QVERIFY(!QFileInfo::exists(f.down("Plan.pdf")));
        QVERIFY(!f.service().targets().join('\n').contains("r=5001"));
    } else if (change == "delete") {
        QCOMPARE(QFileInfo::exists(f.down("Plan.pdf")), arguments.size() == 2);
    } else if (change == "fail download") {
        // The failed document is whole as before; the run went on with the next.
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
        QCOMPARE(readFile(f.down("Notes.txt")), QByteArray("notes v2"));
        QVERIFY(text.contains("ERROR | Synch (1) ended with 1 error(s)"));
        QCOMPARE(text.count("No changes detected"), 1); // only the untouched subfolder
        QVERIFY(QDir(f.down()).entryList(QDir::Files | QDir::Hidden).size() == 3); // no leftovers
    } else if (change == "stall" || change == "short" || change == "badgzip") {
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
        QCOMPARE(readFile(f.down("Notes.txt")), QByteArray("notes v2"));
        QSettings state(f.down(".property"), QSettings::IniFormat);
        QCOMPARE(state.value("5001/hash").toByteArray(), sha1Hex("plan v1"));
        QVERIFY(QDir(f.down()).entryList(QDir::Files | QDir::Hidden).size() == 3); // no leftovers
    } else if (change == "gzip") {
        // The decoded document, and its hash, not the gzip bytes'.
        const QByteArray content = FakeService::pattern(300000);
        QCOMPARE(readFile(f.down("Plan.pdf")), content);
        QSettings state(f.down(".property"), QSettings::IniFormat);
        QCOMPARE(state.value("5001/hash").toByteArray(), sha1Hex(content));
    } else if (change == "line break" || change == "nul") {
        const QString local = change == "nul" ? "nul tail.pdf" : "Plan ERROR   forged.pdf";
        QCOMPARE(readFile(f.down(local)), QByteArray("plan v2"));
        QVERIFY(!QFileInfo::exists(f.down("Plan.pdf")));
        for (const QString &line : text.split("\r\n", Qt::SkipEmptyParts))
            QVERIFY2(QRegularExpression("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d \\| ")
                             .match(line)
                             .hasMatch(),
                     qPrintable(line));
    } else if (change == "namesake") {
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
        QVERIFY(!QDir(f.down("Tobrin_Synchronisation_Backup")).exists());
    }
}

void TestSynchRun::killedDuringDownloadLosesNothing()
{
    QCOMPARE(f.run({"id", "1"}), 0);
    // Listed with the size of the held answer below.
    const QByteArray v2(4 * 1024 * 1024, 'p');
    f.service().control("store/revise", {{"document", 5001}, {"content", QString::fromLatin1(v2)}});
    // Its download stops after the first MiB until released, and the program
    // is killed while the fake holds it there.
    f.service().control("script",
                        {{"path", "api/download/Document"},
                         {"query", "a=DOWNLOAD&r=5001"},
                         {"answer",
                          QJsonObject{{"held",
                                       QJsonObject{{"size", 4 * 1024 * 1024},
                                                   {"after", 1024 * 1024},
                                                   {"gate", "plan"}}}}}});
    f.service().clearRequests();

    QProcess process;
    QVERIFY(f.startRun(process, {"id", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("plan"), 1, hangMs);
    process.kill();
    QVERIFY(process.waitForFinished(hangMs));
    f.service().control("release", {{"gate", "plan"}});

    // The old copy is whole and its state entry still describes it.
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    {
        QSettings state(f.down(".property"), QSettings::IniFormat);
        QCOMPARE(state.status(), QSettings::NoError);
        QCOMPARE(state.value("5001/hash").toByteArray(), sha1Hex("plan v1"));
    }

    QCOMPARE(f.run({"id", "1"}), 0);
    QCOMPARE(readFile(f.down("Plan.pdf")), v2);
    QSettings state(f.down(".property"), QSettings::IniFormat);
    QCOMPARE(state.value("5001/hash").toByteArray(), sha1Hex(v2));
    QCOMPARE(state.value("5001/revision").toInt(),
             f.service().storedDocument(5001).value("RevisionID").toInt());
    QCOMPARE(state.value("5002/hash").toByteArray(), sha1Hex("notes v1"));
}

void TestSynchRun::killedMidLargeFolderLosesNothing()
{
    const int count = 400;
    const auto content = [](int i) { return "bulk " + QByteArray::number(i); };
    const auto name = [](int i) { return QString("bulk%1.txt").arg(i, 3, 10, QChar('0')); };
    for (int i = 0; i < count; ++i)
        QVERIFY(writeFile(f.up(name(i)), content(i)));
    const auto uploads = [this] {
        int n = 0;
        for (const FakeRequest &request : f.service().requests())
            n += request.method == "POST" && request.target.startsWith("/api/rest/Document");
        return n;
    };

    QProcess process;
    QVERIFY(f.startRun(process, {"id", "2"}));
    QTRY_VERIFY_WITH_TIMEOUT(uploads() >= 20, hangMs);
    process.kill();
    QVERIFY(process.waitForFinished(hangMs));
    QVERIFY2(f.service().documentsIn(upFolder).size() < count + 1,
             "the kill came after the folder's end");

    f.service().clearRequests();
    QVERIFY2(f.run({"id", "2"}) == 0, qPrintable(f.log()));

    // Every file is there once, and its state entry names its document.
    const QList<QJsonObject> documents = f.service().documentsIn(upFolder);
    QCOMPARE(documents.size(), count + 1);
    QHash<QString, QJsonObject> byName;
    int extraRevisions = 0;
    for (const QJsonObject &document : documents) {
        byName.insert(document.value("Name").toString(), document);
        extraRevisions += document.value("revisions").toArray().size() - 1;
    }
    QCOMPARE(byName.size(), count + 1);
    // Not even the upload the kill cut between the service's answer and its
    // record is sent again.
    QCOMPARE(extraRevisions, 0);
    QVERIFY(!QFileInfo::exists(f.up(".property.journal")));
    QSettings state(f.up(".property"), QSettings::IniFormat);
    for (int i = 0; i < count; ++i) {
        const QJsonObject document = byName.value(name(i));
        QCOMPARE(QByteArray::fromBase64(
                         document.value("revisions").toArray().last().toString().toLatin1()),
                 content(i));
        state.beginGroup(name(i));
        QCOMPARE(state.value("document").toInt(), document.value("ID").toInt());
        QCOMPARE(state.value("revision").toInt(), document.value("RevisionID").toInt());
        QCOMPARE(state.value("hash").toByteArray(), sha1Hex(content(i)));
        state.endGroup();
    }

    f.service().clearRequests();
    QCOMPARE(f.run({"id", "2"}), 0);
    QVERIFY(!f.service().targets().join('\n').contains("gupld"));
}

void TestSynchRun::pathsTooLongAreReportedOnce()
{
    // Under "Sub" a chain of folders with 200-byte names, far past the
    // longest path the system takes, one document in each.
    const int levels = 30;
    QJsonArray folders{folder(downFolder, "Down", 0, "/Down"),
                       folder(subFolder, "Sub", downFolder, "/Down/Sub")};
    QJsonArray documents{doc(5003, subFolder, "Deep.txt", "deep v1")};
    const QString longName(200, 'L');
    QString remotePath = "/Down/Sub";
    for (int i = 0; i < levels; ++i) {
        remotePath += "/" + longName;
        folders.append(folder(1100 + i, longName, i == 0 ? subFolder : 1100 + i - 1, remotePath));
        documents.append(doc(6000 + i, 1100 + i, "f.txt", "level " + QString::number(i)));
    }
    QVERIFY(f.service().store(StoreWorld::world(folders, documents)));

    for (int round = 0; round < 2; ++round) {
        f.service().clearRequests();
        QFile::remove(f.configPath() + "/synch_log.txt");
        QCOMPARE(f.run({"id", "1"}), 1);
        const QString text = f.log();
        QCOMPARE(text.count("ERROR |"), 2); // the folder, and the run's summary
        QCOMPARE(text.count("has a path too long for its synch state file"), 1);
        QVERIFY2(!text.contains("does not exist") && !text.contains("permission"),
                 qPrintable(text));
        // The walk stopped there: the deepest folders were never listed.
        const QString requests = f.service().targets().join('\n');
        QVERIFY(!requests.contains("f=" + QString::number(1100 + levels - 1)));
        QVERIFY(!requests.contains("parent=" + QString::number(1100 + levels - 1)));
        // Every folder that fits got its document, and then keeps it.
        QCOMPARE(requests.contains("api/download/Document"), round == 0);
    }
    QString local = f.down("Sub");
    int fitting = 0;
    while (QFileInfo::exists(local + "/" + longName + "/f.txt")) {
        local += "/" + longName;
        QCOMPARE(readFile(local + "/f.txt"), "level " + QByteArray::number(fitting));
        ++fitting;
    }
    QVERIFY(fitting > 0 && fitting < levels);
    QVERIFY(!QFileInfo::exists(local + "/" + longName));
}

void TestSynchRun::nothingSentThatCannotBeRecorded()
{
    // Something in the way of the state's journal in "sub" (a folder the
    // user can't write is tried in tst_synchstatefiles, as an unprivileged
    // user): it is no journal of the run's, so the folder is skipped.
    QVERIFY(QDir().mkpath(f.up("sub/.property.journal")));
    for (int round = 0; round < 2; ++round) {
        QFile::remove(f.configPath() + "/synch_log.txt");
        QCOMPARE(f.run({"id", "2"}), 1);
        QVERIFY2(f.log().contains("ERROR | The synch state file \"" +
                                  f.up("sub/.property.journal") +
                                  "\" is a folder, not a regular file; Local Folder \"" +
                                  f.up("sub") + "\" and its content are skipped"),
                 qPrintable(f.log()));
        QCOMPARE(f.service().documentsIn(upFolder).size(), 1);
        QCOMPARE(f.service().documentsIn(upFolder).value(0).value("revisions").toArray().size(), 1);
        for (const QJsonValue &value :
             f.service().control("store/state").value("documents").toArray())
            QVERIFY(value.toObject().value("Name").toString() != "b.txt");
    }
}

void TestSynchRun::linkedSubfolder_data()
{
    QTest::addColumn<bool>("inside");
    QTest::newRow("link out of the synched folder") << false;
    QTest::newRow("link to a folder inside it") << true;
}

void TestSynchRun::linkedSubfolder()
{
    QFETCH(bool, inside);
    QTemporaryDir outside;
    QVERIFY(QDir().mkpath(f.down("real")));
    QVERIFY(QFile::link(inside ? f.down("real") : outside.path(), f.down("Sub")));

    QCOMPARE(f.run({"id", "1"}), inside ? 0 : 1);
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    if (inside) {
        QCOMPARE(readFile(f.down("real/Deep.txt")), QByteArray("deep v1"));
    } else {
        QVERIFY2(f.log().contains("ERROR | Local Folder \"" + f.down("Sub") +
                                  "\" lies outside the synched folder, it is skipped"),
                 qPrintable(f.log()));
        QVERIFY(QDir(outside.path())
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
}

void TestSynchRun::backslashNamesSynchOnce()
{
    // Legal local names on Linux that an INI key would otherwise split.
    const QStringList names{"x\\y.txt", "\\lead.txt", "two\\\\in.txt", "trail\\"};
    for (const QString &name : names)
        QVERIFY(writeFile(f.up(name), name.toUtf8()));
    const int first = f.run({"id", "2"});
    QVERIFY2(first == 0, qPrintable(f.log()));
    f.service().clearRequests();

    QCOMPARE(f.run({"id", "2"}), 0);
    QVERIFY2(!f.service().targets().join('\n').contains("gupld"),
             qPrintable(f.service().targets().join('\n')));
    QVERIFY2(f.log().contains("No changes detected, nothing synched"), qPrintable(f.log()));
    const QList<QJsonObject> documents = f.service().documentsIn(upFolder);
    QCOMPARE(documents.size(), names.size() + 1); // and "a.txt"
    for (const QJsonObject &document : documents)
        QCOMPARE(document.value("revisions").toArray().size(), 1);
}

void TestSynchRun::refusedCredentialsEndWithoutDialog()
{
    f.service().setAccount("ovt-user", "a new password");
    QCOMPARE(f.run({"all"}), 1);
    const QString text = f.log();
    const QString settingsFile = QDir::toNativeSeparators(f.configPath() + "/TobrinTransfer.conf");
    QVERIFY2(text.contains("ERROR | Unable to connect to Orvani Vantu server, all credentials must "
                           "be saved correctly in the " +
                           settingsFile),
             qPrintable(text));
    QVERIFY2(text.contains("ERROR | No usable sign-in is stored in \"" + settingsFile + "\""),
             qPrintable(text));
    QVERIFY(!QFileInfo::exists(f.down("Plan.pdf")));
    f.service().setAccount("ovt-user", "ovt-pass");
}

// A server whose certificate is refused: the log says so, instead of
// blaming the stored sign-in.
void TestSynchRun::refusedCertificateIsNamed()
{
    QString cert;
    QString key;
    if (!makeSelfSignedCertificate(f.programHome().path(), "IP:127.0.0.1", &cert, &key))
        QSKIP("openssl could not make a certificate");
    FakeService secure;
    QVERIFY(secure.start(cert, key));
    {
        QSettings settings(f.configPath() + "/TobrinTransfer.conf", QSettings::IniFormat);
        settings.setValue("logindialog/server", secure.baseUrl());
    }
    QCOMPARE(f.run({"id", "1"}), 1);
    const QString text = f.log();
    const QString cause = "SSL peer certificate or SSH remote key was not OK";
    QVERIFY2(text.contains("ERROR | Unable to connect to the server: " + cause), qPrintable(text));
    QVERIFY2(text.contains("could not reach the server (" + cause + ")"), qPrintable(text));
    QVERIFY2(!text.contains("No usable sign-in is stored"), qPrintable(text));
    QVERIFY(secure.requests().isEmpty());
}

void TestSynchRun::contentListOnlyAfterChanges()
{
    {
        QSettings settings(f.configPath() + "/TobrinTransfer.conf", QSettings::IniFormat);
        settings.setValue("synch1/detailsList", true);
    }
    QCOMPARE(f.run({"id", "1"}), 0);
    QVERIFY(readFile(f.down("1001.xls")).startsWith("PK"));
    QVERIFY(readFile(f.down("Sub/1002.xls")).startsWith("PK"));
    QVERIFY(f.log().contains("Downloaded Folder Content List for Orvani Vantu Folder (1001) to "
                             "location \"" +
                             f.down("1001.xls") + "\""));
    QFile::remove(f.down("1001.xls"));
    QCOMPARE(f.run({"id", "1"}), 0);
    QVERIFY(!QFileInfo::exists(f.down("1001.xls")));
}

void TestSynchRun::storedTokensSignIn_data()
{
    QTest::addColumn<int>("expiresIn");        // 0: no "tokenExpire"
    QTest::addColumn<int>("refreshExpiresIn"); // 0: no "refreshExpire"
    QTest::addColumn<bool>("refreshed");
    QTest::addColumn<int>("exitCode");

    // The program starts a moment after the values are stored, so a value
    // stored as 31 seconds is read as 30 or less: "just over" is a minute.
    QTest::newRow("valid token") << 600 << 1800 << false << 0;
    QTest::newRow("token with a minute left") << 60 << 1800 << false << 0;
    // 30 seconds or less left counts as expired: refreshed before the first request
    QTest::newRow("token with 30 seconds left") << 30 << 1800 << true << 0;
    QTest::newRow("token about to expire") << 20 << 1800 << true << 0;
    QTest::newRow("expired token") << -60 << 1800 << true << 0;
    // no stored end of validity: not expired, not refreshed
    QTest::newRow("token without expiry") << 0 << 1800 << false << 0;
    // A refresh token without a stored end counts as valid.
    QTest::newRow("expired token, refresh token without expiry") << -60 << 0 << true << 0;
    QTest::newRow("expired token, refresh token with a minute left") << -60 << 60 << true << 0;
    // A refresh token with 30 seconds or less left isn't used; the expired
    // access token is refused and the run ends with status 1.
    QTest::newRow("expired token, refresh token with 30 seconds left") << -60 << 30 << false << 1;
    QTest::newRow("expired token, refresh token expired") << -60 << -60 << false << 1;
}

void TestSynchRun::storedTokensSignIn()
{
    QFETCH(int, expiresIn);
    QFETCH(int, refreshExpiresIn);
    QFETCH(bool, refreshed);
    QFETCH(int, exitCode);

    {
        // An OpenID Connect sign-in stores the tokens instead of a password.
        QSettings settings(f.configPath() + "/TobrinTransfer.conf", QSettings::IniFormat);
        settings.beginGroup("logindialog");
        settings.remove("passwd");
        settings.setValue("tokenURL", f.service().baseUrl() + "oidc/token");
        settings.setValue("clientId", "OrvaniVantu-VezevovoRuzu");
        Utils::saveTokens(settings, "stored-access-token", expiresIn, "stored-refresh-token",
                          refreshExpiresIn);
        settings.endGroup();
    }
    // the service issued both; an access token counted as expired it no longer takes
    const bool expired = expiresIn != 0 && expiresIn <= 30;
    f.service().issueTokens(expired ? QString() : QStringLiteral("stored-access-token"),
                            QStringLiteral("stored-refresh-token"));
    QVERIFY2(f.run({"id", "1"}) == exitCode, qPrintable(f.log()));
    QCOMPARE(QFileInfo::exists(f.down("Plan.pdf")), exitCode == 0);
    if (exitCode == 0)
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    else
        QVERIFY2(f.log().contains("ERROR | Unable to connect to Orvani Vantu server"),
                 qPrintable(f.log()));

    const QList<FakeRequest> requests = f.service().requests();
    QVERIFY(!requests.isEmpty());
    for (const FakeRequest &request : requests) {
        QVERIFY2(request.target != "/api/Logon", "no password logon in the token form");
        QCOMPARE(request.target == "/oidc/token", refreshed && &request == &requests.first());
    }
    const QByteArray bearer = requests.last().header("Authorization");
    if (refreshed)
        QVERIFY2(bearer.startsWith("Bearer at-"), bearer.constData());
    else
        QCOMPARE(bearer, QByteArray("Bearer stored-access-token"));
}

// A remote folder holds a document and a subfolder that get one local name.
// Neither displaces the other: whatever holds the name locally keeps it (a
// subfolder not there yet takes it first), the other one is skipped with an
// error naming both, and the rest of the walk, the folder's content
// included, goes on.
void TestSynchRun::documentAndFolderOfOneName_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("folderWins");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("document appears beside a synched folder")
            << "later" << true
            << "ERROR | Orvani Vantu Document \"Sub\" (5002) has the same local name \"Sub\" as "
               "Orvani Vantu Folder \"Sub\" (1002) at \"%1/Sub\", the document is skipped";
    QTest::newRow("document and folder new together")
            << "first" << true
            << "ERROR | Orvani Vantu Document \"Sub\" (5002) has the same local name \"Sub\" as "
               "Orvani Vantu Folder \"Sub\" (1002) at \"%1/Sub\", the document is skipped";
    QTest::newRow("a local file holds the folder's name")
            << "file" << false
            << "ERROR | Orvani Vantu Folder \"Sub\" (1002) has the same local name \"Sub\" as "
               "the Local File \"%1/Sub\", the folder is skipped";
    QTest::newRow("a user's folder holds a new document's name")
            << "own folder" << false
            << "ERROR | Orvani Vantu Document \"Mine\" (5002) has the same local name \"Mine\" "
               "as the Local Folder \"%1/Mine\", the document is skipped";
}

void TestSynchRun::documentAndFolderOfOneName()
{
    QFETCH(QString, when);
    QFETCH(bool, folderWins);
    QFETCH(QString, logLine);

    if (when == "later")
        QCOMPARE(f.run({"id", "1"}), 0);
    if (when == "file")
        QVERIFY(writeFile(f.down("Sub"), "my own notes"));
    if (when == "own folder") {
        QVERIFY(QDir().mkpath(f.down("Mine")));
        QVERIFY(writeFile(f.down("Mine/kept.txt"), "kept"));
        f.service().control("store/rename", {{"document", 5002}, {"name", "Mine"}});
    } else if (when != "file") {
        f.service().control("store/rename", {{"document", 5002}, {"name", "Sub"}});
    }
    f.service().control("store/revise", {{"document", 5003}, {"content", "deep v2"}});
    QFile::remove(f.configPath() + "/synch_log.txt");
    const QString stamp = f.lastDone(1);

    // Every run reports it and changes nothing of it.
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(f.run({"id", "1"}), 1);
        const QString text = f.log();
        QVERIFY2(text.contains(logLine.arg(f.down())), qPrintable(text));
        QVERIFY2(!text.contains("does not exist"), qPrintable(text));
        // Nothing was moved aside, and the rest of the folder synched.
        QVERIFY(!QDir(f.down("Tobrin_Synchronisation_Backup")).exists());
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
        if (folderWins) {
            QVERIFY(QFileInfo(f.down("Sub")).isDir());
            QCOMPARE(readFile(f.down("Sub/Deep.txt")), QByteArray("deep v2"));
        } else if (when == "file") {
            QCOMPARE(readFile(f.down("Sub")), QByteArray("my own notes"));
            QVERIFY(!QFileInfo::exists(f.down("Sub/Deep.txt")));
        } else {
            QCOMPARE(readFile(f.down("Mine/kept.txt")), QByteArray("kept"));
            QCOMPARE(readFile(f.down("Sub/Deep.txt")), QByteArray("deep v2"));
        }
        QCOMPARE(f.lastDone(1), stamp);
        QFile::remove(f.configPath() + "/synch_log.txt");
    }
}

// A document renamed on the service whose old local name a folder holds now:
// the folder stays as it is, and the document comes down under its new name.
void TestSynchRun::renamedDocumentLeavesAFolderAlone()
{
    QCOMPARE(f.run({"id", "1"}), 0);
    QVERIFY(QFile::remove(f.down("Notes.txt")));
    QVERIFY(QDir().mkpath(f.down("Notes.txt")));
    QVERIFY(writeFile(f.down("Notes.txt/mine.txt"), "mine"));
    f.service().control("store/rename", {{"document", 5002}, {"name", "Notes2.txt"}});

    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
    QCOMPARE(readFile(f.down("Notes.txt/mine.txt")), QByteArray("mine"));
    QCOMPARE(readFile(f.down("Notes2.txt")), QByteArray("notes v1"));
    QVERIFY(!QDir(f.down("Tobrin_Synchronisation_Backup")).exists());
}

// Two runs of one synch at once, as two scheduled command-line runs that
// overlap: the second finds the synch locked and skips it; every new file
// goes up once. A run killed while it holds the lock doesn't block the next.
void TestSynchRun::overlappingRunsSendOnce_data()
{
    QTest::addColumn<bool>("killFirst");
    QTest::newRow("second run while the first runs") << false;
    QTest::newRow("run after a killed run") << true;
}

void TestSynchRun::overlappingRunsSendOnce()
{
    QFETCH(bool, killFirst);
    QVERIFY(QFile::remove(f.up("sub/b.txt")));
    for (int i = 1; i <= 4; ++i)
        QVERIFY(writeFile(f.up("new" + QString::number(i) + ".txt"),
                          "new " + QByteArray::number(i)));
    // The first run holds halfway through the upload folder's document list,
    // with the synch locked.
    f.service().control(
            "script",
            QJsonObject{{"path", "api/rest/Document"},
                        {"query", "f=1003"},
                        {"count", 1},
                        {"answer",
                         QJsonObject{{"held",
                                      QJsonObject{{"text", R"({"Result":"OK","Items":[]})"},
                                                  {"gate", "overlap"}}}}}});
    QProcess first;
    QVERIFY(f.startRun(first, {"id", "2"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("overlap"), 1, hangMs);

    if (killFirst) {
        first.kill();
        QVERIFY(first.waitForFinished(hangMs));
        f.service().control("release", QJsonObject{{"gate", "overlap"}});
        QVERIFY2(f.run({"id", "2"}) == 0, qPrintable(f.log()));
    } else {
        QCOMPARE(f.run({"id", "2"}), 1);
        QVERIFY2(f.log().contains("ERROR | Synch (2) of Local Folder \"" + f.up() +
                                  "\" is already running, it is skipped"),
                 qPrintable(f.log()));
        for (const QString &request : f.service().targets())
            QVERIFY2(!request.contains("gupld"), qPrintable(f.service().targets().join('\n')));
        f.service().control("release", QJsonObject{{"gate", "overlap"}});
        QVERIFY(first.waitForFinished(hangMs));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
    }

    // Each file is one document with one revision.
    const QList<QJsonObject> documents = f.service().documentsIn(upFolder);
    QStringList names;
    for (const QJsonObject &document : documents) {
        names << document.value("Name").toString();
        QCOMPARE(document.value("revisions").toArray().size(), 1);
    }
    names.sort();
    QCOMPARE(names, (QStringList{"a.txt", "new1.txt", "new2.txt", "new3.txt", "new4.txt"}));
    // A later run has nothing to send and is not held back by a lock.
    f.service().clearRequests();
    QCOMPARE(f.run({"id", "2"}), 0);
    QVERIFY(!f.service().targets().join('\n').contains("gupld"));
}

// A settings file that can't be read, or isn't INI, would look like one
// without synchs: the run says so, on the terminal too, and fails.
void TestSynchRun::unreadableSettingsFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");

    QTest::newRow("a folder in its place") << "folder" << QStringList{"all"} << "can't be read";
    QTest::newRow("JSON text") << "json" << QStringList{"all"} << "is not an INI file";
    QTest::newRow("binary bytes") << "binary" << QStringList{"all"} << "is not an INI file";
    QTest::newRow("JSON text, one id") << "json" << QStringList{"id", "1"} << "is not an INI file";
    // Qt's options start the program with windows, on a platform that shows none.
    QTest::newRow("JSON text, with Qt's options")
            << "json" << QStringList{"all", "-platform", "offscreen"} << "is not an INI file";
}

void TestSynchRun::unreadableSettingsFile()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);

    const QString settingsFile = f.configPath() + "/TobrinTransfer.conf";
    QVERIFY(QFile::remove(settingsFile));
    if (kind == "folder")
        QVERIFY(QDir().mkpath(settingsFile));
    else if (kind == "json")
        QVERIFY(writeFile(settingsFile,
                          R"({"synch1": {"id": "1", "localPath": "/tmp"}})"
                          "\n"));
    else
        QVERIFY(writeFile(settingsFile, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff=\x01", 19)));
    f.service().clearRequests();

    QByteArray terminal;
    QCOMPARE(f.programHome().runToEnd(arguments, f.programHome().environmentWithoutDisplay(),
                                      &terminal),
             1);
    const QString line =
            "The settings file \"" + QDir::toNativeSeparators(settingsFile) + "\" " + problem;
    QVERIFY2(f.log().contains("ERROR | " + line), qPrintable(f.log()));
    QVERIFY2(QString::fromLocal8Bit(terminal).contains("OrvaniVantuTransfer: " + line),
             terminal.constData());
    QVERIFY2(f.service().targets().isEmpty(), qPrintable(f.service().targets().join('\n')));
    QVERIFY(!QFileInfo::exists(f.down("Plan.pdf")));
}

// The error line of a failed transfer says which document and which local
// file it was.
void TestSynchRun::failedTransferNamesItsDocument_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("download cut short")
            << "cut" << QStringList{"id", "1"}
            << "ERROR | Connection error, document (revision) download failed: %1; Orvani Vantu "
               "Document \"Plan.pdf\" (5001), Local File \"%2/Plan.pdf\"";
    QTest::newRow("download refused")
            << "refused" << QStringList{"id", "1"}
            << "ERROR | Failed to download Document (5001), response code: 500, response: "
               "{\"Message\":\"Storage offline\",\"Result\":\"ERROR\"}; Orvani Vantu "
               "Document \"Plan.pdf\" (5001), Local File \"%2/Plan.pdf\"";
    QTest::newRow("new document refused")
            << "upload" << QStringList{"id", "2"}
            << "ERROR | Failed to upload Document in Folder (1003), message: Quota exceeded; new "
               "Orvani Vantu Document \"a.txt\", Local File \"%2/a.txt\"";
}

void TestSynchRun::failedTransferNamesItsDocument()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, arguments);
    QFETCH(QString, logLine);

    if (kind == "cut")
        f.service().control(
                "script",
                QJsonObject{{"path", "api/download/Document"},
                            {"query", "a=DOWNLOAD&r=5001"},
                            {"answer",
                             QJsonObject{{"cut", QJsonObject{{"size", 4096}, {"after", 1000}}}}}});
    else if (kind == "refused")
        f.service().scriptAnswer("api/download/Document", 500,
                                 R"({"Result":"ERROR","Message":"Storage offline"})", 1,
                                 "a=DOWNLOAD&r=5001");
    else
        f.service().control(
                "script",
                QJsonObject{{"path", "api/rest/Document"},
                            {"method", "POST"},
                            {"answer", QJsonObject{{"error", "Quota exceeded"}, {"status", 500}}}});

    // A file of the user's at the document's name stays as it was.
    if (kind != "upload")
        QVERIFY(writeFile(f.down("Plan.pdf"), "my plan"));

    QCOMPARE(f.run(arguments), 1);
    const QString text = f.log();
    const QString folder = kind == "upload" ? QFileInfo(f.up()).canonicalFilePath() : f.down();
    // The failure's own words (%1) stand between the fixed parts.
    const QStringList parts = QString(logLine).replace("%2", folder).split("%1");
    int at = 0;
    bool found = false;
    while (!found && (at = text.indexOf(parts.first(), at)) >= 0) {
        const int lineEnd = text.indexOf("\r\n", at);
        const QString line = text.mid(at, lineEnd - at);
        found = line.endsWith(parts.last());
        ++at;
    }
    QVERIFY2(found, qPrintable(logLine + "\nnot in\n" + text));
    // The other documents went on.
    if (kind != "upload") {
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("my plan"));
        QCOMPARE(readFile(f.down("Notes.txt")), QByteArray("notes v1"));
    }
}

// A document's answer may pass its listed size up to twice that size and
// 1 MiB (a WARNING in the program's log names both sizes). One that decodes
// to more (a small gzip body of a few MiB of zeros, or without end) fails
// with its own text: the old file stays, nothing is left beside it, the run
// logs an ERROR and ends with status 1, and the next clean run fetches the
// document.
void TestSynchRun::downloadLargerThanListed_data()
{
    QTest::addColumn<QString>("kind"); // "gzip" (pattern bytes) or "gzipbomb" (zeros)
    QTest::addColumn<int>("listed");   // the document's size in the listing
    QTest::addColumn<qint64>("size");  // decoded bytes; -1: endless
    QTest::addColumn<bool>("fits");
    const int listed = 2087285;
    const qint64 bound = 2 * qint64(listed) + (1 << 20);
    QTest::newRow("at the listed size") << "gzip" << listed << qint64(listed) << true;
    QTest::newRow("a byte past the listed size") << "gzip" << listed << qint64(listed) + 1 << true;
    QTest::newRow("at the bound") << "gzip" << listed << bound << true;
    QTest::newRow("just over the bound") << "gzip" << listed << bound + 1 << false;
    QTest::newRow("endless zeros") << "gzipbomb" << listed << qint64(-1) << false;
    QTest::newRow("300 bytes listed, 310 sent") << "gzip" << 300 << qint64(310) << true;
    QTest::newRow("300 bytes listed, 2 MiB sent") << "gzip" << 300 << qint64(2 << 20) << false;
}

void TestSynchRun::downloadLargerThanListed()
{
    QFETCH(QString, kind);
    QFETCH(int, listed);
    QFETCH(qint64, size);
    QFETCH(bool, fits);
    QCOMPARE(f.run({"id", "1"}), 0);
    const QString firstStamp = f.lastDone(1);
    QFile::remove(f.configPath() + "/synch_log.txt");
    QFile::remove(f.configPath("stdout.txt"));

    const QString revised(listed, QLatin1Char('r'));
    f.service().control("store/revise", {{"document", 5001}, {"content", revised}});
    f.service().scriptFault("api/download/Document", kind, size, -1, "a=DOWNLOAD&r=5001");
    const auto recordedHash = [&] {
        return QSettings(f.down(".property"), QSettings::IniFormat)
                .value("5001/hash")
                .toByteArray();
    };
    const QString warning = QStringLiteral(" took %1 bytes, more than the document's listed size "
                                           "of %2 bytes")
                                    .arg(size)
                                    .arg(listed);
    if (fits) {
        QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
        QCOMPARE(readFile(f.down("Plan.pdf")), FakeService::pattern(size));
        QCOMPARE(recordedHash(), sha1Hex(FakeService::pattern(size)));
        QVERIFY(f.lastDone(1) >= firstStamp);
        const QString appLog = QString::fromUtf8(readFile(f.configPath("stdout.txt")));
        QCOMPARE(appLog.contains(
                         QRegularExpression(" WARNING .*" + QRegularExpression::escape(warning))),
                 size > listed);
        return;
    }
    QCOMPARE(f.run({"id", "1"}), 1);
    const QString line =
            QStringLiteral("ERROR | Failed to download Document (5001), The server's answer could "
                           "not be read: it is larger than %1 bytes, twice the document's listed "
                           "size of %2 bytes and 1 MiB; Orvani Vantu Document \"Plan.pdf\" "
                           "(5001), Local File \"")
                    .arg(2 * qint64(listed) + (1 << 20))
                    .arg(listed) +
            f.down("Plan.pdf") + "\"";
    QVERIFY2(f.log().contains(line), qPrintable(f.log()));
    QVERIFY2(!f.log().contains("Connection error"), qPrintable(f.log()));
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    QCOMPARE(recordedHash(), sha1Hex("plan v1"));
    QCOMPARE(QDir(f.down()).entryList(QDir::Files | QDir::Hidden),
             QStringList({".property", "Notes.txt", "Plan.pdf"}));
    QCOMPARE(f.lastDone(1), firstStamp);

    QCOMPARE(f.run({"id", "1"}), 0);
    QCOMPARE(readFile(f.down("Plan.pdf")), revised.toLatin1());
    QCOMPARE(recordedHash(), sha1Hex(revised.toLatin1()));
}

void TestSynchRun::unreadableListingFailsTheRun()
{
    // A proxy's page in place of the document listing: nothing is known
    // about the folder, so the run fails and is repeated in full next time.
    f.service().scriptBytes("api/rest/Document", 200,
                            "<html><body><h1>502 Bad Gateway</h1></body></html>", -1,
                            "f=" + QString::number(downFolder));
    QCOMPARE(f.run({"id", "1"}), 1);
    const QString text = f.log();
    QVERIFY2(text.contains("ERROR | Error while retreiving the Documents of a Folder (1001), "
                           "Response: The server's answer could not be read: it is not JSON\r\n"),
             qPrintable(text));
    QVERIFY2(!text.contains("No changes detected, nothing synched"), qPrintable(text));
    QCOMPARE(f.lastDone(1), QStringLiteral("2024-01-31T14:05:00"));
    QVERIFY(!QFileInfo::exists(f.down("Plan.pdf")));
}

// A relative local folder would be the folder the program was started in
// (the home folder under a scheduler), and the root holds everything: both
// are refused before anything is walked, and a synch of the root holds no
// other synch back.
void TestSynchRun::localFolderMustBeAbsoluteAndNotRoot_data()
{
    QTest::addColumn<QString>("localPath");
    QTest::addColumn<bool>("rootSynchBeside");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logLine");

    const QString invalid = "ERROR | Synch is no longer valid: Local Folder \"%1\"";
    const QString relative = invalid + " is not an absolute path";
    const QString root = invalid + " is the root folder, which is never synched";
    QTest::newRow(".") << "." << false << 1 << relative;
    QTest::newRow("sub/dir") << "sub/dir" << false << 1 << relative;
    QTest::newRow("/") << "/" << false << 1 << root;
    QTest::newRow("//") << "//" << false << 1 << root;
    QTest::newRow("/./") << "/./" << false << 1 << root;
    QTest::newRow("/tmp/..") << "/tmp/.." << false << 1 << root;
    QTest::newRow("absolute existing folder")
            << "elsewhere" << false << 0 << " INFO | Synch entry is still valid";
    QTest::newRow("absolute existing folder, a synch of the root beside")
            << "elsewhere" << true << 0 << " INFO | Synch entry is still valid";
}

void TestSynchRun::localFolderMustBeAbsoluteAndNotRoot()
{
    QFETCH(QString, localPath);
    QFETCH(bool, rootSynchBeside);
    QFETCH(int, exitCode);
    QFETCH(QString, logLine);

    // The program starts in its home folder, where the relative paths lead;
    // the user has a file there of the name of the remote document.
    const QString home = f.programHome().path();
    QVERIFY(QDir(home).mkpath("sub/dir"));
    QVERIFY(writeFile(home + "/notes.txt", "the user's own notes"));
    QVERIFY(writeFile(home + "/sub/dir/notes.txt", "the user's own notes"));
    // A run that wrongly goes ahead with the root finds an empty remote
    // folder and writes nothing there.
    const bool isRoot = localPath.startsWith('/');
    const int folderId = isRoot ? 1004 : 1005;
    QVERIFY(f.service().store(StoreWorld::world(
            {folder(1004, "Empty", 0, "/Empty"), folder(1005, "Notes", 0, "/Notes")},
            {doc(5101, 1005, "notes.txt", "remote notes")})));
    if (localPath == "elsewhere") {
        localPath = f.localPath("elsewhere");
        QVERIFY(QDir().mkpath(localPath));
    }
    {
        QSettings settings(f.configPath() + "/TobrinTransfer.conf", QSettings::IniFormat);
        const auto synch = [&](int n, const QString &path, int remote) {
            settings.beginGroup("synch" + QString::number(n));
            settings.setValue("id", QString::number(n));
            settings.setValue("localPath", path);
            settings.setValue("folderID", QString::number(remote));
            settings.setValue("direction", "slave");
            settings.setValue("detailsList", false);
            settings.setValue("lastDone", "2024-01-31T14:05:00");
            settings.endGroup();
        };
        synch(4, localPath, folderId);
        if (rootSynchBeside)
            synch(5, "/", 1004);
    }

    QCOMPARE(f.run({"id", "4"}), exitCode);
    const QString text = f.log();
    QVERIFY2(text.contains(logLine.arg(localPath)), qPrintable(logLine + "\nnot in\n" + text));
    QCOMPARE(f.lastDone(4) == "2024-01-31T14:05:00", exitCode != 0);
    if (exitCode == 0) {
        QCOMPARE(readFile(localPath + "/notes.txt"), QByteArray("remote notes"));
        return;
    }
    // Nothing was walked: the user's files stay, no state file, no listing.
    QCOMPARE(readFile(home + "/notes.txt"), QByteArray("the user's own notes"));
    QCOMPARE(readFile(home + "/sub/dir/notes.txt"), QByteArray("the user's own notes"));
    QVERIFY(!QFileInfo::exists(home + "/.property"));
    QVERIFY(!QFileInfo::exists(home + "/sub/dir/.property"));
    for (const QString &request : f.service().targets())
        QVERIFY2(!request.contains("Document?f="), qPrintable(request));
}

OVT_TEST_MAIN(TestSynchRun)
#include "tst_synchrun.moc"

void TestSynchRun::secondSynchOfAFolderIsRefused_data()
{
    QTest::addColumn<int>("existingFolder"); // of synch 1, into f.down()
    QTest::addColumn<QString>("local");      // the new synch's, below the local root
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("refusal");
    const QString local = "This entry synchs a local subfolder of an already existing synch. "
                          "This is not allowed. Check synch ";
    const QString remote = "This entry synchs a Orvani Vantu subfolder of an already existing "
                           "synch. This is not allowed. Check synch ";
    QTest::newRow("same remote folder, another local one")
            << downFolder << "other" << downFolder << remote + "1.";
    QTest::newRow("remote subfolder") << downFolder << "other" << subFolder << remote + "1.";
    QTest::newRow("remote parent") << subFolder << "other" << downFolder << remote + "1.";
    QTest::newRow("same local folder") << downFolder << "down" << 9999 << local + "1.";
    QTest::newRow("local subfolder") << downFolder << "down/Sub" << 9999 << local + "1.";
    QTest::newRow("local parent") << downFolder << "" << 9999 << local + "1.";
    QTest::newRow("local name that only begins alike") << downFolder << "down2" << 9999 << "";
    QTest::newRow("upload synch's remote folder")
            << downFolder << "other" << upFolder << remote + "2.";
}

// The check the transfer dialogs make before they save a synch: a refused one
// is not added, and the synchs saved before it still run.
void TestSynchRun::secondSynchOfAFolderIsRefused()
{
    QFETCH(int, existingFolder);
    QFETCH(QString, local);
    QFETCH(int, folder);
    QFETCH(QString, refusal);
    {
        QSettings settings(f.configPath() + "/TobrinTransfer.conf", QSettings::IniFormat);
        settings.setValue("synch1/folderID", QString::number(existingFolder));
    }
    QVERIFY(QDir().mkpath(f.localPath(local)));
    const int before = getSynchs().size();

    const QString path = f.localPath(local);
    f.endSession(); // the service forgot it at its reset
    QCOMPARE(synchOverlapRefusal(path, QString::number(folder), f.held()), refusal);
    if (refusal.isEmpty())
        addSlaveSynch(path, QString::number(folder), false);

    QCOMPARE(getSynchs().size(), before + (refusal.isEmpty() ? 1 : 0));
    QVERIFY2(f.run({"id", "1", "2"}) == 0, qPrintable(f.log()));
}

void TestSynchRun::failedSignInNamesItsCause_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause");
    QTest::newRow("service down") << "down"
                                  << "Couldn't connect to server";
    QTest::newRow("logon refused") << "refused"
                                   << "the service answered with status 401";
    QTest::newRow("server error") << "500"
                                  << "the service answered with status 500";
}

// Right credentials and a server out of reach must not read as wrong
// credentials: the line about them names what went wrong.
void TestSynchRun::failedSignInNamesItsCause()
{
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    const auto restore = qScopeGuard([&] { f.service().setAccount("ovt-user", "ovt-pass"); });
    if (fault == "down") {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        QSettings settings(f.configPath() + "/TobrinTransfer.conf", QSettings::IniFormat);
        settings.setValue("logindialog/server", QString("http://127.0.0.1:%1/").arg(port));
    } else if (fault == "refused") {
        f.service().setAccount("ovt-user", "a new password");
    } else {
        f.service().scriptAnswer("api/Logon", 500, R"({"Result":"ERROR"})", -1);
    }
    QCOMPARE(f.run({"id", "1"}), 1);
    const QString settingsFile = QDir::toNativeSeparators(f.configPath() + "/TobrinTransfer.conf");
    const QString line = "ERROR | Unable to connect to Orvani Vantu server, all credentials must "
                         "be saved correctly in the " +
            settingsFile + " file: " + cause;
    QVERIFY2(f.log().contains(line), qPrintable(f.log()));
}

void TestSynchRun::failedSignInReachesTheTerminal_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("cause");
    const QString ticked = "sign in once in the window with \"Remember password\" ticked";
    QTest::newRow("no password stored")
            << "no password" << QStringList{"all"} << "(it holds no password: " + ticked + ")";
    QTest::newRow("no sign-in stored")
            << "no sign-in" << QStringList{"all"} << "(no sign-in was saved there: " + ticked + ")";
    QTest::newRow("password refused")
            << "refused" << QStringList{"id", "1"} << "(the service answered with status 401";
    QTest::newRow("service down") << "down" << QStringList{"id", "1", "2"}
                                  << "could not reach the server (Couldn't connect to server)";
}

// A scheduler's user who looks at the terminal finds why the run failed
// there, once however many synchs met it, as the synch log has it.
void TestSynchRun::failedSignInReachesTheTerminal()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, arguments);
    QFETCH(QString, cause);
    const auto restore = qScopeGuard([&] { f.service().setAccount("ovt-user", "ovt-pass"); });
    const QString settingsFile = f.configPath() + "/TobrinTransfer.conf";
    {
        QSettings settings(settingsFile, QSettings::IniFormat);
        if (fault == "no password")
            settings.remove("logindialog/passwd");
        else if (fault == "no sign-in")
            settings.remove("logindialog");
    }
    if (fault == "refused")
        f.service().setAccount("ovt-user", "a new password");
    if (fault == "down") {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        QSettings(settingsFile, QSettings::IniFormat)
                .setValue("logindialog/server", QString("http://127.0.0.1:%1/").arg(port));
    }

    QByteArray terminal;
    QCOMPARE(f.programHome().runToEnd(arguments, f.programHome().environmentWithoutDisplay(),
                                      &terminal),
             1);
    const QStringList lines = QString::fromLocal8Bit(terminal).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 1, terminal.constData());
    const QString prefix = "OrvaniVantuTransfer: ";
    const QString line = lines.first().mid(prefix.size());
    QVERIFY2(lines.first().startsWith(prefix) && line.contains(cause), terminal.constData());
    QVERIFY2(line.contains(" stored in \"" + QDir::toNativeSeparators(settingsFile) + "\""),
             terminal.constData());
    // The synch log keeps its lines, that one among them.
    QVERIFY2(f.log().contains("ERROR | " + line + "\r\n"), qPrintable(f.log()));
    QVERIFY(!QFileInfo::exists(f.down("Plan.pdf")));
}

// A local write or make that fails names the system's reason after the line
// it always had, so a full disk or a read-only folder never reads as
// something else. The other documents go on.
void TestSynchRun::failedWritesNameTheirReason_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("logLine"); // %1: the synch's local folder

    QTest::newRow("download on a full disk")
            << "download"
            << "ERROR | Failed to download Document (5001), Local File \"%1/Plan.pdf\" could not "
               "be "
               "created or overwritten; Orvani Vantu Document \"Plan.pdf\" (5001), Local File "
               "\"%1/Plan.pdf\": File too large\r\n";
    QTest::newRow("state file on a full disk")
            << "state"
            << "ERROR | The synch state file \"%1/.property\" could not be written: File too "
               "large\r\n";
    QTest::newRow("backup folder a file")
            << "backup"
            << "ERROR | Local File \"%1/Plan.pdf\" could not be backed up to "
               "\"%1/Tobrin_Synchronisation_Backup\", it is left untouched and the document is "
               "skipped: Not a directory\r\n";
    // Nothing is fetched that could not be recorded.
    QTest::newRow("read-only folder") << "readonly"
                                      << "ERROR | The synch state file \"%1/.property.journal\" "
                                         "can't be written, the files of "
                                         "Local Folder \"%1\" are skipped: Permission denied\r\n";
}

void TestSynchRun::failedWritesNameTheirReason()
{
    QFETCH(QString, kind);
    QFETCH(QString, logLine);
    if (kind == "readonly" && ::geteuid() == 0)
        QSKIP("a folder's mode does not stop root; the file size rows stand in for it");
    const qint64 limit = 100000;
    int status = 0;
    if (kind == "download") {
        f.service().control(
                "store/revise",
                {{"document", 5001}, {"content", QString(3 * limit, QLatin1Char('p'))}});
        status = runWithFileSizeLimit({"id", "1"}, limit);
    } else if (kind == "state") {
        QCOMPARE(f.run({"id", "1"}), 0);
        // A state file past the limit can't be written again in whole.
        QFile state(f.down(".property"));
        QVERIFY(state.open(QIODevice::Append));
        state.write("\n[General]\npadding=" + QByteArray(2 * limit, 'x') + "\n");
        state.close();
        f.service().control("store/revise", {{"document", 5002}, {"content", "notes v2"}});
        QFile::remove(f.configPath() + "/synch_log.txt");
        status = runWithFileSizeLimit({"id", "1"}, limit);
        QCOMPARE(readFile(f.down("Notes.txt")), QByteArray("notes v2"));
    } else if (kind == "backup") {
        QVERIFY(writeFile(f.down("Plan.pdf"), "mine"));
        QVERIFY(writeFile(f.down("Tobrin_Synchronisation_Backup"), "in the way"));
        status = f.run({"id", "1"});
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("mine"));
    } else {
        QVERIFY(QFile::setPermissions(f.down(), QFile::ReadOwner | QFile::ExeOwner));
        status = f.run({"id", "1"});
        QFile::setPermissions(f.down(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QCOMPARE(status, 1);
    const QString text = f.log();
    QVERIFY2(text.contains(logLine.arg(f.down())),
             qPrintable(logLine.arg(f.down()) + "\nnot in\n" + text));
    if (kind != "readonly" && kind != "state")
        QCOMPARE(readFile(f.down("Notes.txt")), QByteArray("notes v1"));
}
