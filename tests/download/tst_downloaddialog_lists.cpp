// The revisions and the document lists: the list options, fetches that fail
// or are cancelled, and cancels that stay with their own work.
#include "DownloadDialogTestSupport.h"
#include "TestDownloadDialog.h"
#include "TestFiles.h"
#include "Waits.h"

#include "rest/Rest.h"
#include "rest/SessionOwner.h"
#include "transfer/DownloadDialog.h"
#include "transfer/DownloadThread.h"

#include <QJsonObject>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// Waits until the window's revisions are in: its progress window is gone.
bool revisionsFetched(DownloadDialog *dialog)
{
    return QTest::qWaitFor([dialog] { return !dialog->findChild<QProgressDialog *>(); }, hangMs);
}

} // namespace

// Builds a Reports tree with plan.pdf, a Sub folder holding notes.txt, and README. The trailing
// number is the entry's parent index: notes.txt names 2, which is Sub. The fake service gives
// plan.pdf two older revisions, README one and notes.txt none.
void TestDownloadDialog::revisionsAndDocuments()
{
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    add(items, folderItem(9112, "Sub", f.localPath("Reports"), 0));
    add(items, documentItem(9203, "notes.txt", f.localPath("Reports/Sub"), 2, 9112));
    add(items, documentItem(9202, "README", f.localPath("Reports"), 0));
    auto dialog = dialogFor(items);
    // Snapshot taken before any fetch. Later, after revisions are removed, the list must match it
    // exactly, parent links included.
    const QString original = structure(dialog->itemList());

    box(dialog.get(), "revsChkBox")->setChecked(true);
    // Ticking the box starts the fetch at once. The progress window must close before the list can
    // be read.
    QVERIFY(revisionsFetched(dialog.get()));
    // The revisions follow their own document, indented by five spaces. A revision's name keeps
    // the extension after the revision tag, as in "plan (rev 1).pdf"; a name with no extension
    // just gets the tag appended, as in "README(rev 1)".
    QCOMPARE(names(dialog->itemList()),
             QStringList({"Reports", "plan.pdf", "     plan (rev 1).pdf", "     plan (rev 2).pdf",
                          "Sub", "notes.txt", "README", "     README(rev 1)"}));
    // Each entry is written as its parent's index, then its direct children's indices. Revisions
    // become children of Reports at index 0. Sub moves from index 2 to 4, and notes.txt, now at 5,
    // points to it.
    QCOMPARE(structure(dialog->itemList()),
             QString("-1[1,2,3,4,6,7] 0[] 0[] 0[] 0[5] 4[] 0[] 0[]"));
    // Index 2 is plan.pdf's first revision, right after the document itself.
    const DownloadItem revision = dialog->itemList().at(2);
    QCOMPARE(revision.revisionId, 9301);
    QCOMPARE(revision.lastRevisionId, -1);
    QCOMPARE(revision.description, QString("first"));
    QCOMPARE(revision.size, 1001.0); // its own listed size bounds its download
    // Worked count: plan.pdf plus its 2 revisions, notes.txt, README plus its 1 revision gives 6
    // files. Reports and Sub give 2 folders.
    QCOMPARE(dialog->currentFileCount(), 6);
    QCOMPARE(dialog->headerText(), "2 folders, 6 files download to " + f.localPath());

    // Dropping documents leaves only folders. The revisions box is disabled while documents are
    // off, because revisions belong to documents.
    box(dialog.get(), "docsChkBox")->setChecked(false);
    QVERIFY(!box(dialog.get(), "revsChkBox")->isEnabled());
    QCOMPARE(names(dialog->itemList()), QStringList({"Reports", "Sub"}));
    // With the documents gone, Sub moves up to index 1 under Reports at index 0.
    QCOMPARE(structure(dialog->itemList()), QString("-1[1] 0[]"));
    QCOMPARE(dialog->currentFileCount(), 0);

    // The revisions box kept its tick, so bringing documents back fetches the revisions again.
    box(dialog.get(), "docsChkBox")->setChecked(true);
    QVERIFY(revisionsFetched(dialog.get()));
    QCOMPARE(dialog->itemList().size(), 8); // revisions still asked for
    box(dialog.get(), "revsChkBox")->setChecked(false);
    // Unticking revisions only removes the revision entries. The remaining five come back with the
    // original parent indices.
    QCOMPARE(structure(dialog->itemList()), original);
    // Three files remain: plan.pdf, notes.txt and README.
    QCOMPARE(dialog->currentFileCount(), 3);
}

