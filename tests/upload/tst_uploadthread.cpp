// The upload worker against the fake service over loopback: a nested tree
// (folder chain, form links, ids back in the list), rights, a refused top
// folder, "Name already exists", the recycle bin, a vanished file,
// encryption and a copy that can't be made, and a cancel mid-transfer or
// while the service sits on a request.
#include "LogLines.h"
#include "StatusSpy.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TransferEntries.h"
#include "TransferFixture.h"
#include "Waits.h"

#include "base/Globals.h"
#include "rest/MetaDataModel.h"
#include "rest/Rest.h"
#include "synch/TransferStates.h"
#include "transfer/UploadModel.h"
#include "transfer/UploadThread.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

constexpr int projectId = 300;
constexpr int destinationId = 310;
constexpr int readOnlyFolder = 311;

// Builds one queued, selected list entry with a Draft document status and the DOCUMENTS folder
// type. parentIndex is the list index of the folder entry it sits in, or -1 for the top level. The
// tests always add a folder before its contents, so a parentIndex always points back to an earlier
// entry.
UploadItem entry(const QString &path, int parentIndex = -1)
{
    return UploadItem::of(QFileInfo(path))
            .withDocumentStatus(RestDocumentStatus(2, QStringLiteral("Draft"), 0))
            .withStatus(ModelItemStatus(Utils::QUEUED, QStringLiteral("Queued")))
            .withParentIndex(parentIndex)
            .withSelected(true)
            .withFolderType(QStringLiteral("DOCUMENTS"));
}

using TransferEntries::add;

// Builds a documents folder in projectId that carries just the three rights given.
// canAddRevisionOwn keeps its default, so rights() sets that one itself after the call.
RestFolder folder(int id, bool add, bool addSubfolder, bool revision)
{
    RestFolder result;
    result.id = id;
    result.objectType = QStringLiteral("Folder");
    result.type = QStringLiteral("documents");
    result.setProjectId(projectId);
    RestFolderAccess access;
    access.canAdd = add;
    access.canAddSubfolder = addSubfolder;
    access.canAddRevision = revision;
    result.setAccess(access);
    return result;
}

// What the dialog does around the worker: a list, its model, the thread.
struct Harness
{
    // The list is moved into items before the model and the thread take its address. With
    // withModel false, model stays null and the thread is given nullptr through model.get(). The
    // members are declared metaData, items, model, thread, so they are destroyed in the reverse
    // order: the thread goes first and never outlives the list or the metadata it points to.
    Harness(UploadList list, Rest *session, RestObject *destination, const QString &key = QString(),
            bool withModel = true)
        : items(std::move(list))
    {
        if (withModel)
            model = std::make_unique<UploadModel>(&items, QList<RestDocumentStatus>(), &metaData);
        thread = std::make_unique<UploadThread>(destination, model.get(), &items, session,
                                                QList<RestDocumentStatus>(), &metaData, nullptr,
                                                key);
    }

    // The spy is made before startUpload, so a worker that finishes at once is still caught. When
    // heard() reports no finish, run returns false and the caller's QVERIFY fails instead of
    // reading half-done statuses.
    bool run()
    {
        QSignalSpy finished(thread.get(), &QThread::finished);
        thread->startUpload();
        if (!heard(finished))
            return false;
        QCoreApplication::processEvents(); // the queued results
        return true;
    }

    // Gives each entry as "<status number> <message>", for example "1 Document uploaded
    // successfully" or "3 Canceled by user", in list order, so one QCOMPARE checks every entry.
    QStringList statusTexts() const
    {
        QStringList texts;
        for (const UploadItem &item : items)
            texts << QString::number(item.status.status) + " " + item.status.message;
        return texts;
    }

    // The metadata model the UploadModel and the thread both point to, owned here so it outlives
    // both.
    MetaDataModel metaData;
    UploadList items;
    std::unique_ptr<UploadModel> model;
    std::unique_ptr<UploadThread> thread;
};

// The success texts the worker writes, with status number 1: a new document, and a revision of a
// document already listed in the folder.
const QString uploaded = QStringLiteral("1 Document uploaded successfully");
const QString revised = QStringLiteral("1 Document revision added successfully");

} // namespace

// Each private slot is a Qt Test case. initTestCase runs once and init runs before every case, so
// each case starts with a fresh service, session and local folder.
class TestUploadThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void nestedTreeMainPath();
    void rights_data();
    void rights();
    void revisionUnderRemoteName();
    void refusedTopFolderFailsDescendantsWithoutRequests();
    void administratorMakesAFolderInAProjectRoot();
    void statusesReachTheListWithoutAModel();
    void existingFolderIsReused();
    void folderInRecycleBin();
    void documentInRecycleBin();
    void vanishedFile();
    void encryptedUpload();
    void encryptedUploadOfAnyName_data();
    void encryptedUploadOfAnyName();
    void recordedHashIsOfTheBytesSent_data();
    void recordedHashIsOfTheBytesSent();
    void encryptedUploadRevisesOnlyTheContainer_data();
    void encryptedUploadRevisesOnlyTheContainer();
    void encryptionFailureSendsNothing();
    void cancelDuringEncryption();
    void contactFailureFailsEverything_data();
    void contactFailureFailsEverything();
    void cancelDuringSlowUpload();
    void cancelWhileARequestIsHeld_data();
    void cancelWhileARequestIsHeld();

private:
    // Maps a name relative to the fixture's local folder to its full path. Entries, files and the
    // expected log lines all use these full paths.
    QString path(const QString &name) const { return f.localPath(name); }
    // Requests as "METHOD target", control and logon calls left out.
    QStringList requestLines();
    // Keeps the recorded requests whose target (path plus query) starts with prefix, in the order
    // they were recorded. "/api/rest/Document?f=" therefore catches both listings and metadata
    // posts for any folder.
    QList<FakeRequest> requestsTo(const QByteArray &prefix);
    // Scripts the GET listing of one folder's documents. items must be a JSON array text.
    void scriptDocuments(int folderId, const QByteArray &items);

    // Its local folder holds the files to upload.
    TransferFixture f;
    // Rebuilt in init with every right on destinationId. Tests that need other rights pass a local
    // folder or project instead.
    std::unique_ptr<RestFolder> destination;
    // Working copies and the encrypted ones, apart from the files to upload.
    QTemporaryDir scratch;
};

