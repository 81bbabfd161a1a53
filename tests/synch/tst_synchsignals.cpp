#include "SignalRunning.h"
#include "SynchFixture.h"
#include "Waits.h"
#include "synch/SynchRuns.h"
#include "synch/SynchSignals.h"

#include "StoreWorld.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int downFolder = 1001;
const int upFolder = 1003;

using StoreWorld::doc;
using StoreWorld::folder;

const QString backupFolder = QStringLiteral("Tobrin_Synchronisation_Backup");

QByteArray sha1Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

// Where the signal lands: while the fake holds a download's answer halfway,
// an upload's body halfway, or an upload whose whole body it read without
// answering.
enum class Moment { MidDownload, MidUpload, UploadAwaitsAnswer };

// A port on 127.0.0.1 whose connections are never taken: its one-place
// queue is held full, so the system drops every further attempt to connect
// and the connecting side waits.
class StalledPort
{
public:
    StalledPort()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, (sockaddr *)&address, length) != 0 ||
            ::listen(listener, 0) != 0 || ::getsockname(listener, (sockaddr *)&address, &length))
            return;
        filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler >= 0 && ::connect(filler, (sockaddr *)&address, length) == 0)
            port = ntohs(address.sin_port);
    }
    ~StalledPort()
    {
        for (int fd : {filler, listener}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    StalledPort(const StalledPort &) = delete;
    StalledPort &operator=(const StalledPort &) = delete;

    // 0 when it could not be made.
    int port = 0;

    // Attempts to connect to the port that wait for an answer now.
    int waiting() const
    {
        QFile table("/proc/net/tcp");
        if (!table.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray remote =
                "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        int n = 0;
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            n += fields.size() > 3 && fields[2] == remote && fields[3] == "02"; // SYN_SENT
        }
        return n;
    }

private:
    int listener = -1;
    int filler = -1;
};

} // namespace
Q_DECLARE_METATYPE(Moment)

// The program's command line, stopped with SIGINT or SIGTERM while a transfer
// is under way: it finishes or undoes the step, says so, and ends with 1.
class TestSynchSignals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void signalledRunEndsCleanly_data();
    void signalledRunEndsCleanly();
    void signalDuringSignIn_data();
    void signalDuringSignIn();
    void signalWhileConnecting();
    // Last: the signal it takes stays caught in this process.
    void signalBeforeARunBegins();

private:
    QString appLog() const { return QString::fromUtf8(readFile(f.configPath("stdout.txt"))); }
    QString storedHash(const QString &folder, const QString &group);

    SynchFixture f{QStringLiteral(OVT_PROGRAM)};
};

void TestSynchSignals::initTestCase()
{
    QVERIFY(f.start());
}

void TestSynchSignals::init()
{
    QVERIFY(f.begin(StoreWorld::world(
            {folder(downFolder, "Down", 0, "/Down"), folder(upFolder, "Up", 0, "/Up")},
            {doc(5001, downFolder, "Plan.pdf", "plan v1"),
             doc(5002, downFolder, "Notes.txt", "notes v1")})));
    QVERIFY(QDir().mkpath(f.down()));
    QVERIFY(f.writeLocal("up/a.txt", "a v1"));
    QVERIFY(f.addSynch(1, f.down(), downFolder, "slave"));
    QVERIFY(f.addSynch(2, f.up(), upFolder, "master"));
}

QString TestSynchSignals::storedHash(const QString &folder, const QString &group)
{
    QSettings state(folder + "/.property", QSettings::IniFormat);
    return state.value(group + "/hash").toString();
}

void TestSynchSignals::signalledRunEndsCleanly_data()
{
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("SIGINT mid-download") << Moment::MidDownload << QList<int>{SIGINT};
    QTest::newRow("SIGTERM mid-download") << Moment::MidDownload << QList<int>{SIGTERM};
    // The second comes while the first one's undo may be under way.
    QTest::newRow("SIGINT, then SIGTERM mid-download")
            << Moment::MidDownload << QList<int>{SIGINT, SIGTERM};
    QTest::newRow("SIGINT mid-upload") << Moment::MidUpload << QList<int>{SIGINT};
    QTest::newRow("SIGTERM mid-upload") << Moment::MidUpload << QList<int>{SIGTERM};
    QTest::newRow("SIGINT while the upload awaits its answer")
            << Moment::UploadAwaitsAnswer << QList<int>{SIGINT};
    QTest::newRow("SIGTERM while the upload awaits its answer")
            << Moment::UploadAwaitsAnswer << QList<int>{SIGTERM};
}

