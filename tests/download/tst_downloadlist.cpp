// The download list a drop of remote items builds, without a tree: the
// builder walks the payload against the fake service over loopback, lists
// projects, folders and documents depth first with their statuses, checks
// the free space, and stops when cancelled or when its session ends.
#include "ListRequests.h"
#include "LogLines.h"
#include "ScriptedPrompts.h"
#include "TestMain.h"
#include "TransferFixture.h"
#include "Waits.h"

#include "base/SizeText.h"
#include "rest/Rest.h"
#include "rest/RestDocument.h"
#include "rest/RestFolder.h"
#include "rest/RestProject.h"
#include "rest/SessionOwner.h"
#include "transfer/DownloadListBuilder.h"
#include "transfer/DragPayload.h"

#include <QScopeGuard>
#include <QTimer>

#include <memory>

namespace {

using Outcome = DownloadListBuilder::Outcome;

// Project 9101, "Alpha". In the "project" row the fake service lists Reports (folder 9111) and
// Inbox under it, each with a subfolder.
QString alphaProject()
{
    RestProject project;
    project.objectType = "Project";
    project.id = 9101;
    project.name = "Alpha";
    return DragPayload::projectEntry(project);
}

// Folder 9111 inside project 9101. The entry carries the project name "Alpha", so its progress
// labels read "Alpha/Reports" and the builder reports "Alpha" as the first entry's remote path.
QString reportsFolder()
{
    RestFolder folder;
    folder.objectType = "Folder";
    folder.id = 9111;
    folder.name = "Reports";
    folder.setType("DOCUMENTS");
    folder.setProjectId(9101);
    folder.path = "Reports";
    return DragPayload::folderEntry(folder, "Alpha");
}

// A document in folder 9111 of project 9101, filed under "Alpha" and "Reports". Those two names
// give the first remote path "Alpha/Reports" that the documents row expects.
QString document(int id, const QString &name, int statusId, double size)
{
    RestDocument document;
    document.objectType = "Document";
    document.id = id;
    document.name = name;
    document.folderId = 9111;
    document.statusId = statusId;
    document.size = size;
    return DragPayload::documentEntry(document, 9101, "Alpha", "Reports");
}

// Each entry as "parent[children] name (status) r<last revision> s<listed
// size>", one per line.
QStringList shape(const QList<DownloadItem> &items)
{
    // For example, "-1[1,6] Alpha () r0 s0" is a top-level item (parent -1) whose children sit at
    // list indexes 1 and 6, with no status name, no revision and a listed size of 0.
    QStringList lines;
    for (const DownloadItem &item : items) {
        QStringList children;
        for (int child : item.children)
            children << QString::number(child);
        lines << QStringLiteral("%1[%2] %3 (%4) r%5 s%6")
                         .arg(item.parentIndex)
                         .arg(children.join(','), item.name, item.statusName)
                         .arg(item.lastRevisionId)
                         .arg(item.size);
    }
    return lines;
}

// Starts the builder and waits for its outcome.
Outcome build(DownloadListBuilder &builder, const QByteArray &payload, const QString &target)
{
    // Failed is only a starting value. If the callback never runs, qFatal ends the run before this
    // value could be returned.
    Outcome outcome = Outcome::Failed;
    bool done = false;
    // The callback writes to outcome and done by reference. This works only because the function
    // waits below until the callback has run, or aborts.
    builder.start(payload, target, [&](Outcome told) {
        outcome = told;
        done = true;
    });
    // qWaitFor keeps the event loop turning, so the builder's replies from the fake service are
    // delivered on this thread. hangMs bounds the wait.
    if (!QTest::qWaitFor([&] { return done; }, hangMs))
        qFatal("the list was never built");
    return outcome;
}

} // namespace

class TestDownloadList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void buildsTheList_data();
    void buildsTheList();
    void freeSpace_data();
    void freeSpace();
    void stops_data();
    void stops();
    void eventsGoOnWhileARequestWaits();

private:
    // The fixture starts the fake service once, in initTestCase. Each test function then resets it
    // and opens a fresh token session in init.
    TransferFixture f;
    // Created anew in init and dropped in cleanup, so every data row starts with no recorded
    // prompts.
    std::unique_ptr<ScriptedPrompts> prompts;
};

void TestDownloadList::initTestCase()
{
    // Installed before the service starts, so that later LogLines::seen checks can see the lines
    // written during the tests.
    LogLines::install();
    QVERIFY(f.start());
}

