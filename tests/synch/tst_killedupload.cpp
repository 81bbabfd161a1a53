#include "SynchFixture.h"
#include "Waits.h"

#include "StoreWorld.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

namespace {

const int upFolder = 1003;

QByteArray sha1Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

} // namespace

// A command-line upload synch killed at each moment of an upload: the fake
// service holds the upload there until the program is dead. The next run,
// left to finish, leaves the service as one run that was never killed.
class TestKilledUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void killedUploadIsNotSentAgain_data();
    void killedUploadIsNotSentAgain();
    void settledInAFolderMovedAway();

private:
    // Each document of the synch's folders by name, as its revisions' contents.
    QMap<QString, QList<QByteArray>> revisions();
    QJsonObject storedDocument(const QString &name);
    bool sentSomething();

    SynchFixture f{QStringLiteral(OVT_PROGRAM)};
};

void TestKilledUpload::initTestCase()
{
    QVERIFY(f.start());
}

void TestKilledUpload::init()
{
    QVERIFY(f.begin(StoreWorld::world({StoreWorld::folder(upFolder, "Up", 0, "/Up")}, {})));
    QVERIFY(f.writeLocal("up/a.txt", "a v1"));
    QVERIFY(f.writeLocal("up/sub/b.txt", "b v1"));
    QVERIFY(f.addSynch(1, f.up(), upFolder, "master"));
    // Never run before.
    QVERIFY(f.setSynchValue(1, "lastDone", QVariant()));
}

QMap<QString, QList<QByteArray>> TestKilledUpload::revisions()
{
    QMap<QString, QList<QByteArray>> documents;
    for (const QJsonValue &value :
         f.service().control("store/state").value("documents").toArray()) {
        const QJsonObject document = value.toObject();
        QList<QByteArray> contents;
        for (const QJsonValue &revision : document.value("revisions").toArray())
            contents << QByteArray::fromBase64(revision.toString().toLatin1());
        // A second document of one name would show as a list of its own.
        QString name = document.value("Name").toString();
        while (documents.contains(name))
            name += "+";
        documents.insert(name, contents);
    }
    return documents;
}

QJsonObject TestKilledUpload::storedDocument(const QString &name)
{
    for (const QJsonValue &value :
         f.service().control("store/state").value("documents").toArray()) {
        if (value.toObject().value("Name").toString() == name)
            return value.toObject();
    }
    return QJsonObject();
}

bool TestKilledUpload::sentSomething()
{
    for (const FakeRequest &request : f.service().requests()) {
        if (request.target.contains("gupld") ||
            (request.method == "POST" && request.target.startsWith("/api/rest/Document")))
            return true;
    }
    return false;
}

// a.txt goes up first (a folder's files before its subfolders), then
// sub/b.txt. The kill lands while the service holds a.txt's upload at one
// moment, or b.txt's before anything of it is taken.
void TestKilledUpload::killedUploadIsNotSentAgain_data()
{
    QTest::addColumn<bool>("revise");    // a.txt and b.txt are new revisions, else new documents
    QTest::addColumn<QString>("path");   // the request held
    QTest::addColumn<QString>("when");   // before or after the service takes it
    QTest::addColumn<int>("skip");       // such requests let through first
    QTest::addColumn<bool>("editAfter"); // a.txt edited before the next run

    const QString file = "api/servlet.gupld";
    const QString metadata = "api/rest/Document";
    for (const bool revise : {false, true}) {
        const char *kind = revise ? "revision" : "new document";
        QTest::addRow("%s, before the file is taken", kind)
                << revise << file << "before" << 0 << false;
        QTest::addRow("%s, file taken, not answered", kind)
                << revise << file << "after" << 0 << false;
        QTest::addRow("%s, metadata sent, not taken", kind)
                << revise << metadata << "before" << 0 << false;
        QTest::addRow("%s, metadata taken, not answered", kind)
                << revise << metadata << "after" << 0 << false;
        QTest::addRow("%s, recorded, next upload not begun", kind)
                << revise << file << "before" << 1 << false;
        QTest::addRow("%s, metadata taken, then the file edited", kind)
                << revise << metadata << "after" << 0 << true;
    }
}

