// The upload drop on the remote tree against the fake service: refused
// destinations, a project without statuses, the list it builds (order,
// skipped entries, names matched with the remote ones) off the GUI thread,
// its cancel, the dialog that opens only after the drop has returned, and
// each folder listed once from the drop to its last file.
#include "ListRequests.h"
#include "LogLines.h"
#include "TestMain.h"
#include "TransferFixture.h"
#include "Waits.h"

#include "base/Globals.h"
#include "base/Prompts.h"
#include "browse/KerrelTreeModel.h"
#include "browse/UploadDrop.h"
#include "browse/UploadListBuilder.h"
#include "rest/Rest.h"
#include "rest/RestProject.h"
#include "rest/SessionOwner.h"
#include "transfer/UploadDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// Stands in for the program's message boxes once installed in initTestCase: it records each box's
// icon, title and text, and answers with the box's default button, so no test waits on a user.
class RecordingPrompts : public Prompts::Handler
{
public:
    int ask(Prompts::Icon icon, const QString &title, const QString &text, int,
            int defaultButton) override
    {
        icons << icon;
        titles << title;
        boxes << text;
        return defaultButton;
    }
    QList<Prompts::Icon> icons;
    QStringList titles;
    QStringList boxes;
};

// The drop's progress window, or null once the list is built.
QProgressDialog *dropProgress()
{
    // Takes the first top-level progress dialog it finds.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *progress = qobject_cast<QProgressDialog *>(window))
            return progress;
    }
    return nullptr;
}

// Waits until the drop's list is built (its progress window is gone) and
// the events it posted have run.
bool listed()
{
    // Waits up to hangMs for the window to go; the result is false if it is still there.
    const bool gone = QTest::qWaitFor([] { return !dropProgress(); }, hangMs);
    // The list being built is not yet enough: the events posted with it, such as the call to the
    // dialog opener, must still run before `opened` is checked.
    QCoreApplication::processEvents();
    return gone;
}

// A drop on the world's project "Tower", made on session.
UploadDropRequest towerRequest(const SessionHandle &session)
{
    // Project id 801 is the one the fake service answers for in init, and the one every scripted
    // query here names as p=801.
    UploadDropRequest request;
    request.remote = std::make_shared<TransferRemote>(session);
    RestProject tower;
    tower.id = 801;
    tower.name = "Tower";
    request.destination = std::make_shared<RestProject>(tower);
    request.destinationText = "Tower";
    return request;
}

