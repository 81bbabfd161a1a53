// The upload processor against the fake service: existing and new folders
// with their types and form links, replaced documents and reservations, each
// listing asked for once, a failing request in the middle, and a cancel
// during a slow listing.
#include "TestMain.h"
#include "TransferEntries.h"
#include "TransferFixture.h"
#include "Waits.h"

#include "rest/Rest.h"
#include "rest/RestProject.h"
#include "rest/SessionOwner.h"
#include "transfer/UploadProcessorThread.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>

namespace {

// Runs UploadProcessorThread against the fake REST service from TransferFixture, scripting just
// the listings each case needs. It then checks what the thread wrote back into its upload items.
// Each test fills an UploadList with entries for the local paths made in initTestCase, starts the
// thread, waits for QThread::finished and reads getUploadItems. init ends any earlier session,
// resets the service and opens a fresh token session, so scripts and recorded requests belong to
// one test only. count compares whole request targets, query included, which lets tests prove that
// a listing was fetched exactly once or never.
constexpr int projectId = 300;
const QList<RestDocumentStatus> statuses{RestDocumentStatus(1, QStringLiteral("Draft"), 0),
                                         RestDocumentStatus(7, QStringLiteral("Approved"), 1)};

UploadItem entry(const QString &path, int parentIndex = -1)
{
    return TransferEntries::dropped(path, statuses.first(), parentIndex);
}

using TransferEntries::add;

// Example: folderJson(320, "existing", "drawings", 310). arg(id) fills %1, arg(name, type) fills
// %2 and %3, and arg(parent) fills %4. The result is folder 320 named existing, of type drawings,
// under 310 in project 300.
QString folderJson(int id, const QString &name, const QString &type, int parent)
{
    return QStringLiteral(R"({"ObjectType":"FOLDER","ID":%1,"Name":"%2","Type":"%3",)"
                          R"("ParentID":%4,"ProjectID":300,"NrRepositoryLinks":0})")
            .arg(id)
            .arg(name, type)
            .arg(parent);
}

} // namespace

class TestUploadProcessor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void folderDestination();
    void projectDestination();
    void failureLeavesEarlierEntries();
    void cancelDuringSlowListing();
    void finishedRunHoldsNoSession();

private:
    void script(const QString &path, const QString &query, const QString &items, int status = 200);
    int count(const QByteArray &target);
    bool run(UploadProcessorThread &thread);
    QString path(const QString &name) const { return f.localPath(name); }

    TransferFixture f;
    RestFolder destination;
};

void TestUploadProcessor::initTestCase()
{
    QVERIFY(f.start());
    // Sub and Sub2 sit side by side so that two new folders need the same parent's data. The files
    // are created empty.
    for (const char *dir : {"Existing/Sub", "Existing/Sub2", "New/Deeper"})
        QVERIFY(QDir().mkpath(path(QString::fromLatin1(dir))));
    for (const char *file : {"Existing/inner.txt", "plan.pdf", "fresh.txt"})
        QVERIFY(f.writeLocal(QString::fromLatin1(file), QByteArray()));
    // Folder 310 in project 300, of type documents. New top folders in folderDestination inherit
    // this type and this folder's links.
    destination.id = 310;
    destination.name = QStringLiteral("Target");
    destination.objectType = QStringLiteral("Folder");
    destination.type = QStringLiteral("documents");
    destination.setProjectId(projectId);
}

void TestUploadProcessor::init()
{
    // The old session is ended before the reset and the new session, so no request from a previous
    // test lands in this test's records.
    f.endSession();
    f.service().reset();
    QVERIFY(f.tokenSession());
    f.service().clearRequests();
}