void TestDownloadDialog::synchOptionKeepsDocumentsWithoutRevisions()
{
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    RestFolder reports;
    reports.id = 9111;
    reports.name = "Reports";
    // The second argument is the list of RestFolder values the dialog is given. Here it holds the
    // one folder, Reports.
    auto dialog = dialogFor(items, {reports});
    box(dialog.get(), "revsChkBox")->setChecked(true);
    QVERIFY(revisionsFetched(dialog.get()));
    // Two original entries plus plan.pdf's two revisions.
    QCOMPARE(dialog->itemList().size(), 4);
    // Synch unticks and disables the revisions box, and disables the documents box. The two
    // revision entries leave the list with it.
    box(dialog.get(), "synchChkBox")->setChecked(true);
    QVERIFY(!box(dialog.get(), "revsChkBox")->isChecked());
    QVERIFY(!box(dialog.get(), "revsChkBox")->isEnabled());
    QVERIFY(!box(dialog.get(), "docsChkBox")->isEnabled());
    QCOMPARE(dialog->itemList().size(), 2);
    box(dialog.get(), "synchChkBox")->setChecked(false);
    // Turning synch off enables revisions again but does not restore the earlier tick.
    QVERIFY(box(dialog.get(), "revsChkBox")->isEnabled());
    QVERIFY(!box(dialog.get(), "revsChkBox")->isChecked());
}

void TestDownloadDialog::documentListLandsInTheFolder()
{
    QList<DownloadItem> items;
    add(items, folderItem(9112, "a:b", f.localPath()));
    RestFolder folder;
    folder.id = 9112;
    folder.name = "a:b";
    // The folder's name holds a colon. Its local folder is expected as "a b", with the colon
    // turned into a space.
    auto dialog = dialogFor(items, {folder});
    box(dialog.get(), "listChkBox")->setChecked(true);
    // runToEnd lets the whole transfer finish before the file is read.
    QVERIFY(runToEnd(*dialog));
    // The list is saved as the folder id followed by .xls, inside the renamed local folder. The
    // expected bytes are what the fake service serves for folder 9112's list.
    QCOMPARE(readFile(f.localPath("a b/9112.xls")),
             QByteArray("PK\x03\x04"
                        "fake-spreadsheet-9112"));
}