void TestDownloadList::init()
{
    // Clears what the previous row left in the service, so listRequests reports only this row's
    // traffic.
    f.service().reset();
    prompts = std::make_unique<ScriptedPrompts>();
    QVERIFY(f.tokenSession());
}

void TestDownloadList::cleanup()
{
    // Ends the session opened in init, so the next init starts from a fresh one.
    f.endSession();
    prompts.reset();
}

void TestDownloadList::buildsTheList_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("shape");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("containers");
    QTest::addColumn<int>("documents");
    QTest::addColumn<double>("totalSize");
    QTest::addColumn<int>("folders"); // that the payload names itself
    QTest::addColumn<QString>("firstRemote");

    // The walk is depth first. Alpha comes first, then Reports with its two documents, then the
    // subfolder a:b with notes.txt, then Inbox and Old. Statuses are asked once, after the first
    // document list. There are 5 containers (Alpha, Reports, a:b, Inbox, Old). The total size is
    // 1000 + 24 + 10 = 1034 bytes.
    QTest::newRow("project") << QStringList{alphaProject()}
                             << QStringList{"-1[1,6] Alpha () r0 s0",
                                            "0[2,3,4] Reports () r0 s0",
                                            "1[] plan.pdf (Approved) r9303 s1000",
                                            "1[] README (Draft) r9312 s24",
                                            "1[5] a:b () r0 s0",
                                            "4[] notes.txt () r9321 s10",
                                            "0[7] Inbox () r0 s0",
                                            "6[] Old () r0 s0"}
                             << QStringList{"Fetching  Alpha", "Fetching: Alpha/Reports",
                                            "Fetching: Alpha/Reports/a:b", "Fetching: Alpha/Inbox",
                                            "Fetching: Alpha/Inbox/Old"}
                             << QStringList{"Folder?p=9101",
                                            "Document?f=9111",
                                            "DocumentStatus?p=9101",
                                            "Folder?p=9101&parent=9111",
                                            "Document?f=9112",
                                            "Folder?p=9101&parent=9112",
                                            "Folder?p=9101&parent=9113",
                                            "Folder?p=9101&parent=9114"}
                             << 5 << 3 << 1034.0 << 0 << QString();
    // The walk starts at the folder itself, so no Folder?p=9101 request is made. Only Reports and
    // a:b count as containers. The payload names one folder, and the first remote path is the
    // folder's project, "Alpha".
    QTest::newRow("folder with a subfolder")
            << QStringList{reportsFolder()}
            << QStringList{"-1[1,2,3] Reports () r0 s0", "0[] plan.pdf (Approved) r9303 s1000",
                           "0[] README (Draft) r9312 s24", "0[4] a:b () r0 s0",
                           "3[] notes.txt () r9321 s10"}
            << QStringList{"Fetching: Alpha/Reports", "Fetching: Alpha/Reports/a:b"}
            << QStringList{"Document?f=9111", "DocumentStatus?p=9101", "Folder?p=9101&parent=9111",
                           "Document?f=9112", "Folder?p=9101&parent=9112"}
            << 2 << 3 << 1034.0 << 1 << QString("Alpha");
    // Statuses are asked once per project; an unknown one has no name. A
    // dragged document's size comes rounded: no bound.
    QTest::newRow("documents with statuses")
            << QStringList{document(9201, "plan.pdf", 2, 1000), document(9202, "README", 1, 24),
                           document(9203, "notes.txt", 7, 10)}
            << QStringList{"-1[] plan.pdf (Approved) r0 s0", "-1[] README (Draft) r0 s0",
                           "-1[] notes.txt () r0 s0"}
            << QStringList() << QStringList{"DocumentStatus?p=9101"} << 0 << 3 << 1034.0 << 0
            << QString("Alpha/Reports");
}