// The temp docs folder is pointed at scratch so that working copies are never made inside the
// local folder, whose contents the tests upload and inspect.
void TestUploadThread::initTestCase()
{
    QVERIFY(f.start());
    QVERIFY(scratch.isValid());
    Globals::setTempDocsFolder(scratch.path());
}

// The steps run in this order for a reason. The old session ends before the reset so that its
// log-off doesn't show up in the new log. The Contact answer is scripted before the token session
// is made. The folder rights are then cached on that new session.
void TestUploadThread::init()
{
    f.endSession(); // its log-off would land in the next test's log
    f.service().reset();
    // The default folder rights the service hands out: adding documents and adding subfolders.
    f.service().control("folderaccess",
                        {{"access", QJsonObject{{"ADD", true}, {"ADD_SUBFOLDER", true}}}});
    // Contact for project 300 always answers with contact 9, not an administrator. rights() relies
    // on that id when it checks "own document" with AuthorID 9.
    f.service().scriptAnswer(
            "api/rest/Contact", 200,
            R"({"Result":"OK","Items":[{"ObjectType":"CONTACT","ID":9,"IsAdmin":false}]})", -1,
            "p=300&admin=admin");
    QVERIFY(f.tokenSession());
    f.session()->cacheFolderAccess(folder(destinationId, true, true, true));
    f.session()->cacheFolderAccess(folder(readOnlyFolder, false, false, false));
    destination = std::make_unique<RestFolder>(folder(destinationId, true, true, true));
    // Emptied and made again, so files from an earlier case never end up in this one's entries.
    QDir(f.localPath()).removeRecursively();
    QDir().mkpath(f.localPath());
}

// Wraps items as {"Result":"OK","Items":items}. The script is limited to GET, so the metadata
// POST, which goes to the same path and query, still reaches the service's normal handling. A
// count of -1 makes it answer every listing, not just the first.
void TestUploadThread::scriptDocuments(int folderId, const QByteArray &items)
{
    // GET only: the metadata POST goes to the same path and query.
    const QJsonDocument body = QJsonDocument::fromJson(R"({"Result":"OK","Items":)" + items + "}");
    QVERIFY(body.isObject());
    f.service().control("script",
                        {{"path", "api/rest/Document"},
                         {"query", "f=" + QString::number(folderId)},
                         {"method", "GET"},
                         {"count", -1},
                         {"answer", QJsonObject{{"status", 200}, {"body", body.object()}}}});
}

// Works on the requests the service has recorded since the reset in init.
QList<FakeRequest> TestUploadThread::requestsTo(const QByteArray &prefix)
{
    QList<FakeRequest> found;
    for (const FakeRequest &request : f.service().requests()) {
        if (request.target.startsWith(prefix))
            found << request;
    }
    return found;
}

// Each recorded request as "METHOD target", for example "GET /api/rest/Contact?p=300&admin=admin".
// A joined list can then be compared in a single line.
QStringList TestUploadThread::requestLines()
{
    QStringList lines;
    for (const FakeRequest &request : f.service().requests())
        lines << QString::fromLatin1(request.method + " " + request.target);
    return lines;
}

// A two-level folder chain with files at each level, plus a file at the top that must become a
// revision.
void TestUploadThread::nestedTreeMainPath()
{
    QVERIFY(QDir().mkpath(path("A/B")));
    QVERIFY(writeFile(path("A/B/x.txt"), "x content"));
    QVERIFY(writeFile(path("A/y.txt"), "y content"));
    QVERIFY(writeFile(path("report.pdf"), "new revision"));
    // Both listed names match "report.pdf" when case is ignored. The expected posts below show
    // that the revision goes to 401, the first one listed, even though 402 has the exact case.
    scriptDocuments(destinationId,
                    R"([{"ObjectType":"DOCUMENT","ID":401,"Name":"Report.PDF","AuthorID":5},
                        {"ObjectType":"DOCUMENT","ID":402,"Name":"report.pdf","AuthorID":5}])");

    // Indices: 0 A, 1 A/B in A, 2 x.txt in A/B, 3 y.txt in A, 4 report.pdf at the top.
    UploadList items;
    add(items, entry(path("A")));
    // Two links on A. The worker must send one RepositoryLink request for each of them once A
    // exists.
    items[0].repositoryLinks = {RepositoryLinkSettings(71, true, true, false),
                                RepositoryLinkSettings(72, false, true, false)};
    add(items, entry(path("A/B"), 0));
    add(items, entry(path("A/B/x.txt"), 1));
    add(items, entry(path("A/y.txt"), 0));
    add(items, entry(path("report.pdf")));
    // The description goes with the revision entry.
    items[4].description = QStringLiteral("Rev 2");

    Harness harness(items, f.session(), destination.get());
    // Made before run so that it sees every status update the thread queues.
    StatusSpy statuses(harness.thread.get());
    QVERIFY(harness.run());
    // The two folders read "1 Successful". The files are in list order: x.txt and y.txt are new,
    // and report.pdf is revised because the listing holds it.
    QCOMPARE(harness.statusTexts(),
             QStringList({"1 Successful", "1 Successful", uploaded, uploaded, revised}));
    // The queued updates the dialog gets end in the same statuses.
    QCOMPARE(statuses.latest(), harness.statusTexts());

    // Folders in list order, each under the one made before it.
    const QList<FakeRequest> folders = requestsTo("/api/rest/Folder");
    // Exactly two Folder requests: both creations succeed, so no folder listing is ever needed.
    QCOMPARE(folders.size(), 2);
    QVERIFY(folders.at(0).target.contains("parent=310"));
    // The ids the service gave the new folders are written back into the entries, and A's id
    // becomes B's parent.
    const int idA = harness.items.at(0).remoteFolderId;
    const int idB = harness.items.at(1).remoteFolderId;
    QVERIFY(idA > 0 && idB > 0 && idA != idB);
    QVERIFY(folders.at(1).target.contains("parent=" + QByteArray::number(idA)));
    QCOMPARE(requestsTo("/api/rest/RepositoryLink").size(), 2);

    // Files from the last entry to the first, each into its own folder.
    const QList<FakeRequest> documents = requestsTo("/api/rest/Document?f=");
    // Each post becomes "<folder id> <Name> <DocumentID>". DocumentID 0 stands for a new document,
    // any other value for a revision of that document.
    QStringList posts;
    for (const FakeRequest &request : documents) {
        if (request.method != "POST")
            continue;
        // The metadata post carries its entry as the first element of "Items".
        const QJsonObject item = QJsonDocument::fromJson(request.body)
                                         .object()
                                         .value("Items")
                                         .toArray()
                                         .at(0)
                                         .toObject();
        // Takes everything after "f=" in the target: "/api/rest/Document?f=310" gives "310".
        posts << QString::fromLatin1(request.target.mid(request.target.indexOf("f=") + 2)) + " " +
                        item.value("Name").toString() + " " +
                        QString::number(item.value("DocumentID").toInt());
    }
    // report.pdf, the last entry, goes first and y.txt comes before x.txt. Each file goes into the
    // folder the worker made for its parent entry.
    QCOMPARE(posts,
             QStringList({"310 report.pdf 401", QString::number(idA) + " y.txt 0",
                          QString::number(idB) + " x.txt 0"}));
    // One listing per folder, fetched once.
    // One listing, of the destination; the new folders are known to be empty.
    int listings = 0;
    // Only the GETs count. The POSTs go to the same targets.
    for (const FakeRequest &request : documents)
        listings += request.method == "GET";
    QCOMPARE(listings, 1);
    // Each of the three file entries gets the id of the document it went into.
    for (int i = 2; i < 5; ++i)
        QVERIFY(harness.items.at(i).documentId > 0);
}

