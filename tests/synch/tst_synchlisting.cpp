#include "SynchFixture.h"

#include "StoreWorld.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>

namespace {

const int downFolder = 1001;
const int subFolder = 1002;
const int upFolder = 1003;
const int sideFolder = 1004;

using StoreWorld::doc;
using StoreWorld::folder;

} // namespace

// A saved synch run from the command line meets a remote folder whose
// listing fails. That folder and everything below it are left as they are:
// nothing goes up or comes down, nothing is backed up or recorded; one error
// line names the folder, the other folders are synched, and the run ends with
// status 1 and without its stamp.
class TestSynchListing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void unlistedFolderIsSkipped_data();
    void unlistedFolderIsSkipped();
    void answersWithoutItems_data();
    void answersWithoutItems();

private:
    QJsonObject store() { return f.service().control("store/state"); }
    int remoteFolderId(int parent, const QString &name);

    SynchFixture f{QStringLiteral(OVT_PROGRAM)};
};

void TestSynchListing::initTestCase()
{
    QVERIFY(f.start());
}

void TestSynchListing::init()
{
    QVERIFY(f.beginDownAndUp(
            StoreWorld::world({folder(downFolder, "Down", 0, "/Down"),
                               folder(subFolder, "Sub", downFolder, "/Down/Sub"),
                               folder(sideFolder, "Side", downFolder, "/Down/Side"),
                               folder(upFolder, "Up", 0, "/Up")},
                              {doc(5001, downFolder, "Plan.pdf", "plan v1"),
                               doc(5003, subFolder, "Deep.txt", "deep v1"),
                               doc(5004, sideFolder, "Aside.txt", "aside v1")}),
            downFolder, upFolder));
    QVERIFY(f.writeLocal("up/side/c.txt", "c v1"));
}

int TestSynchListing::remoteFolderId(int parent, const QString &name)
{
    for (const QJsonValue &value : store().value("folders").toArray()) {
        const QJsonObject folder = value.toObject();
        if (folder.value("ParentID").toInt() == parent && folder.value("Name").toString() == name)
            return folder.value("ID").toInt();
    }
    return 0;
}

void TestSynchListing::unlistedFolderIsSkipped_data()
{
    QTest::addColumn<QString>("direction"); // "upload" or "download"
    QTest::addColumn<QString>("listing");   // "documents" or "subfolders"
    QTest::addColumn<QString>("where");     // "root" (the synch's folder) or "sub"
    QTest::addColumn<QString>("fault");
    // What the error line says of the failure.
    QTest::addColumn<QString>("failure");

    // An answer that can't be read is named as such by the reader.
    const QString unreadable = QStringLiteral("could not be read");
    const QList<QPair<QString, QString>> faults{
            {"html", unreadable},
            {"cut body", "Transferred a partial file"},
            {"cut JSON", unreadable},
            {"Items not a list", "its \"Items\" is not a list"},
            {"500", "Response: Listing is down"},
            {"reset", "Failure when receiving data from the peer"},
            // A list with an element that isn't what it holds fails as a whole.
            {"items not objects", "item 1 is not an object"},
            // (its "ObjectType" in a documents listing, its "ID" in a folder list)
            {"empty items", "item 1 has no usable "},
            // Only a documents listing leaves elements out by their type.
            {"no ObjectType", "item 2 has no usable \"ObjectType\""},
            {"IDs as text", "item 1 has no usable ID"},
            {"huge ID", "item 2 has no usable ID"},
            {"ID twice", "item 2 has the key \"ID\" twice"},
    };
    for (const QString &direction : QStringList{"upload", "download"}) {
        for (const QString &listing : QStringList{"documents", "subfolders"}) {
            for (const auto &fault : faults) {
                if (fault.first == "no ObjectType" && listing != "documents")
                    continue;
                QTest::addRow("%s, %s, %s", qPrintable(direction), qPrintable(listing),
                              qPrintable(fault.first))
                        << direction << listing << "root" << fault.first << fault.second;
            }
        }
        QTest::addRow("%s, only a subfolder's documents", qPrintable(direction))
                << direction << "documents"
                << "sub"
                << "500"
                << "Response: Listing is down";
    }
}

