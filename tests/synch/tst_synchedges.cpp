#include "SynchFixture.h"
#include "Waits.h"

#include "StoreWorld.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const int downFolder = 1001;
const int subFolder = 1002;
const int upFolder = 1003;
const int upSubFolder = 1004;

using StoreWorld::doc;
using StoreWorld::folder;

QJsonObject accessWithout(const QString &right)
{
    QJsonObject access;
    for (const char *name : {"VIEW", "DOWNLOAD", "ADD", "ADD_REVISION", "ADD_SUBFOLDER"})
        access.insert(name, QLatin1String(name) != right);
    return access;
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

uid_t ownerOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// The soft limit of open files a running process has, from the system's
// own view of it; -1 when it can't be read.
long openFilesLimit(qint64 pid)
{
    const QByteArray limits = readFile(QStringLiteral("/proc/%1/limits").arg(pid));
    const QRegularExpressionMatch match =
            QRegularExpression("Max open files\\s+(\\d+)").match(QString::fromLatin1(limits));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// The stored documents of that name: their revisions' contents, oldest first.
QList<QByteArray> revisionsOf(FakeService &service, const QString &name)
{
    QList<QByteArray> contents;
    for (const QJsonValue &value : service.control("store/state").value("documents").toArray()) {
        const QJsonObject document = value.toObject();
        if (document.value("Name").toString() != name)
            continue;
        for (const QJsonValue &revision : document.value("revisions").toArray())
            contents << QByteArray::fromBase64(revision.toString().toLatin1());
    }
    return contents;
}

// The lines a download run logged for one remote folder, from its "Synching"
// line to the next folder's, without their time stamps.
QStringList linesOfFolder(const QString &log, int folderId)
{
    QStringList lines;
    bool inside = false;
    for (QString line : log.split("\r\n", Qt::SkipEmptyParts)) {
        line.remove(QRegularExpression("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d \\|\\s+"));
        if (line.contains(" | Synching Orvani Vantu Folder ")) {
            inside = line.contains(QStringLiteral(" (%1) to Local Folder ").arg(folderId));
            continue;
        }
        if (inside)
            lines << line;
    }
    return lines;
}

// Run as root, the program without the right to pass over a folder's or
// file's mode: what a user's run meets. A user's run needs no wrapper.
QStringList asUser()
{
    if (::geteuid() != 0)
        return {};
    return {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
}

// What a folder held, each entry with its bytes (a folder's as empty).
QMap<QString, QByteArray> contentOf(const QString &path)
{
    QMap<QString, QByteArray> content;
    for (const QString &name : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot))
        content.insert(name, readFile(path + "/" + name));
    return content;
}

} // namespace

// Where a synch run meets its edges: files it replaces, folders it can't
// list or that move away while it runs, too few descriptors, rights missing
// below the synch's own folder. The program itself runs against the fake
// service, as a scheduler starts it.
class TestSynchEdges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void replacedDocumentKeepsItsMode_data();
    void replacedDocumentKeepsItsMode();
    void deepTreeUnderFewDescriptors_data();
    void deepTreeUnderFewDescriptors();
    void descriptorLimitIsRaised();
    void unlistableFolderFailsTheRun_data();
    void unlistableFolderFailsTheRun();
    void folderMovedAwayIsLeftAlone_data();
    void folderMovedAwayIsLeftAlone();
    void deepFolderMovedAwayIsLeftAlone_data();
    void deepFolderMovedAwayIsLeftAlone();
    void movedWhileTheServiceAnswers_data();
    void movedWhileTheServiceAnswers();
    void movedBeforeAFileIsKeptOrRenamed_data();
    void movedBeforeAFileIsKeptOrRenamed();
    void subfolderRightsAreChecked_data();
    void subfolderRightsAreChecked();
    void subfolderNamingNothingKeepsListedRights();
    void unmadeDownloadFileNamesItsReason();
    void remoteDocumentsNeverTakeStateNames_data();
    void remoteDocumentsNeverTakeStateNames();
    void remoteFoldersNeverTakeTheBackupName_data();
    void remoteFoldersNeverTakeTheBackupName();
    void localSynchLogIsNeverSent();
    void changedDocumentIsReported_data();
    void changedDocumentIsReported();

private:
    // The program started through wrapper (a command that ends by running
    // the program it is given, with its arguments).
    bool startUnder(QProcess &process, const QStringList &wrapper, const QStringList &arguments);
    int runUnder(const QStringList &wrapper, const QStringList &arguments);
    // The folders a, a/a, ... levels deep below root; the path of the last.
    static QString deepPath(const QString &root, int levels);

    SynchFixture f{QStringLiteral(OVT_PROGRAM)};
    std::unique_ptr<QTemporaryDir> outside;
};

void TestSynchEdges::initTestCase()
{
    for (const char *tool : {"prlimit", "setpriv"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QString("%1 (util-linux) is needed").arg(tool)));
    }
    QVERIFY(f.start());
}

void TestSynchEdges::init()
{
    QVERIFY(f.beginDownAndUp(StoreWorld::world({folder(downFolder, "Down", 0, "/Down"),
                                                folder(subFolder, "Sub", downFolder, "/Down/Sub"),
                                                folder(upFolder, "Up", 0, "/Up")},
                                               {doc(5001, downFolder, "Plan.pdf", "plan v1"),
                                                doc(5002, downFolder, "Notes.txt", "notes v1"),
                                                doc(5003, subFolder, "Deep.txt", "deep v1")}),
                             downFolder, upFolder));
    outside = std::make_unique<QTemporaryDir>();
    QVERIFY(outside->isValid());
}