// The columns are the folder's add, revision and own-revision rights, the listed document's
// author, its name ("" for none), and the status the file must end with.
void TestUploadThread::rights_data()
{
    QTest::addColumn<bool>("add");
    QTest::addColumn<bool>("revision");
    QTest::addColumn<bool>("revisionOwn");
    QTest::addColumn<int>("authorId");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("expected");

    const QString noAdd = "3 You're not allowed to create documents in this folder";
    const QString noRevision = "3 You're not allowed to add a revision in this folder";
    QTest::newRow("new, add") << true << false << false << 0 << "" << uploaded;
    // There is no listed document, so the revision rights don't apply and the lack of ADD refuses
    // the file.
    QTest::newRow("new, no add") << false << true << true << 9 << "" << noAdd;
    QTest::newRow("revision, right") << false << true << false << 5 << "f.txt" << revised;
    // Author 9 is the contact init scripts. With only the own-revision right, the contact's own
    // document is revised, and "F.TXT" is still matched to f.txt when case is ignored.
    QTest::newRow("revision, own right, own document")
            << false << false << true << 9 << "F.TXT" << revised;
    // The document is someone else's, so the own-revision right doesn't cover it. Holding ADD
    // doesn't turn the file into a new document either.
    QTest::newRow("revision, own right, other's document")
            << true << false << true << 5 << "f.txt" << noRevision;
}

void TestUploadThread::rights()
{
    QFETCH(bool, add);
    QFETCH(bool, revision);
    QFETCH(bool, revisionOwn);
    QFETCH(int, authorId);
    QFETCH(QString, existing);
    QFETCH(QString, expected);

    // Uses id 312, so the rights cached here don't overwrite those init cached for 310 and 311.
    RestFolder target = folder(readOnlyFolder + 1, add, false, revision);
    // canAddRevisionOwn is not a parameter of folder(), so it is set on a copy of the access
    // object and put back.
    RestFolderAccess access = target.getAccess();
    access.canAddRevisionOwn = revisionOwn;
    target.setAccess(access);
    f.session()->cacheFolderAccess(target);
    // An empty array when there is nothing to revise. Otherwise there is one document, with ID 77
    // and the given name and author.
    scriptDocuments(
            target.id,
            existing.isEmpty()
                    ? QByteArray("[]")
                    : QStringLiteral(
                              R"([{"ObjectType":"DOCUMENT","ID":77,"Name":"%1","AuthorID":%2}])")
                              .arg(existing)
                              .arg(authorId)
                              .toUtf8());
    QVERIFY(writeFile(path("f.txt"), "f"));
    Harness harness({entry(path("f.txt"))}, f.session(), &target);
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(), QStringList{expected});
    // The file's bytes go to the upload servlet only for a success. A refusal sends nothing.
    QCOMPARE(requestsTo("/api/servlet.gupld").size(), expected.startsWith("1 ") ? 1 : 0);
}

