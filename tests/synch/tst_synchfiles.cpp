#include "NobodyRun.h"
#include "SynchFixture.h"
#include "Waits.h"

#include "StoreWorld.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const int downFolder = 1001;
const int subFolder = 1002;
const int upFolder = 1003;
const int emptyFolder = 1004;
const int notesFolder = 1005;

using StoreWorld::doc;
using StoreWorld::folder;

// A run that doesn't end by then hangs: it is killed and the test fails.
const int watchdogMs = hangMs;

// What stands at a path, without following a link.
QString kindAt(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? "missing" : "unknown";
    if (S_ISLNK(info.st_mode))
        return "link";
    if (S_ISFIFO(info.st_mode))
        return "fifo";
    if (S_ISSOCK(info.st_mode))
        return "socket";
    if (S_ISDIR(info.st_mode))
        return "folder";
    return S_ISREG(info.st_mode) ? "file" : "unknown";
}

// Only regular files: a test never blocks on a pipe itself.
QByteArray readRegular(const QString &path)
{
    return kindAt(path) == "file" ? readFile(path) : QByteArray();
}

// A socket file left at path (its descriptor closed, as a program that ended).
bool makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Puts a pipe, a socket or a link to target at path.
bool plant(const QString &kind, const QString &path, const QString &target = QString())
{
    if (kind == "fifo")
        return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0;
    if (kind == "socket")
        return makeSocket(path);
    return QFile::link(target, path);
}

// What the user uid reads of path (setpriv drops to them): the bytes, or
// null when the read was refused.
QByteArray readAs(uid_t uid, const QString &path)
{
    QProcess reader;
    reader.start(QStandardPaths::findExecutable("setpriv"),
                 {"--reuid=" + QString::number(uid), "--regid=" + QString::number(uid),
                  "--clear-groups", "--", "cat", path});
    if (!reader.waitForFinished(hangMs) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0)
        return QByteArray();
    const QByteArray bytes = reader.readAllStandardOutput();
    return bytes.isNull() ? QByteArray("") : bytes;
}

// Others may pass through the test's local folder to what lies below.
bool passable(const QString &folder, mode_t mode = 0755)
{
    return ::chmod(QFile::encodeName(folder).constData(), mode) == 0;
}

} // namespace

// Synch runs of the program itself, a process per run, against local folders
// in which links, pipes and sockets stand where the synch expects its
// folder, its files and its state files. Each run has a watchdog.
class TestSynchFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void localFolderIsWhatItResolvesTo_data();
    void localFolderIsWhatItResolvesTo();
    void plantedStateFile_data();
    void plantedStateFile();
    void plantedSynchedFile_data();
    void plantedSynchedFile();
    void plantedBackupFolder_data();
    void plantedBackupFolder();
    void plantedContentList_data();
    void plantedContentList();
    void uploadPassesOverWhatIsNoFile_data();
    void uploadPassesOverWhatIsNoFile();
    void uploadNamesASynchedFileSwapped_data();
    void uploadNamesASynchedFileSwapped();
    void downloadOnItsWayIsPrivate();
    void plantedNamesakeHandsItsOwnerNothing_data();
    void plantedNamesakeHandsItsOwnerNothing();

private:
    // The program with the given arguments, killed after the watchdog's
    // limit (then -1001); unprivileged when asked and possible.
    int run(const QStringList &arguments, bool unprivileged = false);
    QString log() const { return QString::fromUtf8(readRegular(f.configPath("synch_log.txt"))); }

    SynchFixture f{QStringLiteral(OVT_PROGRAM)};
    // What a test planted outside the local folder, removed after it.
    std::unique_ptr<QTemporaryDir> outside;
    // Unprivileged runs: a copy of the program that nobody can run.
    NobodyRun nobody{QStringLiteral(OVT_PROGRAM)};
};

void TestSynchFiles::initTestCase()
{
    QVERIFY(f.start());
}

