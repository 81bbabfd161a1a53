// The remote tree against the fake service, with its working copies in a
// local folder. Here: main, the set-up, the project, folder and document
// listings, expanding nodes, paths, the drag payload and the model's checks;
// the other themes are in tst_remotetree_*.cpp.
#include "RemoteTreeTestSupport.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestRemoteTree.h"
#include "TimeZonePin.h"

#include "base/Globals.h"
#include "browse/KerrelTreeModel.h"
#include "browse/RemoteTreeItem.h"
#include "browse/WorkingCopy.h"
#include "rest/Rest.h"
#include "transfer/DragPayload.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QThreadPool>
#include <QtTest>

namespace {

// Dates in local time, pinned before anything reads them.
const bool pinned = pinTimeZoneAndLocale();

} // namespace

void TestRemoteTree::init()
{
    // pinned is set during static initialization, before any test runs. If it is false, every test
    // fails at once rather than reading dates that depend on the machine's settings.
    QVERIFY(pinned);
    f = std::make_unique<TransferFixture>();
    QVERIFY(f->start());
    // Downloads and working copies go under the fixture's local folder, so each test starts with
    // no copies.
    Globals::setTempDocsFolder(f->localPath());
    // the documents the world lists, downloadable
    for (int id : {821, 822, 823, 824})
        f->setRemoteFile(id, content(id));
    // A null session stops the test here, before build hands the session to a model.
    QVERIFY(f->session());
}

void TestRemoteTree::cleanup()
{
    // View, proxy and model are reset in the reverse of the order build created them, so none is
    // left pointing at a deleted one.
    view.reset();
    proxy.reset();
    model.reset();
    // Open tasks still running use the session.
    QThreadPool::globalInstance()->waitForDone();
    // Only once the pool is idle is the fixture, which owns the session, destroyed.
    f.reset();
}

void TestRemoteTree::build(const QByteArray &projectAnswer)
{
    // A null projectAnswer takes the default of one premium project, Tower, with ID 801. Any
    // non-null answer is scripted exactly as given.
    f->service().scriptAnswer("api/rest/Project", 200,
                              projectAnswer.isNull() ? projects({project(801, "Tower", false)})
                                                     : projectAnswer);
    // The project answer must be scripted before this line, because the tests read the model's
    // rows right after it is constructed.
    model.reset(new KerrelTreeModel(f->session(), &remotePath, &localPath));
    proxy.reset(new KerrelTreeProxyModel);
    proxy->setSourceModel(model.data());
    view.reset(new KerrelTreeView);
    view->setModel(proxy.data());
    view->cacheModels();
}

QModelIndex TestRemoteTree::find(const QString &name, const QModelIndex &parent)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
    }
    return QModelIndex();
}

QModelIndex TestRemoteTree::expandPlans()
{
    const QModelIndex tower = find("Tower");
    // find reads the rows that expandSlot has added, so each expansion must be finished before the
    // next lookup.
    model->expandSlot(tower);
    const QModelIndex plans = find("Plans", tower);
    model->expandSlot(plans);
    return plans;
}

QString TestRemoteTree::copyPath(int folderId, const QString &name)
{
    // The copy's folder must exist before a file can be written at its path. If makeFolder fails,
    // the path is empty, and writeCopy passes that empty path to writeFile.
    const WorkingCopy copy(801, folderId, name, 0);
    return copy.makeFolder() ? copy.path() : QString();
}

void TestRemoteTree::writeCopy(int folderId, const QString &name, const QByteArray &bytes)
{
    QVERIFY(writeFile(copyPath(folderId, name), bytes));
}

int TestRemoteTree::countRequests(const QByteArray &target)
{
    int count = 0;
    for (const FakeRequest &request : f->service().requests())
        count += request.target.startsWith(target) ? 1 : 0;
    return count;
}

