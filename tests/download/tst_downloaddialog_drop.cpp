// The drop that opens the window: its refusals and the list it builds.
#include "DownloadDialogTestSupport.h"
#include "SessionClosingPrompt.h"
#include "TestDownloadDialog.h"
#include "TestFiles.h"
#include "Waits.h"

#include "base/SizeText.h"
#include "browse/LocalTreeModel.h"
#include "rest/Rest.h"
#include "rest/SessionOwner.h"
#include "synch/SynchRecords.h"
#include "transfer/DownloadDialog.h"
#include "transfer/DragPayload.h"

#include <QApplication>
#include <QJsonObject>
#include <QMimeData>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// A drag of project 9101 "Alpha" from the remote tree.
QByteArray alphaProjectPayload()
{
    // An encoded drag payload holding just project 9101 "Alpha", as the remote tree would drag it.
    RestProject project;
    project.objectType = "Project";
    project.id = 9101;
    project.name = "Alpha";
    return DragPayload::encode({DragPayload::projectEntry(project)});
}

// Waits until a drop's list is built and its dialog has run: the drop's
// progress window is gone.
bool dropEnded()
{
    // Reports the end while no QProgressDialog is a top-level window. It gives false if hangMs
    // passes first.
    return QTest::qWaitFor(
            [] {
                for (QWidget *window : QApplication::topLevelWidgets()) {
                    if (qobject_cast<QProgressDialog *>(window))
                        return false;
                }
                return true;
            },
            hangMs);
}

} // namespace

void TestDownloadDialog::dropRefused_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("validParent");
    // Each row is refused for one reason: a drop onto no index, a move instead of a copy, or a
    // payload of another MIME type.
    QTest::newRow("empty area") << LocalTreeModel::remoteItemsType << int(Qt::CopyAction) << false;
    QTest::newRow("move") << LocalTreeModel::remoteItemsType << int(Qt::MoveAction) << true;
    QTest::newRow("other payload") << QString("text/uri-list") << int(Qt::CopyAction) << true;
}

// A refused drop returns false before anything starts: no dialog is opened and no request reaches
// the service.
void TestDownloadDialog::dropRefused()
{
    QFETCH(QString, format);
    QFETCH(int, action);
    QFETCH(bool, validParent);
    QString localPath, remotePath;
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    bool opened = false;
    model.setDownloadDialogRunner([&](DownloadDialog &) { opened = true; });
    RestProject project;
    project.id = 9101;
    project.name = "Alpha";
    QMimeData data;
    data.setData(format, DragPayload::encode({DragPayload::projectEntry(project)}));
    const QModelIndex parent = validParent ? model.index(f.localPath()) : QModelIndex();
    QVERIFY(!model.dropMimeData(&data, Qt::DropAction(action), -1, -1, parent));
    QVERIFY(!opened);
    QVERIFY(f.service().requests().isEmpty());
}

void TestDownloadDialog::dropOfProjectBuildsDepthFirstList()
{
    // remotePath starts as "before", so the test can see that the drop clears it.
    QString localPath, remotePath = "before";
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    QList<DownloadItem> built;
    QString header;
    model.setDownloadDialogRunner([&](DownloadDialog &dialog) {
        built = dialog.itemList();
        header = dialog.headerText();
    });
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType, alphaProjectPayload());
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(dropEnded());

    QCOMPARE(names(built),
             QStringList({"Alpha", "Reports", "plan.pdf", "README", "a:b", "notes.txt", "Inbox",
                          "Old"}));
    // Each entry gives its parent index and, in brackets, its children's indexes. Alpha (-1) holds
    // 1 and 6. Reports (0) holds 2, 3 and 4. a:b (1) holds notes.txt (5). Inbox (0) holds Old (7).
    // That makes five folders and three files, as the header counts.
    QCOMPARE(structure(built), QString("-1[1,6] 0[2,3,4] 1[] 1[] 1[5] 4[] 0[7] 6[]"));
    QCOMPARE(header, "5 folders, 3 files download to " + f.localPath());
    QCOMPARE(built.at(1).localDir, f.localPath() + "/Alpha");
    // The local folder replaces ':' with a space, while the remote path keeps "a:b".
    QCOMPARE(built.at(5).localDir, f.localPath() + "/Alpha/Reports/a b");
    QCOMPARE(built.at(5).path, QString("Alpha/Reports/a:b"));
    QCOMPARE(built.at(2).statusName, QString("Approved"));
    QCOMPARE(built.at(5).statusName, QString()); // status 7 is unknown
    QCOMPARE(built.at(2).lastRevisionId, 9303);
    QCOMPARE(built.at(2).size, 1000.0); // the listed size bounds the download
    QCOMPARE(built.at(6).folderType, QString("mail"));
    QCOMPARE(remotePath, QString());
    QCOMPARE(localPath, f.localPath());
    // One status request for the project, however many documents it has.
    int statusRequests = 0;
    for (const FakeRequest &request : f.service().requests())
        statusRequests += request.target.startsWith("/api/rest/DocumentStatus");
    // Statuses are fetched once for the whole project, not once per document or folder.
    QCOMPARE(statusRequests, 1);
}