// Local files to drop: "plans" matches the project's "Plans" and "site" in
// it that folder's "Site"; "zeta" matches nothing.
bool writeDropTree(const QTemporaryDir &here)
{
    // Each file is created empty: opening for writing creates it, and the QFile closes it when it
    // goes out of scope.
    for (const char *name : {"plans/alpha.TXT", "plans/site/s.txt", "plans/zeta/z.txt", "b.txt"}) {
        const QString file = here.filePath(QString::fromLatin1(name));
        if (!QDir().mkpath(QFileInfo(file).path()) || !QFile(file).open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

// Starts the builder on here's "plans" and "b.txt" and waits for its outcome.
UploadListBuilder::Outcome build(UploadListBuilder &builder, const QTemporaryDir &here)
{
    // Starts as Failed, so a callback that never sets it cannot pass as Built.
    UploadListBuilder::Outcome outcome = UploadListBuilder::Outcome::Failed;
    bool done = false;
    builder.start({QUrl::fromLocalFile(here.filePath("plans")),
                   QUrl::fromLocalFile(here.filePath("b.txt"))},
                  [&](UploadListBuilder::Outcome told) {
                      outcome = told;
                      done = true;
                  });
    // The wait spins the event loop so the builder's callback can run. A hang stops the whole test
    // run with qFatal rather than failing one check.
    if (!QTest::qWaitFor([&] { return done; }, hangMs))
        qFatal("the upload list was never built");
    return outcome;
}

// Writes each item as "name:parentIndex"; top-level items show -1, as the expected lists show.
QStringList names(const UploadList &items)
{
    QStringList names;
    for (const UploadItem &item : items)
        names << item.fileName() + ":" + QString::number(item.parentIndex);
    return names;
}

} // namespace

class TestUploadDrop : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase and cleanupTestCase once each, and init and cleanup around every
    // test slot; each _data slot gives rows to the slot of the same name.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void refusals_data();
    void refusals();
    void projectWithoutStatuses();
    void unreadableStatusesShowTheReason_data();
    void unreadableStatusesShowTheReason();
    void dropBuildsListAndOpensLater();
    void dropOnDocumentTargetsItsFolder();
    void matchedFolderWithoutDocumentsIsNotListed();
    void skippedEntriesAreLoggedAndOpenAnEmptyList_data();
    void skippedEntriesAreLoggedAndOpenAnEmptyList();
    void builderListsInTheServicesOrder();
    void builderStops_data();
    void builderStops();
    void cancelDuringTheWalkSendsNothing();
    void windowGoesOnWhileTheServiceIsSlow();
    void treeGoneDuringTheWalkStopsIt();
    void eachFolderListedOnceFromDropToDialog();
    void eachLevelListedOnceToTheLastFile();
    void projectDropListsTheTopFoldersOnce();

private:
    QModelIndex find(const QString &name, const QModelIndex &parent = QModelIndex());
    std::unique_ptr<QMimeData> payload(const QStringList &names);
    void scriptStatuses();
    void closeDialogOncePrepared(QStringList *targets, bool *prepared);
    void uploadOncePrepared(QStringList *targets, bool *done);
    void scriptExistingDetail();
    QString path(const QString &name) const { return f.localPath(name); }

    // Its local folder holds the dropped files.
    TransferFixture f;
    // Rebuilt in init for each test, so a drop's state never carries over between tests.
    std::unique_ptr<KerrelTreeModel> model;
    // Working copies go apart from the dropped files.
    QTemporaryDir temp;
    RecordingPrompts prompts;
    // Given to the model by pointer; the tests read localPath after a drop to see which local
    // folder it recorded.
    QString remotePath;
    QString localPath;
    // The opener installed in init appends each request here instead of showing a dialog.
    QList<UploadDropRequest> opened;
};

void TestUploadDrop::initTestCase()
{
    QVERIFY(f.start());
    QVERIFY(temp.isValid());
    Globals::setTempDocsFolder(temp.path());
    Prompts::install(&prompts);
    // "Reports/.hidden" and "Reports/.secret" are hidden entries, and the drop leaves them out of
    // its list.
    QVERIFY(QDir().mkpath(path("Reports/.hidden")));
    for (const char *name :
         {"b.txt", "alpha.TXT", "Reports/one.txt", "Reports/two.txt", "Reports/.secret"}) {
        QFile file(path(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

void TestUploadDrop::cleanupTestCase()
{
    // Uninstalled so no box goes to the prompts object after the tests end.
    Prompts::install(nullptr);
}

void TestUploadDrop::init()
{
    // Clears every script from the previous test; each test scripts its own answers after this
    // point.
    f.service().reset();
    prompts.boxes.clear();
    prompts.icons.clear();
    prompts.titles.clear();
    opened.clear();
    localPath.clear();
    QVERIFY(f.tokenSession());
    // The project list is scripted before the model is built, because the model lists the projects
    // when it is built and `find("Tower")` depends on that list.
    f.service().scriptAnswer(
            "api/rest/Project", 200,
            R"({"Result":"OK","Items":[{"ObjectType":"PROJECT","ID":801,"Name":"Tower"}]})");
    model = std::make_unique<KerrelTreeModel>(f.session(), &remotePath, &localPath);
    model->setUploadDialogOpener([this](const UploadDropRequest &request) { opened << request; });
    // Expanding Tower lists its folders; the check below fails init at once if "Plans" is missing.
    model->expandSlot(find("Tower"));
    QVERIFY(find("Plans", find("Tower")).isValid());
}

void TestUploadDrop::cleanup()
{
    // The model goes before the session it was built on is ended.
    model.reset();
    f.endSession();
}

QModelIndex TestUploadDrop::find(const QString &name, const QModelIndex &parent)
{
    // A linear scan of one level that matches display text exactly, letter case included. An
    // invalid index means no row matched.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
    }
    return QModelIndex();
}

std::unique_ptr<QMimeData> TestUploadDrop::payload(const QStringList &names)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    // Paths are taken from the fixture's local folder, where initTestCase wrote the files.
    for (const QString &name : names)
        urls << QUrl::fromLocalFile(path(name));
    data->setUrls(urls);
    return data;
}

void TestUploadDrop::scriptStatuses()
{
    // Answers DocumentStatus only for project 801, with two statuses: Draft (id 5) and Final (id
    // 6). The drops below expect "Draft" as a matched file's status.
    f.service().control("script",
                        {{"path", "api/rest/DocumentStatus"},
                         {"query", "p=801"},
                         {"count", -1},
                         {"answer",
                          QJsonObject{{"status", 200},
                                      {"body",
                                       QJsonDocument::fromJson(
                                               R"({"Result":"OK","Items":[{"ID":5,"Name":"Draft"},
                                                    {"ID":6,"Name":"Final"}]})")
                                               .object()}}}});
}

// The dialog the window opens, closed once its preparation is done, with
// the list requests made until then (the tree lists the destination again
// afterwards).
void TestUploadDrop::closeDialogOncePrepared(QStringList *targets, bool *prepared)
{
    // Replaces the recording opener from init, so this test opens the real dialog.
    model->setUploadDialogOpener([this, targets, prepared](const UploadDropRequest &request) {
        // The timer lives only inside this lambda. It can therefore fire only while
        // openUploadDialog runs the event loop within this call.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<UploadDialog *>(window);
                // A dialog counts as prepared once its table exists. The flag makes sure the
                // requests are captured only once, before the tree lists again.
                if (dialog && dialog->table() && !*prepared) {
                    *prepared = true;
                    *targets = listRequests(f.service());
                    dialog->reject();
                }
            }
        });
        poll.start(10);
        UploadDrop::openUploadDialog(request);
    });
}