void TestSynchFiles::init()
{
    QVERIFY(f.beginDownAndUp(
            StoreWorld::world({folder(downFolder, "Down", 0, "/Down"),
                               folder(subFolder, "Sub", downFolder, "/Down/Sub"),
                               folder(upFolder, "Up", 0, "/Up"),
                               // A run that wrongly went ahead with it writes nothing.
                               folder(emptyFolder, "Empty", 0, "/Empty"),
                               folder(notesFolder, "Notes", 0, "/Notes")},
                              {doc(5001, downFolder, "Plan.pdf", "plan v1"),
                               doc(5002, downFolder, "Notes.txt", "notes v1"),
                               doc(5003, subFolder, "Deep.txt", "deep v1"),
                               doc(5101, notesFolder, "notes.txt", "remote notes")}),
            downFolder, upFolder));
    outside = std::make_unique<QTemporaryDir>();
    QVERIFY(outside->isValid());
}

void TestSynchFiles::cleanup()
{
    // Links first, on their own: nothing below follows one out.
    for (const QString &root : {f.localPath(), outside->path()}) {
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).isSymLink())
                QFile::remove(path);
        }
    }
    outside.reset();
}

int TestSynchFiles::run(const QStringList &arguments, bool unprivileged)
{
    ProgramHome &home = f.programHome();
    QString program = QStringLiteral(OVT_PROGRAM);
    QStringList list = arguments;
    QProcessEnvironment env = home.environmentWithoutDisplay();
    // As root, a run that went wrong could write anywhere: as nobody it can
    // write nowhere but the folders handed over here.
    if (unprivileged && NobodyRun::possible()) {
        if (!NobodyRun::giveTo(home.path()) || !NobodyRun::giveTo(f.localPath()))
            return -1003;
        if (!nobody.wrap(&program, &list, &env))
            return -1004;
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home.path());
    process.start(program, list);
    if (!process.waitForStarted(hangMs))
        return -1000;
    if (!process.waitForFinished(watchdogMs)) {
        process.kill();
        process.waitForFinished();
        return -1001;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return -1002;
    return process.exitCode();
}

void TestSynchFiles::localFolderIsWhatItResolvesTo_data()
{
    QTest::addColumn<QString>("localPath");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logLine");

    const QString root = "ERROR | Synch is no longer valid: Local Folder \"%1\" is the root "
                         "folder, which is never synched";
    const QString other = "ERROR | This entry synchs a local subfolder of an already existing "
                          "synch. This is not allowed. Check synch 1.";
    const QString valid = " INFO | Synch entry is still valid";
    QTest::newRow("/..") << "/.." << 1 << root;
    QTest::newRow("/../..") << "/../.." << 1 << root;
    QTest::newRow("/tmp/../..") << "/tmp/../.." << 1 << root;
    QTest::newRow("link to /") << "link to /" << 1 << root;
    QTest::newRow("link to a link to /") << "link to a link to /" << 1 << root;
    QTest::newRow("link to another synch's folder") << "link to down" << 1 << other;
    QTest::newRow("link into another synch's subfolder") << "link to down/Sub" << 1 << other;
    QTest::newRow("another synch's folder is a link to this one")
            << "other is a link" << 1 << other;
    QTest::newRow("plain folder") << "plain" << 0 << valid;
    QTest::newRow("link to a plain folder") << "link to plain" << 0 << valid;
}

void TestSynchFiles::localFolderIsWhatItResolvesTo()
{
    QFETCH(QString, localPath);
    QFETCH(int, exitCode);
    QFETCH(QString, logLine);

    // Every refused row points at the empty remote folder: a run that went
    // ahead anyway would find nothing to write. The accepted ones get a
    // document.
    int remote = emptyFolder;
    QString written; // where the accepted run's file lands
    const QString plain = f.localPath("plain");
    QVERIFY(QDir().mkpath(plain));
    if (localPath == "link to /") {
        localPath = f.localPath("root link");
        QVERIFY(QFile::link("/", localPath));
    } else if (localPath == "link to a link to /") {
        QVERIFY(QFile::link("/", f.localPath("root link")));
        localPath = f.localPath("link to the root link");
        QVERIFY(QFile::link(f.localPath("root link"), localPath));
    } else if (localPath == "link to down") {
        localPath = f.localPath("down link");
        QVERIFY(QFile::link(f.down(), localPath));
    } else if (localPath == "link to down/Sub") {
        QVERIFY(QDir().mkpath(f.down("Sub")));
        localPath = f.localPath("sub link");
        QVERIFY(QFile::link(f.down("Sub"), localPath));
    } else if (localPath == "other is a link") {
        // Synch 1 names this folder through a link; synch 3 names it plainly.
        QVERIFY(QFile::link(f.down(), f.localPath("down link")));
        QVERIFY(f.addSynch(1, f.localPath("down link"), downFolder, "slave"));
        localPath = f.down();
    } else if (localPath == "plain") {
        localPath = plain;
        remote = notesFolder;
        written = plain + "/notes.txt";
    } else if (localPath == "link to plain") {
        localPath = f.localPath("plain link");
        QVERIFY(QFile::link(plain, localPath));
        remote = notesFolder;
        written = plain + "/notes.txt";
    }
    QVERIFY(f.addSynch(3, localPath, remote, "slave"));

    QCOMPARE(run({"id", "3"}, true), exitCode);
    const QString text = log();
    QVERIFY2(text.contains(logLine.arg(localPath)), qPrintable(logLine + "\nnot in\n" + text));
    QCOMPARE(f.lastDone(3) == "2024-01-31T14:05:00", exitCode != 0);
    if (exitCode == 0) {
        QCOMPARE(readRegular(written), QByteArray("remote notes"));
        return;
    }
    // Stopped before the walk: nothing listed, nothing written.
    for (const QString &request : f.service().targets())
        QVERIFY2(!request.contains("Document?f=") && !request.contains("parent="),
                 qPrintable(request));
    QVERIFY(!QFileInfo::exists(f.down(".property")));
}

void TestSynchFiles::plantedStateFile_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");

    for (const QString direction : {"down", "up"}) {
        for (const QString name : {".property", ".property.journal", ".property.lock"}) {
            for (const QString kind : {"fifo", "socket", "link"}) {
                QTest::addRow("%s, %s, %s", qPrintable(direction), qPrintable(name),
                              qPrintable(kind))
                        << direction << name << kind;
            }
        }
    }
}