void TestSynchListing::unlistedFolderIsSkipped()
{
    QFETCH(QString, direction);
    QFETCH(QString, listing);
    QFETCH(QString, where);
    QFETCH(QString, fault);
    QFETCH(QString, failure);

    const bool upload = direction == "upload";
    const int synch = upload ? 2 : 1;
    const QString id = QString::number(synch);
    const QString root = f.localPath(upload ? "up" : "down");
    QVERIFY2(f.run({"id", id}) == 0, qPrintable(f.log()));
    const QString firstStamp = f.lastDone(synch);
    QVERIFY(firstStamp != SynchFixture::oldStamp);

    // Work the next run would do everywhere: new and edited local files, new
    // remote revisions of edited local copies.
    if (upload) {
        QVERIFY(f.writeLocal("up/a.txt", "a v2"));
        QVERIFY(f.writeLocal("up/new.txt", "new"));
        QVERIFY(f.writeLocal("up/sub/b.txt", "b v2"));
        QVERIFY(f.writeLocal("up/side/c.txt", "c v2"));
    } else {
        for (int document : {5001, 5003, 5004})
            f.service().control(
                    "store/revise",
                    {{"document", document}, {"content", "v2 of " + QString::number(document)}});
        QVERIFY(f.writeLocal("down/Plan.pdf", "my plan"));
        QVERIFY(f.writeLocal("down/Sub/Deep.txt", "my deep"));
    }

    // The failing folder: the synch's own, or the subfolder "sub".
    const int failing = where == "root" ? (upload ? upFolder : downFolder)
                                        : (upload ? remoteFolderId(upFolder, "sub") : subFolder);
    QVERIFY(failing != 0);
    const QString failingLocal = where == "root" ? root : root + (upload ? "/sub" : "/Sub");
    const bool documents = listing == "documents";
    const QString path = documents ? "api/rest/Document" : "api/rest/Folder";
    const QString query = documents ? "f=" + QString::number(failing)
                                    : "p=0&parent=" + QString::number(failing) + "&nritems=true";
    const QString listed = documents
            ? R"({"Result":"OK","Items":[{"ObjectType":"DOCUMENT","ID":5001,"Name":"Plan.pdf"}]})"
            : R"({"Result":"OK","Items":[{"ObjectType":"FOLDER","ID":1002,"Name":"Sub"}]})";
    QJsonObject answer;
    if (fault == "html")
        answer = {
                {"status", 200},
                {"text", "<!DOCTYPE html><html><body><h1>Down for maintenance</h1></body></html>"}};
    else if (fault == "cut body")
        answer = {{"short", QJsonObject{{"text", listed}, {"after", listed.size() / 2}}}};
    else if (fault == "cut JSON")
        answer = {{"status", 200}, {"text", listed.left(listed.size() / 2)}};
    else if (fault == "Items not a list")
        answer = {{"status", 200}, {"text", R"({"Result":"OK","Items":"none"})"}};
    else if (fault == "500")
        answer = {{"error", "Listing is down"}, {"status", 500}};
    else if (fault == "items not objects")
        answer = {{"status", 200}, {"text", R"({"Result":"OK","Items":[1,2,3]})"}};
    else if (fault == "empty items")
        answer = {{"status", 200}, {"text", R"({"Result":"OK","Items":[{},{}]})"}};
    else if (fault.contains("ID") || fault == "no ObjectType") {
        // The listing's own element first, then the faulty one.
        const QString type = documents ? "DOCUMENT" : "FOLDER";
        const QString name = documents ? "Plan.pdf" : "Sub";
        const QString id = documents ? "5001" : "1002";
        const QString good =
                R"({"ObjectType":")" + type + R"(","ID":)" + id + R"(,"Name":")" + name + R"("})";
        QString items;
        if (fault == "IDs as text")
            items = QString(good).replace(":" + id + ",", ":\"" + id + "\",");
        else if (fault == "no ObjectType")
            items = good + R"(,{"ID":7001,"Name":"x.txt"})";
        else if (fault == "huge ID")
            items = good + R"(,{"ObjectType":")" + type +
                    R"(","ID":99999999999999999999999,"Name":"x.txt"})";
        else
            items = good + R"(,{"ObjectType":")" + type + R"(","ID":7001,"ID":)" + id +
                    R"(,"Name":"x.txt"})";
        answer = {{"status", 200}, {"text", R"({"Result":"OK","Items":[)" + items + "]}"}};
    } else
        answer = {{"reset", QJsonObject()}};
    // Every time: libcurl sends a request again once after a reset.
    f.service().control("script",
                        {{"path", path}, {"query", query}, {"count", -1}, {"answer", answer}});

    const QMap<QString, QByteArray> localBefore = f.localTree(upload ? "up" : "down");
    const QMap<QString, QByteArray> failingBefore = f.localTree(
            where == "root" ? (upload ? "up" : "down") : (upload ? "up/sub" : "down/Sub"));
    const QJsonObject remoteBefore = store();
    const QList<QJsonObject> failingDocuments = f.service().documentsIn(failing);
    QFile::remove(f.configPath() + "/synch_log.txt");
    f.service().clearRequests();

    QCOMPARE(f.run({"id", id}), 1);
    const QString text = f.log();
    QCOMPARE(f.lastDone(synch), firstStamp);

    // Nothing in the failing folder or below it moved, on either side: its
    // files, state files and backups are as they were.
    QCOMPARE(f.localTree(where == "root" ? (upload ? "up" : "down")
                                         : (upload ? "up/sub" : "down/Sub")),
             failingBefore);
    QCOMPARE(f.service().documentsIn(failing), failingDocuments);
    if (where == "root") {
        QCOMPARE(f.localTree(upload ? "up" : "down"), localBefore);
        QCOMPARE(store(), remoteBefore);
        for (const FakeRequest &request : f.service().requests())
            QVERIFY2(!request.target.contains("gupld") && !request.target.contains("api/download/"),
                     request.target.constData());
    } else if (upload) {
        // The rest of the synch went on: the own folder and the sibling.
        const auto revisions = [&](int folderId, const QString &name) {
            for (const QJsonObject &document : f.service().documentsIn(folderId)) {
                if (document.value("Name").toString() == name)
                    return document.value("revisions").toArray().size();
            }
            return 0;
        };
        QCOMPARE(revisions(upFolder, "a.txt"), 2);
        QCOMPARE(revisions(upFolder, "new.txt"), 1);
        QCOMPARE(f.service().documentsIn(upFolder).size(), 2);
        QCOMPARE(revisions(remoteFolderId(upFolder, "side"), "c.txt"), 2);
    } else {
        QCOMPARE(readFile(root + "/Plan.pdf"), QByteArray("v2 of 5001"));
        QCOMPARE(readFile(root + "/Side/Aside.txt"), QByteArray("v2 of 5004"));
        const QStringList backups =
                QDir(root + "/Tobrin_Synchronisation_Backup").entryList(QDir::Files);
        QCOMPARE(backups.size(), 1);
        QVERIFY(backups.first().endsWith("_Plan.pdf"));
    }

    // One error line names the folder and what failed, and the run's
    // summary counts it.
    const QString folderText = QString::number(failing);
    const QRegularExpression line(
            "ERROR \\| (Connection error while retreiving|Error while retreiving) the " +
            QString(documents ? "Documents of a Folder" : "subfolders of a [Ff]older") + " \\(" +
            folderText + "\\)(: |, Response: )(\\S[^\r\n]*)\r\n");
    const QRegularExpressionMatch match = line.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    if (!failure.isEmpty())
        QVERIFY2(match.captured(0).contains(failure), qPrintable(match.captured(0)));
    QCOMPARE(text.count("ERROR |"), 2);
    QVERIFY2(text.contains("ERROR | Synch (" + id + ") ended with 1 error(s)"), qPrintable(text));
    QVERIFY2(text.contains(" INFO | Local Folder \"" + failingLocal +
                           "\" is skipped with all it holds, Orvani Vantu Folder (" + folderText +
                           ") could not be listed"),
             qPrintable(text));
}

