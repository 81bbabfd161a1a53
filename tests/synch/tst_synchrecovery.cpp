#include "SynchFixture.h"
#include "Waits.h"
#include "rest/Rest.h"
#include "rest/SessionOwner.h"
#include "synch/SynchRuns.h"
#include "synch/SynchThread.h"

#include "StoreWorld.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

const int downFolder = 1001;
const int subFolder = 1002;
const int upFolder = 1003;

using StoreWorld::doc;
using StoreWorld::folder;

const QString backupFolder = QStringLiteral("Tobrin_Synchronisation_Backup");

} // namespace

// Runs of the program's command line where a download fails after the local
// file was moved aside, where listings lead the walk back into itself, and
// where two remote folders share a name.
class TestSynchRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void failedDownloadLeavesTheFile_data();
    void failedDownloadLeavesTheFile();
    void fileInTheWayOfTheReturn();
    void stoppedDownloadLeavesTheFile();
    void killedDownloadLeavesTheFile_data();
    void killedDownloadLeavesTheFile();
    void unfinishedBackupComesBack_data();
    void unfinishedBackupComesBack();
    void listingThatLeadsBack_data();
    void listingThatLeadsBack();
    void contentListNeverOverADocument_data();
    void contentListNeverOverADocument();
    void contentListKeepsTheUsersFile_data();
    void contentListKeepsTheUsersFile();
    void leftoversAreOnlyTheProgramsOwn_data();
    void leftoversAreOnlyTheProgramsOwn();
    void downloadStopsAtTheReserve_data();
    void downloadStopsAtTheReserve();
    void listedDocumentsTakeTheRoomThereIs();
    void firstOfTwoNamesakeFolders();

private:
    QStringList backups() const;

    SynchFixture f{QStringLiteral(OVT_PROGRAM)};
};

void TestSynchRecovery::initTestCase()
{
    QVERIFY(f.start());
}

void TestSynchRecovery::init()
{
    QVERIFY(f.beginDownAndUp(StoreWorld::world({folder(downFolder, "Down", 0, "/Down"),
                                                folder(subFolder, "Sub", downFolder, "/Down/Sub"),
                                                folder(upFolder, "Up", 0, "/Up")},
                                               {doc(5001, downFolder, "Plan.pdf", "plan v1"),
                                                doc(5002, downFolder, "Notes.txt", "notes v1"),
                                                doc(5003, subFolder, "Deep.txt", "deep v1")}),
                             downFolder, upFolder));
}

QStringList TestSynchRecovery::backups() const
{
    return QDir(f.down(backupFolder)).entryList(QDir::Files | QDir::Hidden);
}

// A download that fails leaves the local file where it was, also when the
// check had moved it aside to make room: it is moved back. The next run,
// with the download working, moves it aside for good and fetches the
// document, with and without "noredownload".
void TestSynchRecovery::failedDownloadLeavesTheFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("redownload");

    for (const QString kind : {"new document", "edited file"}) {
        for (const QString fault : {"500", "cut", "stall"}) {
            QTest::addRow("%s, %s", qPrintable(kind), qPrintable(fault)) << kind << fault << true;
            QTest::addRow("%s, %s, noredownload", qPrintable(kind), qPrintable(fault))
                    << kind << fault << false;
        }
    }
}

