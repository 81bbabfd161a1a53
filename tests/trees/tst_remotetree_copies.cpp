// A working copy's menu and its entries: open and lock, discard the local
// changes, remove the local file, upload the changes as a revision; answers
// larger than listed and a copy gone before its entry is chosen.
#include "OpenedFiles.h"
#include "RemoteTreeTestSupport.h"
#include "TestRemoteTree.h"
#include "Waits.h"

#include "base/Prompts.h"
#include "browse/KerrelTreeModel.h"
#include "browse/RemoteTreeItem.h"
#include "browse/WorkingCopy.h"
#include "rest/RestClient.h"
#include "transfer/UploadItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QScopeGuard>
#include <QtTest>

// Each test builds the tree with build(), expands the plans folder and, where a working copy is
// needed, writes one with writeCopy under folder 811. A copy equal to content(821) counts as
// unchanged, and any other bytes count as changed. The ...ClickedSlot calls take no index, so a
// test first asks for the item's menu with contextMenuFor and then calls the slot. BoxAnswers
// records the text, icon, title and buttons of each box shown and is built with the answer to
// give. OpenedFiles collects the paths handed to the desktop, and the _data functions run one test
// body over several rows.
void TestRemoteTree::menusPerWorkingCopyState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("copy"); // null: none
    QTest::addColumn<QStringList>("entries");

    // A folder gives no entries: a null menu and a menu without actions both leave texts empty.
    QTest::newRow("folder") << "Site" << QByteArray() << QStringList();
    QTest::newRow("no copy") << "Alpha.txt" << QByteArray() << QStringList{"Open", "Open And Lock"};
    // A copy equal to the server's content adds "Remove local file". One extra byte in the
    // "changed" row replaces both open entries with upload and discard.
    QTest::newRow("same size") << "Alpha.txt" << content(821)
                               << QStringList{"Open", "Open And Lock", "Remove local file"};
    QTest::newRow("changed") << "Alpha.txt" << content(821) + "!"
                             << QStringList{"Upload changes as revision", "Discard local changes",
                                            "Remove local file"};
}

void TestRemoteTree::menusPerWorkingCopyState()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, copy);
    QFETCH(QStringList, entries);

    build();
    const QModelIndex plans = expandPlans();
    // QByteArray() is null while content(...) is not, so only the rows with a copy write one.
    if (!copy.isNull())
        writeCopy(811, name, copy);
    QMenu *menu = view->contextMenuFor(proxy->mapFromSource(find(name, plans)));
    QStringList texts;
    // With no menu, texts stays empty, which is what the "folder" row expects.
    if (menu) {
        for (QAction *action : menu->actions())
            texts << action->text();
    }
    QCOMPARE(texts, entries);
    // The empty area has no menu either.
    QVERIFY(!view->contextMenuFor(QModelIndex()));
}

void TestRemoteTree::openAndLockOnChangedCopy_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("no keeps the changes") << int(Prompts::No) << content(821) + "mine";
    QTest::newRow("yes fetches it locked") << int(Prompts::Yes) << content(821);
}

void TestRemoteTree::openAndLockOnChangedCopy()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, expected);

    build();
    const QModelIndex plans = expandPlans();
    writeCopy(811, "Alpha.txt", content(821) + "mine");
    // Cleared here so the later counts see only a download started by the answer, not the listing
    // requests made by build and expandPlans.
    f->service().clearRequests();
    OpenedFiles opened;
    BoxAnswers boxes{answer};
    // The menu itself is not used; asking for it is what gives the slot below its item.
    view->contextMenuFor(proxy->mapFromSource(find("Alpha.txt", plans)));
    view->openAndLockItemClickedSlot();
    QCOMPARE(boxes.texts.size(), 1);
    // Only the start of the warning is compared, since the rest of the text is not fixed here.
    QVERIFY(boxes.texts.first().startsWith("You are about to delete local file 'Alpha.txt'"));
    QCOMPARE(boxes.icons, QList<Prompts::Icon>{Prompts::Icon::NoIcon});
    QCOMPARE(boxes.titles, QStringList{QString()});
    QCOMPARE(boxes.buttons, QList<int>{Prompts::Yes | Prompts::No});

    // Yes replaces the edited copy with one download asking for a lock and opens it once. No
    // downloads nothing, leaves no open pending and keeps the edits.
    if (answer == Prompts::Yes) {
        QTRY_COMPARE_WITH_TIMEOUT(opened.paths.size(), 1, hangMs);
        QCOMPARE(countRequests("/api/download/Document?a=DOWNLOAD&r=821&lock=true"), 1);
    } else {
        QCOMPARE(countRequests("/api/download/"), 0);
        QCOMPARE(model->isOpenPending(821), false);
    }
    QFile file(copyPath(811, "Alpha.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
}

void TestRemoteTree::discardLocalChanges_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("no") << int(Prompts::No) << content(821) + "mine";
    QTest::newRow("yes") << int(Prompts::Yes) << content(821);
}

