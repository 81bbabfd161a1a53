#include "FileOpens.h"
#include "NobodyRun.h"
#include "SignalRunning.h"
#include "StoreWorld.h"
#include "SynchFixture.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "Waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int downFolder = 1001;
const int subFolder = 1002;
const int upFolder = 1003;

using StoreWorld::doc;
using StoreWorld::folder;

// The bounds a state file and its journal may not pass (64 MiB and 256 MiB).
const qint64 stateBound = qint64(64) << 20;
const qint64 journalBound = qint64(256) << 20;

struct stat statOf(const QString &path)
{
    struct stat info = {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// What a folder holds, each entry with its bytes (a folder's as empty).
QMap<QString, QByteArray> contentOf(const QString &path)
{
    QMap<QString, QByteArray> content;
    for (const QString &name : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot))
        content.insert(name, readFile(path + "/" + name));
    return content;
}

// A file of size bytes that takes no room on the disk.
bool makeSparse(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

} // namespace

// Runs of the program itself against state files it may not use: ones it
// can't read or that pass their bound, ones with a second name or of another
// user, and a state lock another program holds.
class TestSynchStateFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void stateFileThatCannotBeRead_data();
    void stateFileThatCannotBeRead();
    void stateFileNotTheRunsOwn_data();
    void stateFileNotTheRunsOwn();
    void heldLockEndsAtItsBound();
    void folderMovedWhileItsLockIsWaitedFor_data();
    void folderMovedWhileItsLockIsWaitedFor();
    void savingRunsKeepTheStateFileItsSize_data();
    void savingRunsKeepTheStateFileItsSize();
    void signalEndsTheWaitForTheLock_data();
    void signalEndsTheWaitForTheLock();
    void unreadableFileIsNamedByItsReason();
    void journalThatCannotBeMade();
    void unreadableLocalFileIsKeptBeforeItsDownload();

private:
    // The exit code; -1001 when the run hung and was killed.
    int run(const QStringList &arguments, bool asNobody = false);
    void setStallSeconds(int seconds);
    // Holds the state lock of folder as another program would, until reset.
    bool holdLock(const QString &folder);
    // Nothing of the synch's folder or below it moved.
    void nothingTransferred(bool isDown);

    SynchFixture f{QStringLiteral(OVT_PROGRAM)};
    NobodyRun nobody{QStringLiteral(OVT_PROGRAM)};
    std::unique_ptr<QTemporaryDir> outside;
    int lockFd = -1;
};

void TestSynchStateFiles::initTestCase()
{
    QVERIFY(f.start());
}

void TestSynchStateFiles::init()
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

void TestSynchStateFiles::cleanup()
{
    if (lockFd >= 0)
        ::close(lockFd);
    lockFd = -1;
    outside.reset();
}