// Events handled while the list is built may end the session (a failed
// keep-alive, a new sign-in): the walk stops instead of using it, between
// two requests or by the close cutting its request short, and shows no box
// of its own (the window tells of the session). The session is the
// owner's, as the program's is: the walk's hold keeps it until the walk is
// back.
void TestDownloadDialog::dropStopsWhenTheSessionGoesMidway_data()
{
    QTest::addColumn<bool>("whileHeld"); // a request of the walk waits at the service
    QTest::newRow("between two requests") << false;
    QTest::newRow("while a request is held") << true;
}

// The session is adopted by SessionOwner instead of the fixture's session. Closing the owner then
// ends the session during the walk, as the program's own close would.
void TestDownloadDialog::dropStopsWhenTheSessionGoesMidway()
{
    QFETCH(bool, whileHeld);
    auto *session =
            new Rest(f.service().baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"),
                     QString(), QString(), QString(), QString());
    SessionOwner::instance().adopt(session);
    QString localPath, remotePath;
    LocalTreeModel model(session, &localPath, &remotePath);
    model.setRootPath(f.localPath());
    bool opened = false;
    model.setDownloadDialogRunner([&](DownloadDialog &) { opened = true; });
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType, alphaProjectPayload());
    // Releases the walk gate on every exit, so a request still held is answered and the walk can
    // return.
    const auto release = qScopeGuard([this] {
        f.service().control("release", {{"gate", "walk"}});
    });
    if (whileHeld) {
        f.service().control("hold",
                            {{"path", "api/rest/Document"}, {"when", "after"}, {"gate", "walk"}});
    } else {
        // The close runs at the first pass of the event loop after the drop returns, so it falls
        // between two of the walk's requests.
        QTimer::singleShot(0, [] { SessionOwner::instance().close(); });
    }
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    if (whileHeld) {
        // Closes the session only once a Document request is held at the gate, so the close comes
        // while that request is open.
        QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("walk"), 1, hangMs);
        SessionOwner::instance().close();
    }
    QVERIFY(dropEnded());
    // Once the walk is back, nobody holds the session any longer, and the model has dropped it.
    QVERIFY(!SessionOwner::instance().hold());
    QVERIFY(!model.session());
    QVERIFY(!opened);
    QCOMPARE(prompts->texts(), QStringList());
}

// A request of the walk may open a prompt (a multi-factor token) in which
// the session ends: the walk keeps the session until the request is back,
// then stops; the session goes, and logs off, after that.
void TestDownloadDialog::dropKeepsItsSessionThroughAPrompt()
{
    auto *session =
            new Rest(f.service().baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"),
                     QString(), QString(), QString(), QString());
    SessionOwner::instance().adopt(session);
    QString localPath, remotePath;
    LocalTreeModel model(session, &localPath, &remotePath);
    model.setRootPath(f.localPath());
    bool opened = false;
    model.setDownloadDialogRunner([&](DownloadDialog &) { opened = true; });
    // The service asks for a multi-factor token on Folder requests, so the walk's first folder
    // fetch opens the prompt. SessionClosingPrompt then closes the session while it is asked.
    f.service().control("mfa", QJsonObject{{"path", "api/rest/Folder"}, {"token", "123456"}});
    SessionClosingPrompt prompt(session);
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType, alphaProjectPayload());
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(dropEnded());
    QVERIFY(prompt.asked);
    QVERIFY(prompt.heldInPrompt);
    QVERIFY(!opened);
    // After the walk, the session watched by the prompt is gone, nothing holds it, and exactly one
    // Logoff was sent.
    QVERIFY(prompt.watched.isNull());
    QVERIFY(!SessionOwner::instance().hold().get());
    QVERIFY(!model.session());
    int logoffs = 0;
    for (const FakeRequest &request : f.service().requests())
        logoffs += request.target.startsWith("/api/Logoff");
    QCOMPARE(logoffs, 1);
}