void TestSynchFiles::plantedStateFile()
{
    QFETCH(QString, direction);
    QFETCH(QString, name);
    QFETCH(QString, kind);

    const bool isDown = direction == "down";
    const QString folder = isDown ? f.down() : f.up();
    const QString path = folder + "/" + name;
    // A link leads to a file outside, which must stay as it is.
    const QString target = outside->filePath("victim");
    QVERIFY(writeFile(target, "outside, not to be touched\n"));
    QVERIFY(plant(kind, path, target));

    const int code = run({"id", isDown ? "1" : "2"});
    QVERIFY2(code == 1, qPrintable(QString::number(code) + "\n" + log()));
    const QString what = kind == "fifo" ? "a named pipe"
            : kind == "socket"          ? "a socket"
                                        : "a symbolic link";
    const QString line = "ERROR | The synch state file \"" + path + "\" is " + what +
            ", not a regular file; Local Folder \"" + folder + "\" and its content are skipped";
    QVERIFY2(log().contains(line), qPrintable(line + "\nnot in\n" + log()));
    QCOMPARE(readRegular(target), QByteArray("outside, not to be touched\n"));
    QCOMPARE(kindAt(path), kind);
    QCOMPARE(f.lastDone(isDown ? 1 : 2), QString("2024-01-31T14:05:00"));
    // Nothing of the folder moved, nor anything below it.
    if (isDown) {
        QCOMPARE(kindAt(f.down("Plan.pdf")), QString("missing"));
        QCOMPARE(kindAt(f.down("Sub")), QString("missing"));
    } else {
        QVERIFY(f.service().documentsIn(upFolder).isEmpty());
        QVERIFY2(!f.service().targets().join('\n').contains("gupld"),
                 qPrintable(f.service().targets().join('\n')));
    }
}

