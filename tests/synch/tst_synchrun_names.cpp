// Local names and paths a run meets: paths too long, linked folders,
// backslashes, a document and a folder of one name.
#include "TestSynchRun.h"

#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

void TestSynchRun::pathsTooLongAreReportedOnce()
{
    // Under "Sub" a chain of folders with 200-byte names, far past the
    // longest path the system takes, one document in each.
    const int levels = 30;
    QJsonArray folders{folder(downFolder, "Down", 0, "/Down"),
                       folder(subFolder, "Sub", downFolder, "/Down/Sub")};
    QJsonArray documents{doc(5003, subFolder, "Deep.txt", "deep v1")};
    const QString longName(200, 'L');
    QString remotePath = "/Down/Sub";
    for (int i = 0; i < levels; ++i) {
        remotePath += "/" + longName;
        folders.append(folder(1100 + i, longName, i == 0 ? subFolder : 1100 + i - 1, remotePath));
        documents.append(doc(6000 + i, 1100 + i, "f.txt", "level " + QString::number(i)));
    }
    QVERIFY(f.service().store(StoreWorld::world(folders, documents)));

    for (int round = 0; round < 2; ++round) {
        f.service().clearRequests();
        QFile::remove(f.configPath() + "/synch_log.txt");
        QCOMPARE(f.run({"id", "1"}), 1);
        const QString text = f.log();
        QCOMPARE(text.count("ERROR |"), 2); // the folder, and the run's summary
        QCOMPARE(text.count("has a path too long for its synch state file"), 1);
        QVERIFY2(!text.contains("does not exist") && !text.contains("permission"),
                 qPrintable(text));
        // The walk stopped there: the deepest folders were never listed.
        const QString requests = f.service().targets().join('\n');
        QVERIFY(!requests.contains("f=" + QString::number(1100 + levels - 1)));
        QVERIFY(!requests.contains("parent=" + QString::number(1100 + levels - 1)));
        // Every folder that fits got its document, and then keeps it.
        QCOMPARE(requests.contains("api/download/Document"), round == 0);
    }
    QString local = f.down("Sub");
    int fitting = 0;
    while (QFileInfo::exists(local + "/" + longName + "/f.txt")) {
        local += "/" + longName;
        QCOMPARE(readFile(local + "/f.txt"), "level " + QByteArray::number(fitting));
        ++fitting;
    }
    QVERIFY(fitting > 0 && fitting < levels);
    QVERIFY(!QFileInfo::exists(local + "/" + longName));
}

void TestSynchRun::linkedSubfolder_data()
{
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("link"); // where it leads: "out", "in"; "new": out, not synched
    QTest::newRow("download, link out of the synched folder") << true << "out";
    QTest::newRow("download, link to a folder inside it") << true << "in";
    // A synched subfolder of an upload that became a link is never walked,
    // and named; a link where nothing was synched is no subfolder of it.
    QTest::newRow("upload, link out of the synched folder") << false << "out";
    QTest::newRow("upload, link to a folder inside it") << false << "in";
    QTest::newRow("upload, link out where no folder was synched") << false << "new";
}