void TestRemoteTree::discardLocalChanges()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, expected);

    build();
    const QModelIndex plans = expandPlans();
    writeCopy(811, "Alpha.txt", content(821) + "mine");
    BoxAnswers boxes{answer};
    view->contextMenuFor(proxy->mapFromSource(find("Alpha.txt", plans)));
    view->discardLocalChangesClickedSlot();
    QCOMPARE(boxes.texts,
             QStringList{"You are about to override you local changes to file 'Alpha.txt' with "
                         "the latest revision on the server. Are you sure?"});
    QCOMPARE(boxes.icons, QList<Prompts::Icon>{Prompts::Icon::NoIcon});
    QCOMPARE(boxes.titles, QStringList{QString()});
    QCOMPARE(boxes.buttons, QList<int>{Prompts::Yes | Prompts::No});
    QFile file(copyPath(811, "Alpha.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
}

// A working copy's download takes up to twice the document's listed size
// (24 bytes here) and 1 MiB: a larger answer fails with its own text, never
// the connection's, and leaves neither a copy nor anything beside it; an
// edited copy stays as it was. Bounded so, it may take the room its file
// system keeps for others.
void TestRemoteTree::answerLargerThanListed_data()
{
    QTest::addColumn<QString>("action"); // "open", "discard"
    QTest::addColumn<int>("served");     // bytes the download answers
    QTest::addColumn<QString>("box");    // the failure's box; empty: the copy is written
    QTest::addColumn<bool>("full");      // its file system has no room past its reserve
    // 2 * 24 + 1048576 = 1048624, the byte count named in the failure text below.
    const int bound = 2 * 24 + (1 << 20);
    const QString over = "The server's answer could not be read: it is larger than 1048624 "
                         "bytes, twice the document's listed size of 24 bytes and 1 MiB";
    // 23 and 25 bytes sit around the listed 24 and both fit under the bound. The bound itself
    // fits, and one byte past it fails.
    QTest::newRow("open, a byte under") << "open" << 23 << QString() << false;
    QTest::newRow("open, a byte past the listed size") << "open" << 25 << QString() << false;
    QTest::newRow("open, at the bound") << "open" << bound << QString() << false;
    QTest::newRow("open, a byte over the bound") << "open" << bound + 1 << over << false;
    QTest::newRow("discard, at the bound") << "discard" << bound << QString() << false;
    // Discard shows the same size failure wrapped in its own prefix.
    QTest::newRow("discard, a byte over the bound")
            << "discard" << bound + 1
            << "An error occured while downloading the latest revision from the server. Error "
               "message: " +
                    over
            << false;
    // These rows serve exactly the listed 24 bytes while the room reader reports a full volume,
    // and the copy is still expected to be written.
    QTest::newRow("open, into the reserve") << "open" << 24 << QString() << true;
    QTest::newRow("discard, into the reserve") << "discard" << 24 << QString() << true;
}

void TestRemoteTree::answerLargerThanListed()
{
    QFETCH(QString, action);
    QFETCH(int, served);
    QFETCH(QString, box);
    QFETCH(bool, full);
    // The remote content for 821 becomes served bytes of 'n', so its size differs from the 24
    // bytes the listing gives.
    const QByteArray answer(served, 'n');
    f->setRemoteFile(821, answer);
    if (full)
        RestClient::setVolumeRoomReaderForTests([](int) { return VolumeRoom{5 << 20, 100 << 20}; });
    // The guard puts the default reader back on every exit from this function, including the early
    // return and a failed check, so later tests read the real volume.
    const auto roomBack = qScopeGuard([] { RestClient::setVolumeRoomReaderForTests({}); });
    build();
    const QModelIndex plans = expandPlans();
    const QByteArray mine = "my own edits";
    // Discard needs an edited copy to act on; open starts with none.
    if (action == "discard")
        writeCopy(811, "Alpha.txt", mine);
    OpenedFiles opened;
    BoxAnswers boxes{Prompts::Yes};
    const QModelIndex alpha = find("Alpha.txt", plans);
    if (action == "open") {
        // Open is started directly, and the wait ends once the open is no longer pending, whether
        // it succeeded or failed.
        view->openItem(model->getItem(alpha), proxy->mapFromSource(alpha), false);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isOpenPending(821), hangMs);
    } else {
        view->contextMenuFor(proxy->mapFromSource(alpha));
        view->discardLocalChangesClickedSlot();
    }

    const QString path = copyPath(811, "Alpha.txt");
    QFile copy(path);
    // An empty box column means success: open hands the copy to the desktop, discard opens
    // nothing, and either way the copy holds the served bytes.
    if (box.isEmpty()) {
        QCOMPARE(opened.paths, action == "open" ? QStringList{path} : QStringList());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), answer);
        return;
    }
    // value() returns an empty string when no box was shown, so a missing box fails the comparison
    // instead of reading past the list.
    QCOMPARE(boxes.texts.value(boxes.texts.size() - 1), box);
    QVERIFY(opened.paths.isEmpty());
    // Hidden is included so that any partly written file beside the copy would show up. After a
    // failed open the folder is empty; after a failed discard only the untouched edited copy is
    // there.
    QCOMPARE(QDir(f->localPath() + "/801/811").entryList(QDir::Files | QDir::Hidden),
             action == "open" ? QStringList() : QStringList{"Alpha.txt"});
    if (action == "discard") {
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), mine);
    }
}