void TestSynchFiles::plantedSynchedFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("synchedBefore");
    QTest::addColumn<bool>("revised");

    // Synched, then replaced; with a new revision waiting, a run that
    // followed it would write the download through it.
    QTest::newRow("fifo, revised") << "fifo" << true << true;
    QTest::newRow("socket, revised") << "socket" << true << true;
    QTest::newRow("link, revised") << "link" << true << true;
    // The link leads to the very content recorded: still no file of the
    // synch's, never taken for the old content.
    QTest::newRow("link, unchanged") << "link" << true << false;
    // There before the first run, where a file would be backed up.
    QTest::newRow("fifo, never synched") << "fifo" << false << false;
    QTest::newRow("socket, never synched") << "socket" << false << false;
    QTest::newRow("link, never synched") << "link" << false << false;
    QTest::newRow("dangling link, never synched") << "dangling" << false << false;
}

void TestSynchFiles::plantedSynchedFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, synchedBefore);
    QFETCH(bool, revised);

    if (synchedBefore) {
        QVERIFY2(run({"id", "1"}) == 0, qPrintable(log()));
        QCOMPARE(readRegular(f.down("Plan.pdf")), QByteArray("plan v1"));
        QFile::remove(f.configPath() + "/synch_log.txt");
        QVERIFY(QFile::rename(f.down("Plan.pdf"), outside->filePath("Plan.pdf")));
    } else {
        QVERIFY(writeFile(outside->filePath("Plan.pdf"), "plan v1"));
    }
    if (revised)
        f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
    const QString target = outside->filePath(kind == "dangling" ? "made.pdf" : "Plan.pdf");
    QVERIFY(plant(kind == "dangling" ? "link" : kind, f.down("Plan.pdf"), target));
    const QString stamp = f.lastDone(1);

    const int code = run({"id", "1"});
    QVERIFY2(code == 1, qPrintable(QString::number(code) + "\n" + log()));
    const QString what = kind == "fifo" ? "a named pipe"
            : kind == "socket"          ? "a socket"
                                        : "a symbolic link";
    const QString line = "ERROR | Local File \"" + f.down("Plan.pdf") + "\" is " + what +
            ", not a regular file; Orvani Vantu Document \"Plan.pdf\" (5001) is skipped";
    QVERIFY2(log().contains(line), qPrintable(line + "\nnot in\n" + log()));
    QCOMPARE(kindAt(f.down("Plan.pdf")), kind == "dangling" ? QString("link") : kind);
    QCOMPARE(readRegular(outside->filePath("Plan.pdf")), QByteArray("plan v1"));
    QCOMPARE(kindAt(outside->filePath("made.pdf")), QString("missing"));
    QVERIFY(!QFileInfo::exists(f.down("Tobrin_Synchronisation_Backup")));
    // The rest of the folder is synched.
    QCOMPARE(readRegular(f.down("Notes.txt")), QByteArray("notes v1"));
    QCOMPARE(readRegular(f.down("Sub/Deep.txt")), QByteArray("deep v1"));
    QCOMPARE(f.lastDone(1), stamp);
}

void TestSynchFiles::plantedBackupFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a folder outside") << "link";
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("socket") << "socket";
}