void TestUploadThread::revisionUnderRemoteName()
{
    // A working copy of "Plan [A].txt" is stored under a sanitised name; its
    // revision must still go to that document, under that name.
    QVERIFY(writeFile(path("Plan  A .txt"), "edited"));
    scriptDocuments(destinationId,
                    R"([{"ObjectType":"DOCUMENT","ID":77,"Name":"Plan [A].txt","AuthorID":5}])");
    // The local name holds spaces where the remote name holds brackets. remoteName is what ties
    // the file to document 77.
    UploadItem item = entry(path("Plan  A .txt"));
    item.remoteName = QStringLiteral("Plan [A].txt");
    Harness harness({item}, f.session(), destination.get());
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(), QStringList{revised});
    QList<FakeRequest> posts;
    // Only the metadata posts to the destination, not its listing.
    for (const FakeRequest &request : requestsTo("/api/rest/Document?f=310")) {
        if (request.method == "POST")
            posts << request;
    }
    QCOMPARE(posts.size(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(posts.first().body)
                                     .object()
                                     .value("Items")
                                     .toArray()
                                     .at(0)
                                     .toObject();
    // The revision targets the listed document and keeps its remote name, not the local one.
    QCOMPARE(sent.value("DocumentID").toInt(), 77);
    QCOMPARE(sent.value("Name").toString(), QStringLiteral("Plan [A].txt"));
}

// A five-entry tree under a folder with no rights. Every descendant must fail just because its
// ancestor failed.
void TestUploadThread::refusedTopFolderFailsDescendantsWithoutRequests()
{
    QVERIFY(QDir().mkpath(path("T/U/V")));
    QVERIFY(writeFile(path("T/U/V/deep.txt"), "d"));
    QVERIFY(writeFile(path("T/top.txt"), "t"));
    UploadList items;
    // Indices: 0 T, 1 T/U, 2 T/U/V, 3 deep.txt in V, 4 top.txt in T.
    add(items, entry(path("T")));
    add(items, entry(path("T/U"), 0));
    add(items, entry(path("T/U/V"), 1));
    add(items, entry(path("T/U/V/deep.txt"), 2));
    add(items, entry(path("T/top.txt"), 0));
    RestFolder target = folder(readOnlyFolder, false, false, false);
    Harness harness(items, f.session(), &target);
    QVERIFY(harness.run());
    const QString parent = "3 Parent directory creation failed";
    // Only T carries the refusal itself. U, V and deep.txt fail through a parent that also failed,
    // and top.txt through T.
    QCOMPARE(harness.statusTexts(),
             QStringList({"3 You're not allowed to create this subfolder", parent, parent, parent,
                          parent}));
    // Only the contact was asked for.
    QCOMPARE(requestLines().join(", "), QStringLiteral("GET /api/rest/Contact?p=300&admin=admin"));

    // A project's root: folders need an administrator, files can't go there.
    RestProject project;
    project.objectType = QStringLiteral("Project");
    project.id = projectId;
    // Both entries are at the top here. The contact is not an administrator in project 300, so the
    // folder is refused, and a document can't go into a project root at all.
    Harness root({entry(path("T")), entry(path("T/top.txt"))}, f.session(), &project);
    QVERIFY(root.run());
    QCOMPARE(root.statusTexts(),
             QStringList({"3 You're not allowed to create this folder in the root of a project",
                          "3 You can't upload a document in the root of a project"}));
}

// An administrator's folder in a project's root is made there, not under
// some folder.
void TestUploadThread::administratorMakesAFolderInAProjectRoot()
{
    QVERIFY(QDir().mkpath(path("T")));
    f.service().scriptAnswer(
            "api/rest/Contact", 200,
            R"({"Result":"OK","Items":[{"ObjectType":"CONTACT","ID":9,"IsAdmin":true}]})", -1,
            "p=301&admin=admin");
    RestProject project;
    project.objectType = QStringLiteral("Project");
    project.id = 301;
    Harness root({entry(path("T"))}, f.session(), &project);
    QVERIFY(root.run());
    const QStringList requests = requestLines();
    // The full list is printed when there are too few requests.
    QVERIFY2(requests.size() >= 2, qPrintable(requests.join(", ")));
    // The creation right after the request before it carries the project and admin=admin but no
    // parent=, so the folder goes into the root of the project.
    QCOMPARE(requests.at(1), QStringLiteral("POST /api/rest/Folder?p=301&admin=admin"));
}

// Without a list model (as the upload bench runs it) the statuses go straight
// into the list.
void TestUploadThread::statusesReachTheListWithoutAModel()
{
    QVERIFY(QDir().mkpath(path("T")));
    QVERIFY(writeFile(path("T/top.txt"), "t"));
    UploadList items;
    add(items, entry(path("T")));
    add(items, entry(path("T/top.txt"), 0));
    RestFolder target = folder(readOnlyFolder, false, false, false);
    // The final false leaves model null, so the thread has no model to report through.
    Harness harness(items, f.session(), &target, QString(), false);
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(),
             QStringList({"3 You're not allowed to create this subfolder",
                          "3 Parent directory creation failed"}));
}

// Folder creation is answered with "Name already exists". The worker must then find the folder
// that is already there and go on with it.
void TestUploadThread::existingFolderIsReused()
{
    QVERIFY(QDir().mkpath(path("Plans")));
    QVERIFY(writeFile(path("Plans/p.txt"), "p"));
    f.service().scriptError("api/rest/Folder", "Name already exists");
    // One answer to the listing of the destination's subfolders. Its "plans" differs in case from
    // the local "Plans", and it is still taken as the same folder.
    f.service().scriptAnswer(
            "api/rest/Folder", 200,
            R"({"Result":"OK","Items":[{"ObjectType":"FOLDER","ID":333,"Name":"plans",
                          "Type":"documents","ParentID":310,"ProjectID":300,
                          "Access":{"ADD":true}}]})",
            1, "p=300&parent=310&nritems=true");
    scriptDocuments(333, "[]");
    UploadList items;
    add(items, entry(path("Plans")));
    items[0].repositoryLinks = {RepositoryLinkSettings(71, true, true, false)};
    add(items, entry(path("Plans/p.txt"), 0));
    Harness harness(items, f.session(), destination.get());
    QVERIFY(harness.run());
    // The folder counts as a success (1) but carries the service's message, and the file inside it
    // is uploaded.
    QCOMPARE(harness.statusTexts(), QStringList({"1 Name already exists", uploaded}));
    QCOMPARE(harness.items.at(0).remoteFolderId, 333);
    // The repository links on the entry are only sent for a folder the worker made, so none go out
    // for a reused one.
    QCOMPARE(requestsTo("/api/rest/RepositoryLink").size(), 0);
    // A reused folder may hold documents, so its listing is fetched before the upload is posted.
    QCOMPARE(requestsTo("/api/rest/Document?f=333").size(), 2); // listing and upload
}

void TestUploadThread::folderInRecycleBin()
{
    QVERIFY(QDir().mkpath(path("Gone")));
    QVERIFY(writeFile(path("Gone/g.txt"), "g"));
    // The creation fails as in existingFolderIsReused, but the listing holds no folder of that
    // name. That case is reported as a folder in the recycle bin.
    f.service().scriptError("api/rest/Folder", "Name already exists");
    f.service().scriptAnswer("api/rest/Folder", 200, R"({"Result":"OK","Items":[]})", 1,
                             "p=300&parent=310&nritems=true");
    UploadList items;
    add(items, entry(path("Gone")));
    add(items, entry(path("Gone/g.txt"), 0));
    Harness harness(items, f.session(), destination.get());
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(),
             QStringList({"3 Folder exists in recycle bin, ask your administrator to remove it.",
                          "3 Parent directory creation failed"}));
    // The child is failed through its parent, and no file bytes are sent.
    QCOMPARE(requestsTo("/api/servlet.gupld").size(), 0);
}