void TestRemoteTree::removeLocalFile_data()
{
    QTest::addColumn<QByteArray>("copy");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("removed");

    // A copy equal to the server's content is removed without a question; a changed one asks once
    // and stays on No.
    QTest::newRow("same copy") << content(821) << int(Prompts::Yes) << 0 << true;
    QTest::newRow("changed, yes") << content(821) + "mine" << int(Prompts::Yes) << 1 << true;
    QTest::newRow("changed, no") << content(821) + "mine" << int(Prompts::No) << 1 << false;
}

void TestRemoteTree::removeLocalFile()
{
    QFETCH(QByteArray, copy);
    QFETCH(int, answer);
    QFETCH(int, questions);
    QFETCH(bool, removed);

    build();
    const QModelIndex plans = expandPlans();
    writeCopy(811, "Alpha.txt", copy);
    BoxAnswers boxes{answer};
    QMenu *menu = view->contextMenuFor(proxy->mapFromSource(find("Alpha.txt", plans)));
    QVERIFY(menu);
    QAction *remove = nullptr;
    // The entry is found by its text because the entries change with the copy's state.
    for (QAction *action : menu->actions()) {
        if (action->text() == "Remove local file")
            remove = action;
    }
    QVERIFY(remove);
    remove->trigger();
    QCOMPARE(boxes.texts.size(), questions);
    QCOMPARE(QFileInfo::exists(copyPath(811, "Alpha.txt")), !removed);
    // Column 3 holds the local status under Qt::UserRole. After removal it is NoCopy; otherwise it
    // follows the copy's content.
    QCOMPARE(find("Alpha.txt", plans).siblingAtColumn(3).data(Qt::UserRole).toInt(),
             int(removed                        ? KerrelTreeModel::NoCopy
                         : copy == content(821) ? KerrelTreeModel::CopyUnchanged
                                                : KerrelTreeModel::CopyChanged));
}

void TestRemoteTree::revisionUploadBuildsOneItem()
{
    build();
    const QModelIndex plans = expandPlans();
    writeCopy(811, "Alpha.txt", content(821) + "mine");
    // Two statuses are scripted, so both reach the dialog.
    f->service().scriptAnswer("api/rest/DocumentStatus", 200,
                              R"({"Result":"OK","Items":[{"ID":5,"Name":"Draft","Sequence":1},)"
                              R"({"ID":6,"Name":"Final","Sequence":2}]})");
    RestFolder destination;
    UploadList items;
    QList<RestDocumentStatus> statuses;
    // The dialog is replaced by a lambda that keeps its arguments for the checks below and
    // confirms the session handle holds the fixture's session.
    view->setRevisionUploadDialog([&](const RestFolder &folder, const UploadList &list,
                                      const QList<RestDocumentStatus> &known,
                                      const SessionHandle &session) {
        destination = folder;
        items = list;
        statuses = known;
        QCOMPARE(session.hold().get(), f->session());
    });
    view->contextMenuFor(proxy->mapFromSource(find("Alpha.txt", plans)));
    // Cleared after the menu so the count at the end sees only the folder fetched again after the
    // dialog.
    f->service().clearRequests();
    view->uploadRevisionClickedSlot();

    QCOMPARE(destination.id, 811);
    QCOMPARE(statuses.size(), 2);
    QCOMPARE(items.size(), 1);
    const UploadItem &item = items.first();
    QCOMPARE(item.getFileInfo().absoluteFilePath(),
             QFileInfo(copyPath(811, "Alpha.txt")).absoluteFilePath());
    // 5 is the ID of "Draft", the scripted status with Sequence 1.
    QCOMPARE(item.getDocumentStatus().id, 5);
    QCOMPARE(item.getStatus(), ModelItemStatus(Utils::MODELSTATUS::NONE, QString()));
    // The item carries no parent index, remote folder or document ID of its own; only the dialog's
    // folder names the destination.
    QCOMPARE(item.parentIndex, -1);
    QCOMPARE(item.remoteFolderId, -1);
    QVERIFY(item.selected);
    QCOMPARE(item.documentId, 0);
    // The folder is fetched again after the dialog.
    QCOMPARE(countRequests("/api/rest/Document?f=811"), 1);
}