void TestSynchRecovery::failedDownloadLeavesTheFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, fault);
    QFETCH(bool, redownload);

    QCOMPARE(f.run({"id", "1"}), 0);
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    QByteArray local = "plan v1";
    int id = 5001;
    if (kind == "new document") {
        // The service made the document again: a new id under the old name.
        id = 5009;
        QVERIFY(f.service().store(
                StoreWorld::world(QJsonArray{folder(downFolder, "Down", 0, "/Down"),
                                             folder(subFolder, "Sub", downFolder, "/Down/Sub")},
                                  QJsonArray{doc(id, downFolder, "Plan.pdf", "plan v2"),
                                             doc(5002, downFolder, "Notes.txt", "notes v1"),
                                             doc(5003, subFolder, "Deep.txt", "deep v1")})));
    } else {
        local = "my notes in the plan";
        QVERIFY(writeFile(f.down("Plan.pdf"), local));
        f.service().control("store/revise", {{"document", id}, {"content", "plan v2"}});
    }
    const QString query = "a=DOWNLOAD&r=" + QString::number(id);
    if (fault == "500") {
        f.service().scriptAnswer("api/download/Document", 500,
                                 R"({"Result":"ERROR","Message":"Storage offline"})", 1, query);
    } else {
        QSettings settings(f.configPath() + "/TobrinTransfer.conf", QSettings::IniFormat);
        settings.setValue("logindialog/transferStallSeconds", 1);
        f.service().scriptFault("api/download/Document", fault == "cut" ? "short" : "stall", 300000,
                                65536, query);
    }
    QFile::remove(f.configPath() + "/synch_log.txt");
    QStringList arguments{"id", "1"};
    if (!redownload)
        arguments.insert(1, "noredownload");

    QCOMPARE(f.run(arguments), 1);
    QString text = f.log();
    QCOMPARE(readFile(f.down("Plan.pdf")), local);
    QVERIFY2(backups().isEmpty(), qPrintable(backups().join('\n')));
    QVERIFY2(text.contains(QRegularExpression(" INFO \\| Local File \"" +
                                              QRegularExpression::escape(f.down(backupFolder)) +
                                              "/[^\"]*_Plan\\.pdf\" is moved back to \"" +
                                              QRegularExpression::escape(f.down("Plan.pdf")) +
                                              "\", its download failed\r\n")),
             qPrintable(text));
    QVERIFY2(!text.contains("could not be moved back"), qPrintable(text));
    // Nothing beside it either: the state files and the other document.
    QCOMPARE(QDir(f.down()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{".property", "Notes.txt", "Plan.pdf"}));

    // Later runs: the file is moved aside only for the document that
    // replaces it.
    QFile::remove(f.configPath() + "/synch_log.txt");
    QVERIFY2(f.run(arguments) == 0, qPrintable(f.log()));
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v2"));
    const QStringList kept = backups();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readFile(f.down(backupFolder + "/" + kept[0])), local);
    QVERIFY2(!f.log().contains("moved back"), qPrintable(f.log()));
    QCOMPARE(f.run(arguments), 0);
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v2"));
    QCOMPARE(backups().size(), 1);
}

// A folder that took the name while the download ran keeps it: the file
// backed up stays in the backup, and an error line names both.
void TestSynchRecovery::fileInTheWayOfTheReturn()
{
    QCOMPARE(f.run({"id", "1"}), 0);
    QVERIFY(writeFile(f.down("Plan.pdf"), "my notes in the plan"));
    // Listed with the size of the held answer below.
    f.service().control("store/revise",
                        {{"document", 5001}, {"content", QString(65536, QLatin1Char('p'))}});
    // The download waits halfway; meanwhile a folder takes the file's name,
    // so the finished download can't be put in place and fails.
    f.service().control(
            "script",
            {{"path", "api/download/Document"},
             {"query", "a=DOWNLOAD&r=5001"},
             {"answer",
              QJsonObject{
                      {"held", QJsonObject{{"size", 65536}, {"after", 1024}, {"gate", "plan"}}}}}});
    QFile::remove(f.configPath() + "/synch_log.txt");
    QProcess process;
    QVERIFY(f.startRun(process, {"id", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("plan"), 1, hangMs);
    QVERIFY(QFile::remove(f.down("Plan.pdf")));
    QVERIFY(QDir().mkpath(f.down("Plan.pdf/theirs")));
    f.service().control("release", {{"gate", "plan"}});
    QVERIFY(process.waitForFinished(hangMs));
    QCOMPARE(process.exitCode(), 1);

    const QStringList kept = backups();
    QCOMPARE(kept.size(), 1);
    const QString backup = f.down(backupFolder + "/" + kept[0]);
    QCOMPARE(readFile(backup), QByteArray("my notes in the plan"));
    QVERIFY(QFileInfo(f.down("Plan.pdf/theirs")).isDir());
    const QString text = f.log();
    QVERIFY2(text.contains("ERROR | Local File \"" + backup + "\" could not be moved back to \"" +
                           f.down("Plan.pdf") +
                           "\" after its download failed, it stays in the backup\r\n"),
             qPrintable(text));
}

// A run stopped from the window while the download is under way: the file
// stays, and its backup goes.
void TestSynchRecovery::stoppedDownloadLeavesTheFile()
{
    QCOMPARE(f.run({"id", "1"}), 0);
    QVERIFY(writeFile(f.down("Plan.pdf"), "my notes in the plan"));
    // Listed with the size of the held answer below.
    f.service().control("store/revise",
                        {{"document", 5001}, {"content", QString(65536, QLatin1Char('p'))}});
    f.service().control(
            "script",
            {{"path", "api/download/Document"},
             {"query", "a=DOWNLOAD&r=5001"},
             {"answer",
              QJsonObject{
                      {"held", QJsonObject{{"size", 65536}, {"after", 1024}, {"gate", "stop"}}}}}});
    QFile::remove(f.configPath() + "/synch_log.txt");
    QVERIFY(f.session());
    // Lent to the owner, as the window has its session.
    SessionOwner::instance().adopt(std::shared_ptr<Rest>(f.session(), [](Rest *) {}));
    struct End
    {
        TransferFixture &f;
        ~End()
        {
            stopSynchThread();
            SessionOwner::instance().close();
            f.endSession();
        }
    } end{f};

    startSynchThread();
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("stop"), 1, hangMs);
    // In place while the download runs: no moment leaves the name empty.
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("my notes in the plan"));
    currentSynchThread()->abort();
    QTRY_VERIFY_WITH_TIMEOUT(currentSynchThread()->isFinished(), hangMs);
    f.service().control("release", {{"gate", "stop"}});

    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("my notes in the plan"));
    QVERIFY2(backups().isEmpty(), qPrintable(backups().join('\n')));
    const QString text = f.log();
    QVERIFY2(text.contains(" INFO | Local File \"" + f.down(backupFolder)), qPrintable(text));
    QVERIFY2(text.contains("_Plan.pdf\" is moved back to \"" + f.down("Plan.pdf") +
                           "\", its download failed\r\n"),
             qPrintable(text));
    QVERIFY2(text.contains("ERROR | Synch (1) was stopped before its end"), qPrintable(text));
}