void TestSynchEdges::cleanup()
{
    // A folder a row left without rights is removed all the same.
    QDirIterator it(f.localPath(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ::chmod(QFile::encodeName(it.next()).constData(), 0755);
    outside.reset();
}

bool TestSynchEdges::startUnder(QProcess &process, const QStringList &wrapper,
                                const QStringList &arguments)
{
    process.setProcessEnvironment(f.programHome().environmentWithoutDisplay());
    process.setWorkingDirectory(f.programHome().path());
    const QStringList command = wrapper + QStringList{QStringLiteral(OVT_PROGRAM)} + arguments;
    process.start(command.first(), command.mid(1));
    return process.waitForStarted(hangMs);
}

int TestSynchEdges::runUnder(const QStringList &wrapper, const QStringList &arguments)
{
    QProcess process;
    if (!startUnder(process, wrapper, arguments))
        return -1000;
    if (!process.waitForFinished(hangMs)) {
        process.kill();
        process.waitForFinished();
        return -1001;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1002;
}

QString TestSynchEdges::deepPath(const QString &root, int levels)
{
    QString path = root;
    for (int i = 0; i < levels; ++i)
        path += QStringLiteral("/a");
    return path;
}

// A document the download synch replaces keeps the mode the user gave its
// file (a 0600 file never becomes readable by all, set-id bits never pass),
// and its owner when that is the running user or the folder's owner. A new
// document follows the umask; another user's file too, never wider than it
// was.
void TestSynchEdges::replacedDocumentKeepsItsMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner");
    QTest::addColumn<int>("folderOwner");
    // -1: a new file's, the umask's and root's; -2: root's, a new file's no
    // wider than the old one and without its group's rights (not root's).
    QTest::addColumn<int>("expected");

    QTest::newRow("0600") << 0600 << 0 << 0 << 0600;
    QTest::newRow("0640") << 0640 << 0 << 0 << 0640;
    QTest::newRow("0444") << 0444 << 0 << 0 << 0444;
    QTest::newRow("0700") << 0700 << 0 << 0 << 0700;
    QTest::newRow("04755 set-user-id") << 04755 << 0 << 0 << 0755;
    QTest::newRow("02750 set-group-id") << 02750 << 0 << 0 << 0750;
    QTest::newRow("0640 of the folder's owner") << 0640 << 65534 << 65534 << 0640;
    QTest::newRow("0640 of another user") << 0640 << 65534 << 0 << -2;
    QTest::newRow("0600 of another user") << 0600 << 12345 << 0 << -2;
}

void TestSynchEdges::replacedDocumentKeepsItsMode()
{
    QFETCH(int, mode);
    QFETCH(int, owner);
    QFETCH(int, folderOwner);
    QFETCH(int, expected);
    if ((owner != 0 || folderOwner != 0) && ::geteuid() != 0)
        QSKIP("only root gives a file to another user");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
    QVERIFY(::chown(QFile::encodeName(f.down()).constData(), uid_t(folderOwner),
                    gid_t(folderOwner)) == 0);
    QVERIFY(::chown(QFile::encodeName(f.down("Plan.pdf")).constData(), uid_t(owner),
                    gid_t(owner)) == 0);
    QVERIFY(::chmod(QFile::encodeName(f.down("Plan.pdf")).constData(), mode_t(mode)) == 0);
    f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
    f.service().control("store/revise", {{"document", 5002}, {"content", "notes v2"}});
    QVERIFY(QFile::remove(f.down("Notes.txt")));

    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v2"));
    const int newFile = int(0666 & ~mask);
    QCOMPARE(int(modeOf(f.down("Plan.pdf"))),
             expected == -1           ? newFile
                     : expected == -2 ? newFile & mode & ~070
                                      : expected);
    QCOMPARE(int(ownerOf(f.down("Plan.pdf"))), expected < 0 ? 0 : owner);
    QCOMPARE(readFile(f.down("Notes.txt")), QByteArray("notes v2"));
    QCOMPARE(int(modeOf(f.down("Notes.txt"))), int(0666 & ~mask));
}

// A tree deeper than the descriptors the run may open is walked whole: the
// edit at the bottom goes up, the document at the bottom comes down. (At
// 64 descriptors a walk holding one per level stopped after about 50 levels
// and ended with 0.) With a folder beside each level, walked after the deep
// one, the walk comes back up through every level: that took a descriptor
// for every level above the one it came back to.
void TestSynchEdges::deepTreeUnderFewDescriptors_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<bool>("beside");
    QTest::newRow("upload") << "master" << false;
    QTest::newRow("download") << "slave" << false;
    QTest::newRow("upload, a folder beside each level") << "master" << true;
    QTest::newRow("download, a folder beside each level") << "slave" << true;
}

void TestSynchEdges::deepTreeUnderFewDescriptors()
{
    QFETCH(QString, direction);
    QFETCH(bool, beside);
    const int levels = 120;
    const QStringList fewDescriptors{"prlimit", "--nofile=64:64", "--"};
    if (direction == "master") {
        const QString bottom = deepPath(f.up(), levels);
        QVERIFY(writeFileAndFolders(bottom + "/edit.txt", "edit v1"));
        // Each beside one holds a file, so it is walked whichever comes first.
        for (int level = 1; beside && level <= levels; ++level)
            QVERIFY(writeFileAndFolders(deepPath(f.up(), level - 1) + "/b/side.txt", "side"));
        QVERIFY2(runUnder(fewDescriptors, {"id", "2"}) == 0, qPrintable(f.log()));
        QVERIFY(writeFile(bottom + "/edit.txt", "edit v2"));
        QVERIFY2(runUnder(fewDescriptors, {"id", "2"}) == 0, qPrintable(f.log()));
        QCOMPARE(revisionsOf(f.service(), "edit.txt"), (QList<QByteArray>{"edit v1", "edit v2"}));
        QVERIFY(QFileInfo::exists(bottom + "/.property"));
    } else {
        QJsonArray folders{folder(downFolder, "Down", 0, "/Down")};
        QString path = "/Down";
        for (int level = 1; level <= levels; ++level) {
            path += "/a";
            const int parent = level == 1 ? downFolder : downFolder + 10 * (level - 1);
            folders.append(folder(downFolder + 10 * level, "a", parent, path));
            // Listed after the deep one: walked on the way back up.
            if (beside)
                folders.append(
                        folder(downFolder + 10 * level + 5, "b", parent, path.chopped(1) + "b"));
        }
        QVERIFY(f.service().store(StoreWorld::world(
                folders, {doc(5009, downFolder + 10 * levels, "Bottom.txt", "bottom v1")})));
        QVERIFY2(runUnder(fewDescriptors, {"id", "1"}) == 0, qPrintable(f.log()));
        if (beside)
            QVERIFY(QFileInfo(deepPath(f.down(), levels - 1) + "/b").isDir());
        QCOMPARE(readFile(deepPath(f.down(), levels) + "/Bottom.txt"), QByteArray("bottom v1"));
    }
    QVERIFY2(!f.log().contains("ERROR |"), qPrintable(f.log()));
}

// A run started with a low soft limit of open files works with what the
// system allows it (the hard limit).
void TestSynchEdges::descriptorLimitIsRaised()
{
    f.service().control("hold",
                        {{"path", "api/rest/Document"},
                         {"method", "GET"},
                         {"when", "before"},
                         {"gate", "limit"}});
    QProcess process;
    QVERIFY(startUnder(process, {"prlimit", "--nofile=64:4096", "--"}, {"id", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("limit"), 1, hangMs);
    const long limit = openFilesLimit(process.processId());
    f.service().control("release", {{"gate", "limit"}});
    QVERIFY(process.waitForFinished(hangMs));
    QCOMPARE(limit, 4096L);
    QCOMPARE(process.exitCode(), 0);
}

// A local folder whose listing fails is never taken for an empty one: an
// error line names it and the system's reason (once), nothing is done in it
// or below it, the rest goes on, and the run ends with 1 and its old stamp.
// A folder that lost its search right too can't show what its files are.
void TestSynchEdges::unlistableFolderFailsTheRun_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("line"); // %1: the folder
    QTest::newRow("no read right") << 0300
                                   << "Local Folder \"%1\" could not be listed, it is skipped "
                                      "with all it holds: Permission denied";
    QTest::newRow("no right at all")
            << 0
            << "The synch state file \"%1/.property\" can't be read: Permission denied; Local "
               "Folder \"%1\" and its content are skipped";
}

void TestSynchEdges::unlistableFolderFailsTheRun()
{
    QFETCH(int, mode);
    QFETCH(QString, line);
    QVERIFY(QDir().mkpath(f.down("Sub")));
    // The listing that follows the service's, in a folder that lost its
    // rights meanwhile.
    f.service().control("hold",
                        {{"path", "api/rest/Document"},
                         {"method", "GET"},
                         {"when", "before"},
                         {"skip", 1},
                         {"gate", "list"}});
    QProcess process;
    QVERIFY(startUnder(process, asUser(), {"id", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("list"), 1, hangMs);
    QVERIFY(::chmod(QFile::encodeName(f.down("Sub")).constData(), mode_t(mode)) == 0);
    f.service().control("release", {{"gate", "list"}});
    QVERIFY(process.waitForFinished(hangMs));
    ::chmod(QFile::encodeName(f.down("Sub")).constData(), 0755);

    QCOMPARE(process.exitCode(), 1);
    const QString expected = "ERROR | " + line.arg(f.down("Sub")) + "\r\n";
    QVERIFY2(f.log().contains(expected), qPrintable(expected + "\nnot in\n" + f.log()));
    QCOMPARE(f.log().count("Permission denied"), 1);
    QVERIFY2(!f.log().contains("not a regular file"), qPrintable(f.log()));
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    QVERIFY(!QFileInfo::exists(f.down("Sub/Deep.txt")));
    QVERIFY(!QFileInfo::exists(f.down("Sub/.property")));
    QCOMPARE(f.lastDone(1), SynchFixture::oldStamp);
}

// A subfolder moved out of the synched folder while the run waits for the
// service is noticed: an error line, and nothing more is written there (no
// document, no state file, no journal, no content list).
void TestSynchEdges::folderMovedAwayIsLeftAlone_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("held"); // the request the run waits for while it moves
    QTest::addColumn<int>("skip");     // such requests before it
    QTest::newRow("download, while the subfolder is listed") << "slave"
                                                             << "api/rest/Document" << 1;
    QTest::newRow("download, while its document comes") << "slave"
                                                        << "api/download/Document" << 2;
    QTest::newRow("upload, while the subfolder is listed") << "master"
                                                           << "api/rest/Document" << 1;
}

void TestSynchEdges::folderMovedAwayIsLeftAlone()
{
    QFETCH(QString, direction);
    QFETCH(QString, held);
    QFETCH(int, skip);
    const bool download = direction == "slave";
    const QString moved = download ? f.down("Sub") : f.up("sub");
    if (download)
        QVERIFY(QDir().mkpath(moved));
    QVERIFY(f.setSynchValue(download ? 1 : 2, "detailsList", true));
    f.service().control("hold",
                        {{"path", held},
                         {"method", "GET"},
                         {"when", "before"},
                         {"skip", skip},
                         {"gate", "move"}});
    QProcess process;
    QVERIFY(f.startRun(process, {"id", download ? "1" : "2"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("move"), 1, hangMs);
    const QString away = outside->path() + "/away";
    QVERIFY(QDir().rename(moved, away));
    f.service().control("release", {{"gate", "move"}});
    QVERIFY(process.waitForFinished(hangMs));

    QCOMPARE(process.exitCode(), 1);
    const QString line = "ERROR | Local Folder \"" + moved +
            "\" is no longer where the synch found it (moved or replaced while it ran), nothing "
            "more is written there and its subfolders are skipped\r\n";
    QVERIFY2(f.log().contains(line), qPrintable(line + "\nnot in\n" + f.log()));
    QStringList left = QDir(away).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // A journal opened before the move records nothing after it.
    QCOMPARE(readFile(away + "/.property.journal"), QByteArray());
    left.removeAll(".property.journal");
    QCOMPARE(left, download ? QStringList() : QStringList{"b.txt"});
    if (download) {
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    } else {
        QCOMPARE(revisionsOf(f.service(), "a.txt"), QList<QByteArray>{"a v1"});
        QVERIFY(revisionsOf(f.service(), "b.txt").isEmpty());
    }
}

// The same a hundred folders down: the folder the walk is in, or one far
// above it, moved out while the run waits for the service; nothing more is
// written in the folder the walk was in.
void TestSynchEdges::deepFolderMovedAwayIsLeftAlone_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<int>("movedLevel");
    for (const char *direction : {"master", "slave"}) {
        const QString walk = direction == QLatin1String("master") ? "upload" : "download";
        QTest::addRow("%s, the folder 100 deep", qPrintable(walk)) << direction << 100;
        QTest::addRow("%s, its parent", qPrintable(walk)) << direction << 99;
        QTest::addRow("%s, the first folder below the synch's", qPrintable(walk)) << direction << 1;
    }
}

void TestSynchEdges::deepFolderMovedAwayIsLeftAlone()
{
    QFETCH(QString, direction);
    QFETCH(int, movedLevel);
    const int levels = 100;
    const bool download = direction == "slave";
    const QString root = download ? f.down() : f.up();
    if (download) {
        QJsonArray folders{folder(downFolder, "Down", 0, "/Down")};
        QString path = "/Down";
        for (int level = 1; level <= levels; ++level) {
            path += "/a";
            folders.append(folder(downFolder + 10 * level, "a",
                                  level == 1 ? downFolder : downFolder + 10 * (level - 1), path));
        }
        QVERIFY(f.service().store(StoreWorld::world(
                folders, {doc(5009, downFolder + 10 * levels, "Bottom.txt", "bottom v1")})));
    } else {
        // The chain alone below the synch's folder.
        QVERIFY(QDir(f.up("sub")).removeRecursively());
        QVERIFY(writeFileAndFolders(deepPath(root, levels) + "/edit.txt", "edit v1"));
    }
    // The deepest folder's listing: one per folder from the synch's own down.
    f.service().control("hold",
                        {{"path", "api/rest/Document"},
                         {"method", "GET"},
                         {"when", "before"},
                         {"skip", levels},
                         {"gate", "move"}});
    QProcess process;
    QVERIFY(f.startRun(process, {"id", download ? "1" : "2"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("move"), 1, hangMs);
    const QString away = outside->path() + "/away";
    QVERIFY(QDir().rename(deepPath(root, movedLevel), away));
    // Something else at the name is no stand-in.
    QVERIFY(QDir().mkpath(deepPath(root, levels)));
    f.service().control("release", {{"gate", "move"}});
    QVERIFY(process.waitForFinished(hangMs));

    QCOMPARE(process.exitCode(), 1);
    const QString line = "ERROR | Local Folder \"" + deepPath(root, levels) +
            "\" is no longer where the synch found it (moved or replaced while it ran), nothing "
            "more is written there and its subfolders are skipped\r\n";
    QVERIFY2(f.log().contains(line), qPrintable(line + "\nnot in\n" + f.log()));
    const QString wasIn = deepPath(away, levels - movedLevel);
    QStringList left =
            QDir(wasIn).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(readFile(wasIn + "/.property.journal"), QByteArray());
    left.removeAll(".property.journal");
    QCOMPARE(left, download ? QStringList() : QStringList{"edit.txt"});
    QVERIFY(QDir(deepPath(root, levels)).isEmpty());
    if (!download)
        QVERIFY(revisionsOf(f.service(), "edit.txt").isEmpty());
}

// A folder moved out while the service holds an answer the run waits for
// gets nothing more after the move: not the content list that answer
// brings, nor the journal line of an upload the service took meanwhile.
// One error line names the folder, and the run ends with 1.
void TestSynchEdges::movedWhileTheServiceAnswers_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("moved"); // below the synch's folder; empty: the folder itself
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("held");
    QTest::addColumn<int>("skip"); // such requests before it
    // The folder requests of a download: the synch's folder, the upload
    // synch's (the overlap rule), the synch folder's subfolders and content
    // list, the subfolder's record, its subfolders and content list.
    QTest::newRow("download, the subfolder's content list") << "slave"
                                                            << "Sub"
                                                            << "GET"
                                                            << "api/rest/Folder" << 6;
    QTest::newRow("download, the synch folder's content list") << "slave"
                                                               << ""
                                                               << "GET"
                                                               << "api/rest/Folder" << 3;
    // A second subfolder waits its turn: its folder is not made in the
    // synch's folder moved away while the first one was walked.
    QTest::newRow("download, the synch folder while its subfolder is listed")
            << "slave"
            << ""
            << "GET"
            << "api/rest/Document" << 1;
    QTest::newRow("upload, a file of the subfolder") << "master"
                                                     << "sub"
                                                     << "POST"
                                                     << "api/servlet.gupld" << 1;
    QTest::newRow("upload, a file of the synch folder") << "master"
                                                        << ""
                                                        << "POST"
                                                        << "api/servlet.gupld" << 0;
}

void TestSynchEdges::movedWhileTheServiceAnswers()
{
    QFETCH(QString, direction);
    QFETCH(QString, moved);
    QFETCH(QString, method);
    QFETCH(QString, held);
    QFETCH(int, skip);
    const bool download = direction == "slave";
    const QString root = download ? f.down() : f.up();
    const QString folderPath = moved.isEmpty() ? root : root + "/" + moved;
    QVERIFY(f.setSynchValue(download ? 1 : 2, "detailsList", true));
    if (download)
        QVERIFY(f.service().store(
                StoreWorld::world({folder(downFolder, "Down", 0, "/Down"),
                                   folder(subFolder, "Sub", downFolder, "/Down/Sub"),
                                   folder(subFolder + 10, "Later", downFolder, "/Down/Later"),
                                   folder(upFolder, "Up", 0, "/Up")},
                                  {doc(5001, downFolder, "Plan.pdf", "plan v1"),
                                   doc(5002, downFolder, "Notes.txt", "notes v1"),
                                   doc(5003, subFolder, "Deep.txt", "deep v1")})));
    f.service().control("hold",
                        {{"path", held},
                         {"method", method},
                         {"when", "before"},
                         {"skip", skip},
                         {"gate", "move"}});
    QProcess process;
    QVERIFY(f.startRun(process, {"id", download ? "1" : "2"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("move"), 1, hangMs);
    const QString away = outside->path() + "/away";
    QVERIFY(QDir().rename(folderPath, away));
    const QMap<QString, QByteArray> before = contentOf(away);
    f.service().control("release", {{"gate", "move"}});
    QVERIFY(process.waitForFinished(hangMs));

    QCOMPARE(process.exitCode(), 1);
    const QString line = "ERROR | Local Folder \"" + folderPath +
            "\" is no longer where the synch found it (moved or replaced while it ran), nothing "
            "more is written there and its subfolders are skipped\r\n";
    QVERIFY2(f.log().count(line) == 1, qPrintable(line + "\nnot once in\n" + f.log()));
    // The file the answer was to go into, made before the move, is taken
    // away again; the rest stays as it was at the move.
    QMap<QString, QByteArray> expected = before;
    for (const QString &name : before.keys()) {
        if (name.startsWith(".synch.new-"))
            expected.remove(name);
    }
    QCOMPARE(contentOf(away), expected);
    QVERIFY(!QFileInfo::exists(folderPath));
    if (held == "api/rest/Folder") {
        const QString list = (moved.isEmpty() ? "1001" : "1002") + QStringLiteral(".xls");
        QVERIFY(!before.contains(list));
        QVERIFY2(!f.log().contains("Downloaded Folder Content List for Orvani Vantu Folder (" +
                                   list.left(4) + ")"),
                 qPrintable(f.log()));
    } else if (!download) {
        // The upload the service held was taken, and is told.
        const QString sent = moved.isEmpty() ? "a.txt" : "b.txt";
        QCOMPARE(revisionsOf(f.service(), sent).size(), 1);
        QVERIFY2(f.log().contains("INFO | Local File \"" + folderPath + "/" + sent +
                                  "\" is up to date as last Revision"),
                 qPrintable(f.log()));
    }
}

// The synch's folder moved out while the service sends a document: the
// next document's file is neither kept in the backup (edited since its
// download) nor renamed (its document renamed on the service) there, the
// next document is not fetched (a new revision) and a new description is
// not recorded.
void TestSynchEdges::movedBeforeAFileIsKeptOrRenamed_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("edited file") << "edit";
    QTest::newRow("document renamed") << "rename";
    QTest::newRow("new revision") << "revise";
    QTest::newRow("new description") << "describe";
}

void TestSynchEdges::movedBeforeAFileIsKeptOrRenamed()
{
    QFETCH(QString, change);
    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
    QFile::remove(f.configPath("synch_log.txt"));
    f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
    if (change == "edit")
        QVERIFY(writeFile(f.down("Notes.txt"), "my notes"));
    else if (change == "rename")
        f.service().control("store/rename", {{"document", 5002}, {"name", "Renamed.txt"}});
    else if (change == "revise")
        f.service().control("store/revise", {{"document", 5002}, {"content", "notes v2"}});
    else
        f.service().control("store/describe",
                            {{"document", 5002}, {"description", "new words"}, {"status", 1}});
    f.service().clearRequests();
    f.service().control("hold",
                        {{"path", "api/download/Document"},
                         {"method", "GET"},
                         {"when", "before"},
                         {"gate", "move"}});
    QProcess process;
    QVERIFY(f.startRun(process, {"id", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("move"), 1, hangMs);
    const QString away = outside->path() + "/away";
    QVERIFY(QDir().rename(f.down(), away));
    QMap<QString, QByteArray> before = contentOf(away);
    f.service().control("release", {{"gate", "move"}});
    QVERIFY(process.waitForFinished(hangMs));

    QCOMPARE(process.exitCode(), 1);
    for (const QString &name : before.keys()) {
        if (name.startsWith(".synch.new-"))
            before.remove(name);
    }
    QCOMPARE(contentOf(away), before);
    QCOMPARE(readFile(away + "/Notes.txt"), QByteArray(change == "edit" ? "my notes" : "notes v1"));
    QCOMPARE(f.log().count("ERROR | Local Folder \"" + f.down() + "\" is no longer where"), 1);
    const QString requests = f.service().targets().join('\n');
    QVERIFY2(!requests.contains("r=5002"), qPrintable(requests));
}

// Rights are checked on every folder of the walk, not only the synch's own:
// a subfolder without one of the rights its direction needs is left alone
// with an error line, the rest is done, and the run ends with 1.
void TestSynchEdges::subfolderRightsAreChecked_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("missing");

    QTest::newRow("upload without VIEW") << "master"
                                         << "VIEW";
    QTest::newRow("upload without ADD") << "master"
                                        << "ADD";
    QTest::newRow("upload without ADD_REVISION") << "master"
                                                 << "ADD_REVISION";
    QTest::newRow("download without VIEW") << "slave"
                                           << "VIEW";
    QTest::newRow("download without DOWNLOAD") << "slave"
                                               << "DOWNLOAD";
}

void TestSynchEdges::subfolderRightsAreChecked()
{
    QFETCH(QString, direction);
    QFETCH(QString, missing);
    const bool download = direction == "slave";
    QVERIFY(f.service().store(
            StoreWorld::world({folder(downFolder, "Down", 0, "/Down"),
                               folder(subFolder, "Sub", downFolder, "/Down/Sub",
                                      download ? accessWithout(missing) : QJsonObject()),
                               folder(upFolder, "Up", 0, "/Up"),
                               folder(upSubFolder, "sub", upFolder, "/Up/sub",
                                      download ? QJsonObject() : accessWithout(missing))},
                              {doc(5001, downFolder, "Plan.pdf", "plan v1"),
                               doc(5003, subFolder, "Deep.txt", "deep v1")})));

    QCOMPARE(f.run({"id", download ? "1" : "2"}), 1);
    const QString line = download
            ? QString("ERROR | Insufficient access to Orvani Vantu Folder (1002), view and "
                      "download access required\r\n")
            : QString("ERROR | Insufficient access to Orvani Vantu Folder(1004), view, add and "
                      "add revision access required\r\n");
    QVERIFY2(f.log().contains(line), qPrintable(line + "\nnot in\n" + f.log()));
    if (download) {
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
        QVERIFY(!QFileInfo::exists(f.down("Sub/Deep.txt")));
        QVERIFY(!f.service().targets().contains("GET /api/download/Document?a=DOWNLOAD&r=5003"));
    } else {
        QCOMPARE(revisionsOf(f.service(), "a.txt"), QList<QByteArray>{"a v1"});
        QVERIFY(revisionsOf(f.service(), "b.txt").isEmpty());
        QVERIFY(!QFileInfo::exists(f.up("sub/.property")));
    }
    QCOMPARE(f.lastDone(download ? 1 : 2), SynchFixture::oldStamp);
}

// A subfolder whose own fetch names nothing is an error line, and its
// rights are the ones its parent's listing gave it: its documents still
// come down.
void TestSynchEdges::subfolderNamingNothingKeepsListedRights()
{
    f.service().scriptAnswer("api/rest/Folder", 200, R"({"Result":"OK","Items":[]})", 1, "r=1002");

    QCOMPARE(f.run({"id", "1"}), 1);
    const QString line = "ERROR | Folder (1002) was not found\r\n";
    QVERIFY2(f.log().contains(line), qPrintable(line + "\nnot in\n" + f.log()));
    QVERIFY2(!f.log().contains("Insufficient access"), qPrintable(f.log()));
    QCOMPARE(readFile(f.down("Sub/Deep.txt")), QByteArray("deep v1"));
}

// The hidden file a download comes into can't be made in a folder the run
// may not write (its journal still can be): the error line names the
// system's reason.
void TestSynchEdges::unmadeDownloadFileNamesItsReason()
{
    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
    // Fetched again to a name nothing holds: no backup is made first.
    QVERIFY(QFile::remove(f.down("Notes.txt")));
    QVERIFY(writeFile(f.down(".property.journal"), QByteArray()));
    QVERIFY(::chmod(QFile::encodeName(f.down()).constData(), 0555) == 0);
    const int status = runUnder(asUser(), {"id", "1"});
    ::chmod(QFile::encodeName(f.down()).constData(), 0755);

    QCOMPARE(status, 1);
    const QString line = "ERROR | Failed to download Document (5002), Local File \"" +
            f.down("Notes.txt") +
            "\" could not be created or overwritten; Orvani Vantu Document \"Notes.txt\" "
            "(5002), Local File \"" +
            f.down("Notes.txt") + "\": Permission denied\r\n";
    QVERIFY2(f.log().contains(line), qPrintable(line + "\nnot in\n" + f.log()));
    QVERIFY(!QFileInfo::exists(f.down("Notes.txt")));
}

// Nor does a remote subfolder: one that would be the backup folder
// locally, or have no name at all, is skipped with what it holds, and the
// run ends with status 1.
void TestSynchEdges::remoteFoldersNeverTakeTheBackupName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("the backup folder") << "Tobrin_Synchronisation_Backup";
    QTest::newRow("no name left") << "?/ ";
}

void TestSynchEdges::remoteFoldersNeverTakeTheBackupName()
{
    QFETCH(QString, name);
    QVERIFY(f.service().store(StoreWorld::world(
            {folder(downFolder, "Down", 0, "/Down"), folder(2001, name, downFolder, "/Down/x")},
            {doc(5001, downFolder, "Plan.pdf", "plan v1"),
             doc(5009, 2001, "Inside.txt", "inside v1")})));

    QCOMPARE(f.run({"id", "1"}), 1);
    const QString line = "ERROR | Orvani Vantu Folder \"" + name +
            "\" (2001) has no usable local name, it is skipped\r\n";
    QVERIFY2(f.log().contains(line), qPrintable(line + "\nnot in\n" + f.log()));
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    const QMap<QString, QByteArray> tree = f.localTree("down");
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        QVERIFY2(!it.key().endsWith("Inside.txt"), qPrintable(it.key()));
}

void TestSynchEdges::remoteDocumentsNeverTakeStateNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("local"); // empty: skipped, the run ends with status 1

    // A leading dot becomes "_": the state files' names can't come from the
    // service.
    QTest::newRow("the state file") << ".property"
                                    << "_property";
    QTest::newRow("its journal") << ".property.journal"
                                 << "_property.journal";
    QTest::newRow("the backup folder") << "Tobrin_Synchronisation_Backup" << QString();
    // Nothing of it is left for a local name.
    QTest::newRow("no name left") << "?/ " << QString();
}

// A remote document never lands on the folder's own state files or its
// backup folder: a name that would still be one of them locally, or
// nothing, is skipped with an error, and the run ends with status 1 as for
// any error.
void TestSynchEdges::remoteDocumentsNeverTakeStateNames()
{
    QFETCH(QString, name);
    QFETCH(QString, local);

    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
    QVERIFY(f.service()
                    .control("store/rename", {{"document", 5002}, {"name", name}})["ok"]
                    .toBool());
    QVERIFY(f.service()
                    .control("store/revise",
                             {{"document", 5002}, {"content", "remote bytes"}})["ok"]
                    .toBool());
    QFile::remove(f.configPath("synch_log.txt"));

    const int status = f.run({"id", "1"});
    const QString text = f.log();
    const QString line = "ERROR | Orvani Vantu Document \"" + name +
            "\" (5002) has no usable local name, it is skipped\r\n";
    if (local.isEmpty()) {
        QCOMPARE(status, 1);
        QVERIFY2(text.contains(line), qPrintable(text));
        QCOMPARE(text.count("ERROR |"), 2); // and the run's summary
    } else {
        QCOMPARE(status, 0);
        QVERIFY2(!text.contains("ERROR"), qPrintable(text));
        QCOMPARE(readFile(f.down(local)), QByteArray("remote bytes"));
    }
    // The state file is the run's own, and no other local file got the
    // document's bytes.
    const QSettings state(f.down(".property"), QSettings::IniFormat);
    QCOMPARE(state.value("5001/name").toString(), QString("Plan.pdf"));
    QVERIFY(!QFileInfo(f.down("Tobrin_Synchronisation_Backup")).isFile());
    const QMap<QString, QByteArray> tree = f.localTree("down");
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        QVERIFY2(it.key() == local || it.value() != "remote bytes", qPrintable(it.key()));
}

// "synch_log.txt" in an upload synch's folder is taken for the synch's own
// log: never sent, never recorded.
void TestSynchEdges::localSynchLogIsNeverSent()
{
    QVERIFY(writeFile(f.up("synch_log.txt"), "my own lines"));
    QVERIFY2(f.run({"id", "2"}) == 0, qPrintable(f.log()));
    QVERIFY2(!f.log().contains("ERROR"), qPrintable(f.log()));
    QStringList names;
    for (const QJsonObject &document : f.service().documentsIn(upFolder))
        names << document.value("Name").toString();
    QCOMPARE(names, QStringList{"a.txt"});
    const QSettings state(f.up(".property"), QSettings::IniFormat);
    QVERIFY2(!state.childGroups().contains("synch_log.txt"),
             qPrintable(state.childGroups().join(',')));
    QVERIFY(state.childGroups().contains("a.txt"));
}

// A document renamed, revised or both on the service between two runs, its
// local copy edited or not: the folder's own lines, the files and the state
// after. A fetched document gets its "is up to date" line and the folder no
// "nothing synched"; a rename alone moves the local copy, fetches nothing and
// leaves the entry as it was, so that folder reports no change.
void TestSynchEdges::changedDocumentIsReported_data()
{
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<bool>("revised");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QStringList>("lines");  // %1 the local folder, %2 the backup's name
    QTest::addColumn<QByteArray>("content"); // of the document's local file
    QTest::addColumn<QByteArray>("backup");  // of the one backup; none when empty
    QTest::addColumn<QString>("recorded");   // the entry's local name

    const QString renamedLine =
            R"(INFO | Old synch file "%1/Plan.pdf" renamed to "%1/Plan final.pdf")";
    const QString newRevision = "INFO | Local synch File Revision id (#) does not match latest "
                                "Tobrin Revision id (#)";
    const QString editedLines[] = {
            "INFO | Old synch file was edited locally and will be backed up to prevent data loss",
            R"(INFO | Local File "%1/NAME" is backed up to location )"
            R"("%1/Tobrin_Synchronisation_Backup/%2" to prevent data loss)"};
    const auto edited = [&](const QString &name) {
        return QStringList{editedLines[0], QString(editedLines[1]).replace("NAME", name)};
    };
    const auto fetched = [](const QString &name) {
        return QStringLiteral(R"(INFO | Orvani Vantu Document "NAME" (5001) is up to date as )"
                              R"(Local File "%1/NAME")")
                .replace("NAME", name);
    };

    QTest::newRow("renamed") << true << false << false
                             << QStringList{renamedLine,
                                            "INFO | No changes detected, nothing synched"}
                             << QByteArray("plan v1") << QByteArray() << "Plan.pdf";
    QTest::newRow("revised") << false << true << false
                             << QStringList{newRevision, fetched("Plan.pdf")}
                             << QByteArray("plan v2") << QByteArray() << "Plan.pdf";
    QTest::newRow("renamed and revised")
            << true << true << false
            << QStringList{renamedLine, newRevision, fetched("Plan final.pdf")}
            << QByteArray("plan v2") << QByteArray() << "Plan final.pdf";
    QTest::newRow("renamed, local copy edited")
            << true << false << true
            << QStringList{renamedLine} + edited("Plan final.pdf") +
                    QStringList{fetched("Plan final.pdf")}
            << QByteArray("plan v1") << QByteArray("mine") << "Plan final.pdf";
    QTest::newRow("revised, local copy edited")
            << false << true << true << edited("Plan.pdf") + QStringList{fetched("Plan.pdf")}
            << QByteArray("plan v2") << QByteArray("mine") << "Plan.pdf";
    QTest::newRow("renamed and revised, local copy edited")
            << true << true << true
            << QStringList{renamedLine} + edited("Plan final.pdf") +
                    QStringList{fetched("Plan final.pdf")}
            << QByteArray("plan v2") << QByteArray("mine") << "Plan final.pdf";
}

void TestSynchEdges::changedDocumentIsReported()
{
    QFETCH(bool, renamed);
    QFETCH(bool, revised);
    QFETCH(bool, edited);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, backup);
    QFETCH(QString, recorded);
    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
    QVERIFY(QFile::remove(f.configPath("synch_log.txt")));
    f.service().clearRequests();
    if (edited)
        QVERIFY(writeFile(f.down("Plan.pdf"), "mine"));
    if (renamed)
        f.service().control("store/rename", {{"document", 5001}, {"name", "Plan final.pdf"}});
    if (revised)
        f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});

    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
    const QStringList backups =
            QDir(f.down("Tobrin_Synchronisation_Backup")).entryList(QDir::Files);
    QCOMPARE(backups.size(), backup.isEmpty() ? 0 : 1);
    for (QString &line : lines)
        line.replace("%1", f.down()).replace("%2", backups.value(0));
    QString text = f.log();
    text.replace(QRegularExpression("Revision id \\(\\d+\\)"), "Revision id (#)");
    QCOMPARE(linesOfFolder(text, downFolder), lines);
    // The untouched subfolder says so under its own line.
    QCOMPARE(linesOfFolder(text, subFolder),
             QStringList{"INFO | No changes detected, nothing synched"});

    const QString local = renamed ? "Plan final.pdf" : "Plan.pdf";
    QCOMPARE(readFile(f.down(local)), content);
    if (renamed)
        QVERIFY(!QFileInfo::exists(f.down("Plan.pdf")));
    if (!backup.isEmpty())
        QCOMPARE(readFile(f.down("Tobrin_Synchronisation_Backup/" + backups[0])), backup);
    QCOMPARE(f.service().targets().filter("a=DOWNLOAD&r=5001").size(), revised || edited ? 1 : 0);
    QCOMPARE(readFile(f.down("Notes.txt")), QByteArray("notes v1"));
    QSettings state(f.down(".property"), QSettings::IniFormat);
    QCOMPARE(state.value("5001/name").toString(), recorded);
    QCOMPARE(state.value("5001/hash").toByteArray(),
             QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
}

OVT_TEST_MAIN(TestSynchEdges)
#include "tst_synchedges.moc"