void TestUploadThread::documentInRecycleBin()
{
    QVERIFY(writeFile(path("bin.txt"), "b"));
    f.service().scriptError("api/rest/Document", "Document exists in recycle bin");
    // The listing is scripted for every request; this one answers the POST.
    Harness harness({entry(path("bin.txt"))}, f.session(), destination.get());
    // Hands the worker a document index in which 310 has no documents, so bin.txt counts as new.
    // The scripted error then answers its metadata POST and is reported as a document in the
    // recycle bin.
    harness.thread->setDocumentIndex([] {
        UploadLookup::DocumentIndex index;
        index.insert(destinationId, {});
        return index;
    }());
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(),
             QStringList{"3 Document exists in recycle bin, ask your administrator to remove or "
                         "restore it"});
}

void TestUploadThread::vanishedFile()
{
    scriptDocuments(destinationId, "[]");
    QVERIFY(writeFile(path("gone.txt"), "g"));
    // The QFileInfo is taken while the file exists, and the file is removed before the thread is
    // made.
    UploadList items{entry(path("gone.txt"))};
    QVERIFY(QFile::remove(path("gone.txt")));
    Harness harness(items, f.session(), destination.get());
    QVERIFY(harness.run());
    // The exact message is not pinned, only that there is one and the entry failed.
    QCOMPARE(harness.items.at(0).status.status, int(Utils::FAILED));
    QVERIFY(!harness.items.at(0).status.message.isEmpty());
    // Only the listing reached the service. No metadata post and no upload go out for a file that
    // is gone.
    QCOMPARE(requestsTo("/api/rest/Document?f=310").size(), 1); // the listing only
}

void TestUploadThread::encryptedUpload()
{
    scriptDocuments(destinationId, "[]");
    const QByteArray plain("secret plan content");
    QVERIFY(writeFile(path("x.pdf"), plain));
    const QString copies = scratch.filePath("encrypted");
    // A non-empty key makes the worker encrypt. Its copies go to a folder inside scratch, away
    // from the local files.
    Harness harness({entry(path("x.pdf"))}, f.session(), destination.get(),
                    QStringLiteral("key text"));
    harness.thread->setEncryptedFilesDir(copies);
    QSignalSpy started(harness.thread.get(), &UploadThread::encryptionStarted);
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(), QStringList{uploaded});
    const QList<FakeRequest> uploads = requestsTo("/api/servlet.gupld");
    QCOMPARE(uploads.size(), 1);
    const QByteArray body = uploads.first().body;
    // The part's file name is the original name with ".zlt" added.
    QVERIFY(body.contains("filename=\"x.pdf.zlt\""));
    // The first blank line in the multipart body ends the part's headers, so start is the first
    // byte of the file content. 16 bytes later comes the marker.
    const int start = body.indexOf("\r\n\r\n") + 4;
    QCOMPARE(body.mid(start + 16, 7), QByteArray("Zalt_00"));
    // The plain text must not appear anywhere in what was sent.
    QVERIFY(!body.contains(plain));
    // The copy is gone, the list still names the original.
    QCOMPARE(QDir(copies).entryList(QDir::Files), QStringList());
    QCOMPARE(harness.items.at(0).fileName(), QStringLiteral("x.pdf"));
    QVERIFY(QFile::exists(path("x.pdf")));
    // At least one encryptionStarted was emitted for the file.
    QVERIFY(started.count() >= 1);

    // What the service stored decrypts with the user's key by openssl: a
    // 16-byte vector, "Zalt_00", then AES-256-CBC under the key text's
    // SHA-256 of the marker, the file, "1" and zero padding.
    const QJsonArray documents = f.service().control("world").value("documents").toArray();
    QCOMPARE(documents.size(), 1);
    const QByteArray stored = QByteArray::fromBase64(
            documents.at(0).toObject().value("base64").toString().toLatin1());
    // More than the 16 header bytes plus the 7 marker bytes, so there is ciphertext after them.
    QVERIFY(stored.size() > 23);
    // The ciphertext starts after the 16-byte vector and the 7 marker bytes.
    QVERIFY(writeFile(scratch.filePath("cipher.bin"), stored.mid(23)));
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    // Fails, rather than skips, when openssl is not found.
    QVERIFY2(!openssl.isEmpty(), "openssl is not installed");
    QProcess process;
    // -nopad because the padding is zeros that the check below expects, not PKCS#7. The key is the
    // 32-byte SHA-256 of the key text, given as hex, and the vector is the first 16 stored bytes,
    // also as hex.
    process.start(openssl,
                  {"enc", "-d", "-aes-256-cbc", "-nopad", "-K",
                   QCryptographicHash::hash("key text", QCryptographicHash::Sha256).toHex(), "-iv",
                   stored.left(16).toHex(), "-in", scratch.filePath("cipher.bin"), "-out",
                   scratch.filePath("plain.bin")});
    QVERIFY(process.waitForFinished(hangMs));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAllStandardError().constData());
    QFile decrypted(scratch.filePath("plain.bin"));
    QVERIFY(decrypted.open(QIODevice::ReadOnly));
    // With this plain text: the 15-byte marker, 19 bytes of content and "1" make 35 bytes. 35 % 16
    // is 3, so (16 - 3) % 16 adds 13 zeros, giving 48 bytes. The outer % 16 adds none when the
    // length is already a multiple of 16.
    QByteArray expected = "OVT-ZALT-MARKER" + plain + "1";
    expected.append(QByteArray((16 - expected.size() % 16) % 16, '\0'));
    // Compared as hex, so a mismatch shows the bytes.
    QCOMPARE(decrypted.readAll().toHex(), expected.toHex());
}