void TestSynchRecovery::killedDownloadLeavesTheFile_data()
{
    QTest::addColumn<bool>("redownload");
    QTest::newRow("redownload") << true;
    QTest::newRow("noredownload") << false;
}

// A run killed while the download of an edited file's new revision is under
// way: the edit stays at its name (it is backed up, never moved out first),
// and the next run, with or without re-download, brings the revision and
// removes what the killed run left half written.
void TestSynchRecovery::killedDownloadLeavesTheFile()
{
    QFETCH(bool, redownload);
    QStringList arguments{"id", "1"};
    if (!redownload)
        arguments.insert(1, "noredownload");
    QCOMPARE(f.run(arguments), 0);
    QVERIFY(writeFile(f.down("Plan.pdf"), "my notes in the plan"));
    f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
    f.service().control(
            "script",
            {{"path", "api/download/Document"},
             {"query", "a=DOWNLOAD&r=5001"},
             {"answer",
              QJsonObject{
                      {"held", QJsonObject{{"size", 65536}, {"after", 1024}, {"gate", "kill"}}}}}});
    QProcess process;
    QVERIFY(f.startRun(process, arguments));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("kill"), 1, hangMs);
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("my notes in the plan"));
    process.kill();
    QVERIFY(process.waitForFinished(hangMs));
    f.service().control("release", {{"gate", "kill"}});
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("my notes in the plan"));
    // What a kill during a state write leaves, too.
    QVERIFY(writeFile(f.down(".property.new-000000001k2v3"), "half a state file"));

    QVERIFY2(f.run(arguments) == 0, qPrintable(f.log()));
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v2"));
    bool kept = false;
    for (const QString &name : backups())
        kept = kept || readFile(f.down(backupFolder + "/" + name)) == "my notes in the plan";
    QVERIFY2(kept, qPrintable(backups().join('\n')));
    QCOMPARE(QDir(f.down()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{".property", "Notes.txt", "Plan.pdf"}));
}

// An older version moved a file into the backup before its download; a run
// killed in between left it there alone. It comes back when the state file
// records its very content as synched and nothing took its name, whether
// re-download is on or off. A backup of other content (a user's edit kept
// by a finished run) never stands in for a file the user deleted.
void TestSynchRecovery::unfinishedBackupComesBack_data()
{
    QTest::addColumn<QString>("backup");   // its name in the backup folder
    QTest::addColumn<QByteArray>("kept");  // its content
    QTest::addColumn<QByteArray>("local"); // at its local name before the run; null: none
    QTest::addColumn<bool>("redownload");
    QTest::addColumn<QByteArray>("expected"); // at its local name after; null: none
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QString>("renamed"); // the document's name on the service now

    const QByteArray none;
    for (const bool redownload : {true, false}) {
        const char *flag = redownload ? "" : ", noredownload";
        QTest::addRow("left by a killed run%s", flag)
                << "2024-05-01_10-20_Plan.pdf" << QByteArray("plan v1") << none << redownload
                << QByteArray("plan v1") << true << QString();
        QTest::addRow("second backup of its minute%s", flag)
                << "2024-05-01_10-20-33_2_Plan.pdf" << QByteArray("plan v1") << none << redownload
                << QByteArray("plan v1") << true << QString();
        QTest::addRow("no backup stamp%s", flag)
                << "copy_Plan.pdf" << QByteArray("plan v1") << none << redownload
                << (redownload ? QByteArray("plan v1") : none) << false << QString();
        QTest::addRow("deleted by the user, an edit backed up%s", flag)
                << "2024-05-01_10-20_Plan.pdf" << QByteArray("my notes in the plan") << none
                << redownload << (redownload ? QByteArray("plan v1") : none) << false << QString();
        QTest::addRow("name taken meanwhile%s", flag)
                << "2024-05-01_10-20_Plan.pdf" << QByteArray("plan v1")
                << QByteArray("their new plan") << redownload << QByteArray("plan v1") << false
                << QString();
        QTest::addRow("renamed on the service, backed up under the old name%s", flag)
                << "2024-05-01_10-20_Plan.pdf" << QByteArray("plan v1") << none << redownload
                << QByteArray("plan v1") << true << "Plan 2.pdf";
        QTest::addRow("renamed on the service, backed up under the new name%s", flag)
                << "2024-05-01_10-20_Plan 2.pdf" << QByteArray("plan v1") << none << redownload
                << QByteArray("plan v1") << true << "Plan 2.pdf";
    }
}

