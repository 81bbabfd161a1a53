// Runs killed halfway, and folders whose state can't be recorded: nothing is
// lost and nothing goes twice.
#include "TestSynchRun.h"

#include "TestFiles.h"
#include "Waits.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QSettings>
#include <QtTest>

void TestSynchRun::killedDuringDownloadLosesNothing()
{
    QCOMPARE(f.run({"id", "1"}), 0);
    // Listed with the size of the held answer below.
    const QByteArray v2(4 * 1024 * 1024, 'p');
    f.service().control("store/revise", {{"document", 5001}, {"content", QString::fromLatin1(v2)}});
    // Its download stops after the first MiB until released, and the program
    // is killed while the fake holds it there.
    f.service().control("script",
                        {{"path", "api/download/Document"},
                         {"query", "a=DOWNLOAD&r=5001"},
                         {"answer",
                          QJsonObject{{"held",
                                       QJsonObject{{"size", 4 * 1024 * 1024},
                                                   {"after", 1024 * 1024},
                                                   {"gate", "plan"}}}}}});
    f.service().clearRequests();

    QProcess process;
    QVERIFY(f.startRun(process, {"id", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("plan"), 1, hangMs);
    process.kill();
    QVERIFY(process.waitForFinished(hangMs));
    f.service().control("release", {{"gate", "plan"}});

    // The old copy is whole and its state entry still describes it.
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    {
        QSettings state(f.down(".property"), QSettings::IniFormat);
        QCOMPARE(state.status(), QSettings::NoError);
        QCOMPARE(state.value("5001/hash").toByteArray(), sha1Hex("plan v1"));
    }

    QCOMPARE(f.run({"id", "1"}), 0);
    QCOMPARE(readFile(f.down("Plan.pdf")), v2);
    QSettings state(f.down(".property"), QSettings::IniFormat);
    QCOMPARE(state.value("5001/hash").toByteArray(), sha1Hex(v2));
    QCOMPARE(state.value("5001/revision").toInt(),
             f.service().storedDocument(5001).value("RevisionID").toInt());
    QCOMPARE(state.value("5002/hash").toByteArray(), sha1Hex("notes v1"));
}

void TestSynchRun::killedMidLargeFolderLosesNothing()
{
    const int count = 400;
    const auto content = [](int i) { return "bulk " + QByteArray::number(i); };
    const auto name = [](int i) { return QString("bulk%1.txt").arg(i, 3, 10, QChar('0')); };
    for (int i = 0; i < count; ++i)
        QVERIFY(writeFile(f.up(name(i)), content(i)));
    const auto uploads = [this] {
        int n = 0;
        for (const FakeRequest &request : f.service().requests())
            n += request.method == "POST" && request.target.startsWith("/api/rest/Document");
        return n;
    };

    QProcess process;
    QVERIFY(f.startRun(process, {"id", "2"}));
    QTRY_VERIFY_WITH_TIMEOUT(uploads() >= 20, hangMs);
    process.kill();
    QVERIFY(process.waitForFinished(hangMs));
    QVERIFY2(f.service().documentsIn(upFolder).size() < count + 1,
             "the kill came after the folder's end");

    f.service().clearRequests();
    QVERIFY2(f.run({"id", "2"}) == 0, qPrintable(f.log()));

    // Every file is there once, and its state entry names its document.
    const QList<QJsonObject> documents = f.service().documentsIn(upFolder);
    QCOMPARE(documents.size(), count + 1);
    QHash<QString, QJsonObject> byName;
    int extraRevisions = 0;
    for (const QJsonObject &document : documents) {
        byName.insert(document.value("Name").toString(), document);
        extraRevisions += document.value("revisions").toArray().size() - 1;
    }
    QCOMPARE(byName.size(), count + 1);
    // Not even the upload the kill cut between the service's answer and its
    // record is sent again.
    QCOMPARE(extraRevisions, 0);
    QVERIFY(!QFileInfo::exists(f.up(".property.journal")));
    QSettings state(f.up(".property"), QSettings::IniFormat);
    for (int i = 0; i < count; ++i) {
        const QJsonObject document = byName.value(name(i));
        QCOMPARE(QByteArray::fromBase64(
                         document.value("revisions").toArray().last().toString().toLatin1()),
                 content(i));
        state.beginGroup(name(i));
        QCOMPARE(state.value("document").toInt(), document.value("ID").toInt());
        QCOMPARE(state.value("revision").toInt(), document.value("RevisionID").toInt());
        QCOMPARE(state.value("hash").toByteArray(), sha1Hex(content(i)));
        state.endGroup();
    }

    f.service().clearRequests();
    QCOMPARE(f.run({"id", "2"}), 0);
    QVERIFY(!f.service().targets().join('\n').contains("gupld"));
}

void TestSynchRun::nothingSentThatCannotBeRecorded()
{
    // Something in the way of the state's journal in "sub" (a folder the
    // user can't write is tried in tst_synchstatefiles, as an unprivileged
    // user): it is no journal of the run's, so the folder is skipped.
    QVERIFY(QDir().mkpath(f.up("sub/.property.journal")));
    for (int round = 0; round < 2; ++round) {
        QFile::remove(f.configPath() + "/synch_log.txt");
        QCOMPARE(f.run({"id", "2"}), 1);
        QVERIFY2(f.log().contains("ERROR | The synch state file \"" +
                                  f.up("sub/.property.journal") +
                                  "\" is a folder, not a regular file; Local Folder \"" +
                                  f.up("sub") + "\" and its content are skipped"),
                 qPrintable(f.log()));
        QCOMPARE(f.service().documentsIn(upFolder).size(), 1);
        QCOMPARE(f.service().documentsIn(upFolder).value(0).value("revisions").toArray().size(), 1);
        for (const QJsonValue &value :
             f.service().control("store/state").value("documents").toArray())
            QVERIFY(value.toObject().value("Name").toString() != "b.txt");
    }
}