// The dialog the window opens, started once its preparation is done and
// closed once its upload is, with every request made until then.
void TestUploadDrop::uploadOncePrepared(QStringList *targets, bool *done)
{
    model->setUploadDialogOpener([this, targets, done](const UploadDropRequest &request) {
        QTimer poll;
        // Clicks Start once preparation has set the button to "Start". When the button reads
        // "Close", the upload is over, so the requests are copied and the dialog closed.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<UploadDialog *>(window);
                auto *ok = dialog ? dialog->findChild<QPushButton *>("okButton") : nullptr;
                if (!ok || *done)
                    continue;
                if (ok->text() == "Start") {
                    ok->click();
                } else if (ok->text() == "Close") {
                    *done = true;
                    for (const FakeRequest &made : f.service().requests())
                        *targets << made.method + " " + made.target;
                    ok->click();
                }
            }
        });
        poll.start(10);
        UploadDrop::openUploadDialog(request);
    });
}

// "Site" in "Plans" holds "Detail": both levels of the dropped "site" exist.
void TestUploadDrop::scriptExistingDetail()
{
    // Detail (id 817) has Site (id 815) as its parent and grants ADD, so the upload can add files
    // to it; its document listing is empty.
    f.service().scriptAnswer(
            "api/rest/Folder", 200,
            R"({"Result":"OK","Items":[{"ObjectType":"FOLDER","ID":817,"Name":"Detail",
                "Type":"documents","ParentID":815,"ProjectID":801,"NrItems":1,
                "Access":{"ADD":true}}]})",
            -1, "p=801&parent=815&nritems=true");
    f.service().scriptAnswer("api/rest/Document", 200, R"({"Result":"OK","Items":[]})", -1,
                             "f=817");
    // Local "drop/site" mirrors the remote levels: s.txt goes into Site and d.txt into Detail.
    for (const char *name : {"drop/site/s.txt", "drop/site/detail/d.txt"}) {
        QVERIFY(QDir().mkpath(QFileInfo(path(QString::fromLatin1(name))).path()));
        QVERIFY(QFile(path(QString::fromLatin1(name))).open(QIODevice::WriteOnly));
    }
}

void TestUploadDrop::refusals_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("uriList");
    QTest::addColumn<QString>("box");
    // A folder of type mail refuses at once with a box. A drop on no item, or one without a URL
    // list, is refused silently.
    QTest::newRow("mail folder") << "Mail" << true
                                 << "It is not possible to upload documents to a folder of type "
                                    "'mail'.";
    QTest::newRow("empty area") << "" << true << "";
    QTest::newRow("no file list") << "Plans" << false << "";
}

void TestUploadDrop::refusals()
{
    QFETCH(QString, target);
    QFETCH(bool, uriList);
    QFETCH(QString, box);
    scriptStatuses();
    // An empty target means the invalid index, that is, the empty area under the tree.
    const QModelIndex index = target.isEmpty() ? QModelIndex() : find(target, find("Tower"));
    std::unique_ptr<QMimeData> data = payload({"b.txt"});
    if (!uriList)
        data = std::make_unique<QMimeData>();
    // A refusal here means dropMimeData returns false; it does not wait for the statuses.
    QVERIFY(!model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, index));
    // Runs anything the refusal posted, so a late dialog or box would still be caught by the
    // checks below.
    QCoreApplication::processEvents();
    QVERIFY(opened.isEmpty());
    QCOMPARE(prompts.boxes, box.isEmpty() ? QStringList() : QStringList{box});
    if (!box.isEmpty()) {
        QCOMPARE(prompts.icons, QList<Prompts::Icon>{Prompts::Icon::NoIcon});
        QCOMPARE(prompts.titles, QStringList{"Error"});
    }
}

void TestUploadDrop::projectWithoutStatuses()
{
    // The world's project has no statuses. The drop is taken: the refusal
    // comes once the statuses are in.
    std::unique_ptr<QMimeData> data = payload({"b.txt"});
    // No statuses are scripted in this test.
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, find("Plans", find("Tower"))));
    QVERIFY(listed());
    QVERIFY(opened.isEmpty());
    // Only the number of boxes is checked here; the wording is covered by the next test.
    QCOMPARE(prompts.boxes.size(), 1);
}

