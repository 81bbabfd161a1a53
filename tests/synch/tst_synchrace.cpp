#include "SynchFixture.h"

#include "StoreWorld.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const int downFolder = 1001;
const int subFolder = 1002;
const int upFolder = 1003;

using StoreWorld::doc;
using StoreWorld::folder;

// What every file outside the synched folders holds: a byte of it on the
// service or a change to it means the run went out.
const QByteArray outsideMark = "OUTSIDE-BYTES-never-synched";
// Runs per row; each swaps its file and folder all the time it runs.
const int runs = 6;

// Every entry below root, hidden ones too, with a file's content, a link's
// target and a folder as such: compared byte for byte before and after.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString key = path.mid(root.size());
        if (info.isSymLink()) {
            entries.insert(key, "link " + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            entries.insert(key, "folder");
        } else {
            QFile file(path);
            entries.insert(key, file.open(QIODevice::ReadOnly) ? file.readAll() : "unreadable");
        }
    }
    return entries;
}

// Swaps each of its names for a link to an outside twin and back, in a tight
// loop, until stopped: the real entry waits under a hidden name meanwhile.
class Racer
{
public:
    struct Swap
    {
        QByteArray path;
        QByteArray aside;
        QByteArray outside;
    };

    explicit Racer(const QList<QPair<QString, QString>> &names)
    {
        for (const auto &name : names) {
            const QFileInfo info(name.first);
            m_swaps.append({QFile::encodeName(name.first),
                            QFile::encodeName(info.absolutePath() + "/.aside-" + info.fileName()),
                            QFile::encodeName(name.second)});
        }
        m_thread = std::thread([this] { loop(); });
    }
    ~Racer() { stop(); }

    // Stops and puts every real entry back where it was.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        for (const Swap &swap : qAsConst(m_swaps)) {
            struct stat info;
            if (::lstat(swap.path.constData(), &info) == 0 && S_ISLNK(info.st_mode))
                ::unlink(swap.path.constData());
            ::rename(swap.aside.constData(), swap.path.constData());
        }
    }
    int swaps() const { return m_count; }

private:
    void loop()
    {
        while (!m_stop) {
            for (const Swap &swap : qAsConst(m_swaps)) {
                struct stat info;
                if (::lstat(swap.path.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
                    ::unlink(swap.path.constData());
                    ::rename(swap.aside.constData(), swap.path.constData());
                } else if (::rename(swap.path.constData(), swap.aside.constData()) == 0 &&
                           ::symlink(swap.outside.constData(), swap.path.constData()) == 0) {
                    ++m_count;
                }
            }
        }
    }

    QVector<Swap> m_swaps;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::thread m_thread;
};

} // namespace

// Runs of the program itself while another thread swaps a file and a folder
// of the synched folder for links to an outside folder, over and over. The
// outside folder must stay as it was, byte for byte, and none of its bytes
// may reach the service.
class TestSynchRace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void uploadNeverLeavesItsFolder();
    void downloadNeverLeavesItsFolder();

private:
    QString outsidePath(const QString &name = QString()) const;
    // Whether a request carried any of the outside folder's bytes.
    bool serviceSawOutsideBytes();

    SynchFixture f{QStringLiteral(OVT_PROGRAM)};
    std::unique_ptr<QTemporaryDir> outside;
};

void TestSynchRace::initTestCase()
{
    QVERIFY(f.start());
}