void TestDownloadList::buildsTheList()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, shape);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, asked);
    QFETCH(int, containers);
    QFETCH(int, documents);
    QFETCH(double, totalSize);
    QFETCH(int, folders);
    QFETCH(QString, firstRemote);
    QStringList shown;
    QStringList firstEntries;
    int walked = 0;
    // The handlers are given in the builder's order. The first receives each step's label. The
    // second is an empty cancel query, so nothing cancels here. The third is called when a
    // finished walk ends: it reaches 1 after Built and stays 0 after Stopped in stops(). The
    // fourth receives the first entry's remote path.
    DownloadListBuilder builder(std::make_shared<TransferRemote>(f.session()),
                                {[&](const QString &label) { shown << label; },
                                 {},
                                 [&] { ++walked; },
                                 [&](const QString &remote) { firstEntries << remote; }});
    // 2^40 free bytes, so the size check never refuses this list.
    builder.setFreeSpaceReader([](const QString &) { return qint64(1) << 40; });

    QCOMPARE(build(builder, DragPayload::encode(entries), "/target/here"), Outcome::Built);
    const DownloadListBuilder::List &list = builder.list();
    QCOMPARE(::shape(list.items), shape);
    QCOMPARE(shown, labels);
    QCOMPARE(listRequests(f.service()), asked);
    QCOMPARE(list.containerCount, containers);
    QCOMPARE(list.documentCount, documents);
    QCOMPARE(list.totalSize, totalSize);
    QCOMPARE(list.folders.size(), folders);
    QCOMPARE(firstEntries, QStringList{firstRemote});
    QCOMPARE(walked, 1);
    // After a built list, the builder's hold still points at the fixture's session.
    QCOMPARE(builder.session().hold().get(), f.session());
    QVERIFY(prompts->texts().isEmpty());
    // Every listed item starts with status NONE and selected, whatever kind it is.
    for (const DownloadItem &item : list.items) {
        QCOMPARE(item.status.status, int(Utils::MODELSTATUS::NONE));
        QVERIFY(item.selected);
    }
    // Status names are kept per project, here 9101. Status 7 is not among them, which is why
    // notes.txt shows an empty status name in the documents row.
    if (list.documentCount > 0)
        QCOMPARE(list.statusNames.value(9101), (QMap<int, QString>{{1, "Draft"}, {2, "Approved"}}));
}

void TestDownloadList::freeSpace_data()
{
    // Free bytes against the 1,034 bytes of Alpha's documents.
    QTest::addColumn<qint64>("free");
    QTest::addColumn<bool>("fits");
    QTest::newRow("one byte less free") << qint64(1033) << false;
    // Free space equal to the total still counts as too large. Only free space strictly above 1034
    // bytes lets the list through.
    QTest::newRow("exactly the total free") << qint64(1034) << false;
    QTest::newRow("one byte more free") << qint64(1035) << true;
    // -1 is the reader's way of saying the free space cannot be found.
    QTest::newRow("free space unknown") << qint64(-1) << true;
}

void TestDownloadList::freeSpace()
{
    QFETCH(qint64, free);
    QFETCH(bool, fits);
    QStringList measured;
    LogLines::take();
    // No handlers are given. This test looks only at the size check and its warning.
    DownloadListBuilder builder(std::make_shared<TransferRemote>(f.session()));
    // Records which folder the builder measures, so the check below can show it is the download
    // target.
    builder.setFreeSpaceReader([&](const QString &folder) {
        measured << folder;
        return free;
    });
    QCOMPARE(build(builder, DragPayload::encode({alphaProject()}), "/target/here"),
             fits ? Outcome::Built : Outcome::TooLarge);
    QCOMPARE(measured, QStringList{"/target/here"});
    // All 8 items of Alpha are listed even when the outcome is TooLarge. The check runs after the
    // whole walk.
    QCOMPARE(builder.list().items.size(), 8);
    // A figure that can't be had lets the download go, and says so.
    QCOMPARE(LogLines::seen("Free space of /target/here unknown; download not checked"), free < 0);
    if (fits) {
        QVERIFY(prompts->texts().isEmpty());
        return;
    }
    // The warning's two sizes are formatted with humanReadableSize: 1034 bytes for the total, and
    // the reader's figure for the free space.
    QCOMPARE(prompts->titles(), QStringList{"Warning"});
    QCOMPARE(
            prompts->texts(),
            QStringList(QStringLiteral("Total download size (%1) exceeds available disk space (%2)")
                                .arg(humanReadableSize(1034), humanReadableSize(double(free)))));
}