void TestUploadDrop::unreadableStatusesShowTheReason_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a page") << QByteArray("<html><body>Maintenance</body></html>")
                            << "it is not JSON";
    // The answer is cut off inside a name, so JSON parsing fails, just as it does for the HTML
    // page.
    QTest::newRow("cut JSON") << QByteArray(R"({"Result":"OK","Items":[{"ID":5,"Na)")
                              << "it is not JSON";
    QTest::newRow("Items not a list")
            << QByteArray(R"({"Result":"OK","Items":"none"})") << "its \"Items\" is not a list";
}

void TestUploadDrop::unreadableStatusesShowTheReason()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, reason);
    // Raw bytes are sent, not a JSON object, so the answer can be text that is not JSON.
    f.service().scriptBytes("api/rest/DocumentStatus", 200, answer, -1, "p=801");
    std::unique_ptr<QMimeData> data = payload({"b.txt"});
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, find("Plans", find("Tower"))));
    QVERIFY(listed());
    QVERIFY(opened.isEmpty());
    QCOMPARE(prompts.boxes,
             QStringList{"An error occured while retreiving the project statuses. The server's "
                         "answer could not be read: " +
                         reason});
    // Unreadable statuses show a Warning icon, where the mail refusal shows NoIcon.
    QCOMPARE(prompts.icons, QList<Prompts::Icon>{Prompts::Icon::Warning});
    QCOMPARE(prompts.titles, QStringList{"Error"});
}

void TestUploadDrop::dropBuildsListAndOpensLater()
{
    scriptStatuses();
    // The world's Plans folder holds "Alpha.txt" with the description "First".
    std::unique_ptr<QMimeData> data = payload({"b.txt", "alpha.TXT", "Reports"});
    const QModelIndex plans = find("Plans", find("Tower"));
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, plans));
    // The opener has not run yet even though the drop has returned true: the list is built and the
    // dialog opened only later, from the event loop.
    QVERIFY(opened.isEmpty()); // not before the drop has returned
    QVERIFY(listed());
    QCOMPARE(opened.size(), 1);
    const UploadDropRequest &request = opened.first();
    QStringList names;
    for (const UploadItem &item : request.items)
        names << item.fileName() + ":" + QString::number(item.parentIndex);
    // Sorted by path, case-sensitive; hidden entries skipped.
    QCOMPARE(names,
             QStringList({"Reports:-1", "one.txt:0", "two.txt:0", "alpha.TXT:-1", "b.txt:-1"}));
    // The folder lists its children by their positions in the items.
    QCOMPARE(request.items.at(0).children, QList<int>({1, 2}));
    QCOMPARE(request.folderCount, 1);
    QCOMPARE(request.fileCount, 4);
    // alpha.TXT takes the description of the remote "Alpha.txt", so the names are matched
    // regardless of letter case.
    QCOMPARE(request.items.at(3).description, QStringLiteral("First"));
    QCOMPARE(request.items.at(3).documentStatus.name, QStringLiteral("Draft"));
    // A folder item has no status, so its id stays 0.
    QCOMPARE(request.items.at(0).documentStatus.id, 0);
    QCOMPARE(request.droppedFolders.size(), 1);
    // 811 is Plans, the folder the files were dropped on.
    QCOMPARE(request.destination->id, 811);
    // With b.txt, alpha.TXT and Reports dropped, localPath records the Reports folder itself.
    QCOMPARE(localPath, QFileInfo(path("Reports")).canonicalFilePath());
    QVERIFY(!request.destinationText.isEmpty());
}

void TestUploadDrop::dropOnDocumentTargetsItsFolder()
{
    scriptStatuses();
    const QModelIndex plans = find("Plans", find("Tower"));
    // The document shows only once Plans is expanded.
    model->expandSlot(plans);
    const QModelIndex alpha = find("Alpha.txt", find("Plans", find("Tower")));
    QVERIFY(alpha.isValid());
    std::unique_ptr<QMimeData> data = payload({"b.txt"});
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, alpha));
    QVERIFY(listed());
    QCOMPARE(opened.size(), 1);
    // A drop on a document goes to the folder that holds it: Plans, 811.
    QCOMPARE(opened.first().destination->id, 811);
    // Here localPath is the folder that holds b.txt, not the file.
    QCOMPARE(localPath, QFileInfo(path("b.txt")).canonicalPath());
}