// A closed session that a worker still holds is no longer the tree's: its
// drops wait for the next session.
void TestDownloadDialog::closedSessionLeavesTheTree()
{
    auto *session =
            new Rest(f.service().baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"),
                     QString(), QString(), QString(), QString());
    SessionOwner::instance().adopt(session);
    QString localPath, remotePath;
    LocalTreeModel model(session, &localPath, &remotePath);
    // The hold taken before the close keeps the same session alive for the worker, while the model
    // no longer reports it.
    const std::shared_ptr<Rest> worker = SessionOwner::instance().hold();
    SessionOwner::instance().close();
    QCOMPARE(worker.get(), session);
    QVERIFY(!model.session());
}

void TestDownloadDialog::dropOfFolderAndDocumentOnAFile()
{
    QVERIFY(writeFile(f.localPath("existing.txt"), "x"));
    QString localPath, remotePath;
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    QList<DownloadItem> built;
    model.setDownloadDialogRunner([&](DownloadDialog &dialog) { built = dialog.itemList(); });

    RestFolder folder;
    folder.objectType = "Folder";
    folder.id = 9112;
    folder.name = "a:b";
    folder.setType("documents");
    folder.setProjectId(9101);
    folder.path = "Reports/a:b";
    RestDocument document;
    document.objectType = "Document";
    document.id = 9202;
    document.name = "README";
    document.folderId = 9111;
    document.statusId = 1;
    document.size = 24;
    QMimeData data;
    data.setData(
            LocalTreeModel::remoteItemsType,
            DragPayload::encode({DragPayload::documentEntry(document, 9101, "Alpha", "Reports"),
                                 DragPayload::folderEntry(folder, "Alpha")}));
    // The model needs an index for the new file before that file can be a drop target, so the test
    // waits until the index is valid.
    QTRY_VERIFY_WITH_TIMEOUT(model.index(f.localPath("existing.txt")).isValid(), hangMs);
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1,
                               model.index(f.localPath("existing.txt"))));
    QVERIFY(dropEnded());
    QCOMPARE(names(built), QStringList({"README", "a:b", "notes.txt"}));
    // Entries keep the payload's order: README first, at the top, then a:b, also at the top, with
    // its listed notes.txt at index 2 under it (parent 1).
    QCOMPARE(structure(built), QString("-1[] -1[2] 1[]"));
    // A drop onto a file lands in that file's folder, here the local root.
    QCOMPARE(built.at(0).localDir, f.localPath());
    QCOMPARE(built.at(0).statusName, QString("Draft"));
    // A dragged document's size comes rounded in the payload: no bound. A
    // listed one's is exact.
    QCOMPARE(built.at(0).size, 0.0);
    QCOMPARE(built.at(2).size, 10.0);
    // The drop sets remotePath to the first entry's path and localPath to the folder that takes
    // the download.
    QCOMPARE(remotePath, built.at(0).path);
    QCOMPARE(localPath, f.localPath());
}

void TestDownloadDialog::dropLargerThanFreeSpaceIsRefused()
{
    QString localPath, remotePath;
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    bool opened = false;
    model.setDownloadDialogRunner([&](DownloadDialog &) { opened = true; });
    // The real reader returns a positive count for an existing folder and -1 for a missing one.
    const qint64 free = LocalTreeModel::freeSpace(f.localPath());
    QVERIFY(free > 0);
    QCOMPARE(LocalTreeModel::freeSpace(f.localPath("no such folder")), qint64(-1));

    RestDocument document;
    document.objectType = "Document";
    document.id = 9202;
    document.name = "huge.bin";
    document.folderId = 9111;
    document.size = 4.0e18; // beyond any disk
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType,
                 DragPayload::encode({DragPayload::documentEntry(document, 9101, "Alpha", "R")}));
    // Accepted: the list is built before the check refuses it.
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(dropEnded());
    QVERIFY(!opened);
    QCOMPARE(prompts->titles(), QStringList("Warning"));
    QCOMPARE(prompts->boxes.at(0).icon, Prompts::Icon::NoIcon);
    QCOMPARE(prompts->boxes.at(0).buttons, int(Prompts::Ok));
    QVERIFY(prompts->texts().at(0).startsWith("Total download size ("));
    QVERIFY(prompts->texts().at(0).contains(") exceeds available disk space ("));
    QCOMPARE(localPath, QString());
}

void TestDownloadDialog::dropAtTheFreeSpace_data()
{
    // Free bytes against a total of 5,000 (two documents of 2,000 and 3,000).
    QTest::addColumn<qint64>("free");
    QTest::addColumn<bool>("opened");
    // The dialog opens only when the free bytes exceed the total. Exactly 5000 free for 5000 bytes
    // is still refused.
    QTest::newRow("one byte less free") << qint64(4999) << false;
    QTest::newRow("exactly the total free") << qint64(5000) << false;
    QTest::newRow("one byte more free") << qint64(5001) << true;
}