// A file of any name the system takes goes up encrypted as its name and
// ".zlt", which may be longer than a local name can be: the container is
// the program's own file under a short name, its owner's only, gone after.
void TestUploadThread::encryptedUploadOfAnyName_data()
{
    QTest::addColumn<int>("length"); // of the file's name, in bytes
    // The container's name is the file's name plus 4 bytes: 251 gives 255, and 252 gives 256, one
    // more than the longest name in these rows.
    QTest::newRow("251 bytes, its container's name 255") << 251;
    QTest::newRow("252 bytes, its container's name 256") << 252;
    QTest::newRow("255 bytes, the longest") << 255;
}

void TestUploadThread::encryptedUploadOfAnyName()
{
    QFETCH(int, length);
    // ASCII only, so the length in characters is the length in bytes: 'n' repeated length - 4
    // times, then ".pdf".
    const QString name = QString(length - 4, QLatin1Char('n')) + ".pdf";
    scriptDocuments(destinationId, "[]");
    QVERIFY(writeFile(path(name), "secret plan content"));
    const QString copies = scratch.filePath("encrypted");
    Harness harness({entry(path(name))}, f.session(), destination.get(),
                    QStringLiteral("key text"));
    harness.thread->setEncryptedFilesDir(copies);
    // The container as it is sent: its name and who may read it.
    QStringList containers;
    QFile::Permissions mode;
    // A direct connection runs the lambda on the worker as encryption ends, while the container
    // still lies in its folder. Hidden files are listed too, so a container whose name starts with
    // a dot is still found.
    connect(
            harness.thread.get(), &UploadThread::encryptionEnded, this,
            [&] {
                containers = QDir(copies).entryList(QDir::Files | QDir::Hidden);
                if (!containers.isEmpty())
                    mode = QFile::permissions(QDir(copies).filePath(containers.at(0)));
            },
            Qt::DirectConnection);
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(), QStringList{uploaded});
    QCOMPARE(containers.size(), 1);
    // The container's local name is short whatever the length of the original name.
    QVERIFY(containers.at(0).size() < 32);
    // The User bits are dropped, since Qt sets them from whether this process owns the file. What
    // is left must be exactly read and write for the owner: no group, other or execute bits.
    QCOMPARE(mode & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    // The container is removed after the upload.
    QCOMPARE(QDir(copies).entryList(QDir::Files | QDir::Hidden), QStringList());
    const QList<FakeRequest> uploads = requestsTo("/api/servlet.gupld");
    QCOMPARE(uploads.size(), 1);
    // Both the field name and the file name of the part carry the full long name with ".zlt".
    QVERIFY(uploads.first().body.contains("name=\"" + name.toLatin1() + ".zlt\"; filename=\"" +
                                          name.toLatin1() + ".zlt\""));
    // The service stores the full long name with ".zlt", both as its Name and as its FileName.
    const QJsonArray documents = f.service().control("world").value("documents").toArray();
    QCOMPARE(documents.size(), 1);
    QCOMPARE(documents.at(0).toObject().value("Name").toString(), name + ".zlt");
    QCOMPARE(documents.at(0).toObject().value("FileName").toString(), name + ".zlt");
}

// The state of a sent file records the bytes that went up, not the file read
// again: an edit made after the upload and before the recording is a change
// for the next run. An encrypted upload sent a container: the state has the
// local file's hash, read at the recording. A file the transfer doesn't
// record (not saved as a synch, or in a folder left out of it) is not hashed.
void TestUploadThread::recordedHashIsOfTheBytesSent_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("leftInFile"); // written right after the upload
    QTest::addColumn<bool>("saved");            // as a synch
    QTest::addColumn<QString>("leftOut");       // a folder the synch leaves out
    QTest::addColumn<bool>("hashed");
    // Rows: a plain file edited after it went up must still record the hash of what was sent. An
    // encrypted file records no sent hash. An unsaved transfer hashes nothing. A left-out folder
    // stops the hash. A left-out "x" beside "x.pdf" does not, so the match is on folders and not
    // on leading characters.
    QTest::newRow("plain, edited after it went up")
            << QString() << QByteArray("edited") << true << QString() << true;
    QTest::newRow("encrypted") << QStringLiteral("key text") << QByteArray() << true << QString()
                               << false;
    QTest::newRow("not saved as synch") << QString() << QByteArray() << false << QString() << false;
    QTest::newRow("its folder left out")
            << QString() << QByteArray() << true << QStringLiteral(".") << false;
    QTest::newRow("a folder named as the file begins left out")
            << QString() << QByteArray() << true << QStringLiteral("x") << true;
}

void TestUploadThread::recordedHashIsOfTheBytesSent()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, leftInFile);
    QFETCH(bool, saved);
    QFETCH(QString, leftOut);
    QFETCH(bool, hashed);
    scriptDocuments(destinationId, "[]");
    const QByteArray plain("sent plan content");
    QVERIFY(writeFile(path("x.pdf"), plain));
    Harness harness({entry(path("x.pdf"))}, f.session(), destination.get(), key);
    harness.thread->setEncryptedFilesDir(scratch.filePath("encrypted"));
    // The file's folder itself, or a name beside the file.
    const QString folder = QFileInfo(path("x.pdf")).canonicalPath();
    // Hashing is switched on only for saved rows. The list given holds the folders to leave out:
    // none, the file's own folder, or a name beside the file.
    if (saved)
        harness.thread->hashRecordedFiles(leftOut.isEmpty() ? QStringList()
                                                  : leftOut == QLatin1String(".")
                                                  ? QStringList{folder}
                                                  : QStringList{folder + '/' + leftOut});
    // On the worker, right after the file went up.
    connect(
            harness.thread.get(), &UploadThread::itemStatusChanged, harness.thread.get(),
            [&](int, const ModelItemStatus &status) {
                if (!leftInFile.isEmpty() && status.status == Utils::MODELSTATUS::SUCCESS)
                    writeFile(path("x.pdf"), leftInFile);
            },
            Qt::DirectConnection);
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(), QStringList{uploaded});
    const UploadItem &item = harness.items.at(0);
    // The SHA-1 of the bytes that went up when hashing applies, otherwise empty.
    QCOMPARE(item.sentHash,
             hashed ? QString(QCryptographicHash::hash(plain, QCryptographicHash::Sha1).toHex())
                    : QString());
    if (!saved)
        return;

    // As the dialog hands the file over.
    const QList<TransferStates::Failure> failures = TransferStates::record(
            {TransferSynchs::TransferredFile{item.getFileInfo(), item.documentId, item.revisionId,
                                             item.description, 1, item.sentHash}},
            TransferStates::Side::Upload, {});
    QVERIFY(failures.isEmpty());
    // The state file lies beside x.pdf and uses the file's name as its group.
    QSettings state(path(".property"), QSettings::IniFormat);
    QCOMPARE(state.value("x.pdf/hash").toString(),
             QString(QCryptographicHash::hash(plain, QCryptographicHash::Sha1).toHex()));
}