void TestDownloadDialog::cancelsStayWithTheirOwnWork()
{
    // Counts requests the fake service is holding at the "dl" gate.
    const auto waiting = [this] { return f.service().waitingAt("dl"); };
    // Each document download gets a 65536-byte answer held at gate "dl". The transfer is parked
    // mid-download until the test releases the gate.
    f.service().control(
            "script",
            QJsonObject{{"path", "api/download/Document"},
                        {"answer",
                         QJsonObject{{"held", QJsonObject{{"size", 65536}, {"gate", "dl"}}}}}});
    QList<DownloadItem> items;
    add(items, documentItem(9201, "plan.bin", f.localPath()));
    add(items, documentItem(9202, "second.bin", f.localPath()));
    auto dialog = dialogFor(items);
    QSignalSpy finished(dialog->downloadThread(), &QThread::finished);
    button(dialog.get(), "okBtn")->click();
    // Waits until one download request is actually parked, so the cancel flag below is set while
    // the transfer is in flight.
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), 1, hangMs);

    // A cancel of the GUI thread's own requests leaves the download alone.
    f.session()->setCancelled(true);
    // The held answer is released while the session's own cancel flag is set. The worker's
    // download must still complete in full.
    f.service().control("release", QJsonObject{{"gate", "dl"}});
    QVERIFY(heard(finished));
    // The flag is cleared again so later requests through this session are not cancelled.
    f.session()->setCancelled(false);
    // Lets pending events be delivered before the status column is read.
    QCoreApplication::processEvents();
    QCOMPARE(statusText(*dialog, 0), QString("1 Successful"));
    // The file has the full held size, so the session flag did not cut the body short.
    QCOMPARE(readFile(f.localPath("plan.bin")).size(), 65536);

    // The window's cancel leaves the GUI thread's requests alone.
    f.service().control(
            "script",
            QJsonObject{{"path", "api/download/Document"},
                        {"answer",
                         QJsonObject{{"held", QJsonObject{{"size", 65536}, {"gate", "dl2"}}}}}});
    QList<DownloadItem> more;
    add(more, documentItem(9201, "third.bin", f.localPath()));
    // A second window, held at its own gate "dl2" so the first gate plays no part.
    auto second = dialogFor(more);
    QSignalSpy secondFinished(second->downloadThread(), &QThread::finished);
    button(second.get(), "okBtn")->click();
    // The window's cancel is clicked only once its download is parked at the gate.
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("dl2"), 1, hangMs);
    button(second.get(), "cancelBtn")->click();
    QVERIFY(heard(secondFinished));
    QCoreApplication::processEvents();
    QCOMPARE(statusText(*second, 0), QString("3 Canceled by user"));
    QVERIFY(!QFileInfo::exists(f.localPath("third.bin")));
    // A request through the session still returns its two entries after the window's cancel.
    QCOMPARE(f.session()->getDocumentStatuses(9101).size(), 2);
    // Releases the parked answer so nothing stays held at the gate after the test.
    f.service().control("release", QJsonObject{{"gate", "dl2"}});
}

void TestDownloadDialog::failedDocumentListShowsABox()
{
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, folderItem(9112, "Sub", f.localPath()));
    RestFolder first, second;
    first.id = 9111;
    first.name = "Reports";
    second.id = 9112;
    second.name = "Sub";
    // Scripts an error answer with status 500 for the folder-list path.
    f.service().scriptAnswer("api/rest/Folder", 500, R"({"Result":"ERROR","Message":"broken"})", 1);
    auto dialog = dialogFor(items, {first, second});
    box(dialog.get(), "listChkBox")->setChecked(true);
    QVERIFY(runToEnd(*dialog));
    // Two folders were asked for, but only one box is shown.
    QCOMPARE(prompts->texts().size(), 1);
    QVERIFY(prompts->texts().at(0).startsWith(
            "An error occured while downloading document lists. Error message: "));
    QCOMPARE(prompts->boxes.at(0).icon, Prompts::Icon::Warning);
    QCOMPARE(prompts->boxes.at(0).title, QString("Error"));
    // The lists after the failed one are not fetched.
    QVERIFY(!QFileInfo::exists(f.localPath("Sub/9112.xls")));
    // The transfer ended, so the main button has turned into Close.
    QCOMPARE(button(dialog.get(), "okBtn")->text(), QString("Close"));
}

void TestDownloadDialog::changedNamesAreReported()
{
    // A second transfer starts with an empty record.
    DownloadDialog::addChangedFileName("left over", "from before");
    QList<DownloadItem> items;
    // Both names are changed for the local disk. "x?y" becomes "x y", the folder the document is
    // placed in. ".hidden" becomes "_hidden".
    add(items, folderItem(9111, "x?y", f.localPath()));
    add(items, documentItem(9201, ".hidden", f.localPath("x y"), 0));
    auto dialog = dialogFor(items);
    QVERIFY(runToEnd(*dialog));
    QCOMPARE(prompts->texts().size(), 1);
    // The report lists each change as "old -> new", one per line, in the order the entries were
    // processed.
    QVERIFY(prompts->texts().at(0).endsWith("\n\nx?y -> x y\n.hidden -> _hidden\n"));
    // A report, not a failure: a box without icon.
    QCOMPARE(prompts->boxes.at(0).icon, Prompts::Icon::NoIcon);
    QCOMPARE(prompts->boxes.at(0).title, QString("Warning"));
}