void TestUploadDrop::matchedFolderWithoutDocumentsIsNotListed()
{
    scriptStatuses();
    QVERIFY(QDir().mkpath(path("drop/mail")));
    QVERIFY(QFile(path("drop/mail/note.txt")).open(QIODevice::WriteOnly));
    // Requests made in init are cleared, so only the drop's requests are examined.
    f.service().clearRequests();
    std::unique_ptr<QMimeData> data = payload({"drop/mail"});
    // On the project: its "Mail" folder matches, letter case ignored.
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, find("Tower")));
    QVERIFY(listed());
    QCOMPARE(opened.size(), 1);
    // Two items: the "mail" folder and its note.txt.
    QCOMPARE(opened.first().items.size(), 2);
    QCOMPARE(opened.first().destination->objectType, QStringLiteral("Project"));
    QStringList targets;
    for (const FakeRequest &request : f.service().requests())
        targets << QString::fromLatin1(request.target);
    // The matched Mail folder (813) has its subfolders listed, but its documents (f=813) are never
    // asked for.
    QVERIFY(targets.contains("/api/rest/Folder?p=801&parent=813&nritems=true"));
    for (const QString &target : targets)
        QVERIFY2(!target.contains("f=813"), qPrintable(target));
}

void TestUploadDrop::skippedEntriesAreLoggedAndOpenAnEmptyList_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("hidden file") << "hidden"
                                 << "it is hidden";
    QTest::newRow("symbolic link") << "link"
                                   << "it is a symbolic link";
    QTest::newRow("unreadable file") << "unreadable"
                                     << "it is not readable";
    QTest::newRow("hidden file in a folder") << "nested"
                                             << "it is hidden";
    // The log line shows control characters as escapes, a space as it is.
    QTest::newRow("hidden file named with control characters") << "control"
                                                               << "it is hidden";
}

void TestUploadDrop::skippedEntriesAreLoggedAndOpenAnEmptyList()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    scriptStatuses();
    LogLines::install();
    LogLines::take();
    QTemporaryDir here;
    QVERIFY(here.isValid());
    // One name per kind. "control" begins with a dot, so it is hidden; it also holds a space and
    // three control characters to test how the log shows them.
    QString dropped = here.filePath(kind == "hidden"            ? ".skipped"
                                            : kind == "control" ? QString(".a b\x01\x1f\x7f")
                                                                : "skipped");
    QString skipped = dropped;
    if (kind == "link") {
        QVERIFY(QFile::link(path("b.txt"), dropped));
    } else if (kind == "nested") {
        QVERIFY(QDir().mkpath(dropped));
        // In the nested case the folder itself is dropped, and only the hidden file inside it is
        // skipped.
        skipped = QFileInfo(dropped).canonicalFilePath() + "/.inner";
        QVERIFY(QFile(skipped).open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QFile(dropped).open(QIODevice::WriteOnly));
    }
    if (kind == "unreadable") {
        // Clearing every permission makes the file unreadable, except for a user who reads every
        // file regardless, for whom the row is skipped.
        QVERIFY(QFile::setPermissions(dropped, QFileDevice::Permissions()));
        if (QFileInfo(dropped).isReadable())
            QSKIP("this user reads every file");
    }
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(dropped)});
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, find("Plans", find("Tower"))));
    QVERIFY(listed());
    // The dialog opens; on nothing when the dropped entry itself was skipped.
    QCOMPARE(opened.size(), 1);
    // The nested folder is still listed, as an item with no files; the other kinds list nothing.
    QCOMPARE(opened.first().items.size(), kind == "nested" ? 1 : 0);
    QCOMPARE(opened.first().fileCount, 0);
    QVERIFY(prompts.boxes.isEmpty());
    QString shown = QFileInfo(skipped).absoluteFilePath();
    // The expected line shows each control character as \x followed by two hex digits, and leaves
    // the space as it is.
    shown.replace("\x01", "\\x01").replace("\x1f", "\\x1f").replace("\x7f", "\\x7f");
    const QString line = "Upload drop skips " + shown + ": " + reason;
    // take() returns the lines logged since the take() after install(), which emptied the log, so
    // earlier tests' lines cannot match.
    QVERIFY2(LogLines::take().contains(line), qPrintable(line));
}