void TestSynchRecovery::unfinishedBackupComesBack()
{
    QFETCH(QString, backup);
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, local);
    QFETCH(bool, redownload);
    QFETCH(QByteArray, expected);
    QFETCH(bool, restored);
    QFETCH(QString, renamed);
    const QString target = renamed.isEmpty() ? QStringLiteral("Plan.pdf") : renamed;
    QStringList arguments{"id", "1"};
    if (!redownload)
        arguments.insert(1, "noredownload");

    QCOMPARE(f.run(arguments), 0);
    QVERIFY(QFile::remove(f.down("Plan.pdf")));
    if (!renamed.isEmpty())
        f.service().control("store/rename", {{"document", 5001}, {"name", renamed}});
    QVERIFY(QDir().mkpath(f.down(backupFolder)));
    QVERIFY(writeFile(f.down(backupFolder + "/" + backup), kept));
    if (!local.isNull())
        QVERIFY(writeFile(f.down(target), local));
    QFile::remove(f.configPath() + "/synch_log.txt");
    f.service().clearRequests();

    QVERIFY2(f.run(arguments) == 0, qPrintable(f.log()));
    const QString text = f.log();
    QCOMPARE(QFileInfo::exists(f.down(target)), !expected.isNull());
    QCOMPARE(readFile(f.down(target)), expected);
    QCOMPARE(QFileInfo::exists(f.down(backupFolder + "/" + backup)), !restored);
    if (!restored)
        QCOMPARE(readFile(f.down(backupFolder + "/" + backup)), kept);
    const QString line = " INFO | Local File \"" + f.down(backupFolder + "/" + backup) +
            "\" left by an unfinished synch is moved back to \"" + f.down(target) + "\"\r\n";
    QVERIFY2(text.contains(line) == restored, qPrintable(text));
    // Restored, nothing comes down; what held the name is never lost.
    QCOMPARE(!f.service().targets().filter("r=5001").isEmpty(), !restored && !expected.isNull());
    bool theirs = local.isNull();
    for (const QString &name : backups())
        theirs = theirs || readFile(f.down(backupFolder + "/" + name)) == local;
    QVERIFY2(theirs, qPrintable(backups().join('\n')));
    // Later runs leave it as it is.
    QVERIFY2(f.run(arguments) == 0, qPrintable(f.log()));
    QCOMPARE(readFile(f.down(target)), expected);
}

// A listing that names a folder the walk came through (its parent, or the
// folder itself) is not followed: one error line, and every other folder
// synchs.
void TestSynchRecovery::listingThatLeadsBack_data()
{
    QTest::addColumn<int>("synch");
    QTest::addColumn<int>("listed");   // the folder whose subfolder list is scripted
    QTest::addColumn<int>("naming");   // the folder that list names
    QTest::addColumn<QString>("name"); // under this name

    QTest::newRow("download, a subfolder names its parent")
            << 1 << subFolder << downFolder << "Down";
    QTest::newRow("download, a folder names itself") << 1 << downFolder << downFolder << "Again";
    QTest::newRow("download, a subfolder names itself") << 1 << subFolder << subFolder << "Sub";
    QTest::newRow("upload, a subfolder names its parent") << 2 << 1010 << upFolder << "deeper";
    QTest::newRow("upload, a folder names itself") << 2 << upFolder << upFolder << "sub";
}

