#include "base/FolderHandle.h"
#include "base/Globals.h"
#include "synch/SynchStateAccess.h"
#include "synch/SynchStateLock.h"

#include "FileOpens.h"
#include "SynchFolders.h"
#include "TestMain.h"
#include "Waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The lock the writers of one folder's state take turns on, held here by
// another open of its file as another program holds it.
class TestSynchStateLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void freeLockIsTakenAtOnce();
    void heldLockWaitsTheSettingInAll_data();
    void heldLockWaitsTheSettingInAll();
    void lockLeftGoIsTakenWithinTheWait();
    void movedFolderGetsNoLock_data();
    void movedFolderGetsNoLock();

private:
    void setStallSeconds(int seconds);
    bool hold(const QString &folder = QString());

    SynchFolders f;
    int held = -1;
};

void TestSynchStateLock::init()
{
    QVERIFY(f.make());
}

void TestSynchStateLock::cleanup()
{
    if (held >= 0)
        ::close(held);
    held = -1;
    f.clear();
}

void TestSynchStateLock::setStallSeconds(int seconds)
{
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(Globals::loginGroup + "/" + Globals::keyStallSeconds, seconds);
}

bool TestSynchStateLock::hold(const QString &folder)
{
    const QString lock = (folder.isEmpty() ? f.path() : folder) + "/" + SynchStateLock::name;
    held = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return held >= 0 && ::flock(held, LOCK_EX) == 0;
}

// Taken at once, and its file gone with it when it is let go.
void TestSynchStateLock::freeLockIsTakenAtOnce()
{
    setStallSeconds(5);
    const FolderHandle folder = FolderHandle::open(f.path());
    SynchStateAccess access(folder);
    SynchStateLock lock(folder, access);
    QElapsedTimer clock;
    clock.start();
    const int fd = lock.take();
    QVERIFY(fd >= 0);
    // Far from the wait a held lock would take: the machine's pace can't
    // reach it.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(QFile::exists(f.path(SynchStateLock::name)));
    lock.release(fd);
    QVERIFY(!QFile::exists(f.path(SynchStateLock::name)));
    QVERIFY(access.writeFailure().isEmpty());
}

void TestSynchStateLock::heldLockWaitsTheSettingInAll_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("takes");
    QTest::newRow("2 seconds, one take") << 2 << 1;
    QTest::newRow("3 seconds, one take") << 3 << 1;
    QTest::newRow("3 seconds, three takes") << 3 << 3;
}

// One folder's takes share the setting's bound: the first waits it whole,
// and says how long; the ones after it find it spent.
void TestSynchStateLock::heldLockWaitsTheSettingInAll()
{
    QFETCH(int, seconds);
    QFETCH(int, takes);
    setStallSeconds(seconds);
    QVERIFY(hold());
    const FolderHandle folder = FolderHandle::open(f.path());
    SynchStateAccess access(folder);
    SynchStateLock lock(folder, access);
    QElapsedTimer clock;
    clock.start();
    for (int take = 0; take < takes; ++take)
        QCOMPARE(lock.take(), -1);
    const qint64 ms = clock.elapsed();
    // A second wait would double it; less than that is the machine's pace.
    QVERIFY2(ms >= seconds * 1000 && ms < 2 * seconds * 1000, qPrintable(QString::number(ms)));
    QCOMPARE(access.writeFailure(),
             "its lock \"" + f.path(SynchStateLock::name) +
                     QString("\" was held by another program for %1 seconds").arg(seconds));
    // Nothing of the state is refused: the lock is only busy.
    QVERIFY(access.usable());
}

// Let go within the wait: taken then, and what is left of the bound stays
// for the folder's next take.
void TestSynchStateLock::lockLeftGoIsTakenWithinTheWait()
{
    setStallSeconds(6);
    QVERIFY(hold());
    const FolderHandle folder = FolderHandle::open(f.path());
    SynchStateAccess access(folder);
    SynchStateLock lock(folder, access);
    QTimer::singleShot(3000, this, [this] {
        ::close(held);
        held = -1;
    });
    // The timer fires on this thread: the wait runs on another, as a walk's.
    int fd = -1;
    QThread *taker = QThread::create([&] { fd = lock.take(); });
    QElapsedTimer clock;
    clock.start();
    taker->start();
    QTRY_VERIFY_WITH_TIMEOUT(taker->isFinished(), hangMs);
    const qint64 first = clock.elapsed();
    delete taker;
    QVERIFY(fd >= 0);
    QVERIFY2(first >= 2900 && first < 6000, qPrintable(QString::number(first)));
    lock.release(fd);

    // What is left of the bound, never the whole of it again: the two lie
    // the first wait (3 s) apart, beyond the machine's pace.
    QVERIFY(hold());
    clock.restart();
    QCOMPARE(lock.take(), -1);
    const qint64 second = clock.elapsed();
    QVERIFY2(second >= 6000 - first - 100 && second < 6000, qPrintable(QString::number(second)));
    QCOMPARE(access.writeFailure(),
             "its lock \"" + f.path(SynchStateLock::name) +
                     "\" was held by another program for 6 seconds");
}

void TestSynchStateLock::movedFolderGetsNoLock_data()
{
    QTest::addColumn<bool>("whileHeld"); // moved while another holds the lock, else before
    QTest::newRow("moved before the take") << false;
    QTest::newRow("moved while another holds it") << true;
}

// A folder no longer where it was found gets no lock: none made there, the
// holder's left as it is, and the wait ends at the move, not at the bound
// (a day here).
void TestSynchStateLock::movedFolderGetsNoLock()
{
    QFETCH(bool, whileHeld);
    setStallSeconds(86400);
    const QString folder = f.path("folder");
    const QString away = f.path("away");
    QVERIFY(QDir().mkpath(folder));
    if (whileHeld)
        QVERIFY(hold(folder));
    const FolderHandle handle = FolderHandle::open(folder);
    SynchStateAccess access(handle);
    SynchStateLock lock(handle, access);
    FileOpens tries(folder, SynchStateLock::name.toUtf8());
    QVERIFY(tries.watching());
    if (!whileHeld)
        QVERIFY(QDir().rename(folder, away));

    int fd = 0;
    QThread *taker = QThread::create([&] { fd = lock.take(); });
    taker->start();
    if (whileHeld) {
        QTRY_VERIFY_WITH_TIMEOUT(tries.count() > 0, hangMs);
        QVERIFY(QDir().rename(folder, away));
    }
    QTRY_VERIFY_WITH_TIMEOUT(taker->isFinished(), hangMs);
    delete taker;

    QCOMPARE(fd, -1);
    QVERIFY(lock.folderMoved());
    QCOMPARE(access.writeFailure(),
             QString("the folder was moved or replaced, nothing is written there"));
    // Not even tried where the folder went.
    QCOMPARE(tries.count() > 0, whileHeld);
    QCOMPARE(QFile::exists(away + "/" + SynchStateLock::name), whileHeld);
    QVERIFY(!QFile::exists(folder));
}

OVT_TEST_MAIN(TestSynchStateLock)
#include "tst_synchstatelock.moc"