void TestKilledUpload::killedUploadIsNotSentAgain()
{
    QFETCH(bool, revise);
    QFETCH(QString, path);
    QFETCH(QString, when);
    QFETCH(int, skip);
    QFETCH(bool, editAfter);

    QList<QByteArray> expectedA{"a v1"};
    QList<QByteArray> expectedB{"b v1"};
    if (revise) {
        QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
        QVERIFY(writeFile(f.up("a.txt"), "a v2, a little longer"));
        QVERIFY(writeFile(f.up("sub/b.txt"), "b v2"));
        expectedA << "a v2, a little longer";
        expectedB << "b v2";
    }
    f.service().control(
            "hold",
            {{"path", path}, {"method", "POST"}, {"when", when}, {"skip", skip}, {"gate", "kill"}});
    QProcess process;
    QVERIFY(f.startRun(process, {"id", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("kill"), 1, hangMs);
    process.kill();
    QVERIFY(process.waitForFinished(hangMs));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    f.service().control("release", {{"gate", "kill"}});
    if (editAfter) {
        QVERIFY(writeFile(f.up("a.txt"), "a v3"));
        expectedA << "a v3";
    }

    QFile::remove(f.configPath("synch_log.txt"));
    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
    // Only an upload the service took whole is taken as done.
    const bool taken = path == "api/rest/Document" && when == "after";
    QVERIFY2(f.log().contains("Local File \"" + f.up("a.txt") +
                              "\" was sent before the last run ended") == taken,
             qPrintable(f.log()));
    const QMap<QString, QList<QByteArray>> expected{{"a.txt", expectedA}, {"b.txt", expectedB}};
    QCOMPARE(revisions(), expected);
    // The state names each document's latest revision and the file as it is.
    QSettings state(f.up(".property"), QSettings::IniFormat);
    const QJsonObject a = storedDocument("a.txt");
    QCOMPARE(state.value("a.txt/document").toInt(), a.value("ID").toInt());
    QCOMPARE(state.value("a.txt/revision").toInt(), a.value("RevisionID").toInt());
    QCOMPARE(state.value("a.txt/hash").toByteArray(), sha1Hex(expectedA.last()));
    QVERIFY(!QFileInfo::exists(f.up(".property.journal")));

    // Nothing is left to send.
    f.service().clearRequests();
    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
    QVERIFY(!sentSomething());
}

// The next run asks the service whether it took sub/b.txt's upload; the
// folder moved out of the synch meanwhile gets no record of it: its journal
// stays as the killed run left it, and the run ends with 1.
void TestKilledUpload::settledInAFolderMovedAway()
{
    f.service().control("hold",
                        {{"path", "api/rest/Document"},
                         {"method", "POST"},
                         {"when", "after"},
                         {"skip", 1},
                         {"gate", "kill"}});
    QProcess killed;
    QVERIFY(f.startRun(killed, {"id", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("kill"), 1, hangMs);
    killed.kill();
    QVERIFY(killed.waitForFinished(hangMs));
    f.service().control("release", {{"gate", "kill"}});
    QCOMPARE(revisions().value("b.txt"), QList<QByteArray>{"b v1"});

    // The listings of the synch's folder and of sub, then b.txt's revisions.
    f.service().control("hold",
                        {{"path", "api/rest/Document"},
                         {"method", "GET"},
                         {"when", "before"},
                         {"skip", 2},
                         {"gate", "move"}});
    QProcess process;
    QVERIFY(f.startRun(process, {"id", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("move"), 1, hangMs);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString away = outside.filePath("away");
    QVERIFY(QDir().rename(f.up("sub"), away));
    const QByteArray journal = readFile(away + "/.property.journal");
    f.service().control("release", {{"gate", "move"}});
    QVERIFY(process.waitForFinished(hangMs));

    QCOMPARE(process.exitCode(), 1);
    QVERIFY(journal.contains("b.txt"));
    QCOMPARE(readFile(away + "/.property.journal"), journal);
    QVERIFY(!QFileInfo::exists(away + "/.property"));
    QVERIFY2(f.log().contains("ERROR | Local Folder \"" + f.up("sub") +
                              "\" is no longer where the synch found it"),
             qPrintable(f.log()));
}

OVT_TEST_MAIN(TestKilledUpload)
#include "tst_killedupload.moc"