void TestSynchFiles::plantedBackupFolder()
{
    QFETCH(QString, kind);

    QVERIFY2(run({"id", "1"}) == 0, qPrintable(log()));
    QFile::remove(f.configPath() + "/synch_log.txt");
    // An edit the next run would back up before the new revision comes.
    QVERIFY(writeFile(f.down("Plan.pdf"), "my notes in the plan"));
    f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
    const QString backup = f.down("Tobrin_Synchronisation_Backup");
    QVERIFY(plant(kind, backup, outside->path()));
    const QString stamp = f.lastDone(1);

    const int code = run({"id", "1"});
    QVERIFY2(code == 1, qPrintable(QString::number(code) + "\n" + log()));
    const QString what = kind == "fifo" ? "a named pipe"
            : kind == "socket"          ? "a socket"
                                        : "a symbolic link";
    const QString line = "ERROR | The backup folder \"" + backup + "\" is " + what +
            ", not a folder; Local Folder \"" + f.down() + "\" and its content are skipped";
    QVERIFY2(log().contains(line), qPrintable(line + "\nnot in\n" + log()));
    QCOMPARE(readRegular(f.down("Plan.pdf")), QByteArray("my notes in the plan"));
    QCOMPARE(kindAt(backup), kind);
    QVERIFY(QDir(outside->path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot)
                    .isEmpty());
    QCOMPARE(f.lastDone(1), stamp);
}

void TestSynchFiles::plantedContentList_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("socket") << "socket";
    QTest::newRow("link to a file outside") << "link";
}

void TestSynchFiles::plantedContentList()
{
    QFETCH(QString, kind);

    QVERIFY(f.addSynch(1, f.down(), downFolder, "slave"));
    QVERIFY(f.setSynchValue(1, "detailsList", true));
    const QString target = outside->filePath("victim");
    QVERIFY(writeFile(target, "outside, not to be touched\n"));
    const QString list = f.down("1001.xls");
    QVERIFY(plant(kind, list, target));

    const int code = run({"id", "1"});
    QVERIFY2(code == 1, qPrintable(QString::number(code) + "\n" + log()));
    const QString what = kind == "fifo" ? "a named pipe"
            : kind == "socket"          ? "a socket"
                                        : "a symbolic link";
    const QString line = "ERROR | Local File \"" + list + "\" is " + what +
            ", not a regular file; the Folder Content List of Orvani Vantu Folder (1001) is not "
            "written";
    QVERIFY2(log().contains(line), qPrintable(line + "\nnot in\n" + log()));
    QCOMPARE(kindAt(list), kind);
    QCOMPARE(readRegular(target), QByteArray("outside, not to be touched\n"));
    // The documents came, and the subfolder's list too.
    QCOMPARE(readRegular(f.down("Plan.pdf")), QByteArray("plan v1"));
    QVERIFY(readRegular(f.down("Sub/1002.xls")).startsWith("PK"));
    for (const QString &request : f.service().targets())
        QVERIFY2(!request.contains("r=1001") || !request.contains("format=XLS"),
                 qPrintable(request));
}

void TestSynchFiles::uploadPassesOverWhatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("socket") << "socket";
    QTest::newRow("link to a file outside") << "link";
}

// Only regular files are listed for an upload: the others are never opened
// (a pipe would hold the run for good), and the files beside them go up.
void TestSynchFiles::uploadPassesOverWhatIsNoFile()
{
    QFETCH(QString, kind);

    // Synched before: the folder's files are read ahead on the digest pool.
    QVERIFY2(run({"id", "2"}) == 0, qPrintable(log()));
    QVERIFY(writeFile(f.up("a.txt"), "a v2"));
    const QString target = outside->filePath("victim");
    QVERIFY(writeFile(target, "outside, not to be touched\n"));
    QVERIFY(plant(kind, f.up("c.txt"), target));

    const int code = run({"id", "2"});
    QVERIFY2(code == 0, qPrintable(QString::number(code) + "\n" + log()));
    QCOMPARE(kindAt(f.up("c.txt")), kind);
    QCOMPARE(readRegular(target), QByteArray("outside, not to be touched\n"));
    const QList<QJsonObject> documents = f.service().documentsIn(upFolder);
    QCOMPARE(documents.size(), 1);
    QCOMPARE(documents[0].value("Name").toString(), QString("a.txt"));
    QCOMPARE(documents[0].value("revisions").toArray().size(), 2);
}