int TestSynchStateFiles::run(const QStringList &arguments, bool asNobody)
{
    ProgramHome &home = f.programHome();
    QString program = QStringLiteral(OVT_PROGRAM);
    QStringList list = arguments;
    QProcessEnvironment env = home.environmentWithoutDisplay();
    if (asNobody) {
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
    if (!process.waitForFinished(hangMs)) {
        process.kill();
        process.waitForFinished();
        return -1001;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1002;
}

void TestSynchStateFiles::setStallSeconds(int seconds)
{
    QSettings settings(f.configPath("TobrinTransfer.conf"), QSettings::IniFormat);
    settings.setValue("logindialog/transferStallSeconds", seconds);
}

bool TestSynchStateFiles::holdLock(const QString &folder)
{
    lockFd = ::open(QFile::encodeName(folder + "/.property.lock").constData(),
                    O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return lockFd >= 0 && ::flock(lockFd, LOCK_EX) == 0;
}

void TestSynchStateFiles::nothingTransferred(bool isDown)
{
    if (isDown) {
        QVERIFY(!QFileInfo::exists(f.down("Plan.pdf")));
        QVERIFY(!QFileInfo::exists(f.down("Sub")));
        return;
    }
    QVERIFY(f.service().documentsIn(upFolder).isEmpty());
    QVERIFY2(!f.service().targets().join('\n').contains("gupld"),
             qPrintable(f.service().targets().join('\n')));
}

void TestSynchStateFiles::stateFileThatCannotBeRead_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size"); // a sparse file of this size; 0: an unreadable one
    QTest::addColumn<QString>("says");

    for (const QString direction : {"down", "up"}) {
        const auto row = [&](const char *what, const QString &name, qint64 size,
                             const QString &says) {
            QTest::addRow("%s, %s", qPrintable(direction), what)
                    << direction << name << size << says;
        };
        row("state file of mode 000", ".property", 0, "can't be read: Permission denied");
        row("journal of mode 000", ".property.journal", 0, "can't be read: Permission denied");
        row("state file of 3 GiB", ".property", qint64(3) << 30,
            "is larger than 64 MiB, the most it may hold");
        row("state file just past its bound", ".property", stateBound + 1,
            "is larger than 64 MiB, the most it may hold");
        row("journal just past its bound", ".property.journal", journalBound + 1,
            "is larger than 256 MiB, the most it may hold");
    }
}

// A state file that exists but can't be read is never taken for an empty
// one: the folder is skipped with all below it, the file stays as it is.
void TestSynchStateFiles::stateFileThatCannotBeRead()
{
    QFETCH(QString, direction);
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, says);

    const bool asNobody = size == 0;
    if (asNobody && !NobodyRun::possible())
        QSKIP("No unprivileged user to run as: root reads a file of mode 000");
    const bool isDown = direction == "down";
    const QString folder = isDown ? f.down() : f.up();
    const QString path = folder + "/" + name;
    if (asNobody) {
        QVERIFY(writeFile(path, "[5001]\nname=Plan.pdf\n"));
        QVERIFY(QFile::setPermissions(path, QFile::Permissions()));
    } else {
        QVERIFY(makeSparse(path, size));
    }
    const struct stat before = statOf(path);

    const int code = run({"id", isDown ? "1" : "2"}, asNobody);
    QVERIFY2(code == 1, qPrintable(QString::number(code) + "\n" + f.log()));
    const QString line = "ERROR | The synch state file \"" + path + "\" " + says +
            "; Local Folder \"" + folder + "\" and its content are skipped";
    QVERIFY2(f.log().contains(line), qPrintable(line + "\nnot in\n" + f.log()));
    nothingTransferred(isDown);
    QCOMPARE(f.lastDone(isDown ? 1 : 2), SynchFixture::oldStamp);
    // Left as it is: not rewritten, not replaced.
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

void TestSynchStateFiles::stateFileNotTheRunsOwn_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("planted"); // "link", "other user", "folder owner"
    QTest::addColumn<int>("exitCode");

    for (const QString direction : {"down", "up"}) {
        for (const QString name : {".property", ".property.journal", ".property.lock"})
            QTest::addRow("%s, %s with a second name", qPrintable(direction), qPrintable(name))
                    << direction << name << "link" << 1;
        QTest::addRow("%s, state file of another user", qPrintable(direction))
                << direction << ".property"
                << "other user" << 1;
        QTest::addRow("%s, state file of the folder's owner", qPrintable(direction))
                << direction << ".property"
                << "folder owner" << 0;
    }
}

// A state file, journal or lock file with a second name, or of a user who
// is neither the one running nor the folder's owner, is never used.
void TestSynchStateFiles::stateFileNotTheRunsOwn()
{
    QFETCH(QString, direction);
    QFETCH(QString, name);
    QFETCH(QString, planted);
    QFETCH(int, exitCode);

    const bool isDown = direction == "down";
    const QString folder = isDown ? f.down() : f.up();
    const QString path = folder + "/" + name;
    const QString victim = outside->filePath("victim");
    const QByteArray outsideText = "[9]\nname=private\n";
    if (planted == "link") {
        QVERIFY(writeFile(victim, outsideText));
        QVERIFY(QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData()),
                 0);
    } else {
        QVERIFY(writeFile(path, ""));
        const QString owned = planted == "other user" ? path : folder;
        QVERIFY(NobodyRun::giveTo(owned));
    }

    const int code = run({"id", isDown ? "1" : "2"});
    QVERIFY2(code == exitCode, qPrintable(QString::number(code) + "\n" + f.log()));
    if (exitCode == 0) {
        QVERIFY2(!f.log().contains("ERROR |"), qPrintable(f.log()));
        if (isDown)
            QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
        else
            QCOMPARE(f.service().documentsIn(upFolder).size(), 1);
        return;
    }
    const QString says = planted == "link"
            ? "has 2 names (hard links), not one"
            : "belongs to user 65534, neither the running user nor the folder's owner";
    const QString line = "ERROR | The synch state file \"" + path + "\" " + says +
            "; Local Folder \"" + folder + "\" and its content are skipped";
    QVERIFY2(f.log().contains(line), qPrintable(line + "\nnot in\n" + f.log()));
    nothingTransferred(isDown);
    QCOMPARE(f.lastDone(isDown ? 1 : 2), SynchFixture::oldStamp);
    if (planted == "link") {
        // The outside file: neither written to nor copied into a new state file.
        QCOMPARE(readFile(victim), outsideText);
        QCOMPARE(statOf(victim).st_mode & 0777, mode_t(0600));
        QCOMPARE(statOf(path).st_nlink, nlink_t(2));
    }
}