void TestSynchRecovery::listingThatLeadsBack()
{
    QFETCH(int, synch);
    QFETCH(int, listed);
    QFETCH(int, naming);
    QFETCH(QString, name);

    // Upload: up/sub goes to 1010 "sub", up/sub/deeper would go where the
    // list of 1010 leads.
    QVERIFY(f.service().store(StoreWorld::world(
            QJsonArray{folder(downFolder, "Down", 0, "/Down"),
                       folder(subFolder, "Sub", downFolder, "/Down/Sub"),
                       folder(upFolder, "Up", 0, "/Up"), folder(1010, "sub", upFolder, "/Up/sub")},
            QJsonArray{doc(5001, downFolder, "Plan.pdf", "plan v1"),
                       doc(5003, subFolder, "Deep.txt", "deep v1")})));
    QVERIFY(f.writeLocal("up/sub/deeper/c.txt", "c v1"));
    QJsonObject item = folder(naming, name, listed, "/Loop");
    item.insert("ObjectType", "FOLDER");
    const QByteArray list =
            QJsonDocument(QJsonObject{{"Result", "OK"}, {"Items", QJsonArray{item}}})
                    .toJson(QJsonDocument::Compact);
    f.service().scriptAnswer("api/rest/Folder", 200, list, -1,
                             "p=0&parent=" + QString::number(listed) + "&nritems=true");

    for (int round = 0; round < 2; ++round) {
        QFile::remove(f.configPath() + "/synch_log.txt");
        f.service().clearRequests();
        QCOMPARE(f.run({"id", QString::number(synch)}), 1);
        const QString text = f.log();
        const QString line = "ERROR | Orvani Vantu Folder \"" + name + "\" (" +
                QString::number(naming) + ") is listed as a subfolder of Orvani Vantu Folder (" +
                QString::number(listed) +
                "), but the walk came through it already; it is not walked again\r\n";
        QCOMPARE(text.count(line), 1);
        QCOMPARE(text.count("ERROR |"), 2); // and the run's summary
        // Each folder listed once.
        const QStringList requests = f.service().targets();
        for (const int id : {naming, listed})
            QCOMPARE(requests.filter(QRegularExpression("[?&]parent=" + QString::number(id) + "&"))
                             .size(),
                     1);
        if (synch == 1) {
            QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
            // Sub is walked unless the scripted list took its place.
            QCOMPARE(readFile(f.down("Sub/Deep.txt")),
                     listed == downFolder ? QByteArray() : QByteArray("deep v1"));
            QVERIFY(!QFileInfo::exists(f.down(name + "/Plan.pdf")));
            QVERIFY(!QFileInfo::exists(f.down("Sub/" + name + "/Plan.pdf")));
            QVERIFY(!QFileInfo::exists(f.down("Sub/" + name + "/Deep.txt")));
        } else {
            // Every file went where its own folder leads, or nowhere.
            QStringList inUp;
            for (const QJsonObject &document : f.service().documentsIn(upFolder))
                inUp << document.value("Name").toString();
            QCOMPARE(inUp, QStringList{"a.txt"});
            QStringList inSub;
            for (const QJsonObject &document : f.service().documentsIn(1010))
                inSub << document.value("Name").toString();
            QCOMPARE(inSub,
                     naming == upFolder && listed == 1010 ? QStringList{"b.txt"} : QStringList());
        }
    }
}

// A document whose local name is the content list's keeps its file: the list
// is not written over it, and the run says so.
void TestSynchRecovery::contentListNeverOverADocument_data()
{
    QTest::addColumn<QString>("claim");
    QTest::newRow("a document of the folder") << "listed";
    QTest::newRow("a document the state file records") << "recorded";
    QTest::newRow("no document of that name") << "none";
}

void TestSynchRecovery::contentListNeverOverADocument()
{
    QFETCH(QString, claim);
    QVERIFY(f.setSynchValue(1, "detailsList", true));
    QJsonArray documents{doc(5001, downFolder, "Plan.pdf", "plan v1")};
    if (claim != "none")
        documents.append(doc(5010, downFolder, "1001.xls", "the document's sheet"));
    QVERIFY(f.service().store(
            StoreWorld::world(QJsonArray{folder(downFolder, "Down", 0, "/Down")}, documents)));
    if (claim == "recorded") {
        // Recorded by the first run, then gone from the service while its
        // file stays; another document changes, so the list is due.
        QCOMPARE(f.run({"id", "1"}), 1);
        QVERIFY(f.service().store(
                StoreWorld::world(QJsonArray{folder(downFolder, "Down", 0, "/Down")},
                                  QJsonArray{doc(5001, downFolder, "Plan.pdf", "plan v1")})));
        f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
        QFile::remove(f.configPath() + "/synch_log.txt");
    }

    const int status = f.run({"id", "1"});
    const QString text = f.log();
    if (claim == "none") {
        QCOMPARE(status, 0);
        QVERIFY(readFile(f.down("1001.xls")).startsWith("PK"));
        return;
    }
    QCOMPARE(status, 1);
    QCOMPARE(readFile(f.down("1001.xls")), QByteArray("the document's sheet"));
    const QString line = "ERROR | The Folder Content List of Orvani Vantu Folder (1001) is not "
                         "written to \"" +
            f.down("1001.xls") + "\", the local file of Orvani Vantu Document " +
            (claim == "listed" ? "\"1001.xls\" " : "") + "(5010) has that name\r\n";
    QVERIFY2(text.contains(line), qPrintable(line + "\nnot in\n" + text));
    QVERIFY2(!text.contains("Downloaded Folder Content List"), qPrintable(text));
    QSettings state(f.down(".property"), QSettings::IniFormat);
    QCOMPARE(state.value("5010/name").toString(), QString("1001.xls"));
    QCOMPARE(state.value("5010/hash").toByteArray(),
             QCryptographicHash::hash("the document's sheet", QCryptographicHash::Sha1).toHex());
}

