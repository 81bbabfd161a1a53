/*
 * Tests whether a folder's state files are the run's own and may be used, through SynchStateAccess
 * directly and through SynchPropertyFile. ownFilesOnly passes isOwnFile a hand-made
 * FolderHandle::Info, so kinds, link counts, owners and sizes are tried without creating such
 * files. The other cases work on the SynchFolders temporary folder. Once a file is refused, the
 * access stays unusable and keeps the first refused path, kind and reason for its messages.
 */
#include "base/FolderHandle.h"
#include "synch/SynchLog.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchStateAccess.h"

#include "StateTestData.h"
#include "SynchFolders.h"
#include "TestMain.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

using StateTestData::document;

// Whether a folder's state files are the run's own and can be used, on real
// files in a temporary folder.
class TestSynchStateAccess : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void ownFilesOnly_data();
    void ownFilesOnly();
    void firstRefusalStays();
    void stateFilesUpToTheirBound_data();
    void stateFilesUpToTheirBound();

private:
    SynchFolders f;
};

void TestSynchStateAccess::init()
{
    QVERIFY(f.make());
}

void TestSynchStateAccess::cleanup()
{
    f.clear();
}

void TestSynchStateAccess::ownFilesOnly_data()
{
    // kind holds a RegularFile::Kind cast to int, and every row is checked against a bound of 1
    // MiB.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<qint64>("size");     // against a bound of 1 MiB
    QTest::addColumn<QString>("refusal"); // empty: the run's own

    const int regular = int(RegularFile::Kind::Regular);
    const qint64 mib = 1 << 20;
    QTest::newRow("missing") << int(RegularFile::Kind::Missing) << 1 << false << qint64(0) << "";
    QTest::newRow("one name, the running user's, under the bound")
            << regular << 1 << false << mib - 1 << "";
    // The bound is inclusive: exactly 1 MiB passes, and one byte more is refused.
    QTest::newRow("at the bound") << regular << 1 << false << mib << "";
    QTest::newRow("a byte over the bound")
            << regular << 1 << false << mib + 1 << "is larger than 1 MiB, the most it may hold";
    QTest::newRow("two names") << regular << 2 << false << qint64(0)
                               << "has 2 names (hard links), not one";
    QTest::newRow("another user's")
            << regular << 1 << true << qint64(0)
            << "belongs to user %1, neither the running user nor the folder's owner";
    QTest::newRow("a link") << int(RegularFile::Kind::Link) << 1 << false << qint64(0)
                            << "is a symbolic link, not a regular file";
    QTest::newRow("a pipe") << int(RegularFile::Kind::Pipe) << 1 << false << qint64(0)
                            << "is a named pipe, not a regular file";
}

// Missing, or a regular file with one name of the running user's within its
// bound: anything else is refused, with what it is or why.
void TestSynchStateAccess::ownFilesOnly()
{
    QFETCH(int, kind);
    QFETCH(int, links);
    QFETCH(bool, otherOwner);
    QFETCH(qint64, size);
    QFETCH(QString, refusal);

    SynchStateAccess access(FolderHandle::open(f.path()));
    FolderHandle::Info info;
    info.kind = RegularFile::Kind(kind);
    info.links = quint64(links);
    // Adding one gives an owner that is neither the runner nor the folder's owner, since the
    // runner made the folder.
    info.owner = uint(::geteuid()) + (otherOwner ? 1 : 0);
    info.size = size;
    if (refusal.contains("%1"))
        refusal = refusal.arg(info.owner);
    const QString path = f.path(".property");
    QCOMPARE(access.isOwnFile(path, info, qint64(1) << 20), refusal.isEmpty());
    QCOMPARE(access.usable(), refusal.isEmpty());
    QCOMPARE(access.refusedPath(), refusal.isEmpty() ? QString() : path);
    if (!refusal.isEmpty()) {
        QCOMPARE(access.refusalText(), refusal);
        // A refusal by inspection is not a failed write, yet writeFailure still returns the
        // refusal text.
        QVERIFY(!access.refusedWrite());
        QCOMPARE(access.writeFailure(), refusal);
    }
}

// The first file refused is the one named: a later refusal changes nothing.
void TestSynchStateAccess::firstRefusalStays()
{
    SynchStateAccess access(FolderHandle::open(f.path()));
    // refuse returns false in both calls, and the second call gives no reason.
    QVERIFY(!access.refuse(f.path(".property.journal"), RegularFile::Kind::Regular, "first"));
    QVERIFY(!access.refuse(f.path(".property"), RegularFile::Kind::Link));
    QCOMPARE(access.refusedPath(), f.path(".property.journal"));
    QCOMPARE(access.refusedKind(), RegularFile::Kind::Regular);
    QCOMPARE(access.refusedReason(), QString("first"));
}

void TestSynchStateAccess::stateFilesUpToTheirBound_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("usable");

    // The state file may hold 64 MiB and the journal 256 MiB, each bound inclusive.
    const qint64 state = qint64(64) << 20;
    const qint64 journal = qint64(256) << 20;
    QTest::newRow("state file at 64 MiB") << ".property" << state << true;
    QTest::newRow("state file a byte more") << ".property" << state + 1 << false;
    QTest::newRow("journal at 256 MiB") << ".property.journal" << journal << true;
    QTest::newRow("journal a byte more") << ".property.journal" << journal + 1 << false;
}

// A state file or journal past its bound is refused, never read as empty,
// and left as it is.
void TestSynchStateAccess::stateFilesUpToTheirBound()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(bool, usable);
    {
        QFile file(f.path(name));
        // resize grows the file to the size without writing each byte, so the bounds are reached
        // quickly.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    }
    {
        SynchLogScope log;
        SynchPropertyFile state(f.path());
        QCOMPARE(state.usable(), usable);
        if (!usable) {
            QCOMPARE(state.refusedPath(), f.path(name));
            // size >> 20 is the bound in MiB, 64 or 256, because the file is one byte over a whole
            // number of MiB.
            QCOMPARE(state.refusedReason(),
                     QString("is larger than %1 MiB, the most it may hold").arg(size >> 20));
            // A refused state also turns down writes: writeDownloadEntry returns false.
            QVERIFY(!state.writeDownloadEntry(document(7, "x.txt", 8), "x.txt"));
        }
    }
    if (!usable)
        QCOMPARE(QFileInfo(f.path(name)).size(), size);
}

OVT_TEST_MAIN(TestSynchStateAccess)
#include "tst_synchstateaccess.moc"