void TestSynchFiles::uploadNamesASynchedFileSwapped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("socket") << "socket";
    QTest::newRow("link to the very content sent") << "link";
}

// A file an upload synch sent, swapped since for what is no file, is named
// as the download side names it: an error line, nothing sent, status 1.
void TestSynchFiles::uploadNamesASynchedFileSwapped()
{
    QFETCH(QString, kind);

    QVERIFY2(run({"id", "2"}) == 0, qPrintable(log()));
    QFile::remove(f.configPath() + "/synch_log.txt");
    const QString target = outside->filePath("a.txt");
    QVERIFY(QFile::rename(f.up("a.txt"), target));
    QVERIFY(plant(kind, f.up("a.txt"), target));
    const QString stamp = f.lastDone(2);
    f.service().clearRequests();

    const int code = run({"id", "2"});
    QVERIFY2(code == 1, qPrintable(QString::number(code) + "\n" + log()));
    const QString what = kind == "fifo" ? "a named pipe"
            : kind == "socket"          ? "a socket"
                                        : "a symbolic link";
    const QString line = "ERROR | Local File \"" + f.up("a.txt") + "\" is " + what +
            ", not a regular file; it is skipped\r\n";
    QVERIFY2(log().count(line) == 1, qPrintable(line + "\nnot once in\n" + log()));
    // Only the subfolder's files are unchanged.
    QVERIFY2(log().count("No changes detected") == 1, qPrintable(log()));
    QCOMPARE(kindAt(f.up("a.txt")), kind);
    QCOMPARE(readRegular(target), QByteArray("a v1"));
    QVERIFY(!f.service().targets().join('\n').contains("gupld"));
    QCOMPARE(f.lastDone(2), stamp);
}

OVT_TEST_MAIN(TestSynchFiles)
// A document on its way is its owner's only: the hidden file it comes down
// into, read by another user mid-download, is refused (the umask is 022,
// the file replaced 0600); the document takes the replaced file's mode at
// the rename.
void TestSynchFiles::downloadOnItsWayIsPrivate()
{
    if (!NobodyRun::possible())
        QSKIP("another user's read needs root and setpriv");
    const mode_t mask = ::umask(022);
    const auto maskBack = qScopeGuard([&] { ::umask(mask); });
    QVERIFY2(run({"id", "1"}) == 0, qPrintable(log()));
    QVERIFY(passable(f.localPath()) && passable(f.down()));
    QVERIFY(::chmod(QFile::encodeName(f.down("Plan.pdf")).constData(), 0600) == 0);
    f.service().control("store/revise", {{"document", 5001}, {"content", "plan v2"}});
    f.service().control("script",
                        QJsonObject{{"path", "api/download/Document"},
                                    {"count", 1},
                                    {"answer",
                                     QJsonObject{{"held",
                                                  QJsonObject{{"size", 400000},
                                                              {"gate", "way"},
                                                              {"after", 300000}}}}}});
    QProcess process;
    QVERIFY(f.startRun(process, {"id", "1"}));
    const auto stop = qScopeGuard([&] {
        f.service().control("release", QJsonObject{{"gate", "way"}});
        process.waitForFinished(hangMs);
    });
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("way"), 1, hangMs);
    // The bytes are written a few hundred KiB at a time: some are there.
    QStringList onItsWay;
    QTRY_VERIFY_WITH_TIMEOUT(
            (onItsWay = QDir(f.down()).entryList({".synch.new-*"}, QDir::Files | QDir::Hidden))
                                    .size() == 1 &&
                    QFileInfo(f.down(onItsWay.first())).size() > 0,
            hangMs);
    const QString hidden = f.down(onItsWay.first());
    const QByteArray written = readFile(hidden);
    QVERIFY(written.size() <= 300000);
    QCOMPARE(written, FakeService::pattern(written.size()));
    QVERIFY(readAs(NobodyRun::user, hidden).isNull());
    QVERIFY(!readAs(NobodyRun::user, f.down("Notes.txt")).isNull()); // a 0644 file is readable

    f.service().control("release", QJsonObject{{"gate", "way"}});
    QVERIFY(process.waitForFinished(hangMs));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(readFile(f.down("Plan.pdf")), FakeService::pattern(400000));
    struct stat placed;
    QVERIFY(::stat(QFile::encodeName(f.down("Plan.pdf")).constData(), &placed) == 0);
    QCOMPARE(int(placed.st_mode & 07777), 0600);
}

