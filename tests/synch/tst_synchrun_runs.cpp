// Runs that go as planned, or end with an error of one document: what
// comes down and goes up, what each run asks the service, and what the
// next run finds.
#include "TestSynchRun.h"

#include "TestFiles.h"
#include "Waits.h"
#include "synch/SynchRecords.h"
#include "synch/SynchSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

namespace {

// A folder of a second project, at the same path as downFolder in its own.
const int otherProjectFolder = 2001;

} // namespace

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

// A run fetches each folder and project once, however often its sign-in,
// validation and walk need them: over a two-level tree, the requests are the
// sign-in (the stored one's, then the run's own), one fetch of each folder it
// names or walks into and of their project, the other synchs' folders for the
// overlap rule, and the listings and transfers.
void TestSynchRun::eachFolderFetchedOncePerRun_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("ranBefore"); // the upload's subfolder is on the service already
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<int>("total");

    const QString logon = "POST /api/Logon";
    QTest::newRow("download") << "1" << false
                              << QStringList{logon,
                                             logon,
                                             "GET /api/rest/Folder?r=1001",
                                             "GET /api/rest/Project?r=101",
                                             "GET /api/rest/Folder?r=1003",
                                             "GET /api/rest/Folder?r=9999",
                                             "GET /api/rest/Folder?p=0&parent=1001&nritems=true",
                                             "GET /api/rest/Document?f=1001",
                                             "GET /api/download/Document?a=DOWNLOAD&r=5001",
                                             "GET /api/download/Document?a=DOWNLOAD&r=5002",
                                             "GET /api/rest/Folder?r=1002",
                                             "GET /api/rest/Folder?p=0&parent=1002&nritems=true",
                                             "GET /api/rest/Document?f=1002",
                                             "GET /api/download/Document?a=DOWNLOAD&r=5003"}
                              << 14;
    const QStringList listed{logon,
                             logon,
                             "GET /api/rest/Folder?r=1003",
                             "GET /api/rest/Project?r=101",
                             "GET /api/rest/Folder?r=1001",
                             "GET /api/rest/Folder?r=9999",
                             "GET /api/rest/Document?f=1003",
                             "GET /api/rest/Folder?p=0&parent=1003&nritems=true"};
    // Then a.txt goes up, the subfolder is made (after the contact's
    // administrator flag) and b.txt goes into it: the new folder's record
    // is the creation's answer.
    QTest::newRow("upload, subfolder made") << "2" << false
                                            << listed +
                    QStringList{"POST /api/servlet.gupld", "POST /api/rest/Document?f=1003",
                                "GET /api/rest/Contact?p=101&admin=admin",
                                "POST /api/rest/Folder?p=101&parent=1003"}
                                            << 15;
    // The subfolder's record is its parent's listing's.
    QTest::newRow("upload, subfolder there") << "2" << true << listed << 9;
}

void TestSynchRun::eachFolderFetchedOncePerRun()
{
    QFETCH(QString, id);
    QFETCH(bool, ranBefore);
    QFETCH(QStringList, requests);
    QFETCH(int, total);

    if (ranBefore)
        QVERIFY2(f.run({"id", id}) == 0, qPrintable(f.log()));
    f.service().clearRequests();
    QVERIFY2(f.run({"id", id}) == 0, qPrintable(f.log()));

    const QStringList seen = f.service().targets();
    QCOMPARE(seen.mid(0, requests.size()), requests);
    QVERIFY2(seen.size() == total, qPrintable(seen.join('\n')));
    for (const QString &request : seen) {
        if (request.startsWith("GET /api/rest/Folder?r=") ||
            request.startsWith("GET /api/rest/Project?r="))
            QVERIFY2(seen.count(request) == 1, qPrintable(request + " in\n" + seen.join('\n')));
    }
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
    QTest::newRow("remote folder not set") << QStringList{"id", "3"} << 1 << false << false;
    QTest::newRow("remote folder no number") << QStringList{"id", "3"} << 1 << false << false;
}