// Registers a GET answer for path and query whose body wraps items in {"Result":"OK","Items":...}.
// A failed QVERIFY here returns only from this helper, but the test is still marked failed.
void TestUploadProcessor::script(const QString &path, const QString &query, const QString &items,
                                 int status)
{
    // The body is parsed first, so a malformed items literal fails here instead of reaching the
    // service as bad JSON.
    const QJsonDocument body = QJsonDocument::fromJson(
            QStringLiteral(R"({"Result":"OK","Items":%1})").arg(items).toUtf8());
    QVERIFY(body.isObject());
    f.service().control("script",
                        {{"path", path},
                         {"query", query},
                         {"method", "GET"},
                         {"count", -1},
                         {"answer", QJsonObject{{"status", status}, {"body", body.object()}}}});
}

// Each exact match adds the bool as 0 or 1.
int TestUploadProcessor::count(const QByteArray &target)
{
    int n = 0;
    for (const FakeRequest &request : f.service().requests())
        n += request.target == target;
    return n;
}

// Returns whatever heard reports for the finished signal. Callers verify it before reading any
// results.
bool TestUploadProcessor::run(UploadProcessorThread &thread)
{
    QSignalSpy finished(&thread, &QThread::finished);
    thread.start();
    return heard(finished);
}

void TestUploadProcessor::folderDestination()
{
    // Two folders under 310 differ only in letter case. The first one, 320 of type drawings, must
    // be chosen.
    script("api/rest/Folder", "p=300&parent=310&nritems=true",
           "[" + folderJson(320, "existing", "drawings", 310) + "," +
                   folderJson(321, "EXISTING", "documents", 310) + "]");
    script("api/rest/Folder", "r=320", "[" + folderJson(320, "existing", "drawings", 310) + "]");
    // Both documents in 310 match plan.pdf when case is ignored. The first one, of size 0 with a
    // description and StatusID 7, is expected to be taken as an empty reservation whose status
    // maps to Approved.
    script("api/rest/Document", "f=310",
           R"([{"ObjectType":"DOCUMENT","ID":401,"Name":"Plan.PDF","Size":0,"StatusID":7,
                "Description":"reserved"},
               {"ObjectType":"DOCUMENT","ID":404,"Name":"plan.pdf","Size":10,"StatusID":1}])");
    // StatusID 9 is in neither test status, so the replaced document's status is expected back
    // with id 0.
    script("api/rest/Document", "f=320",
           R"([{"ObjectType":"DOCUMENT","ID":403,"Name":"INNER.txt","Size":5,"StatusID":9,
                "Description":"old inner"}])");
    const QString expand = "&expand=CONTACT,FORMFIELD,FORMFIELDOPTION,FORMRECORD,DOCUMENT,"
                           "DOCUMENTREVISION,REVISION";
    // Folder 320 has one link, to form 55. Folder 310 has two links, and only the second (form 61)
    // is editable.
    script("api/rest/RepositoryLink", "f=320" + expand, R"([{"ID":1,"FormID":55,"CanEdit":true}])");
    script("api/rest/RepositoryLink", "f=310" + expand,
           R"([{"ID":2,"FormID":60,"CanEdit":false},{"ID":3,"FormID":61,"CanEdit":true}])");

    // Rows: 0 Existing, 1 its file, 2 and 3 its subfolders, 4 New, 5 New/Deeper, 6 plan.pdf, 7
    // fresh.txt. The parent arguments point at rows 0 and 4.
    UploadList items;
    add(items, entry(path("Existing")));
    add(items, entry(path("Existing/inner.txt"), 0));
    add(items, entry(path("Existing/Sub"), 0));
    add(items, entry(path("Existing/Sub2"), 0));
    add(items, entry(path("New")));
    add(items, entry(path("New/Deeper"), 4));
    add(items, entry(path("plan.pdf")));
    add(items, entry(path("fresh.txt")));
    UploadProcessorThread thread(&destination, std::make_shared<TransferRemote>(f.session()), items,
                                 statuses);
    QVERIFY(run(thread));
    QVERIFY(!thread.isCancelled());
    const UploadList done = thread.getUploadItems();

    // The first folder of the name, letter case ignored, is taken as it is.
    QCOMPARE(done.at(0).remoteFolderId, 320);
    QCOMPARE(done.at(0).folderType, QStringLiteral("drawings"));
    QVERIFY(done.at(0).repositoryLinks.isEmpty());
    // A file in it replaces its document, with the unknown status as id 0.
    QVERIFY(done.at(1).replacesDocument && !done.at(1).replacesReservation);
    QCOMPARE(done.at(1).description, QStringLiteral("old inner"));
    QCOMPARE(done.at(1).documentStatus.id, 0);
    QCOMPARE(done.at(1).documentId, 403);
    // New folders in an existing one take its type and links.
    for (int i : {2, 3}) {
        // The r=320 listing names no Sub or Sub2, so both stay new with id -1.
        QCOMPARE(done.at(i).remoteFolderId, -1);
        QCOMPARE(done.at(i).folderType, QStringLiteral("drawings"));
        QCOMPARE(done.at(i).repositoryLinks.size(), 1);
        QCOMPARE(done.at(i).repositoryLinks.first().getFormId(), 55);
    }
    // A new top folder takes the destination's; its new subfolder copies them.
    for (int i : {4, 5}) {
        QCOMPARE(done.at(i).folderType, QStringLiteral("documents"));
        QCOMPARE(done.at(i).repositoryLinks.size(), 2);
        // On the copied links, the second link (form 61) is expected to be editable and to have
        // the subfolders flag set.
        QCOMPARE(done.at(i).repositoryLinks.at(1).getFormId(), 61);
        QVERIFY(done.at(i).repositoryLinks.at(1).getEdit());
        QVERIFY(done.at(i).repositoryLinks.at(1).getSubfolders());
    }
    // The first document of the name wins: an empty reservation.
    QVERIFY(done.at(6).replacesDocument && done.at(6).replacesReservation);
    QCOMPARE(done.at(6).documentId, 401);
    QCOMPARE(done.at(6).documentStatus.name, QStringLiteral("Approved"));
    QVERIFY(!done.at(7).replacesDocument);
    QCOMPARE(done.at(7).documentId, 0);

    // Every listing and every folder's links once.
    QCOMPARE(count("/api/rest/Folder?p=300&parent=310&nritems=true"), 1);
    QCOMPARE(count("/api/rest/Folder?r=320"), 1);
    QCOMPARE(count("/api/rest/Document?f=310"), 1);
    QCOMPARE(count("/api/rest/Document?f=320"), 1);
    QCOMPARE(count("/api/rest/RepositoryLink?f=320" + expand.toLatin1()), 1);
    QCOMPARE(count("/api/rest/RepositoryLink?f=310" + expand.toLatin1()), 1);
    // The listings go on to the upload thread.
    QVERIFY(thread.getDocumentIndex().contains(310) && thread.getDocumentIndex().contains(320));
}