// A file another user put in a shared folder (mode 1777) under a document's
// name hands them nothing: a root run replaces it as a new file, root's,
// with a WARNING naming it and its owner; read as its owner, the document is
// refused. The same for a second name of their file. Its mode is a new
// file's, no wider than theirs: with umask 077, 0600; their private file
// stays private under umask 022, so a third user can't read the new
// revision either.
void TestSynchFiles::plantedNamesakeHandsItsOwnerNothing_data()
{
    QTest::addColumn<bool>("linked");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("mask");
    QTest::newRow("their file") << false << 0666 << 077;
    QTest::newRow("a second name of their file") << true << 0666 << 077;
    QTest::newRow("their private file, umask 022") << false << 0600 << 022;
    QTest::newRow("a second name of their private file, umask 022") << true << 0600 << 022;
}

void TestSynchFiles::plantedNamesakeHandsItsOwnerNothing()
{
    QFETCH(bool, linked);
    QFETCH(int, mode);
    QFETCH(int, mask);
    if (!NobodyRun::possible())
        QSKIP("another user's file needs root and setpriv");
    const uid_t planter = 12345;
    QVERIFY(passable(f.localPath()) && passable(outside->path()));
    QVERIFY(QDir().mkpath(f.down()) && passable(f.down(), 01777));
    const QString theirs = linked ? outside->filePath("theirs.txt") : f.down("Plan.pdf");
    QVERIFY(writeFile(theirs, ""));
    QVERIFY(::chown(QFile::encodeName(theirs).constData(), planter, planter) == 0);
    QVERIFY(::chmod(QFile::encodeName(theirs).constData(), mode_t(mode)) == 0);
    if (linked)
        QVERIFY(::link(QFile::encodeName(theirs).constData(),
                       QFile::encodeName(f.down("Plan.pdf")).constData()) == 0);
    QFile::remove(f.configPath("stdout.txt"));

    const mode_t before = ::umask(mode_t(mask));
    const int code = run({"id", "1"});
    ::umask(before);
    QVERIFY2(code == 0, qPrintable(log()));
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    struct stat placed;
    QVERIFY(::stat(QFile::encodeName(f.down("Plan.pdf")).constData(), &placed) == 0);
    QCOMPARE(int(placed.st_uid), 0);
    QCOMPARE(int(placed.st_mode & 07777), 0600);
    QVERIFY(readAs(54321, f.down("Plan.pdf")).isNull());
    QVERIFY(readAs(planter, f.down("Plan.pdf")).isNull());
    if (linked) {
        const QByteArray kept = readAs(planter, theirs);
        QVERIFY(!kept.isNull() && kept.isEmpty());
    }
    const QString warning = "Local File \"" + f.down("Plan.pdf") +
            "\" belongs to user 12345, neither the running user nor the folder's owner; it is "
            "replaced as a new file";
    const QString appLog = QString::fromUtf8(readFile(f.configPath("stdout.txt")));
    QVERIFY2(appLog.contains("WARNING") && appLog.contains(warning), qPrintable(appLog));
    QVERIFY2(log().count(" INFO | " + warning + "\r\n") == 1, qPrintable(log()));
}

#include "tst_synchfiles.moc"