void TestSynchRun::linkedSubfolder()
{
    QFETCH(bool, download);
    QFETCH(QString, link);
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.filePath("x.txt"), "outside"));
    const QString linked = download ? f.down("Sub") : f.up(link == "new" ? "new" : "sub");
    const QString real = download ? f.down("real") : f.up("real");
    if (!download) {
        QVERIFY2(f.run({"id", "2"}) == 0, qPrintable(f.log()));
        if (link != "new")
            QVERIFY(QDir(linked).removeRecursively());
        f.service().clearRequests();
        QFile::remove(f.configPath("synch_log.txt"));
    }
    if (link == "in")
        QVERIFY(writeFileAndFolders(real + "/r.txt", "r"));
    QVERIFY(QFile::link(link == "in" ? real : outside.path(), linked));

    const bool fails = link == "out" || (link == "in" && !download);
    QCOMPARE(f.run({"id", download ? "1" : "2"}), fails ? 1 : 0);
    if (download)
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    if (download && link == "in")
        QCOMPARE(readFile(f.down("real/Deep.txt")), QByteArray("deep v1"));
    if (!fails) {
        QVERIFY2(!f.log().contains("ERROR |"), qPrintable(f.log()));
    } else {
        const QString line = link == "in" ? "\" is a symbolic link, not a folder; it is skipped\r\n"
                                          : "\" lies outside the synched folder, it is skipped\r\n";
        QVERIFY2(f.log().count("ERROR | Local Folder \"" + linked + line) == 1,
                 qPrintable(f.log()));
        QVERIFY2(!f.log().contains("No changes detected"), qPrintable(f.log()));
    }
    // Nothing reached through a link that leads out.
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"x.txt"});
    // An upload's real folder goes up on its own; nothing through the link.
    if (!download)
        QCOMPARE(f.service().targets().filter("gupld").size(), link == "in" ? 1 : 0);
}

void TestSynchRun::backslashNamesSynchOnce()
{
    // Legal local names on Linux that an INI key would otherwise split.
    const QStringList names{"x\\y.txt", "\\lead.txt", "two\\\\in.txt", "trail\\"};
    for (const QString &name : names)
        QVERIFY(writeFile(f.up(name), name.toUtf8()));
    const int first = f.run({"id", "2"});
    QVERIFY2(first == 0, qPrintable(f.log()));
    f.service().clearRequests();

    QCOMPARE(f.run({"id", "2"}), 0);
    QVERIFY2(!f.service().targets().join('\n').contains("gupld"),
             qPrintable(f.service().targets().join('\n')));
    QVERIFY2(f.log().contains("No changes detected, nothing synched"), qPrintable(f.log()));
    const QList<QJsonObject> documents = f.service().documentsIn(upFolder);
    QCOMPARE(documents.size(), names.size() + 1); // and "a.txt"
    for (const QJsonObject &document : documents)
        QCOMPARE(document.value("revisions").toArray().size(), 1);
}

// A remote folder holds a document and a subfolder that get one local name.
// Neither displaces the other: whatever holds the name locally keeps it (a
// subfolder not there yet takes it first), the other one is skipped with an
// error naming both, and the rest of the walk, the folder's content
// included, goes on.
void TestSynchRun::documentAndFolderOfOneName_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("folderWins");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("document appears beside a synched folder")
            << "later" << true
            << "ERROR | Orvani Vantu Document \"Sub\" (5002) has the same local name \"Sub\" as "
               "Orvani Vantu Folder \"Sub\" (1002) at \"%1/Sub\", the document is skipped";
    QTest::newRow("document and folder new together")
            << "first" << true
            << "ERROR | Orvani Vantu Document \"Sub\" (5002) has the same local name \"Sub\" as "
               "Orvani Vantu Folder \"Sub\" (1002) at \"%1/Sub\", the document is skipped";
    QTest::newRow("a local file holds the folder's name")
            << "file" << false
            << "ERROR | Orvani Vantu Folder \"Sub\" (1002) has the same local name \"Sub\" as "
               "the Local File \"%1/Sub\", the folder is skipped";
    QTest::newRow("a user's folder holds a new document's name")
            << "own folder" << false
            << "ERROR | Orvani Vantu Document \"Mine\" (5002) has the same local name \"Mine\" "
               "as the Local Folder \"%1/Mine\", the document is skipped";
}