// The builder without a tree: the destination's listing, the statuses, then
// each dropped folder the service has, depth first; unknown folders cost no
// request. Each listing shows its place before it is asked for.
void TestUploadDrop::builderListsInTheServicesOrder()
{
    scriptStatuses();
    QTemporaryDir here;
    QVERIFY(here.isValid());
    QVERIFY(writeDropTree(here));
    f.service().clearRequests();
    QStringList labels;
    QStringList firstEntries;
    // The second member is left empty, so nothing ever cancels. The third member records the place
    // given for the first listing.
    UploadListBuilder builder(towerRequest(f.session()),
                              {[&](const QString &label) { labels << label; },
                               {},
                               [&](const QString &place) { firstEntries << place; }});
    QCOMPARE(build(builder, here), UploadListBuilder::Outcome::Built);
    QCOMPARE(labels,
             QStringList(
                     {"Fetching: Tower", "Fetching: Tower/Plans", "Fetching: Tower/Plans/Site"}));
    // Zeta has no remote match, so no request names it. Site is listed (815) because it matched a
    // folder in Plans.
    QCOMPARE(listRequests(f.service()),
             QStringList({"Folder?p=801", "DocumentStatus?p=801", "Document?f=811",
                          "Folder?p=801&parent=811", "Document?f=815", "Folder?p=801&parent=815"}));
    // Indices: 0 b.txt, 1 plans, 2 alpha.TXT, 3 site, 4 s.txt, 5 zeta, 6 z.txt. So s.txt's parent
    // is 3 and z.txt's parent is 5.
    QCOMPARE(names(builder.request().items),
             QStringList({"b.txt:-1", "plans:-1", "alpha.TXT:1", "site:1", "s.txt:3", "zeta:1",
                          "z.txt:5"}));
    QCOMPARE(builder.request().items.at(2).description, QStringLiteral("First"));
    QCOMPARE(builder.request().fileCount, 4);
    // Four files (b, alpha, s, z) and three folders (plans, site, zeta).
    QCOMPARE(builder.request().folderCount, 3);
    QCOMPARE(builder.request().droppedFolders.size(), 1);
    // The place given is the folder that holds the dropped entries.
    QCOMPARE(firstEntries, QStringList{QFileInfo(here.path()).canonicalFilePath()});
    QVERIFY(prompts.boxes.isEmpty());
}

void TestUploadDrop::builderStops_data()
{
    // The walk stops at the step that shows `at`, and asks the service
    // nothing after it.
    QTest::addColumn<QString>("at");
    QTest::addColumn<bool>("sessionEnds"); // else the user cancels
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("names");
    // Cancelled at its first label, the walk asks nothing and lists nothing.
    QTest::newRow("cancel at the destination")
            << "Fetching: Tower" << false << QStringList() << QStringList();
    // Plans stays listed without children: the walk stopped before its listing.
    QTest::newRow("cancel at a known folder") << "Fetching: Tower/Plans" << false
                                              << QStringList{"Folder?p=801", "DocumentStatus?p=801"}
                                              << QStringList{"b.txt:-1", "plans:-1"};
    QTest::newRow("cancel at a known subfolder")
            << "Fetching: Tower/Plans/Site" << false
            << QStringList{"Folder?p=801", "DocumentStatus?p=801", "Document?f=811",
                           "Folder?p=801&parent=811"}
            << QStringList{"b.txt:-1", "plans:-1", "alpha.TXT:1", "site:1"};
    QTest::newRow("session ends at a known folder")
            << "Fetching: Tower/Plans" << true
            << QStringList{"Folder?p=801", "DocumentStatus?p=801"}
            << QStringList{"b.txt:-1", "plans:-1"};
}

void TestUploadDrop::builderStops()
{
    QFETCH(QString, at);
    QFETCH(bool, sessionEnds);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, names);
    scriptStatuses();
    QTemporaryDir here;
    QVERIFY(here.isValid());
    QVERIFY(writeDropTree(here));
    // A session the owner has, so that ending it is what the program does.
    auto *session =
            new Rest(f.service().baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"),
                     QString(), QString(), QString(), QString());
    // The session is given to SessionOwner, so closing it in the label callback ends the session
    // the builder uses.
    SessionOwner::instance().adopt(session);
    // Closes the owned session at the end of the test, whichever way the test ends.
    const auto endOwned = qScopeGuard([] { SessionOwner::instance().close(); });
    f.service().clearRequests();
    LogLines::install();
    LogLines::take();
    bool cancelled = false;
    UploadListBuilder builder(towerRequest(session),
                              {[&](const QString &label) {
                                   // Acts only at the step whose label equals `at`; the other
                                   // labels pass through.
                                   if (label != at)
                                       return;
                                   if (sessionEnds)
                                       SessionOwner::instance().close();
                                   else
                                       cancelled = true;
                               },
                               [&] { return cancelled; },
                               {}});
    QCOMPARE(build(builder, here), UploadListBuilder::Outcome::Stopped);
    QCOMPARE(listRequests(f.service()), asked);
    // The leading :: calls the helper function, which the local `names` QStringList otherwise
    // hides.
    QCOMPARE(::names(builder.request().items), names);
    QCOMPARE(LogLines::seen("Upload drop ended: the session went while the list was built"),
             sessionEnds);
    QVERIFY(prompts.boxes.isEmpty());
}