void TestDownloadDialog::dropAtTheFreeSpace()
{
    QFETCH(qint64, free);
    QFETCH(bool, opened);
    QString localPath, remotePath;
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    bool dialogOpened = false;
    model.setDownloadDialogRunner([&](DownloadDialog &) { dialogOpened = true; });
    QStringList measured;
    // Replaces the free space reader, so the test sets the free bytes and records each folder
    // measured.
    model.setFreeSpaceReader([&](const QString &folder) {
        measured << folder;
        return free;
    });
    QStringList entries;
    for (int i = 0; i < 2; ++i) {
        RestDocument document;
        document.objectType = "Document";
        document.id = 9203 + i;
        document.name = QStringLiteral("part%1.bin").arg(i);
        document.folderId = 9111;
        document.size = 2000 + 1000 * i;
        entries << DragPayload::documentEntry(document, 9101, "Alpha", "R");
    }
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType, DragPayload::encode(entries));
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(dropEnded());
    QCOMPARE(dialogOpened, opened);
    // The free space is measured once, for the drop's folder, not for each document.
    QCOMPARE(measured, QStringList{f.localPath()});
    if (opened) {
        QVERIFY(prompts->texts().isEmpty());
        return;
    }
    QCOMPARE(
            prompts->texts(),
            QStringList(QStringLiteral("Total download size (%1) exceeds available disk space (%2)")
                                .arg(humanReadableSize(5000), humanReadableSize(double(free)))));
}

void TestDownloadDialog::dropGoesOnAfterAFailedFetch_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown"); // after the box's own text
    QTest::newRow("service error")
            << 500 << QByteArray(R"({"Result":"ERROR"})") << R"({"Result":"ERROR"})";
    // Why, not the page the server sent in place of its list.
    QTest::newRow("unreadable answer") << 200 << QByteArray("<html><body>Maintenance</body></html>")
                                       << "The server's answer could not be read: it is not JSON";
}

void TestDownloadDialog::dropGoesOnAfterAFailedFetch()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    QString localPath, remotePath;
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    QList<DownloadItem> built;
    model.setDownloadDialogRunner([&](DownloadDialog &dialog) { built = dialog.itemList(); });
    // The Document request for folder 9111 fails once, with the row's status and body. Other
    // requests answer as usual.
    f.service().scriptBytes("api/rest/Document", status, answer, 1, "f=9111");
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType, alphaProjectPayload());
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(dropEnded());
    QCOMPARE(prompts->texts(),
             QStringList("An error occured while retreiving the documents of a folder. Error "
                         "message: " +
                         shown));
    // The folder's subfolders were still fetched.
    QCOMPARE(names(built), QStringList({"Alpha", "Reports", "a:b", "notes.txt", "Inbox", "Old"}));
}

// The drop returns while its list is built; another drop meanwhile is
// refused and asks nothing, and the first one's dialog still opens.
void TestDownloadDialog::dropWhileAListIsBuiltIsRefused()
{
    QString localPath, remotePath;
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    int opened = 0;
    model.setDownloadDialogRunner([&](DownloadDialog &) { ++opened; });
    // The answer to the first Folder request is held, so the first drop is still building its list
    // when the second arrives.
    f.service().control("hold", {{"path", "api/rest/Folder"}, {"when", "after"}, {"gate", "top"}});
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType, alphaProjectPayload());
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("top"), 1, hangMs);
    // Clears the first drop's requests, so the check below sees only what the second drop sends:
    // nothing.
    f.service().clearRequests();
    QVERIFY(!model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(f.service().requests().isEmpty());
    f.service().control("release", {{"gate", "top"}});
    QVERIFY(dropEnded());
    // Once the gate is released, the first drop's list is finished and its dialog runs exactly
    // once.
    QCOMPARE(opened, 1);
}