void TestSynchSignals::signalledRunEndsCleanly()
{
    QFETCH(Moment, moment);
    QFETCH(QList<int>, sent);
    const bool download = moment == Moment::MidDownload;
    const QString first = download ? "1" : "2";
    const QString second = download ? "2" : "1";
    QVERIFY2(f.run({"id", first}) == 0, qPrintable(f.log()));
    QSettings(f.configPath("TobrinTransfer.conf"), QSettings::IniFormat)
            .setValue("synch" + first + "/lastDone", SynchFixture::oldStamp);

    // A local edit and a new revision, which downloads beside the edited
    // file. A new revision to upload; one that the fake's hold stops halfway
    // is larger than what the system buffers.
    const QByteArray edited("my notes in the plan");
    const QByteArray planV2(4 * 1024 * 1024, 'p');
    const QByteArray revision =
            moment == Moment::MidUpload ? QByteArray(16 * 1024 * 1024, 'x') : QByteArray("a v2");
    if (download) {
        QVERIFY(writeFile(f.down("Plan.pdf"), edited));
        // Listed with the size of the held answer below.
        f.service().control("store/revise", {{"document", 5001}, {"content", QString(planV2)}});
        f.service().control("script",
                            {{"path", "api/download/Document"},
                             {"query", "a=DOWNLOAD&r=5001"},
                             {"answer",
                              QJsonObject{{"held",
                                           QJsonObject{{"size", 4 * 1024 * 1024},
                                                       {"after", 1024 * 1024},
                                                       {"gate", "held"}}}}}});
    } else {
        QVERIFY(writeFile(f.up("a.txt"), revision));
        QJsonObject hold{{"path", "api/servlet.gupld"}, {"gate", "held"}};
        if (moment == Moment::MidUpload)
            hold.insert("after", 1024 * 1024);
        f.service().control("holdbody", hold);
    }
    QFile::remove(f.configPath("synch_log.txt"));

    QProcess process;
    QVERIFY(f.programHome().start(process, {"id", first, second},
                                  f.programHome().environmentWithoutDisplay()));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("held"), 1, hangMs);
    // The new content goes beside the edited file, which keeps its name.
    if (download)
        QCOMPARE(readFile(f.down("Plan.pdf")), edited);
    for (int signal : sent)
        QVERIFY2(signalRunning(process, signal), "the run ended before the signal");
    const bool ended = process.waitForFinished(hangMs);
    f.service().control("release", {{"gate", "held"}});
    QVERIFY(ended);

    const QString name = sent.first() == SIGINT ? "SIGINT" : "SIGTERM";
    const QString line = "Synch (" + first + ") was interrupted by " + name + " before its end";
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString log = f.log();
    QVERIFY2(log.contains(" | ERROR | " + line + "\r\n"), qPrintable(log));
    QVERIFY2(
            appLog().contains(QRegularExpression(" WARNING .*" + QRegularExpression::escape(line))),
            qPrintable(appLog()));
    // The next synch is not started.
    QVERIFY2(!log.contains("Starting Synch (" + second + ")"), qPrintable(log));
    QVERIFY2(log.contains("ERROR | Synch (" + second +
                          ") is not run, the program was interrupted by " + name),
             qPrintable(log));
    QCOMPARE(f.lastDone(first.toInt()), SynchFixture::oldStamp);

    if (download) {
        // The edited file is back, nothing half-written beside it.
        QCOMPARE(readFile(f.down("Plan.pdf")), edited);
        QCOMPARE(QDir(f.down(backupFolder)).entryList(QDir::Files | QDir::Hidden), QStringList());
        // The journal may stay, as after a kill; the next run folds it in.
        QStringList left =
                QDir(f.down()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        left.removeOne(".property.journal");
        QCOMPARE(left, QStringList({".property", "Notes.txt", "Plan.pdf"}));
        QCOMPARE(storedHash(f.down(), "5001"), QString(sha1Hex("plan v1")));
    } else {
        // Nothing arrived; the state still knows the first revision only.
        QCOMPARE(f.service().documentsIn(upFolder).size(), 1);
        QCOMPARE(f.service().documentsIn(upFolder).first().value("revisions").toArray().size(), 1);
        QCOMPARE(storedHash(f.up(), "a.txt"), QString(sha1Hex("a v1")));
    }

    // The lock went with the program: the next run starts at once and ends
    // the work.
    QFile::remove(f.configPath("synch_log.txt"));
    QVERIFY2(f.run({"id", first}) == 0, qPrintable(f.log()));
    QVERIFY(f.lastDone(first.toInt()) != SynchFixture::oldStamp);
    QVERIFY(!QFileInfo::exists(download ? f.down(".property.journal") : f.up(".property.journal")));
    if (download) {
        QCOMPARE(readFile(f.down("Plan.pdf")), planV2);
        QCOMPARE(storedHash(f.down(), "5001"), QString(sha1Hex(planV2)));
        // The edit is kept as a backup.
        const QStringList backups =
                QDir(f.down(backupFolder)).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(backups.size(), 1);
        QCOMPARE(readFile(f.down(backupFolder + "/" + backups.first())), edited);
    } else {
        const QList<QJsonObject> documents = f.service().documentsIn(upFolder);
        QCOMPARE(documents.size(), 1);
        const QJsonArray revisions = documents.first().value("revisions").toArray();
        QCOMPARE(revisions.size(), 2);
        QVERIFY(QByteArray::fromBase64(revisions.last().toString().toLatin1()) == revision);
        QCOMPARE(storedHash(f.up(), "a.txt"), QString(sha1Hex(revision)));
    }
}