// The content list replaces only the list a synch wrote there, recorded
// with its hash in the state file. A file of the user's at its name (one
// the synch never wrote, or its list edited since) is kept in the backup
// first, as any file a download replaces; when the list then can't be
// fetched, the file stays at its name and the backup goes again.
void TestSynchRecovery::contentListKeepsTheUsersFile_data()
{
    QTest::addColumn<QByteArray>("mine"); // written at 1001.xls before the run; null: none
    QTest::addColumn<bool>("listed");     // an earlier run wrote the list first
    QTest::addColumn<bool>("fails");      // the list's download fails
    QTest::addColumn<bool>("rewritten");  // the settings class rewrote the state file since
    QTest::newRow("the user's own file") << QByteArray("my own sheet") << false << false << false;
    QTest::newRow("the list the synch wrote") << QByteArray() << true << false << false;
    QTest::newRow("the list the synch wrote, its record rewritten by the settings class")
            << QByteArray() << true << false << true;
    QTest::newRow("the list, edited by the user")
            << QByteArray("my edit") << true << false << false;
    QTest::newRow("the user's own file, the list fails")
            << QByteArray("my own sheet") << false << true << false;
}

void TestSynchRecovery::contentListKeepsTheUsersFile()
{
    QFETCH(QByteArray, mine);
    QFETCH(bool, listed);
    QFETCH(bool, fails);
    QFETCH(bool, rewritten);
    QVERIFY(f.setSynchValue(1, "detailsList", true));
    const QString list = f.down("1001.xls");
    if (listed) {
        QCOMPARE(f.run({"id", "1"}), 0);
        QVERIFY(readFile(list).startsWith("PK"));
        if (rewritten) {
            QSettings settings(f.down(".property"), QSettings::IniFormat);
            settings.setValue("5002/description", "rewritten");
            settings.sync();
            QVERIFY(readFile(f.down(".property")).contains("[contentList]\n1001.xls\\hash="));
        }
        f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
        QFile::remove(f.configPath() + "/synch_log.txt");
    }
    if (!mine.isNull())
        QVERIFY(writeFile(list, mine));
    if (fails)
        f.service().scriptBytes("api/rest/Folder", 500, "down for the night", 1,
                                "a=FILTER&format=XLS&list=content&list=metadata&r=1001");

    const int status = f.run({"id", "1"});
    const QString text = f.log();
    QCOMPARE(status, fails ? 1 : 0);
    const QString backedUp = "INFO | Local File \"" + list + "\" is backed up to location \"";
    QCOMPARE(text.contains(backedUp), !mine.isNull());
    QStringList kept;
    for (const QString &name : backups())
        kept << QString::fromUtf8(readFile(f.down(backupFolder + "/" + name)));
    if (fails) {
        QCOMPARE(readFile(list), mine);
        QCOMPARE(kept, QStringList());
        QVERIFY2(text.contains("INFO | Local File \"" + f.down(backupFolder) + "/"),
                 qPrintable(text));
        QVERIFY2(text.contains("\" is moved back to \"" + list + "\", its download failed"),
                 qPrintable(text));
        return;
    }
    QVERIFY(readFile(list).startsWith("PK"));
    QCOMPARE(kept, mine.isNull() ? QStringList() : QStringList{QString::fromUtf8(mine)});
    // The list is recorded with its hash, where no document's entry can be.
    QSettings state(f.down(".property"), QSettings::IniFormat);
    QCOMPARE(state.value("contentList/1001.xls/hash").toByteArray(),
             QCryptographicHash::hash(readFile(list), QCryptographicHash::Sha1).toHex());
    QCOMPARE(state.value("5001/name").toString(), QString("Plan.pdf"));
    // One record of the list, in the form this program writes.
    QCOMPARE(readFile(f.down(".property")).count("1001.xls"), 1);
}

// A run removes what a killed run left half written, by the exact names it
// (".synch.new-" and 13 digits or small letters) or an older version (the
// name, ".new-", 13 of them) gives those files; any look-alike stays.
void TestSynchRecovery::leftoversAreOnlyTheProgramsOwn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("removed");
    const QString suffix = "0k2v3x9a7b1c5"; // 13
    QTest::newRow("a run's") << ".synch.new-" + suffix << true;
    QTest::newRow("a run's, a suffix a letter short") << ".synch.new-" + suffix.left(12) << false;
    QTest::newRow("a run's, a suffix a letter long") << ".synch.new-" + suffix + "d" << false;
    QTest::newRow("a download's outside a synch") << ".new-" + suffix << false;
    QTest::newRow("a state file's") << ".property.new-" + suffix << true;
    QTest::newRow("a journal's") << ".property.journal.new-" + suffix << true;
    QTest::newRow("a download's") << ".synch-download.new-" + suffix << true;
    QTest::newRow("the user's .property.new-mine") << ".property.new-mine" << false;
    QTest::newRow("a suffix a letter short") << ".property.new-" + suffix.left(12) << false;
    QTest::newRow("a suffix a letter long") << ".property.new-" + suffix + "d" << false;
    QTest::newRow("a capital letter") << ".synch-download.new-" + suffix.left(12) + "Z" << false;
    QTest::newRow("another name before it") << "my.property.new-" + suffix << false;
    QTest::newRow("a dot in the suffix") << ".property.new-" + suffix.left(12) + "." << false;
}