// Answers the service may send for nothing: an empty list without "Items",
// an upload's answer that names no document or only its ids. The synch
// works through them, and a file it sent is never sent again: the next run
// finds its document by name.
void TestSynchListing::answersWithoutItems_data()
{
    QTest::addColumn<QJsonObject>("answers"); // the store's switches
    QTest::addColumn<bool>("edited");         // a.txt changed between the runs

    QTest::newRow("empty lists without Items") << QJsonObject{{"emptyLists", "no-items"}} << false;
    QTest::newRow("upload answered without Items") << QJsonObject{{"upload", "no-items"}} << false;
    QTest::newRow("upload answered with an empty list")
            << QJsonObject{{"upload", "empty-items"}} << false;
    QTest::newRow("upload answered with the ids alone") << QJsonObject{{"upload", "bare"}} << false;
    QTest::newRow("both, and an edit between the runs")
            << QJsonObject{{"emptyLists", "no-items"}, {"upload", "no-items"}} << true;
}

void TestSynchListing::answersWithoutItems()
{
    QFETCH(QJsonObject, answers);
    QFETCH(bool, edited);
    QCOMPARE(f.service().control("store/answers", answers).value("ok").toBool(), true);
    const auto revisionsOf = [&](int folderId) {
        QStringList found;
        for (const QJsonObject &document : f.service().documentsIn(folderId))
            found << document.value("Name").toString() + ":" +
                            QString::number(document.value("revisions").toArray().size());
        return found;
    };

    QVERIFY2(f.run({"id", "2"}) == 0, qPrintable(f.log()));
    QVERIFY2(!f.log().contains("ERROR"), qPrintable(f.log()));
    const int sub = remoteFolderId(upFolder, "sub");
    QVERIFY(sub != 0);
    QCOMPARE(revisionsOf(upFolder), QStringList{"a.txt:1"});
    QCOMPARE(revisionsOf(sub), QStringList{"b.txt:1"});

    if (edited)
        QVERIFY(f.writeLocal("up/a.txt", "a v2"));
    f.service().clearRequests();
    QVERIFY2(f.run({"id", "2"}) == 0, qPrintable(f.log()));
    QVERIFY2(!f.log().contains("ERROR"), qPrintable(f.log()));
    int sent = 0;
    for (const FakeRequest &request : f.service().requests())
        sent += request.target.contains("gupld");
    QCOMPARE(sent, edited ? 1 : 0);
    QCOMPARE(revisionsOf(upFolder), QStringList{edited ? "a.txt:2" : "a.txt:1"});
    QCOMPARE(revisionsOf(sub), QStringList{"b.txt:1"});
    // The state now names the document the file went to (still none after a
    // revision whose answer named none).
    const QSettings state(f.localPath("up/.property"), QSettings::IniFormat);
    QCOMPARE(state.value("a.txt/document").toInt(),
             edited ? 0 : f.service().documentsIn(upFolder).first()["ID"].toInt());

    // A download synch of folders without subfolders.
    QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
    QCOMPARE(readFile(f.localPath("down/Sub/Deep.txt")), QByteArray("deep v1"));
}

OVT_TEST_MAIN(TestSynchListing)
#include "tst_synchlisting.moc"