void TestUploadThread::encryptedUploadRevisesOnlyTheContainer_data()
{
    // The documents the destination already holds, the final status, and the DocumentID the post
    // must carry.
    QTest::addColumn<QByteArray>("documents"); // the destination's listing
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("documentId"); // 0: a new document

    // Only a plain "x.pdf" is listed. The container's name "x.pdf.zlt" matches nothing, so the
    // upload is a new document.
    QTest::newRow("plain file of the same name: a new container")
            << QByteArray(R"([{"ObjectType":"DOCUMENT","ID":401,"Name":"x.pdf","AuthorID":9}])")
            << uploaded << 0;
    QTest::newRow("container of that name: its revision")
            << QByteArray(R"([{"ObjectType":"DOCUMENT","ID":402,"Name":"x.pdf.zlt","AuthorID":9}])")
            << revised << 402;
    // With both listed, the container's name picks 402 and leaves the plain 401 untouched.
    QTest::newRow("both: the container's revision")
            << QByteArray(R"([{"ObjectType":"DOCUMENT","ID":401,"Name":"x.pdf","AuthorID":9},
                             {"ObjectType":"DOCUMENT","ID":402,"Name":"x.pdf.zlt","AuthorID":9}])")
            << revised << 402;
}

// An encrypted upload is looked up under the container's name, so it never
// becomes a revision of the plain document beside it.
void TestUploadThread::encryptedUploadRevisesOnlyTheContainer()
{
    QFETCH(QByteArray, documents);
    QFETCH(QString, status);
    QFETCH(int, documentId);

    scriptDocuments(destinationId, documents);
    QVERIFY(writeFile(path("x.pdf"), "plan"));
    Harness harness({entry(path("x.pdf"))}, f.session(), destination.get(),
                    QStringLiteral("key text"));
    harness.thread->setEncryptedFilesDir(scratch.filePath("encrypted"));
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(), QStringList{status});

    QList<FakeRequest> posts;
    for (const FakeRequest &request : requestsTo("/api/rest/Document?f=310")) {
        if (request.method == "POST")
            posts << request;
    }
    QCOMPARE(posts.size(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(posts.first().body)
                                     .object()
                                     .value("Items")
                                     .toArray()
                                     .at(0)
                                     .toObject();
    // The post always names the container, whether it is new or a revision.
    QCOMPARE(sent.value("Name").toString(), QStringLiteral("x.pdf.zlt"));
    QCOMPARE(sent.value("DocumentID").toInt(), documentId);
    const QList<FakeRequest> uploads = requestsTo("/api/servlet.gupld");
    QCOMPARE(uploads.size(), 1);
    QVERIFY(uploads.first().body.contains("filename=\"x.pdf.zlt\""));
}

void TestUploadThread::encryptionFailureSendsNothing()
{
    scriptDocuments(destinationId, "[]");
    QVERIFY(writeFile(path("y.pdf"), "plain"));
    // A file where the copies' folder should be: no copy can be made.
    const QString blocker = scratch.filePath("blocked");
    QVERIFY(writeFile(blocker, "not a folder"));
    Harness harness({entry(path("y.pdf"))}, f.session(), destination.get(),
                    QStringLiteral("key text"));
    harness.thread->setEncryptedFilesDir(blocker);
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(),
             QStringList{"3 The file could not be encrypted; nothing was uploaded"});
    QCOMPARE(requestsTo("/api/servlet.gupld").size(), 0);
    // Only the listing reached the service. No metadata post is made for a file that could not be
    // encrypted.
    QCOMPARE(requestsTo("/api/rest/Document?f=310").size(), 1); // the listing only
}

// A cancel while the file is encrypted sends nothing and reads as a cancel.
void TestUploadThread::cancelDuringEncryption()
{
    scriptDocuments(destinationId, "[]");
    // 32 MiB, so the encryption runs long enough to report progress before it ends.
    QVERIFY(writeFile(path("big.pdf"), QByteArray(32 << 20, 'e')));
    Harness harness({entry(path("big.pdf"))}, f.session(), destination.get(),
                    QStringLiteral("key text"));
    QTemporaryDir copies;
    QVERIFY(copies.isValid());
    harness.thread->setEncryptedFilesDir(copies.path());
    // The cancel comes with the first encryptionProgress, while the copy is still being written.
    QObject::connect(harness.thread.get(), &UploadThread::encryptionProgress, harness.thread.get(),
                     [&harness] { harness.thread->cancel(); });
    // Capture is installed, then the lines already taken are cleared, so only this run's log is
    // checked.
    LogLines::install();
    LogLines::take();
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(), QStringList{"3 Canceled by user"});
    QCOMPARE(requestsTo("/api/servlet.gupld").size(), 0);
    const QStringList lines = LogLines::take();
    // The log names the full local path of the file that was not uploaded.
    QVERIFY2(lines.contains("Canceled by user, document not uploaded: " + path("big.pdf")),
             qPrintable(lines.join('\n')));
    // A copy left half-written by the cancel is removed too.
    QCOMPARE(QDir(copies.path()).entryList(QDir::Files), QStringList()); // no copy left
}

void TestUploadThread::contactFailureFailsEverything_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("text");
    // A failed Contact request: the service's error body appears in full after "Error: ".
    QTest::newRow("service error") << 500 << QByteArray(R"({"Result":"ERROR","Message":"down"})")
                                   << R"(3 Error: {"Result":"ERROR","Message":"down"})";
    // Why, not the page the server sent in place of its answer.
    QTest::newRow("unreadable answer")
            << 200 << QByteArray("<html><body>Maintenance</body></html>")
            << "3 Error: The server's answer could not be read: it is not JSON";
}