void TestRemoteTree::projectList_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("errorText");

    // Only premium projects are listed. A single free project gives the explanation as error text,
    // two free projects give no text, and no projects at all give the no-access text.
    QTest::newRow("premium and free")
            << projects({project(801, "Tower", false), project(802, "Free one", true)})
            << QStringList{"Tower"} << QString();
    QTest::newRow("one free project")
            << projects({project(802, "Free one", true)}) << QStringList()
            << "The current version of Orvani Vantu Transfer only supports Orvani Vantu Premium "
               "projects.\nOrvani Vantu Free support is coming soon.";
    QTest::newRow("two free projects")
            << projects({project(802, "Free one", true), project(803, "Free two", true)})
            << QStringList() << QString();
    QTest::newRow("no projects")
            << projects({}) << QStringList()
            << "There are no accessible projects to display, contact your administrator.";
}

void TestRemoteTree::projectList()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, shown);
    QFETCH(QString, errorText);

    build(answer);
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    QCOMPARE(names, shown);
    QCOMPARE(model->errorText(), errorText);
    // The root reports children in every case, even when it has no rows.
    QVERIFY(model->hasChildren());
}

void TestRemoteTree::failedProjectListLeavesAnEmptyTree()
{
    BoxAnswers boxes;
    build(QByteArray());
    // With a 500 now scripted, a second model is built by hand so that a fresh project request
    // meets the refusal. That model must have no rows and no errorText, and must raise one box
    // with the response code and body.
    QCOMPARE(model->rowCount(), 1); // the default answer; now a refused one:
    f->service().scriptAnswer("api/rest/Project", 500, R"({"Result":"ERROR"})");
    KerrelTreeModel failed(f->session(), &remotePath, &localPath);
    QCOMPARE(failed.rowCount(), 0);
    QCOMPARE(failed.errorText(), QString());
    QCOMPARE(boxes.texts,
             QStringList{"An error occured while retreiving the projects. Response "
                         "code: 500, response: {\"Result\":\"ERROR\"}"});
    // The tester checks the failed model's structure exactly as it was constructed.
    QAbstractItemModelTester tester(&failed,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestRemoteTree::projectFoldersSkipSeparators()
{
    build();
    const QModelIndex tower = find("Tower");
    QVERIFY(model->hasChildren(tower));
    model->expandSlot(tower);

    QStringList names;
    for (int row = 0; row < model->rowCount(tower); ++row)
        names << model->index(row, 0, tower).data().toString();
    // Three folder names are shown, and childCount keeps the NrChildren value of 3 from the
    // project answer.
    QCOMPARE(names, (QStringList{"Plans", "Mail", "Locked"}));
    QCOMPARE(model->getItem(tower)->object()->childCount, 3);

    // A mail folder with items but no subfolders has nothing to expand, and
    // expanding it asks for no documents.
    const QModelIndex mail = find("Mail", tower);
    QVERIFY(!model->hasChildren(mail));
    QVERIFY(model->hasChildren(find("Plans", tower)));
    f->service().clearRequests();
    model->expandSlot(mail);
    QCOMPARE(model->rowCount(mail), 0);
    // The only request is for Mail's subfolders (parent 813); no document list is asked for.
    QCOMPARE(countRequests("/api/rest/Folder?p=801&parent=813"), 1);
    QCOMPARE(countRequests("/api/rest/Document"), 0);
}

void TestRemoteTree::folderListsSubfoldersThenDocuments()
{
    build();
    const QModelIndex plans = expandPlans();
    QStringList names;
    for (int row = 0; row < model->rowCount(plans); ++row)
        names << model->index(row, 0, plans).data().toString();
    // Subfolders come before documents, and a name that contains path parts is listed exactly as
    // given.
    QCOMPARE(names, (QStringList{"Site", "Alpha.txt", "Beta.pdf", "../../escape.txt"}));

    const QModelIndex alpha = find("Alpha.txt", plans);
    const auto cell = [&](int column, int role) {
        return model->index(alpha.row(), column, plans).data(role);
    };
    QCOMPARE(cell(1, Qt::DisplayRole).toString(), QStringLiteral("First"));
    // The size column's sort value is the byte count of document 821's content, as a double.
    QCOMPARE(cell(2, Qt::UserRole), QVariant(double(content(821).size())));
    QVERIFY(cell(2, Qt::DisplayRole).toString().endsWith(" bytes"));
    // The state column shows that Alpha.txt has no working copy yet.
    QCOMPARE(cell(3, Qt::UserRole), QVariant(int(KerrelTreeModel::NoCopy)));
    // The sort value stays in UTC, while the displayed text is in local time.
    QCOMPARE(cell(4, Qt::UserRole).toDateTime(),
             QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    QCOMPARE(cell(4, Qt::DisplayRole).toString(), QStringLiteral("1 May 2024 12:00:00"));
    QVERIFY(!cell(0, Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(cell(0, Qt::SizeHintRole).toSize(), QSize(0, 20));

    // Folders sort before nothing in particular: their sort values are plain.
    const QModelIndex site = find("Site", plans);
    // A folder's size sorts as 0 and its state as 3, and it has no date. Cells outside column 0
    // have no children, so only column 0 expands.
    QCOMPARE(model->index(site.row(), 2, plans).data(Qt::UserRole), QVariant(0));
    QCOMPARE(model->index(site.row(), 3, plans).data(Qt::UserRole), QVariant(3));
    QVERIFY(!model->index(site.row(), 4, plans).data(Qt::UserRole).toDateTime().isValid());
    QVERIFY(!model->hasChildren(model->index(site.row(), 1, plans)));
    QCOMPARE(model->rowCount(model->index(site.row(), 1, plans)), 0);
}

// 10:00 UTC in May is 12:00 summer time in Amsterdam, 08:30 UTC in January
// is 09:30 winter time.
void TestRemoteTree::uploadDateInLocalTime_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("summer time") << "Alpha.txt"
                                 << "1 May 2024 12:00:00";
    QTest::newRow("winter time") << "Beta.pdf"
                                 << "15 Jan 2023 09:30:00";
}

void TestRemoteTree::uploadDateInLocalTime()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    build();
    const QModelIndex plans = expandPlans();
    const QModelIndex document = find(name, plans);
    QVERIFY(document.isValid());
    QCOMPARE(document.siblingAtColumn(4).data(Qt::DisplayRole).toString(), shown);
}

void TestRemoteTree::failedSubfolderRequestStillListsDocuments()
{
    build();
    const QModelIndex tower = find("Tower");
    model->expandSlot(tower);
    const QModelIndex plans = find("Plans", tower);
    // Only the request for Plans' subfolders (parent 811 with nritems) is refused; the document
    // request gets the fake's usual answer.
    f->service().scriptAnswer("api/rest/Folder", 500, R"({"Result":"ERROR"})", 1,
                              "p=801&parent=811&nritems=true");
    BoxAnswers boxes;
    model->expandSlot(plans);

    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.titles.first(), QStringLiteral("Error"));
    QVERIFY2(boxes.texts.first().startsWith("An error occured while retreiving the subfolders. "
                                            "Response code: 500, response: "),
             qPrintable(boxes.texts.first()));
    // Three rows remain, the documents alone with Alpha.txt first, since Site would have come from
    // the refused request.
    QCOMPARE(model->rowCount(plans), 3);
    QCOMPARE(model->index(0, 0, plans).data().toString(), QStringLiteral("Alpha.txt"));
}

void TestRemoteTree::failedExpansionClosesTheNode_data()
{
    QTest::addColumn<bool>("sessionLost");
    QTest::addColumn<int>("boxCount");

    // The service refuses both requests: one box each.
    QTest::newRow("refused") << false << 2;
    // The service dropped the session: the window says so once, the tree shows nothing.
    QTest::newRow("session lost") << true << 0;
}

void TestRemoteTree::failedExpansionClosesTheNode()
{
    QFETCH(bool, sessionLost);
    QFETCH(int, boxCount);

    build();
    const QModelIndex tower = find("Tower");
    // Tower is expanded through the view and the proxy so that the view's expanded state can be
    // checked later.
    view->expand(proxy->mapFromSource(tower));
    const QModelIndex plans = find("Plans", tower);
    QVERIFY(plans.isValid());
    if (sessionLost) {
        // Revoking the session on the fake makes both the folder and the document request fail as
        // a lost session.
        f->service().control("revoke");
    } else {
        f->service().scriptAnswer("api/rest/Folder", 500, R"({"Result":"ERROR"})", 1,
                                  "p=801&parent=811&nritems=true");
        f->service().scriptAnswer("api/rest/Document", 500, R"({"Result":"ERROR"})");
    }
    // The spy and the prompts are made after the set-up, so they see only the expansion of Plans.
    QSignalSpy lost(f->session(), &Rest::sessionLost);
    ScriptedPrompts prompts;
    f->service().clearRequests();
    view->expand(proxy->mapFromSource(plans));

    QCOMPARE(countRequests("/api/rest/Folder?p=801&parent=811"), 1);
    QCOMPARE(countRequests("/api/rest/Document?f=811"), 1);
    QCOMPARE(prompts.boxes.size(), boxCount);
    // A lost session is signalled once per failed request, twice here, and opens no box.
    QCOMPARE(lost.count(), sessionLost ? 2 : 0);
    // Closed, with nothing under it, and still something to open.
    QCOMPARE(model->rowCount(plans), 0);
    QVERIFY(!view->isExpanded(proxy->mapFromSource(plans)));
    QVERIFY(model->hasChildren(plans));

    // Once the service answers again, opening the node asks again.
    if (sessionLost)
        f->session()->logon();
    view->expand(proxy->mapFromSource(plans));
    QCOMPARE(model->rowCount(plans), 4);
    QVERIFY(view->isExpanded(proxy->mapFromSource(plans)));
    QCOMPARE(prompts.boxes.size(), boxCount);
}

void TestRemoteTree::unreadableFolderListClosesTheNode()
{
    build();
    const QModelIndex tower = find("Tower");
    QVERIFY(model->hasChildren(tower));
    // A proxy's maintenance page in place of the folder list: a failure, not
    // a project without folders.
    f->service().scriptBytes(
            "api/rest/Folder", 200,
            "<!DOCTYPE html><html><body><h1>Down for maintenance</h1></body></html>", 1,
            "p=801&nritems=true");
    ScriptedPrompts prompts;
    view->expand(proxy->mapFromSource(tower));

    // Exactly one box, titled Error, which names the project folders and says the body is not
    // JSON.
    QCOMPARE(prompts.texts(),
             QStringList{"An error occured while retreiving the project folders. The server's "
                         "answer could not be read: it is not JSON"});
    QCOMPARE(prompts.boxes.first().title, QStringLiteral("Error"));
    QCOMPARE(model->rowCount(tower), 0);
    QVERIFY(!view->isExpanded(proxy->mapFromSource(tower)));
    QVERIFY(model->hasChildren(tower));

    // Answered again, the node opens with its folders.
    view->expand(proxy->mapFromSource(tower));
    // The second try gets the usual answer, three folders, and shows no new box.
    QCOMPARE(model->rowCount(tower), 3);
    QVERIFY(view->isExpanded(proxy->mapFromSource(tower)));
    QCOMPARE(prompts.boxes.size(), 1);
}

void TestRemoteTree::doubleExpansionGivesOneSetOfRows()
{
    build();
    const QModelIndex plans = expandPlans();
    QCOMPARE(model->rowCount(plans), 4);
    // Expanding again asks for the documents a second time, but the rows are not duplicated: there
    // are still four.
    model->expandSlot(plans);
    QCOMPARE(model->rowCount(plans), 4);
    QCOMPARE(countRequests("/api/rest/Document?f=811"), 2);
}

void TestRemoteTree::remotePaths()
{
    build();
    const QModelIndex plans = expandPlans();
    const QModelIndex site = find("Site", plans);
    QCOMPARE(model->remotePath(model->getItem(site)), QStringLiteral("Tower/Plans/Site"));
    QCOMPARE(model->remotePath(model->getItem(find("Tower"))), QStringLiteral("Tower"));
    // parentRemotePath joins the project name with all but the last part of the path: A/B/C under
    // Tower gives Tower/A/B, and a single part gives the project name alone.
    QCOMPARE(KerrelTreeModel::parentRemotePath("Tower", "A/B/C"), QStringLiteral("Tower/A/B"));
    QCOMPARE(KerrelTreeModel::parentRemotePath("Tower", "A"), QStringLiteral("Tower"));
}

void TestRemoteTree::dragPayload()
{
    build();
    const QModelIndex plans = expandPlans();
    QModelIndexList rows;
    // Every column of the three rows is passed in, yet the payload holds one entry per row, not
    // one per cell.
    for (const QModelIndex &first :
         {find("Tower"), find("Site", plans), find("Alpha.txt", plans)}) {
        for (int column = 0; column < model->columnCount(); ++column)
            rows << first.siblingAtColumn(column);
    }
    QScopedPointer<QMimeData> data(model->mimeData(rows));
    QCOMPARE(data->formats(), QStringList{"application/vnd.text.list"});
    const QStringList entries = DragPayload::decode(data->data("application/vnd.text.list"));
    QCOMPARE(entries.size(), 3);
    // Each entry starts with the item's JSON. The folder Site's entry ends with its parent path,
    // and the document's entry ends with a JSON object holding the project ID and the parent path.
    QVERIFY(entries[0].startsWith('{') && entries[0].endsWith('}'));
    QVERIFY(entries[0].contains(R"("ObjectType":"Project")"));
    QVERIFY(entries[0].contains(R"("Name":"Tower")"));
    QVERIFY(entries[1].contains(R"("ObjectType":"Folder")"));
    QVERIFY(entries[1].endsWith("}Tower/Plans"));
    QVERIFY(entries[2].contains(R"("Name":"Alpha.txt")"));
    QVERIFY(entries[2].endsWith(R"(}{"ProjectID":801,"KerrelPath":"Tower/Plans"})"));

    // An empty selection still carries the format, but with empty data.
    QScopedPointer<QMimeData> empty(model->mimeData({}));
    QVERIFY(empty->hasFormat("application/vnd.text.list"));
    QVERIFY(empty->data("application/vnd.text.list").isEmpty());
}

void TestRemoteTree::viewExpansionFetchesOnce()
{
    build();
    f->service().clearRequests();
    view->expand(proxy->mapFromSource(find("Tower")));
    // Expanding through the view sends exactly one folder request for the project and yields its
    // three folders.
    QCOMPARE(countRequests("/api/rest/Folder?p=801&nritems=true"), 1);
    QCOMPARE(model->rowCount(find("Tower")), 3);

    // A double click on a folder only expands it.
    const QModelIndex plans = proxy->mapFromSource(find("Plans", find("Tower")));
    f->service().clearRequests();
    view->onDoubleClicked(plans);
    QCOMPARE(f->service().requests().size(), 0);
}

void TestRemoteTree::modelTester()
{
    build();
    // The testers are attached before the expansions, the working copy and the sorts, so each
    // change is checked as it happens.
    QAbstractItemModelTester sourceTester(model.data(),
                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(proxy.data(),
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex plans = expandPlans();
    // The copy is written before Plans is expanded again, so its rows are rebuilt while a working
    // copy exists.
    writeCopy(811, "Alpha.txt", content(821));
    model->expandSlot(plans);
    model->expandSlot(find("Site", plans));
    proxy->sort(3, Qt::DescendingOrder);
    proxy->sort(0, Qt::AscendingOrder);
    model->expandSlot(find("Tower"));
}

void TestRemoteTree::indexOfAnotherModelGivesNoValue()
{
    build();
    QStandardItemModel other(2, 2);
    other.setData(other.index(1, 1), "other");
    // An index that belongs to another model gets an invalid value for both the display and the
    // sort role.
    QVERIFY(!model->data(other.index(1, 1)).isValid());
    QVERIFY(!model->data(other.index(1, 1), Qt::UserRole).isValid());
}

OVT_TEST_MAIN(TestRemoteTree)