// Another program holding the state lock ends the run at the stall setting's
// bound, with an error; what it did is in the journal, so the next run
// sends nothing again. The folder waits as long as the setting says, in all
// (its failed save and the one on its way out together), and no longer.
void TestSynchStateFiles::heldLockEndsAtItsBound()
{
    setStallSeconds(5);
    QVERIFY(holdLock(f.up()));

    QProcess process;
    QVERIFY(f.startRun(process, {"id", "2"}));
    // The folder's file is sent; its state is saved next, under the lock.
    const QString sent = "Local File \"" + f.up("a.txt") + "\" is up to date";
    QTRY_VERIFY_WITH_TIMEOUT(f.log().contains(sent), hangMs);
    QElapsedTimer waited;
    waited.start();
    const bool ended = process.waitForFinished(hangMs);
    const qint64 ms = waited.elapsed();
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(ended, qPrintable(f.log()));
    // A second wait would double it; less than that is the machine's pace
    // (under a load of 50 the run took 1.7 s past the bound to end).
    QVERIFY2(ms >= 4900 && ms < 10000, qPrintable(QString::number(ms) + " ms"));
    QCOMPARE(process.exitCode(), 1);
    const QString line = "ERROR | The synch state file \"" + f.up(".property") +
            "\" could not be written: its lock \"" + f.up(".property.lock") +
            "\" was held by another program for 5 seconds";
    QVERIFY2(f.log().contains(line), qPrintable(line + "\nnot in\n" + f.log()));
    QCOMPARE(f.lastDone(2), SynchFixture::oldStamp);
    const int sentCount = f.service().targets().filter("gupld").size();
    QCOMPARE(sentCount, 2);

    ::close(lockFd);
    lockFd = -1;
    QCOMPARE(run({"id", "2"}), 0);
    QCOMPARE(f.service().targets().filter("gupld").size(), sentCount);
    QVERIFY(f.lastDone(2) != SynchFixture::oldStamp);
}

void TestSynchStateFiles::folderMovedWhileItsLockIsWaitedFor_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<bool>("leftover"); // the wait is the leftover removal's, else the save's
    for (const QString direction : {"down", "up"}) {
        QTest::addRow("%s, its state saved", qPrintable(direction)) << direction << false;
        QTest::addRow("%s, a leftover removed", qPrintable(direction)) << direction << true;
    }
}