void TestDownloadDialog::failedRevisionFetchKeepsList()
{
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    auto dialog = dialogFor(items);
    // Scripts a 404 answer for the revisions request, made after the dialog exists.
    f.service().scriptAnswer("api/rest/Document", 404, R"({"Result":"ERROR"})", 1);
    box(dialog.get(), "revsChkBox")->setChecked(true);
    QVERIFY(revisionsFetched(dialog.get()));
    // The box carries the service's raw body as the error message.
    QCOMPARE(
            prompts->texts(),
            QStringList(
                    R"(An error occured while fetching revisions. Error message: {"Result":"ERROR"})"));
    // The list keeps its two entries, and the box stays ticked despite the failure.
    QCOMPARE(dialog->itemList().size(), 2);
    QVERIFY(box(dialog.get(), "revsChkBox")->isChecked());
}

// The revisions are asked off the window's thread: its events go on while
// the service is slow.
void TestDownloadDialog::windowGoesOnWhileRevisionsAreFetched()
{
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    auto dialog = dialogFor(items);
    // The answer arrives after 2.0 seconds and carries no revisions.
    f.service().scriptDelayed("api/rest/Document", 2.0, 200, R"({"Result":"OK","Items":[]})");
    int ticks = 0;
    QTimer ticker;
    // A 20 ms timer counts how often the event loop runs during the fetch.
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    box(dialog.get(), "revsChkBox")->setChecked(true);
    QVERIFY(revisionsFetched(dialog.get()));
    QCOMPARE(names(dialog->itemList()), QStringList({"Reports", "plan.pdf"}));
    QVERIFY(box(dialog.get(), "revsChkBox")->isChecked());
    QVERIFY(prompts->texts().isEmpty());
    // Over a 2-second fetch the timer could fire about 100 times (2000 / 20). At least 25 ticks
    // shows the window's loop was not blocked, with room for a slow machine.
    QVERIFY2(ticks >= 25, qPrintable(QString::number(ticks)));
}

// Cancelling the "Fetching revisions" window asks nothing more, unchecks
// "Include revisions" and shows the list of the drop.
void TestDownloadDialog::cancelledRevisionFetchShowsTheDropsList()
{
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    add(items, documentItem(9202, "README", f.localPath("Reports"), 0));
    auto dialog = dialogFor(items);
    const QString original = structure(dialog->itemList());
    // The user cancels while the first document's revisions are asked for.
    f.service().control("hold",
                        {{"path", "api/rest/Document"}, {"when", "after"}, {"gate", "rev"}});
    // Clears the request log so only requests made during this fetch are counted below.
    f.service().clearRequests();
    QTimer poll;
    poll.setInterval(20);
    // Each tick waits until the progress window exists and one revisions request is held. It then
    // cancels the progress window and only afterwards releases that request, so the answer returns
    // after the cancel.
    connect(&poll, &QTimer::timeout, [&] {
        auto *progress = dialog->findChild<QProgressDialog *>();
        if (!progress || f.service().waitingAt("rev") != 1)
            return;
        progress->cancel();
        f.service().control("release", {{"gate", "rev"}});
        poll.stop();
    });
    poll.start();
    box(dialog.get(), "revsChkBox")->setChecked(true);
    QVERIFY(revisionsFetched(dialog.get()));
    // A stopped timer shows the cancel really happened before the fetch ended.
    QVERIFY(!poll.isActive());
    QVERIFY(!box(dialog.get(), "revsChkBox")->isChecked());
    QCOMPARE(structure(dialog->itemList()), original);
    // Both documents count; no revision was added.
    QCOMPARE(dialog->currentFileCount(), 2);
    int asked = 0;
    for (const FakeRequest &request : f.service().requests())
        asked += request.target.startsWith("/api/rest/Document");
    // Only plan.pdf's revisions were requested; README's request never went out.
    QCOMPARE(asked, 1);
    QVERIFY(prompts->texts().isEmpty());
}