void TestSynchRun::selectedIds()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, downloaded);
    QFETCH(bool, uploaded);

    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (tag != "missing remote folder" && tag.startsWith("remote folder"))
        QVERIFY(f.setSynchValue(3, "folderID", tag.endsWith("no number") ? "x1001" : ""));
    if (tag.contains("remote folder"))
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
    // A record without a folder id names none, in its lines as well; one
    // whose id is no number names it as typed. Neither is asked for.
    if (tag.startsWith("remote folder")) {
        const bool typed = tag.endsWith("no number");
        const QString invalid = typed ? "Orvani Vantu Folder (x1001) not found"
                                      : "the local folder or the Orvani Vantu folder is not set";
        QVERIFY2(f.log().contains(" INFO | Starting Synch (3)\r\n") &&
                         f.log().contains(" INFO | From Orvani Vantu Folder \"\" (" +
                                          QString(typed ? "x1001" : "") + ") to Local Folder \"" +
                                          f.localPath("gone") + "\"\r\n") &&
                         f.log().contains("ERROR | Synch is no longer valid: " + invalid + "\r\n"),
                 qPrintable(f.log()));
        QVERIFY2(!f.log().contains("Folder (0)"), qPrintable(f.log()));
        QVERIFY(!f.service().targets().join('\n').contains("Folder?r=0"));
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

// The logger writes to its files and the run points standard output at
// "stdout.txt" too: each line of each level is there once, an ERROR line
// also in "stderr.txt". (Lines of events that happen twice, a request sent
// twice, may repeat with the same time: those of events met once are
// counted.)
void TestSynchRun::logLinesOnce()
{
    // Plan.pdf is listed at 7 bytes: 10 come down, with a WARNING.
    f.service().scriptFault("api/download/Document", "gzip", 10, -1, "a=DOWNLOAD&r=5001");
    QCOMPARE(f.run({"id", "1", "2", "7"}), 1);

    const QString log = QString::fromUtf8(readFile(f.configPath("stdout.txt")));
    const QString errors = QString::fromUtf8(readFile(f.configPath("stderr.txt")));
    const QString unknown = " ERROR [default] No saved synch has the id 7\n";
    for (const QString &line :
         {QString(" INFO [default] Running saved synch 1, re-download on.\n"),
          QString(" INFO [default] Running saved synch 2, re-download on.\n"),
          QString(" took 10 bytes, more than the document's listed size of 7 bytes"), unknown})
        QVERIFY2(log.count(line) == 1, qPrintable(line + " not once in:\n" + log));
    QVERIFY2(log.contains(QRegularExpression(" WARNING \\[default\\] .* took 10 bytes")),
             qPrintable(log));
    QCOMPARE(errors.count(unknown), 1);
    QVERIFY2(!errors.contains(" INFO ") && !errors.contains(" WARNING "), qPrintable(errors));
    // The warning is the synch log's too, once, as an info line where it
    // happened: before the document is told as done.
    const QString synchLog = f.log();
    const QRegularExpression warned(
            " INFO \\| " +
            QRegularExpression::escape("Local File \"" + f.down("Plan.pdf") +
                                       "\" took 10 bytes, more than the document's listed size "
                                       "of 7 bytes\r\n"));
    QCOMPARE(synchLog.count(warned), 1);
    const int done = synchLog.indexOf("Orvani Vantu Document \"Plan.pdf\" (5001) is up to date");
    QVERIFY2(done > synchLog.indexOf(warned), qPrintable(synchLog));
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

// The record of an upload is of the bytes that went out: a file rewritten in
// place while it goes up, and put back afterwards, left a torn revision on the
// service, and the next run sends the file again. Larger than what the system
// buffers, so the rest is read after the rewrite.
void TestSynchRun::fileRewrittenDuringItsUploadIsSentAgain()
{
    QCOMPARE(f.run({"id", "2"}), 0);
    const QByteArray whole(32 * 1024 * 1024, 'a');
    QVERIFY(writeFile(f.up("a.txt"), whole));
    f.service().control("holdbody",
                        {{"path", "api/servlet.gupld"}, {"after", 1024 * 1024}, {"gate", "torn"}});
    QProcess run;
    QVERIFY(f.startRun(run, {"id", "2"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("torn"), 1, hangMs);
    // In place: the open file the upload reads is the one rewritten.
    QFile file(f.up("a.txt"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.write(QByteArray(whole.size(), 'b')), qint64(whole.size()));
    file.close();
    f.service().control("release", QJsonObject{{"gate", "torn"}});
    QVERIFY(run.waitForFinished(hangMs));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(writeFile(f.up("a.txt"), whole));

    QVERIFY2(f.run({"id", "2"}) == 0, qPrintable(f.log()));
    const QJsonArray revisions =
            f.service().documentsIn(upFolder).value(0).value("revisions").toArray();
    QCOMPARE(revisions.size(), 3);
    const auto content = [&](int i) {
        return QByteArray::fromBase64(revisions.at(i).toString().toLatin1());
    };
    QCOMPARE(content(1).size(), whole.size());
    QVERIFY(content(1) != whole);
    QVERIFY(content(2) == whole);
    // Sent whole and unchanged, the file is recorded as it is.
    f.service().clearRequests();
    QCOMPARE(f.run({"id", "2"}), 0);
    QVERIFY(!f.service().targets().join('\n').contains("gupld"));
}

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
    // The remote path names its project: the same folder path in another
    // project is another folder.
    QTest::newRow("same path in another project")
            << downFolder << "other" << otherProjectFolder << "";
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
    if (folder == otherProjectFolder) {
        QJsonObject world =
                StoreWorld::world({StoreWorld::folder(downFolder, "Down", 0, "/Down"),
                                   StoreWorld::folder(subFolder, "Sub", downFolder, "/Down/Sub"),
                                   StoreWorld::folder(upFolder, "Up", 0, "/Up")},
                                  {});
        QJsonArray projects = world.value("projects").toArray();
        projects.append(QJsonObject{{"ID", 102}, {"Name", "Quay Works"}});
        world.insert("projects", projects);
        QJsonObject down = StoreWorld::folder(otherProjectFolder, "Down", 0, "/Down");
        down.insert("ProjectID", 102);
        QJsonArray folders = world.value("folders").toArray();
        folders.append(down);
        world.insert("folders", folders);
        QVERIFY(f.service().store(world));
    }
    const int before = getSynchs().size();

    const QString path = f.localPath(local);
    f.endSession(); // the service forgot it at its reset
    QCOMPARE(synchOverlapRefusal(path, folder, f.held()), refusal);
    if (refusal.isEmpty())
        addSlaveSynch(path, folder, false);

    QCOMPARE(getSynchs().size(), before + (refusal.isEmpty() ? 1 : 0));
    QVERIFY2(f.run({"id", "1", "2"}) == 0, qPrintable(f.log()));
}