// Another program holds the state lock; the synch's folder is moved out
// while the run waits for it. Once the lock is free the run writes nothing
// at the new place (no state, no journal change, no leftover removed, no
// subfolder), names the folder and ends with 1.
void TestSynchStateFiles::folderMovedWhileItsLockIsWaitedFor()
{
    QFETCH(QString, direction);
    QFETCH(bool, leftover);
    const bool isDown = direction == "down";
    const QString folder = isDown ? f.down() : f.up();
    // A run's own leftover, which its removal waits for the lock to take.
    if (leftover)
        QVERIFY(writeFile(folder + "/.synch.new-0123456789abc", "half"));
    setStallSeconds(hangMs / 1000);
    QVERIFY(holdLock(folder));
    FileOpens tries(folder, ".property.lock");
    QVERIFY(tries.watching());

    QProcess process;
    QVERIFY(f.startRun(process, {"id", isDown ? "1" : "2"}));
    QTRY_VERIFY_WITH_TIMEOUT(tries.count() > 0, hangMs);
    const QString away = outside->path() + "/away";
    QVERIFY(QDir().rename(folder, away));
    const QMap<QString, QByteArray> before = contentOf(away);
    ::close(lockFd);
    lockFd = -1;
    QVERIFY(process.waitForFinished(hangMs));

    QCOMPARE(process.exitCode(), 1);
    const QString line = "ERROR | Local Folder \"" + folder +
            "\" is no longer where the synch found it (moved or replaced while it ran), nothing "
            "more is written there and its subfolders are skipped\r\n";
    QVERIFY2(f.log().count(line) == 1, qPrintable(line + "\nnot once in\n" + f.log()));
    QCOMPARE(contentOf(away), before);
    QVERIFY(!before.contains(".property"));
    QCOMPARE(before.contains(".synch.new-0123456789abc"), leftover);
    QCOMPARE(f.lastDone(isDown ? 1 : 2), SynchFixture::oldStamp);
    // Nothing of the subfolder goes, nor what the wait came before.
    const QStringList requests = f.service().targets();
    if (isDown)
        QCOMPARE(requests.filter("api/download/Document").size(), leftover ? 0 : 2);
    else
        QCOMPARE(requests.filter("gupld").size(), leftover ? 0 : 1);
}

void TestSynchStateFiles::savingRunsKeepTheStateFileItsSize_data()
{
    QTest::addColumn<QString>("direction");
    QTest::newRow("download") << "down";
    QTest::newRow("upload") << "up";
}

// Runs that each save one changed entry (a document revised on the service,
// a file edited) leave the state file as large as the first run left it,
// within the digits of a revision id, and without runs of blank lines.
void TestSynchStateFiles::savingRunsKeepTheStateFileItsSize()
{
    QFETCH(QString, direction);
    const bool isDown = direction == "down";
    const QString id = isDown ? "1" : "2";
    const QString state = (isDown ? f.down() : f.up()) + "/.property";

    // A file beside the edited one whose entry stays as it is.
    if (!isDown)
        QVERIFY(writeFile(f.up("c.txt"), "c v1"));
    QCOMPARE(run({"id", id}), 0);
    const qint64 first = QFileInfo(state).size();
    QVERIFY(first > 0);
    for (int n = 2; n <= 9; ++n) {
        if (isDown)
            f.service().control("store/revise",
                                {{"document", 5001}, {"content", "plan v" + QString::number(n)}});
        else
            QVERIFY(writeFile(f.up("a.txt"), "a v" + QByteArray::number(n)));
        QCOMPARE(run({"id", id}), 0);
        const QByteArray text = readFile(state);
        QVERIFY2(qAbs(text.size() - first) <= 4,
                 qPrintable(QString("%1 bytes after %2 bytes").arg(text.size()).arg(first)));
        QVERIFY2(!text.contains("\n\n\n") && !text.contains("]\n\n"), text.constData());
    }
}