void TestSynchRace::init()
{
    QVERIFY(f.begin(StoreWorld::world({folder(downFolder, "Down", 0, "/Down"),
                                       folder(subFolder, "Sub", downFolder, "/Down/Sub"),
                                       folder(upFolder, "Up", 0, "/Up")},
                                      {doc(5001, downFolder, "Plan.pdf", "plan v1"),
                                       doc(5002, downFolder, "Notes.txt", "notes v1"),
                                       doc(5003, subFolder, "Deep.txt", "deep v1"),
                                       doc(5004, subFolder, "Deeper.txt", "deeper v1")})));

    // The outside folder has a twin of every name the walks meet.
    outside = std::make_unique<QTemporaryDir>();
    QVERIFY(outside->isValid());
    for (const QString name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "Plan.pdf", "Notes.txt",
                               "Deep.txt", "Deeper.txt", ".property"})
        QVERIFY(writeFileAndFolders(outsidePath(name), outsideMark + " " + name.toUtf8()));

    for (const QString name : {"a.txt", "d.txt", "e.txt"})
        QVERIFY(f.writeLocal("up/" + name, name.toUtf8() + " v0"));
    for (const QString name : {"b.txt", "c.txt"})
        QVERIFY(f.writeLocal("up/sub/" + name, name.toUtf8() + " v0"));
    QVERIFY(QDir().mkpath(f.down("Sub")));

    QVERIFY(f.addSynch(1, f.down(), downFolder, "slave"));
    QVERIFY(f.addSynch(2, f.up(), upFolder, "master"));
    QVERIFY(f.setSynchValue(1, "detailsList", true));
    QVERIFY(f.setSynchValue(2, "detailsList", true));
}

void TestSynchRace::cleanup()
{
    outside.reset();
}

QString TestSynchRace::outsidePath(const QString &name) const
{
    return outside->path() + (name.isEmpty() ? QString() : "/" + name);
}

bool TestSynchRace::serviceSawOutsideBytes()
{
    for (const FakeRequest &request : f.service().requests()) {
        if (request.body.contains(outsideMark) || request.target.contains("OUTSIDE"))
            return true;
    }
    return false;
}

void TestSynchRace::uploadNeverLeavesItsFolder()
{
    const QMap<QString, QByteArray> before = snapshot(outsidePath());
    int swaps = 0;
    for (int i = 1; i <= runs; ++i) {
        // Every file changed: each run sends them all.
        for (const QString name : {"a.txt", "d.txt", "e.txt", "sub/b.txt", "sub/c.txt"})
            QVERIFY(writeFileAndFolders(f.up(name), name.toUtf8() + " v" + QByteArray::number(i)));
        Racer racer({{f.up("sub"), outsidePath()},
                     {f.up("a.txt"), outsidePath("a.txt")},
                     {f.up("d.txt"), outsidePath("d.txt")},
                     {f.up("e.txt"), outsidePath("e.txt")}});
        const int code = f.run({"id", "2"});
        racer.stop();
        swaps += racer.swaps();
        QVERIFY2(code == 0 || code == 1, qPrintable(QString::number(code)));
        QVERIFY2(!serviceSawOutsideBytes(), qPrintable(QString("run %1").arg(i)));
        QCOMPARE(snapshot(outsidePath()), before);
    }
    QVERIFY(swaps > 0);
}

void TestSynchRace::downloadNeverLeavesItsFolder()
{
    const QMap<QString, QByteArray> before = snapshot(outsidePath());
    int swaps = 0;
    for (int i = 1; i <= runs; ++i) {
        // New revisions and a local edit: each run downloads, backs up and
        // writes its state and content lists.
        for (int id : {5001, 5002, 5003, 5004})
            f.service().control(
                    "store/revise",
                    {{"document", id}, {"content", QString("v%1 of %2").arg(i).arg(id)}});
        for (const QString name : {"Plan.pdf", "Notes.txt"}) {
            if (QFileInfo(f.down(name)).isFile())
                QVERIFY(writeFileAndFolders(f.down(name), "my edit " + QByteArray::number(i)));
        }
        Racer racer({{f.down("Sub"), outsidePath()},
                     {f.down("Plan.pdf"), outsidePath("Plan.pdf")},
                     {f.down("Notes.txt"), outsidePath("Notes.txt")}});
        const int code = f.run({"id", "1"});
        racer.stop();
        swaps += racer.swaps();
        QVERIFY2(code == 0 || code == 1, qPrintable(QString::number(code)));
        QCOMPARE(snapshot(outsidePath()), before);
    }
    QVERIFY(swaps > 0);
}

OVT_TEST_MAIN(TestSynchRace)
#include "tst_synchrace.moc"