void TestUploadThread::contactFailureFailsEverything()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, text);
    // The reset drops init's Contact script, so only the raw answer below answers Contact.
    f.service().reset();
    f.service().scriptBytes("api/rest/Contact", status, answer, -1);
    QVERIFY(writeFile(path("c.txt"), "c"));
    // The same file is listed twice. Both entries carry the same text, so a failed contact fails
    // every entry and not just the first.
    Harness harness({entry(path("c.txt")), entry(path("c.txt"))}, f.session(), destination.get());
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(), QStringList({text, text}));
}

void TestUploadThread::cancelDuringSlowUpload()
{
    scriptDocuments(destinationId, "[]");
    // Files go from the last entry to the first: big.bin, the last, is sent
    // first and lasts; the cancel comes at its first progress, so small.txt
    // is never sent.
    QByteArray big(32 * 1024 * 1024, 'z');
    QVERIFY(writeFile(path("big.bin"), big));
    QVERIFY(writeFile(path("small.txt"), "s"));
    Harness harness({entry(path("small.txt")), entry(path("big.bin"))}, f.session(),
                    destination.get());
    // Set only at the first progress. Every later progress cancels again.
    double cutTotal = -1; // the size of the transfer the cancel came in
    QObject::connect(harness.thread.get(), &UploadThread::progress, harness.thread.get(),
                     [&harness, &cutTotal](double, double total) {
                         if (cutTotal < 0)
                             cutTotal = total;
                         harness.thread->cancel();
                     });
    QVERIFY(harness.run());
    // The transfer cut was at least the size of big.bin, so it was big.bin's transfer, since
    // small.txt is a single byte.
    QVERIFY2(cutTotal >= big.size(), qPrintable(QString::number(cutTotal)));
    // big.bin, index 1, failed. small.txt, index 0, reads as cancelled.
    QCOMPARE(harness.items.at(1).status.status, int(Utils::FAILED));
    QCOMPARE(harness.statusTexts().at(0), QStringLiteral("3 Canceled by user"));
    // No upload body carries small.txt's file name.
    for (const FakeRequest &request : requestsTo("/api/servlet.gupld"))
        QVERIFY(!request.body.contains("filename=\"small.txt\""));
    // The cancelled state is still set once the thread has finished.
    QVERIFY(harness.thread->isCancelled());
    // The session works again afterwards.
    QCOMPARE(f.session()->getContact(projectId).id, 9);
}

void TestUploadThread::cancelWhileARequestIsHeld_data()
{
    // The columns are the method and path of the request the service holds, whether T already
    // exists, whether T is in the list, and the expected log line written with short names.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("exists");     // the folder is there already
    QTest::addColumn<bool>("withFolder"); // else the file alone, at the top
    QTest::addColumn<QString>("line");
    // The creation POST of T is held.
    QTest::newRow("the folder's creation")
            << "POST"
            << "api/rest/Folder" << false << true << "Canceled by user, folder not created: T";
    // The creation fails with "Name already exists", and the listing GET that looks for the folder
    // already there is held. The log still says the folder was not created.
    QTest::newRow("the listing of a folder there already")
            << "GET"
            << "api/rest/Folder" << true << true << "Canceled by user, folder not created: T";
    // There is no folder entry, so top.txt goes straight into the destination and its document
    // listing is the request held.
    QTest::newRow("the document listing") << "GET"
                                          << "api/rest/Document" << false << false
                                          << "Canceled by user, document not uploaded: top.txt";
}

// Whichever request the cancel ends, every entry reads "Canceled by user"
// and the log says cancelled, never a connection error or a refusal.
void TestUploadThread::cancelWhileARequestIsHeld()
{
    QFETCH(QString, method);
    QFETCH(QString, held);
    QFETCH(bool, exists);
    QFETCH(bool, withFolder);
    QFETCH(QString, line);
    QVERIFY(QDir().mkpath(path("T")));
    QVERIFY(writeFile(path("T/top.txt"), "t"));
    // Makes the creation fail, so the worker goes on to list the folders already there.
    if (exists)
        f.service().scriptError("api/rest/Folder", "Name already exists");
    // The service keeps the matching request at the gate "held" until it is released.
    f.service().control("hold",
                        {{"path", held}, {"method", method}, {"when", "after"}, {"gate", "held"}});
    // Releases the gate at every exit, including a failed QVERIFY, so a held request never blocks
    // the service in the next case.
    const auto release = qScopeGuard([this] {
        f.service().control("release", {{"gate", "held"}});
    });
    UploadList items;
    if (withFolder)
        add(items, entry(path("T")));
    add(items, entry(path("T/top.txt"), withFolder ? 0 : -1));
    Harness harness(items, f.session(), destination.get());
    // Every 20 ms it checks whether one request waits at the gate. If so it stops and cancels, so
    // the cancel always arrives while the request is held.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (f.service().waitingAt("held") == 1) {
            poll.stop();
            harness.thread->cancel();
        }
    });
    poll.start();
    LogLines::install();
    LogLines::take();
    QVERIFY(harness.run());
    // The poll stopped, which shows the cancel came while a request was held, not after the worker
    // had finished on its own.
    QVERIFY(!poll.isActive());
    // Every entry, the child of a folder included, reads as cancelled.
    for (const QString &status : harness.statusTexts())
        QCOMPARE(status, QStringLiteral("3 Canceled by user"));
    const QStringList lines = LogLines::take();
    // Turns the short names in the expected line into full paths, for example ": T" into ": "
    // followed by the local path of T. The replacements are case-sensitive, so ": T" never matches
    // ": top.txt".
    const QString shown = QString(line)
                                  .replace(": T", ": " + path("T"))
                                  .replace(": top.txt", ": " + path("T/top.txt"));
    QVERIFY2(lines.contains(shown), qPrintable(lines.join('\n')));
    // No line may call the cancel a connection error or a refusal.
    for (const QString &kept : lines) {
        QVERIFY2(!kept.contains("connection error", Qt::CaseInsensitive) &&
                         !kept.contains("not approved"),
                 qPrintable(kept));
    }
}

OVT_TEST_MAIN(TestUploadThread)
#include "tst_uploadthread.moc"