void TestDownloadDialog::eachFolderAskedOnceFromDropToLastFile_data()
{
    // The walk asks for a folder's documents, then the project's statuses once, then the folder's
    // subfolders, before it moves on to a:b (9112).
    const QStringList walk{"rest/Document?f=9111", "rest/DocumentStatus?p=9101",
                           "rest/Folder?p=9101&parent=9111", "rest/Document?f=9112",
                           "rest/Folder?p=9101&parent=9112"};
    const QStringList files{"download/Document?a=DOWNLOAD&r=9201",
                            "download/Document?a=DOWNLOAD&r=9202",
                            "download/Document?a=DOWNLOAD&r=9203"};
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("asked");
    QTest::newRow("documents") << QString() << walk + files;
    // The check at Start fetches the folder's record; the end's check uses it.
    QTest::newRow("saved as synch")
            << "synchChkBox"
            << walk + QStringList{"rest/Folder?r=9111", "rest/Project?r=9101"} + files;
    // With revisions, each document is first fetched with its revisions expanded. Each file is
    // then followed by its own revisions: 9201 with 9301 and 9302, 9202 with 9311, and 9203 with
    // none.
    QTest::newRow("with revisions") << "revsChkBox"
                                    << walk +
                    QStringList{"rest/Document?&r=9201&expand=REVISION",
                                "rest/Document?&r=9202&expand=REVISION",
                                "rest/Document?&r=9203&expand=REVISION",
                                files.at(0),
                                "download/DocumentRevision?a=DOWNLOAD&r=9301",
                                "download/DocumentRevision?a=DOWNLOAD&r=9302",
                                files.at(1),
                                "download/DocumentRevision?a=DOWNLOAD&r=9311",
                                files.at(2)};
}

// "Reports" holds two documents and "a:b", which holds one: from the drop
// to the last file, each folder is asked once, in the walk's order. The
// download log goes on a thread of its own: its requests are only counted.
void TestDownloadDialog::eachFolderAskedOnceFromDropToLastFile()
{
    QFETCH(QString, option);
    QFETCH(QStringList, asked);
    // Other tests leave synchs of "Reports" on: this one's would overlap them.
    for (const SynchEntry &synch : getSynchs()) {
        if (synch.folderID == 9111)
            deleteSynch(synch.id);
    }
    const int synchsBefore = getSynchs().size();
    // Removes the synchs this test added, so later tests start with the same count.
    const auto dropSynchs = qScopeGuard([&] {
        while (getSynchs().size() > synchsBefore)
            deleteSynch(getSynchs().last().id);
    });
    for (int id : {9201, 9202, 9203})
        QVERIFY(f.setRemoteFile(id, "bytes " + QByteArray::number(id)));
    f.service().scriptAnswer(
            "api/rest/Folder", 200,
            R"({"Result":"OK","Items":[{"ObjectType":"FOLDER","ID":9111,"Name":"Reports",
                "Path":"Reports","Type":"DOCUMENTS","ParentID":0,"ProjectID":9101,
                "Access":{"VIEW":true,"DOWNLOAD":true}}]})",
            -1, "r=9111");
    f.service().scriptAnswer(
            "api/rest/Project", 200,
            R"({"Result":"OK","Items":[{"ObjectType":"PROJECT","ID":9101,"Name":"Alpha"}]})", -1,
            "r=9101");
    QString localPath, remotePath;
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    bool ran = false;
    model.setDownloadDialogRunner([&](DownloadDialog &dialog) {
        // The row's option is ticked by object name before the run. The revision fetch runs behind
        // a progress window of the dialog, so Start waits until that window is gone.
        if (!option.isEmpty())
            box(&dialog, qPrintable(option))->setChecked(true);
        // The revisions are fetched behind a progress window of the dialog's.
        ran = QTest::qWaitFor([&] { return !dialog.findChild<QProgressDialog *>(); }, hangMs) &&
                runToEnd(dialog);
    });
    RestFolder folder;
    folder.objectType = "Folder";
    folder.id = 9111;
    folder.name = "Reports";
    folder.setType("documents");
    folder.setProjectId(9101);
    folder.path = "Reports";
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType,
                 DragPayload::encode({DragPayload::folderEntry(folder, "Alpha")}));
    // Drops earlier traffic, so only requests from this drop on are compared.
    f.service().clearRequests();
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(dropEnded());
    QVERIFY(ran);
    QCOMPARE(readFile(f.localPath("Reports/a b/notes.txt")), QByteArray("bytes 9203"));
    QStringList requests;
    int logs = 0;
    for (const FakeRequest &request : f.service().requests()) {
        // Strips the first five characters and the "&nritems=true" marker:
        // "/api/rest/Folder?p=9101&parent=9111&nritems=true" becomes
        // "rest/Folder?p=9101&parent=9111". Log requests are only counted.
        const QString target = QString::fromUtf8(request.target).mid(5).remove("&nritems=true");
        if (target == "rest/Log")
            ++logs;
        else
            requests << target;
    }
    QCOMPARE(requests, asked);
    // One log request for each of the three documents. A synch is added only when the synch option
    // was ticked.
    QCOMPARE(logs, 3);
    QCOMPARE(getSynchs().size(), synchsBefore + (option == "synchChkBox" ? 1 : 0));
}