// Cancelling the progress window while a listing is asked for asks nothing
// more, opens no dialog and shows no box; a drop meanwhile is refused.
void TestUploadDrop::cancelDuringTheWalkSendsNothing()
{
    scriptStatuses();
    // Folder requests are held after they are made, at a gate named "listing", until released.
    f.service().control("hold",
                        {{"path", "api/rest/Folder"}, {"when", "after"}, {"gate", "listing"}});
    f.service().clearRequests();
    std::unique_ptr<QMimeData> data = payload({"b.txt", "Reports"});
    QStringList window;
    // Starts true so that the check below fails if the poll never tries the second drop.
    bool secondTaken = true;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, [&] {
        QProgressDialog *progress = dropProgress();
        // Waits until the window exists and exactly one request is held at the gate.
        if (!progress || f.service().waitingAt("listing") != 1)
            return;
        window = QStringList{progress->windowTitle(),
                             QString::number(int(progress->windowModality())),
                             QString::number(progress->minimumWidth()),
                             QString::number(progress->maximumWidth()),
                             QString::number(progress->minimum()),
                             QString::number(progress->maximum()),
                             QString::number(progress->isVisible()),
                             progress->labelText()};
        // A second drop while the list is built is refused.
        secondTaken = model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, find("Tower"));
        // Cancel comes first and the release second, so the held request's answer arrives only
        // after the cancel.
        progress->cancel();
        f.service().control("release", {{"gate", "listing"}});
        poll.stop();
    });
    poll.start();
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, find("Plans", find("Tower"))));
    QVERIFY(listed());
    // A stopped poll shows it ran its body once before the list ended.
    QVERIFY(!poll.isActive());
    // Its progress window: application-modal, a busy indicator 640 pixels
    // wide, shown at once, with the listing at hand.
    QCOMPARE(window,
             QStringList({"Fetching remote file list", QString::number(Qt::ApplicationModal), "640",
                          "640", "0", "0", "1", "Fetching: Tower/Plans"}));
    QVERIFY(!secondTaken);
    QVERIFY(opened.isEmpty());
    QVERIFY(prompts.boxes.isEmpty());
    // DocumentStatus is never asked: for a drop on Plans it comes only after Plans' listings, and
    // the walk was cancelled during them.
    QCOMPARE(listRequests(f.service()), QStringList({"Document?f=811", "Folder?p=801&parent=811"}));
}

// The requests don't hold up the GUI thread: its events (the progress
// window's painting and Cancel) go on while the service is slow.
void TestUploadDrop::windowGoesOnWhileTheServiceIsSlow()
{
    // The statuses answer only after two seconds.
    f.service().scriptDelayed("api/rest/DocumentStatus", 2.0, 200,
                              R"({"Result":"OK","Items":[{"ID":5,"Name":"Draft"}]})");
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    std::unique_ptr<QMimeData> data = payload({"b.txt"});
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, find("Plans", find("Tower"))));
    QVERIFY(listed());
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().items.size(), 1);
    // About a hundred in the two seconds; a thread held by the request has
    // a handful at most.
    QVERIFY2(ticks >= 25, qPrintable(QString::number(ticks)));
}

// The tree goes (the window closes) while a listing is asked for: its walk
// is cancelled and waited for, and nothing of it follows.
void TestUploadDrop::treeGoneDuringTheWalkStopsIt()
{
    scriptStatuses();
    f.service().control("hold",
                        {{"path", "api/rest/Folder"}, {"when", "after"}, {"gate", "listing"}});
    f.service().clearRequests();
    std::unique_ptr<QMimeData> data = payload({"b.txt"});
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, find("Plans", find("Tower"))));
    // Waits until the Folder listing of Plans is held, so the tree goes while a request is in
    // flight.
    QVERIFY(QTest::qWaitFor([&] { return f.service().waitingAt("listing") == 1; }, hangMs));
    // The tree is destroyed while the walk waits. The gate is released only after this, so any
    // answer finds the tree gone.
    model.reset();
    f.service().control("release", {{"gate", "listing"}});
    // Checked without any wait: the window is already gone when the reset returns.
    QVERIFY(!dropProgress());
    QCoreApplication::processEvents();
    QVERIFY(opened.isEmpty());
    QVERIFY(prompts.boxes.isEmpty());
    // cleanup later resets an already empty pointer, which does nothing.
    QCOMPARE(listRequests(f.service()), QStringList({"Document?f=811", "Folder?p=801&parent=811"}));
}