void TestSynchStateFiles::signalEndsTheWaitForTheLock_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// A signal while the run waits for the state lock ends it as at every other
// step, long before the bound (a day here).
void TestSynchStateFiles::signalEndsTheWaitForTheLock()
{
    QFETCH(int, signal);
    setStallSeconds(86400);
    QVERIFY(holdLock(f.up()));

    QProcess process;
    QVERIFY(f.startRun(process, {"id", "2"}));
    // The folder's file is sent; its state is saved next, under the lock.
    const QString sent = "Local File \"" + f.up("a.txt") + "\" is up to date";
    QTRY_VERIFY_WITH_TIMEOUT(f.log().contains(sent), hangMs);
    QTest::qWait(1000);
    QVERIFY2(signalRunning(process, signal),
             qPrintable("the run ended before the signal\n" + f.log()));
    const bool ended = process.waitForFinished(hangMs);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(ended, qPrintable(f.log()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString name = signal == SIGINT ? "SIGINT" : "SIGTERM";
    QVERIFY2(f.log().contains("ERROR | Synch (2) was interrupted by " + name + " before its end"),
             qPrintable(f.log()));
    QCOMPARE(f.lastDone(2), SynchFixture::oldStamp);
}

// A file the running user may not read is named with the system's reason,
// once, and not sent.
void TestSynchStateFiles::unreadableFileIsNamedByItsReason()
{
    if (!NobodyRun::possible())
        QSKIP("No unprivileged user to run as: root reads a file of mode 000");
    QVERIFY(QFile::setPermissions(f.up("a.txt"), QFile::Permissions()));

    QCOMPARE(run({"id", "2"}, true), 1);
    const QString text = f.log();
    QVERIFY2(!text.contains("not a regular file"), qPrintable(text));
    const QStringList lines = text.split('\n').filter(f.up("a.txt"));
    const QStringList errors = lines.filter("ERROR |");
    QVERIFY2(errors.size() == 1 && errors.first().contains(": Permission denied"),
             qPrintable(text));
    // The other file goes up all the same.
    QCOMPARE(f.service().targets().filter("gupld").size(), 1);
}

// A folder the running user can't write takes no journal: its files are
// not sent, as they could not be recorded, and the line says why.
void TestSynchStateFiles::journalThatCannotBeMade()
{
    if (!NobodyRun::possible())
        QSKIP("No unprivileged user to run as: root writes a read-only folder");
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(f.up("sub"), readOnly));

    QCOMPARE(run({"id", "2"}, true), 1);
    const QString line = "ERROR | The synch state file \"" + f.up("sub/.property.journal") +
            "\" can't be written, the files of Local Folder \"" + f.up("sub") +
            "\" are skipped: Permission denied\r\n";
    QVERIFY2(f.log().contains(line), qPrintable(line + "\nnot in\n" + f.log()));
    QCOMPARE(f.service().targets().filter("gupld").size(), 1);
    QVERIFY(!QFileInfo::exists(f.up("sub/.property.journal")));
}

// A downloaded file its owner made unreadable can't be compared: it is kept
// in the backup, as a second name of the very file, before the document
// comes down again.
void TestSynchStateFiles::unreadableLocalFileIsKeptBeforeItsDownload()
{
    if (!NobodyRun::possible())
        QSKIP("No unprivileged user to run as: root reads a file of mode 000");
    QCOMPARE(run({"id", "1"}, true), 0);
    QVERIFY(QFile::setPermissions(f.down("Plan.pdf"), QFile::Permissions()));
    const ino_t node = statOf(f.down("Plan.pdf")).st_ino;

    QCOMPARE(run({"id", "1"}, true), 0);
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    const QDir backups(f.down("Tobrin_Synchronisation_Backup"));
    const QStringList kept = backups.entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(statOf(backups.filePath(kept.first())).st_ino, node);
}

OVT_TEST_MAIN(TestSynchStateFiles)
#include "tst_synchstatefiles.moc"