void TestSynchRecovery::leftoversAreOnlyTheProgramsOwn()
{
    QFETCH(QString, name);
    QFETCH(bool, removed);
    QCOMPARE(f.run({"id", "1"}), 0);
    QVERIFY(writeFile(f.down(name), "kept or left over"));
    QCOMPARE(f.run({"id", "1"}), 0);
    QCOMPARE(QFileInfo::exists(f.down(name)), !removed);
    if (!removed)
        QCOMPARE(readFile(f.down(name)), QByteArray("kept or left over"));
}

// Where no size is listed, and for the content list, a download stops
// before the file system that holds it falls under its reserve (5% of its
// size or 1 GiB, whichever is smaller): an ERROR line, the old file stays,
// nothing is left beside it, status 1. The synched folder gets a small file
// system of its own (64 MiB, so 3.2 MiB are kept).
void TestSynchRecovery::downloadStopsAtTheReserve_data()
{
    QTest::addColumn<QString>("what"); // "document", "list"
    QTest::newRow("a document listed without a size") << "document";
    QTest::newRow("the folder's content list") << "list";
}

void TestSynchRecovery::downloadStopsAtTheReserve()
{
    QFETCH(QString, what);
    const QByteArray mountPoint = QFile::encodeName(f.down());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64m") != 0)
        QSKIP(qPrintable("no file system of its own can be mounted here: " +
                         QString::fromLocal8Bit(std::strerror(errno))));
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    QVERIFY(f.setSynchValue(1, "detailsList", true));
    QJsonObject plan = doc(5001, downFolder, "Plan.pdf", "plan v1");
    plan.insert("Size", QJsonValue());
    QVERIFY(f.service().store(
            StoreWorld::world(QJsonArray{folder(downFolder, "Down", 0, "/Down")}, {plan})));
    QCOMPARE(f.run({"id", "1"}), 0);
    const QByteArray list = readFile(f.down("1001.xls"));
    QVERIFY(list.startsWith("PK"));
    // The list in place is told once; one that failed is not told as made.
    const QString listed = "INFO | Downloaded Folder Content List for Orvani Vantu Folder (1001) "
                           "to location \"" +
            f.down("1001.xls") + "\"";
    QCOMPARE(f.log().count(listed), 1);
    f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
    if (what == "document")
        f.service().scriptFault("api/download/Document", "gzipbomb", -1, -1, "a=DOWNLOAD&r=5001");
    else
        f.service().scriptFault("api/rest/Folder", "gzipbomb", -1, -1,
                                "a=FILTER&format=XLS&list=content&list=metadata&r=1001");
    QFile::remove(f.configPath() + "/synch_log.txt");

    QCOMPARE(f.run({"id", "1"}), 1);
    const QString text = f.log();
    const QString reason = ": its file system would have less free space than it keeps (5% of "
                           "its size or 1 GiB, whichever is smaller)";
    const QString failed = what == "document"
            ? "ERROR | Failed to download Document (5001), Local File \"" + f.down("Plan.pdf")
            : QStringLiteral("ERROR | Failed to download the Folder Content List of Orvani Vantu "
                             "Folder (1001), Local File \"") +
                    f.down("1001.xls");
    QVERIFY2(text.contains(failed) && text.contains(reason), qPrintable(text));
    QVERIFY2(!text.contains("Downloaded Folder Content List"), qPrintable(text));
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray(what == "document" ? "plan v1" : "plan v2"));
    QCOMPARE(readFile(f.down("1001.xls")), list);
    QCOMPARE(QDir(f.down()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{".property", "1001.xls", "Plan.pdf"}));
}