void TestDownloadList::stops_data()
{
    // The walk stops at the step that shows `at` (empty: before the first
    // entry), and asks the service nothing after it.
    QTest::addColumn<QString>("at");
    QTest::addColumn<bool>("sessionEnds"); // else the user cancels
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("asked");
    // The empty at matches no label, and cancelled starts true. The builder therefore stops before
    // the project is listed or anything is asked.
    QTest::newRow("cancel before the first entry")
            << QString() << false << QStringList() << QStringList();
    // The label is shown before the step's request. Cancelling on it keeps Alpha in the list, but
    // Folder?p=9101 is never sent.
    QTest::newRow("cancel at the project")
            << "Fetching  Alpha" << false << QStringList{"Alpha"} << QStringList();
    // The project's folders were fetched and Reports was listed. Its documents request,
    // Document?f=9111, is not sent.
    QTest::newRow("cancel at the first folder")
            << "Fetching: Alpha/Reports" << false << QStringList{"Alpha", "Reports"}
            << QStringList{"Folder?p=9101"};
    // Reports' documents, statuses and subfolders were fetched. a:b is listed, but its
    // Document?f=9112 is not sent, so notes.txt never appears.
    QTest::newRow("cancel at a subfolder")
            << "Fetching: Alpha/Reports/a:b" << false
            << QStringList{"Alpha", "Reports", "plan.pdf", "README", "a:b"}
            << QStringList{"Folder?p=9101", "Document?f=9111", "DocumentStatus?p=9101",
                           "Folder?p=9101&parent=9111"};
    // Ending the session at the same step gives the same list and requests as cancelling there.
    QTest::newRow("session ends at the first folder")
            << "Fetching: Alpha/Reports" << true << QStringList{"Alpha", "Reports"}
            << QStringList{"Folder?p=9101"};
}

void TestDownloadList::stops()
{
    QFETCH(QString, at);
    QFETCH(bool, sessionEnds);
    QFETCH(QStringList, names);
    QFETCH(QStringList, asked);
    // A session the owner has, so that ending it is what the program does;
    // the builder's hold keeps it alive until the builder goes.
    auto *session =
            new Rest(f.service().baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"),
                     QString(), QString(), QString(), QString());
    // SessionOwner takes this session, so closing the owner ends it the way the program would.
    SessionOwner::instance().adopt(session);
    // Closes the owned session when the test leaves, including the early return a failed QCOMPARE
    // makes.
    const auto endOwned = qScopeGuard([] { SessionOwner::instance().close(); });
    // Drops requests recorded before the walk, so the asked list holds only what the builder sent.
    f.service().clearRequests();
    // Called before the walk, so the log check below concerns this row.
    LogLines::take();
    // When at is empty, no label can match it, so the cancel query has to say yes from the start.
    bool cancelled = at.isEmpty();
    int walked = 0;
    DownloadListBuilder builder(std::make_shared<TransferRemote>(session),
                                {[&](const QString &label) {
                                     // Only the step whose label equals at acts. Every other step
                                     // passes through untouched.
                                     if (label != at)
                                         return;
                                     // Ends the session in the middle of the walk. The builder
                                     // must notice this without being asked to cancel.
                                     if (sessionEnds)
                                         SessionOwner::instance().close();
                                     else
                                         cancelled = true;
                                 },
                                 [&] { return cancelled; },
                                 [&] { ++walked; },
                                 {}});
    QCOMPARE(build(builder, DragPayload::encode({alphaProject()}), "/target/here"),
             Outcome::Stopped);
    QStringList built;
    for (const DownloadItem &item : builder.list().items)
        built << item.name;
    QCOMPARE(built, names);
    QCOMPARE(listRequests(f.service()), asked);
    // The end-of-walk handler is not called for a stopped walk.
    QCOMPARE(walked, 0);
    // The builder's session is empty only when the session ended. After a user cancel it still
    // holds one.
    QCOMPARE(!builder.session(), sessionEnds);
    QCOMPARE(LogLines::seen("Download drop ended: the session went while the list was built"),
             sessionEnds);
    QVERIFY(prompts->texts().isEmpty());
}

// The walk's requests don't hold up the caller's thread: its events (the
// progress window's painting and Cancel) go on while the service is slow.
void TestDownloadList::eventsGoOnWhileARequestWaits()
{
    // Every Folder request is answered after 2 seconds with an empty list. Alpha therefore ends up
    // with no children.
    f.service().scriptDelayed("api/rest/Folder", 2.0, 200, R"({"Result":"OK","Items":[]})");
    int ticks = 0;
    QTimer ticker;
    // 20 ms between ticks, so a free event loop counts about 100 in the 2-second wait.
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    DownloadListBuilder builder(std::make_shared<TransferRemote>(f.session()));
    builder.setFreeSpaceReader([](const QString &) { return qint64(1) << 40; });
    QCOMPARE(build(builder, DragPayload::encode({alphaProject()}), "/target/here"), Outcome::Built);
    // With no folders returned, the list is just the project.
    QCOMPARE(::shape(builder.list().items), QStringList{"-1[] Alpha () r0 s0"});
    // About a hundred in the two seconds; a thread held by the request has
    // a handful at most.
    QVERIFY2(ticks >= 25, qPrintable(QString::number(ticks)));
}

OVT_TEST_MAIN(TestDownloadList)
#include "tst_downloadlist.moc"