void TestSynchRun::documentAndFolderOfOneName()
{
    QFETCH(QString, when);
    QFETCH(bool, folderWins);
    QFETCH(QString, logLine);

    if (when == "later")
        QCOMPARE(f.run({"id", "1"}), 0);
    if (when == "file")
        QVERIFY(writeFile(f.down("Sub"), "my own notes"));
    if (when == "own folder") {
        QVERIFY(QDir().mkpath(f.down("Mine")));
        QVERIFY(writeFile(f.down("Mine/kept.txt"), "kept"));
        f.service().control("store/rename", {{"document", 5002}, {"name", "Mine"}});
    } else if (when != "file") {
        f.service().control("store/rename", {{"document", 5002}, {"name", "Sub"}});
    }
    f.service().control("store/revise", {{"document", 5003}, {"content", "deep v2"}});
    QFile::remove(f.configPath() + "/synch_log.txt");
    const QString stamp = f.lastDone(1);

    // Every run reports it and changes nothing of it.
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(f.run({"id", "1"}), 1);
        const QString text = f.log();
        QVERIFY2(text.contains(logLine.arg(f.down())), qPrintable(text));
        QVERIFY2(!text.contains("does not exist"), qPrintable(text));
        // Nothing was moved aside, and the rest of the folder synched.
        QVERIFY(!QDir(f.down("Tobrin_Synchronisation_Backup")).exists());
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
        if (folderWins) {
            QVERIFY(QFileInfo(f.down("Sub")).isDir());
            QCOMPARE(readFile(f.down("Sub/Deep.txt")), QByteArray("deep v2"));
        } else if (when == "file") {
            QCOMPARE(readFile(f.down("Sub")), QByteArray("my own notes"));
            QVERIFY(!QFileInfo::exists(f.down("Sub/Deep.txt")));
        } else {
            QCOMPARE(readFile(f.down("Mine/kept.txt")), QByteArray("kept"));
            QCOMPARE(readFile(f.down("Sub/Deep.txt")), QByteArray("deep v2"));
        }
        QCOMPARE(f.lastDone(1), stamp);
        QFile::remove(f.configPath() + "/synch_log.txt");
    }
}

// A document renamed on the service whose old local name a folder holds now:
// the folder stays as it is, and the document comes down under its new name.
void TestSynchRun::renamedDocumentLeavesAFolderAlone()
{
    QCOMPARE(f.run({"id", "1"}), 0);
    QVERIFY(QFile::remove(f.down("Notes.txt")));
    QVERIFY(QDir().mkpath(f.down("Notes.txt")));
    QVERIFY(writeFile(f.down("Notes.txt/mine.txt"), "mine"));
    f.service().control("store/rename", {{"document", 5002}, {"name", "Notes2.txt"}});

    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
    QCOMPARE(readFile(f.down("Notes.txt/mine.txt")), QByteArray("mine"));
    QCOMPARE(readFile(f.down("Notes2.txt")), QByteArray("notes v1"));
    QVERIFY(!QDir(f.down("Tobrin_Synchronisation_Backup")).exists());
}

// Two remote documents of a local file's name, and no record of the file:
// it goes up as a revision of the first listed, the same in the next run.
void TestSynchRun::firstOfTwoNamesakeDocuments()
{
    QVERIFY(f.service().store(
            StoreWorld::world({folder(upFolder, "Up", 0, "/Up")},
                              {doc(6002, upFolder, "a.txt", "a remote, listed first"),
                               doc(6001, upFolder, "a.txt", "a remote, listed last")})));
    QVERIFY(QDir(f.up("sub")).removeRecursively());
    QVERIFY2(f.run({"id", "2"}) == 0, qPrintable(f.log()));
    QVERIFY(writeFile(f.up("a.txt"), "a v2"));
    QVERIFY2(f.run({"id", "2"}) == 0, qPrintable(f.log()));

    QHash<int, QStringList> revisions;
    for (const QJsonObject &document : f.service().documentsIn(upFolder)) {
        for (const QJsonValue &revision : document.value("revisions").toArray())
            revisions[document.value("ID").toInt()]
                    << QString::fromLatin1(QByteArray::fromBase64(revision.toString().toLatin1()));
    }
    QCOMPARE(revisions.value(6002), (QStringList{"a remote, listed first", "a v1", "a v2"}));
    QCOMPARE(revisions.value(6001), QStringList{"a remote, listed last"});
}