void TestRemoteTree::revisionUploadWithoutStatuses()
{
    build();
    const QModelIndex plans = expandPlans();
    writeCopy(811, "Alpha.txt", content(821) + "mine");
    bool opened = false;
    view->setRevisionUploadDialog([&](const RestFolder &, const UploadList &,
                                      const QList<RestDocumentStatus> &,
                                      const SessionHandle &) { opened = true; });
    // No DocumentStatus answer is scripted in this test, so the upload stops with a box before the
    // dialog.
    BoxAnswers boxes;
    view->contextMenuFor(proxy->mapFromSource(find("Alpha.txt", plans)));
    view->uploadRevisionClickedSlot();
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts.first().contains("no document statuses"));
    QVERIFY(!opened);
}

void TestRemoteTree::revisionUploadOnUnreadableStatuses()
{
    build();
    const QModelIndex plans = expandPlans();
    writeCopy(811, "Alpha.txt", content(821) + "mine");
    bool opened = false;
    view->setRevisionUploadDialog([&](const RestFolder &, const UploadList &,
                                      const QList<RestDocumentStatus> &,
                                      const SessionHandle &) { opened = true; });
    // "Items" is a string rather than a list, and the box must name that reason.
    f->service().scriptBytes("api/rest/DocumentStatus", 200, R"({"Result":"OK","Items":"none"})",
                             -1);
    BoxAnswers boxes;
    view->contextMenuFor(proxy->mapFromSource(find("Alpha.txt", plans)));
    view->uploadRevisionClickedSlot();
    // Why the answer can't be read, not the answer.
    QCOMPARE(boxes.texts,
             QStringList("An error occured while uploading changes as revision. Error "
                         "message: The server's answer could not be read: its "
                         "\"Items\" is not a list"));
    QVERIFY(!opened);
}

void TestRemoteTree::revisionUploadNamesTheDocument_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("remoteName"); // empty: the file's own name
    QTest::newRow("plain name") << "Alpha.txt" << QString();
    // Even for a name holding path parts, the remote name is the name as given, and uploadName()
    // returns it unchanged.
    QTest::newRow("sanitised name") << "../../escape.txt"
                                    << "../../escape.txt";
}

void TestRemoteTree::revisionUploadNamesTheDocument()
{
    QFETCH(QString, name);
    QFETCH(QString, remoteName);
    build();
    const QModelIndex plans = expandPlans();
    writeCopy(811, name, "mine");
    f->service().scriptAnswer("api/rest/DocumentStatus", 200,
                              R"({"Result":"OK","Items":[{"ID":5,"Name":"Draft","Sequence":1}]})");
    UploadList items;
    view->setRevisionUploadDialog([&](const RestFolder &, const UploadList &list,
                                      const QList<RestDocumentStatus> &,
                                      const SessionHandle &) { items = list; });
    view->contextMenuFor(proxy->mapFromSource(find(name, plans)));
    view->uploadRevisionClickedSlot();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().remoteName, remoteName);
    QCOMPARE(items.first().uploadName(), name);
}

// The copy went after its menu was shown: nothing is fetched or removed, and
// the user is told as for a copy another application holds.
void TestRemoteTree::vanishedCopyIsLeftAlone_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("discard local changes") << "discard";
    QTest::newRow("remove local file") << "remove";
}

void TestRemoteTree::vanishedCopyIsLeftAlone()
{
    QFETCH(QString, action);
    build();
    const QModelIndex plans = expandPlans();
    writeCopy(811, "Alpha.txt", content(821) + "mine");
    view->contextMenuFor(proxy->mapFromSource(find("Alpha.txt", plans)));
    // The copy is removed after its menu was built, so the slot meets a copy that is already gone.
    QVERIFY(QFile::remove(copyPath(811, "Alpha.txt")));
    f->service().clearRequests();
    BoxAnswers boxes{Prompts::Yes};
    if (action == "discard")
        view->discardLocalChangesClickedSlot();
    else
        view->removeLocalFileClickedSlot();
    // Only the last box is checked, since a question answered Yes may come before it.
    QVERIFY(!boxes.texts.isEmpty());
    QCOMPARE(boxes.texts.last(),
             QString("The file 'Alpha.txt' is still open in another application. Please close "
                     "all applications using this file and try again."));
    QCOMPARE(countRequests("/api/download/"), 0);
    // Nothing was downloaded in the copy's place, so the folder stays empty.
    QCOMPARE(QDir(f->localPath() + "/801/811").entryList(QDir::Files | QDir::Hidden),
             QStringList());
}