void TestUploadProcessor::projectDestination()
{
    // With a project as the destination, its root folders are listed under parent 0.
    script("api/rest/Folder", "p=300&parent=0&nritems=true",
           "[" + folderJson(330, "Existing", "documents", 0) + "]");
    RestProject project;
    project.objectType = QStringLiteral("Project");
    project.id = projectId;
    UploadList items;
    add(items, entry(path("Existing")));
    add(items, entry(path("plan.pdf")));
    add(items, entry(path("New")));
    UploadProcessorThread thread(&project, std::make_shared<TransferRemote>(f.session()), items,
                                 statuses);
    QVERIFY(run(thread));
    QVERIFY(!thread.isCancelled());
    const UploadList done = thread.getUploadItems();
    QCOMPARE(done.at(0).remoteFolderId, 330);
    QVERIFY(!done.at(1).replacesDocument); // a project's root holds no documents
    // A new root folder in a project gets type "DOCUMENTS" in capitals and no links, because there
    // is no destination folder to copy them from.
    QCOMPARE(done.at(2).folderType, QStringLiteral("DOCUMENTS"));
    QVERIFY(done.at(2).repositoryLinks.isEmpty());
    // The project's root folders are asked as parent 0.
    QCOMPARE(count("/api/rest/Folder?p=300&parent=0&nritems=true"), 1);
    QCOMPARE(count("/api/rest/Folder?p=300&nritems=true"), 0);
    // Any request whose target starts with the Document path counts here, and none is allowed.
    int documentListings = 0;
    for (const FakeRequest &request : f.service().requests())
        documentListings += request.target.startsWith("/api/rest/Document");
    QCOMPARE(documentListings, 0);
}