void TestUploadDrop::eachFolderListedOnceFromDropToDialog()
{
    scriptStatuses();
    // "Site" in "Plans" holds "Detail": both levels of the dropped folder exist.
    f.service().scriptAnswer(
            "api/rest/Folder", 200,
            R"({"Result":"OK","Items":[{"ObjectType":"FOLDER","ID":817,"Name":"Detail",
                "Type":"documents","ParentID":815,"ProjectID":801,"NrItems":1}]})",
            -1, "p=801&parent=815&nritems=true");
    f.service().scriptAnswer("api/rest/Document", 200, R"({"Result":"OK","Items":[]})", -1,
                             "f=817");
    for (const char *name : {"drop/site/s.txt", "drop/site/detail/d.txt"}) {
        QVERIFY(QDir().mkpath(QFileInfo(path(QString::fromLatin1(name))).path()));
        QVERIFY(QFile(path(QString::fromLatin1(name))).open(QIODevice::WriteOnly));
    }
    QStringList targets;
    bool prepared = false;
    // Installed before the requests are cleared; the capture starts from the drop.
    closeDialogOncePrepared(&targets, &prepared);
    f.service().clearRequests();
    std::unique_ptr<QMimeData> data = payload({"drop/site"});
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, find("Plans", find("Tower"))));
    // Waits for the preparation, not for the drop's list, because the dialog is real in this test.
    QVERIFY(QTest::qWaitFor([&] { return prepared; }, hangMs));
    // The drop lists each level once; the preparation only asks the
    // subfolder's own record.
    QCOMPARE(targets,
             QStringList({"Document?f=811", "Folder?p=801&parent=811", "DocumentStatus?p=801",
                          "Document?f=815", "Folder?p=801&parent=815", "Document?f=817",
                          "Folder?p=801&parent=817", "Folder?r=815"}));
}

// Through to the last file: the worker finds each level's documents in what
// the drop listed. The two subfolder listings after "Name already exists"
// are how the worker finds the folders that were there.
void TestUploadDrop::eachLevelListedOnceToTheLastFile()
{
    scriptStatuses();
    scriptExistingDetail();
    // The Contact answer makes this session's contact a project admin.
    f.service().scriptAnswer("api/rest/Contact", 200,
                             R"({"Result":"OK","Items":[{"ObjectType":"CONTACT","ID":9,
                                 "IsAdmin":true}]})",
                             -1, "p=801&admin=admin");
    // The first two folder creations fail as if the folders already existed: first Site in Plans,
    // then Detail in Site.
    f.service().control("script",
                        {{"path", "api/rest/Folder"},
                         {"method", "POST"},
                         {"count", 2},
                         {"answer", QJsonObject{{"error", "Name already exists"}}}});
    QStringList targets;
    bool done = false;
    uploadOncePrepared(&targets, &done);
    f.service().clearRequests();
    std::unique_ptr<QMimeData> data = payload({"drop/site"});
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, find("Plans", find("Tower"))));
    QVERIFY(QTest::qWaitFor([&] { return done; }, hangMs));
    // After each failed POST, the parent is listed again (811, then 815). The two files are then
    // uploaded and recorded in 815 and 817.
    QCOMPARE(targets,
             QStringList({"GET /api/rest/Document?f=811",
                          "GET /api/rest/Folder?p=801&parent=811&nritems=true",
                          "GET /api/rest/DocumentStatus?p=801", "GET /api/rest/Document?f=815",
                          "GET /api/rest/Folder?p=801&parent=815&nritems=true",
                          "GET /api/rest/Document?f=817",
                          "GET /api/rest/Folder?p=801&parent=817&nritems=true",
                          "GET /api/rest/Folder?r=815", "GET /api/rest/Contact?p=801&admin=admin",
                          "POST /api/rest/Folder?p=801&parent=811",
                          "GET /api/rest/Folder?p=801&parent=811&nritems=true",
                          "POST /api/rest/Folder?p=801&parent=815",
                          "GET /api/rest/Folder?p=801&parent=815&nritems=true",
                          "POST /api/servlet.gupld", "POST /api/rest/Document?f=815",
                          "POST /api/servlet.gupld", "POST /api/rest/Document?f=817"}));
}

// Dropped on the project, a folder of the name of a top folder: the drop
// lists the project's top folders, and the preparation takes them.
void TestUploadDrop::projectDropListsTheTopFoldersOnce()
{
    scriptStatuses();
    // Local "top/plans" matches the project's top folder "Plans", letter case ignored.
    QVERIFY(QDir().mkpath(path("top/plans")));
    QVERIFY(QFile(path("top/plans/p.txt")).open(QIODevice::WriteOnly));
    bool prepared = false;
    QStringList targets;
    closeDialogOncePrepared(&targets, &prepared);
    f.service().clearRequests();
    std::unique_ptr<QMimeData> data = payload({"top/plans"});
    // Dropped on the project itself, not on a folder.
    QVERIFY(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, find("Tower")));
    QVERIFY(QTest::qWaitFor([&] { return prepared; }, hangMs));
    // The project's top folders are listed once, by the drop; unlike a drop on Plans, the
    // preparation asks for no folder record of its own.
    QCOMPARE(targets,
             QStringList({"Folder?p=801", "DocumentStatus?p=801", "Document?f=811",
                          "Folder?p=801&parent=811"}));
}

// The shared test entry point for TestUploadDrop; the .moc include that follows is needed because
// the class declares Q_OBJECT in this .cpp file.
OVT_TEST_MAIN(TestUploadDrop)
#include "tst_uploaddrop.moc"