void TestSynchSignals::signalDuringSignIn_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// A signal while the stored sign-in waits for the service's answer ends the
// run as a stop: no blame on the stored sign-in, no dialog asked for.
void TestSynchSignals::signalDuringSignIn()
{
    QFETCH(int, signal);
    f.service().control(
            "script",
            {{"path", "api/Logon"},
             {"answer",
              QJsonObject{{"held",
                           QJsonObject{{"text", R"({"Result":"OK","Message":"Logged on"})"},
                                       {"gate", "logon"}}}}}});
    QProcess process;
    QVERIFY(f.programHome().start(process, {"id", "1"},
                                  f.programHome().environmentWithoutDisplay()));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("logon"), 1, hangMs);
    QVERIFY2(signalRunning(process, signal), "the run ended before the signal");
    const bool ended = process.waitForFinished(hangMs);
    f.service().control("release", {{"gate", "logon"}});
    QVERIFY(ended);

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString log = f.log();
    const QString name = signal == SIGINT ? "SIGINT" : "SIGTERM";
    QVERIFY2(log.contains("ERROR | Synch (1) was interrupted by " + name + " before its end\r\n"),
             qPrintable(log));
    for (const char *blame : {"Unable to connect", "credentials", "No usable sign-in"})
        QVERIFY2(!log.contains(QLatin1String(blame)), qPrintable(log));
    QCOMPARE(f.lastDone(1), SynchFixture::oldStamp);

    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
}

// A signal while the connection to the server is still being made, which
// may take minutes, ends the run as promptly.
void TestSynchSignals::signalWhileConnecting()
{
    const StalledPort stalled;
    QVERIFY(stalled.port != 0);
    QSettings(f.configPath("TobrinTransfer.conf"), QSettings::IniFormat)
            .setValue("logindialog/server",
                      "http://127.0.0.1:" + QString::number(stalled.port) + "/");
    QProcess process;
    QVERIFY(f.programHome().start(process, {"id", "1"},
                                  f.programHome().environmentWithoutDisplay()));
    QTRY_COMPARE_WITH_TIMEOUT(stalled.waiting(), 1, hangMs);
    QVERIFY2(signalRunning(process, SIGTERM), "the run ended before the signal");
    QVERIFY(process.waitForFinished(hangMs));

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString log = f.log();
    QVERIFY2(log.contains("ERROR | Synch (1) was interrupted by SIGTERM before its end\r\n"),
             qPrintable(log));
    QVERIFY2(!log.contains("Unable to connect"), qPrintable(log));
}

// A signal between two runs: the next one is not begun, and it fails, so the
// program's status can't say all went well.
void TestSynchSignals::signalBeforeARunBegins()
{
    catchSynchSignals();
    QCOMPARE(::raise(SIGINT), 0);
    QCOMPARE(caughtSynchSignal(), int(SIGINT));
    f.service().clearRequests();

    QVERIFY(!runSynchById(2));
    const QString log = f.log();
    QVERIFY2(log.contains(" | ERROR | Synch (2) is not run, the program was interrupted by "
                          "SIGINT\r\n"),
             qPrintable(log));
    QVERIFY2(!log.contains("Starting Synch"), qPrintable(log));
    QCOMPARE(f.service().requests().size(), 0);
    QCOMPARE(f.lastDone(2), SynchFixture::oldStamp);
}

OVT_TEST_MAIN(TestSynchSignals)
#include "tst_synchsignals.moc"