// A session closed while the revisions are fetched (a new sign-in, a failed
// keep-alive) stops the fetch: nothing more is asked, no box, and the window
// shows what was fetched before, with "Include revisions" still checked.
void TestDownloadDialog::closedSessionStopsTheRevisionFetch_data()
{
    // The data rows differ in which revisions request is in flight when the session closes.
    QTest::addColumn<int>("under"); // the request the session closes under; 0: none yet
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("files");
    const QStringList drop{"Reports", "plan.pdf", "README"};
    QTest::newRow("before its first request") << 0 << QString() << 0 << drop << 2;
    // While the first request is held, no document with older revisions has been seen yet, so the
    // progress value is still -1.
    QTest::newRow("under its first request") << 1 << "plan.pdf" << -1 << drop << 2;
    // By the second request, plan.pdf's two revisions are already in and stay shown. Files count
    // as plan.pdf, its 2 revisions and README, giving 4.
    QTest::newRow("under its second request")
            << 2 << "README" << 2
            << QStringList({"Reports", "plan.pdf", "     plan (rev 1).pdf", "     plan (rev 2).pdf",
                            "README"})
            << 4;
}

void TestDownloadDialog::closedSessionStopsTheRevisionFetch()
{
    QFETCH(int, under);
    QFETCH(QString, label);
    QFETCH(int, value);
    QFETCH(QStringList, shown);
    QFETCH(int, files);
    // The dialog is given its own Rest session, adopted by SessionOwner.
    // SessionOwner::instance().close() below then closes the very session the fetch uses.
    auto *session =
            new Rest(f.service().baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"),
                     QString(), QString(), QString(), QString());
    SessionOwner::instance().adopt(session);
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    add(items, documentItem(9202, "README", f.localPath("Reports"), 0));
    // The dialog is built directly rather than through dialogFor, so it runs on this adopted
    // session.
    DownloadDialog dialog(items, 1, 2, std::make_shared<TransferRemote>(session), f.localPath(), {},
                          {});
    dialog.show();
    // Held until the fetch is over: the closed session's cancel ends it.
    f.service().control("hold",
                        {{"path", "api/rest/Document"},
                         {"when", "after"},
                         {"gate", "rev"},
                         {"skip", qMax(under - 1, 0)}});
    f.service().clearRequests();
    box(&dialog, "revsChkBox")->setChecked(true);
    // With under = 0 the session closes before any request is held, so there is no progress window
    // to inspect.
    if (under > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("rev"), 1, hangMs);
        auto *progress = dialog.findChild<QProgressDialog *>();
        QVERIFY(progress);
        QCOMPARE(progress->windowTitle(), QString("Fetching revisions"));
        QCOMPARE(progress->labelText(), "Fetching revisions for document: " + label);
        QCOMPARE(progress->value(), value); // -1 until a document had older revisions
    }
    // Closing the session while a request is held is what ends the fetch.
    SessionOwner::instance().close();
    QVERIFY(revisionsFetched(&dialog));
    // The gate is released only after the fetch is over, so the released answer cannot add
    // anything to the list.
    f.service().control("release", {{"gate", "rev"}});
    QVERIFY(box(&dialog, "revsChkBox")->isChecked());
    QCOMPARE(names(dialog.itemList()), shown);
    QCOMPARE(dialog.currentFileCount(), files);
    int asked = 0;
    for (const FakeRequest &request : f.service().requests())
        asked += request.target.startsWith("/api/rest/Document");
    // Exactly as many revisions requests went out as the row's under value.
    QCOMPARE(asked, under);
    QVERIFY(prompts->texts().isEmpty());
}