void TestUploadProcessor::failureLeavesEarlierEntries()
{
    script("api/rest/Folder", "p=300&parent=310&nritems=true",
           "[" + folderJson(320, "Existing", "drawings", 310) + "]");
    script("api/rest/Document", "f=310", "[]");
    // The existing folder's own listing (r=320) answers 500, and the run is expected to end
    // cancelled.
    f.service().scriptAnswer("api/rest/Folder", 500, R"({"Result":"ERROR","Message":"broken"})", -1,
                             "r=320");
    UploadList items;
    add(items, entry(path("Existing")));
    add(items, entry(path("Existing/Sub"), 0));
    add(items, entry(path("New")));
    UploadProcessorThread thread(&destination, std::make_shared<TransferRemote>(f.session()), items,
                                 statuses);
    QVERIFY(run(thread));
    QVERIFY(thread.isCancelled());
    const UploadList done = thread.getUploadItems();
    // Row 0 was resolved before the failure and keeps its id and type. Sub, whose parent's listing
    // failed, and New, which comes after it, are left with empty types.
    QCOMPARE(done.at(0).remoteFolderId, 320);
    QCOMPARE(done.at(0).folderType, QStringLiteral("drawings"));
    QVERIFY(done.at(1).folderType.isEmpty());
    QVERIFY(done.at(2).folderType.isEmpty());
}

void TestUploadProcessor::cancelDuringSlowListing()
{
    // Every Folder request is answered slowly, so the cancel arrives while the listing is still in
    // flight.
    f.service().scriptSlow("api/rest/Folder", 1 << 20, 1024, 0.05);
    UploadList items;
    add(items, entry(path("New")));
    UploadProcessorThread thread(&destination, std::make_shared<TransferRemote>(f.session()), items,
                                 statuses);
    QSignalSpy finished(&thread, &QThread::finished);
    thread.start();
    // Waits up to hangMs for the listing request to reach the service, so the cancel lands during
    // the listing rather than before it starts.
    QTRY_VERIFY_WITH_TIMEOUT(count("/api/rest/Folder?p=300&parent=310&nritems=true") == 1, hangMs);
    thread.cancel(); // returns at once
    QVERIFY(heard(finished));
    QVERIFY(thread.isCancelled());
    // The session's cancel flag is cleared again.
    script("api/rest/Folder", "p=300&nritems=true", "[]");
    QCOMPARE(f.session()->getRootFolders(projectId).size(), 0);
}

// The dialog keeps its processor after the run, but nothing of the run
// keeps the session: one closed then goes at once.
void TestUploadProcessor::finishedRunHoldsNoSession()
{
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    script("api/rest/Document", "f=310", "[]");
    // A separate Rest session, not the fixture's, so its lifetime is decided only by SessionOwner.
    auto *session =
            new Rest(f.service().baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"),
                     QString(), QString(), QString(), QString());
    // The QPointer turns null once the Rest object is deleted, which is what the last check relies
    // on.
    const QPointer<Rest> watched(session);
    SessionOwner::instance().adopt(session);
    UploadList items;
    add(items, entry(path("fresh.txt")));
    UploadProcessorThread thread(&destination,
                                 std::make_shared<TransferRemote>(SessionOwner::instance().hold()),
                                 items, statuses);
    QVERIFY(run(thread));
    QVERIFY(!thread.isCancelled());

    SessionOwner::instance().close();
    // Null straight after close, while the thread and its upload items are still in scope.
    QVERIFY(watched.isNull());
}

OVT_TEST_MAIN(TestUploadProcessor)
#include "tst_uploadprocessor.moc"