// A document with a listed size is bounded by its size bound, not by the
// reserve: on a small file system (16 MiB, so 819 KiB kept) with 600 KiB
// free, documents of 891 and 441 bytes come down. One larger than the room
// there is fails with the system's reason and its old file stays; one
// listed without a size still stops at the reserve; the run ends with 1.
void TestSynchRecovery::listedDocumentsTakeTheRoomThereIs()
{
    const QByteArray mountPoint = QFile::encodeName(f.down());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=16m") != 0)
        QSKIP(qPrintable("no file system of its own can be mounted here: " +
                         QString::fromLocal8Bit(std::strerror(errno))));
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    QJsonObject loose = doc(5004, downFolder, "Loose.txt", "loose v1");
    loose.insert("Size", QJsonValue());
    QVERIFY(f.service().store(
            StoreWorld::world(QJsonArray{folder(downFolder, "Down", 0, "/Down")},
                              {doc(5001, downFolder, "Plan.pdf", "plan v1"),
                               doc(5002, downFolder, "Notes.txt", "notes v1"),
                               doc(5003, downFolder, "Big.bin", "big v1"), loose})));
    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));

    struct statvfs room;
    QVERIFY(::statvfs(mountPoint.constData(), &room) == 0);
    const qint64 free = qint64(room.f_bavail) * qint64(room.f_frsize);
    QVERIFY(writeFile(f.down("filler.bin"), QByteArray(int(free - 600 * 1024), 'f')));
    const QString plan(891, QLatin1Char('p'));
    const QString notes(441, QLatin1Char('n'));
    const QString big(700 * 1024, QLatin1Char('b'));
    f.service().control("store/revise", {{"document", 5001}, {"content", plan}});
    f.service().control("store/revise", {{"document", 5002}, {"content", notes}});
    f.service().control("store/revise", {{"document", 5003}, {"content", big}});
    f.service().control("store/revise", {{"document", 5004}, {"content", "loose v2"}});
    QFile::remove(f.configPath() + "/synch_log.txt");

    QCOMPARE(f.run({"id", "1"}), 1);
    const QString text = f.log();
    QCOMPARE(readFile(f.down("Plan.pdf")), plan.toLatin1());
    QCOMPARE(readFile(f.down("Notes.txt")), notes.toLatin1());
    QCOMPARE(readFile(f.down("Big.bin")), QByteArray("big v1"));
    QCOMPARE(readFile(f.down("Loose.txt")), QByteArray("loose v1"));
    // Each failure's line ends with its reason: the system's, or the reserve.
    const QStringList errors = text.split("\r\n").filter("| ERROR |");
    QCOMPARE(errors.size(), 3);
    QVERIFY2(errors.at(0).contains("Failed to download Document (5003), Local File \"" +
                                   f.down("Big.bin") + "\"") &&
                     errors.at(0).endsWith(": No space left on device"),
             qPrintable(text));
    QVERIFY2(errors.at(1).contains("Failed to download Document (5004), Local File \"" +
                                   f.down("Loose.txt") + "\"") &&
                     errors.at(1).endsWith(": its file system would have less free space than it "
                                           "keeps (5% of its size or 1 GiB, whichever is smaller)"),
             qPrintable(text));
    QStringList left = QDir(f.down()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QCOMPARE(left,
             (QStringList{".property", "Big.bin", "Loose.txt", "Notes.txt", "Plan.pdf",
                          "filler.bin"}));
}

// Two remote subfolders of one name: the first listed takes the local
// folder's files, in the first run and in the next.
void TestSynchRecovery::firstOfTwoNamesakeFolders()
{
    QVERIFY(f.service().store(StoreWorld::world(
            QJsonArray{folder(upFolder, "Up", 0, "/Up"), folder(1012, "sub", upFolder, "/Up/sub"),
                       folder(1011, "sub", upFolder, "/Up/sub"),
                       folder(1013, "sub", upFolder, "/Up/sub")},
            QJsonArray())));
    QVERIFY2(f.run({"id", "2"}) == 0, qPrintable(f.log()));
    QCOMPARE(f.service().documentsIn(1012).size(), 1);
    QVERIFY(f.service().documentsIn(1011).isEmpty() && f.service().documentsIn(1013).isEmpty());

    QVERIFY(writeFile(f.up("sub/b.txt"), "b v2"));
    QVERIFY(f.writeLocal("up/sub/c.txt", "c v1"));
    QVERIFY2(f.run({"id", "2"}) == 0, qPrintable(f.log()));
    QVERIFY(f.service().documentsIn(1011).isEmpty() && f.service().documentsIn(1013).isEmpty());
    const QList<QJsonObject> documents = f.service().documentsIn(1012);
    QCOMPARE(documents.size(), 2);
    for (const QJsonObject &document : documents) {
        const QJsonArray revisions = document.value("revisions").toArray();
        if (document.value("Name").toString() == "b.txt") {
            QCOMPARE(revisions.size(), 2);
            QCOMPARE(QByteArray::fromBase64(revisions.last().toString().toLatin1()),
                     QByteArray("b v2"));
        } else {
            QCOMPARE(document.value("Name").toString(), QString("c.txt"));
        }
    }
    // Not made a third time either.
    int made = 0;
    for (const QString &request : f.service().targets())
        made += request.startsWith("POST /api/rest/Folder");
    QCOMPARE(made, 0);
}

OVT_TEST_MAIN(TestSynchRecovery)
#include "tst_synchrecovery.moc"
