#include "TransferFixture.h"
#include "Waits.h"

#include "StoreWorld.h"
#include "TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QSettings>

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

private:
    QString up(const QString &name = QString()) const;
    int run();
    QString log() const;
    void write(const QString &path, const QByteArray &content);
    // Each document of the synch's folders by name, as its revisions' contents.
    QMap<QString, QList<QByteArray>> revisions();
    QJsonObject storedDocument(const QString &name);
    bool sentSomething();

    TransferFixture f;
};

void TestKilledUpload::initTestCase()
{
    QVERIFY(f.start());
}

void TestKilledUpload::init()
{
    QVERIFY(f.clearLocal());
    QVERIFY(f.makeProgramHome(QStringLiteral(OVT_PROGRAM)));
    f.service().reset();
    const QJsonObject world{
            {"projects", QJsonArray{QJsonObject{{"ID", 101}, {"Name", "Harbour Bridge"}}}},
            {"folders", QJsonArray{StoreWorld::folder(upFolder, "Up", 0, "/Up")}},
            {"documents", QJsonArray()},
            {"statuses", QJsonArray{QJsonObject{{"ID", 1}, {"Name", "Draft"}, {"Sequence", 1}}}},
            {"admin", true}};
    QCOMPARE(f.service().control("store", world).value("ok").toBool(), true);
    QVERIFY(f.writeLocal("up/a.txt", "a v1"));
    QVERIFY(f.writeLocal("up/sub/b.txt", "b v1"));

    QVERIFY(f.storeSignIn());
    QSettings settings(f.configPath("TobrinTransfer.conf"), QSettings::IniFormat);
    settings.beginGroup("synch1");
    settings.setValue("id", "1");
    settings.setValue("localPath", up());
    settings.setValue("folderID", QString::number(upFolder));
    settings.setValue("direction", "master");
    settings.setValue("defaultStatus", "1");
    settings.setValue("defaultDescription", "Sent by synch");
    settings.setValue("detailsList", false);
    settings.endGroup();
}

QString TestKilledUpload::up(const QString &name) const
{
    return f.localPath("up") + (name.isEmpty() ? QString() : "/" + name);
}

int TestKilledUpload::run()
{
    // runToEnd kills a run that hangs and answers -1001.
    return f.programHome().runToEnd({"id", "1"}, f.programHome().environmentWithoutDisplay());
}

QString TestKilledUpload::log() const
{
    QFile file(f.configPath("synch_log.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestKilledUpload::write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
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
        QVERIFY2(run() == 0, qPrintable(log()));
        write(up("a.txt"), "a v2, a little longer");
        write(up("sub/b.txt"), "b v2");
        expectedA << "a v2, a little longer";
        expectedB << "b v2";
    }
    f.service().control(
            "hold",
            {{"path", path}, {"method", "POST"}, {"when", when}, {"skip", skip}, {"gate", "kill"}});
    QProcess process;
    QVERIFY(f.programHome().start(process, {"id", "1"},
                                  f.programHome().environmentWithoutDisplay()));
    QTRY_COMPARE_WITH_TIMEOUT(
            f.service().control("gates").value("waiting").toObject().value("kill").toInt(), 1,
            hangMs);
    process.kill();
    QVERIFY(process.waitForFinished(hangMs));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    f.service().control("release", {{"gate", "kill"}});
    if (editAfter) {
        write(up("a.txt"), "a v3");
        expectedA << "a v3";
    }

    QFile::remove(f.configPath("synch_log.txt"));
    QVERIFY2(run() == 0, qPrintable(log()));
    // Only an upload the service took whole is taken as done.
    const bool taken = path == "api/rest/Document" && when == "after";
    QVERIFY2(log().contains("Local File \"" + up("a.txt") +
                            "\" was sent before the last run ended") == taken,
             qPrintable(log()));
    const QMap<QString, QList<QByteArray>> expected{{"a.txt", expectedA}, {"b.txt", expectedB}};
    QCOMPARE(revisions(), expected);
    // The state names each document's latest revision and the file as it is.
    QSettings state(up(".property"), QSettings::IniFormat);
    const QJsonObject a = storedDocument("a.txt");
    QCOMPARE(state.value("a.txt/document").toInt(), a.value("ID").toInt());
    QCOMPARE(state.value("a.txt/revision").toInt(), a.value("RevisionID").toInt());
    QCOMPARE(state.value("a.txt/hash").toByteArray(), sha1Hex(expectedA.last()));
    QVERIFY(!QFileInfo::exists(up(".property.journal")));

    // Nothing is left to send.
    f.service().clearRequests();
    QVERIFY2(run() == 0, qPrintable(log()));
    QVERIFY(!sentSomething());
}

OVT_TEST_MAIN(TestKilledUpload)
#include "tst_killedupload.moc"
