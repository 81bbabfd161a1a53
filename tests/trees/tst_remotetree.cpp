#include "OpenedFiles.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TimeZonePin.h"
#include "TransferFixture.h"

#include "base/Globals.h"
#include "base/Prompts.h"
#include "browse/KerrelTreeModel.h"
#include "browse/KerrelTreeProxyModel.h"
#include "browse/KerrelTreeView.h"
#include "browse/RemoteTreeColumns.h"
#include "browse/RemoteTreeHeaderState.h"
#include "browse/RemoteTreeItem.h"
#include "browse/WorkingCopy.h"
#include "rest/Rest.h"
#include "rest/RestClient.h"
#include "transfer/DragPayload.h"
#include "transfer/UploadItem.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>

#include <memory>

namespace {

// Dates in local time, pinned before anything reads them.
const bool pinned = pinTimeZoneAndLocale();

// Answers every box and question of the prompts seam with the given button
// and notes them; nothing modal opens.
class BoxAnswers : public Prompts::Handler
{
public:
    explicit BoxAnswers(int answer = Prompts::Ok) : answer(answer) { Prompts::install(this); }
    ~BoxAnswers() override { Prompts::install(nullptr); }
    int ask(Prompts::Icon icon, const QString &title, const QString &text, int buttons,
            int) override
    {
        icons << icon;
        titles << title;
        texts << text;
        this->buttons << buttons;
        return (buttons & answer) ? answer : int(Prompts::Ok);
    }
    int askWithButtonTexts(Prompts::Icon icon, const QString &title, const QString &text,
                           int buttons, int defaultButton,
                           const Prompts::ButtonTexts &texts) override
    {
        buttonTexts << texts;
        return ask(icon, title, text, buttons, defaultButton);
    }
    QList<Prompts::Icon> icons;
    QStringList titles;
    QStringList texts;
    QList<int> buttons;
    QList<Prompts::ButtonTexts> buttonTexts;

private:
    int answer;
};

QByteArray projects(const QJsonArray &items)
{
    return QJsonDocument(QJsonObject{{"Result", "OK"}, {"Items", items}}).toJson();
}

QJsonObject project(int id, const QString &name, bool free)
{
    return {{"ObjectType", "PROJECT"},
            {"ID", id},
            {"Name", name},
            {"NrChildren", 3},
            {"Flags", QJsonObject{{"Free", free}}}};
}

QJsonObject document(int id, const QString &name, const QString &description, double size,
                     const QString &uploaded)
{
    return {{"ObjectType", "DOCUMENT"},
            {"ID", id},
            {"Name", name},
            {"FolderID", 811},
            {"Description", description},
            {"Uploaded", uploaded},
            {"Size", size},
            {"RevisionNr", 1},
            {"LastRevision", 1},
            {"RevisionID", id + 1000},
            {"StatusID", 1}};
}

QJsonObject folder(int id, const QString &name)
{
    return {{"ObjectType", "FOLDER"},  {"ID", id},           {"Name", name},
            {"Path", "Plans/" + name}, {"Type", "drawings"}, {"ParentID", 811},
            {"ProjectID", 801},        {"NrChildren", 0},    {"NrItems", 0}};
}

using Sorts = QList<QPair<int, Qt::SortOrder>>;

QByteArray content(int documentId)
{
    return "content of Document " + QByteArray::number(documentId) + "\n";
}

} // namespace

class TestRemoteTree : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void projectList_data();
    void projectList();
    void failedProjectListLeavesAnEmptyTree();
    void projectFoldersSkipSeparators();
    void folderListsSubfoldersThenDocuments();
    void uploadDateInLocalTime_data();
    void uploadDateInLocalTime();
    void failedSubfolderRequestStillListsDocuments();
    void failedExpansionClosesTheNode_data();
    void failedExpansionClosesTheNode();
    void unreadableFolderListClosesTheNode();
    void doubleExpansionGivesOneSetOfRows();
    void remotePaths();
    void dragPayload();
    void viewExpansionFetchesOnce();
    void openDownloadsThenOpensAndTurnsOrangeOnChange();
    void twoQuickOpensGetTheirOwnContent();
    void failedOpenIsReportedAndLeavesNoCopy();
    void openOnAnEndedSessionShowsNoBox();
    void stoppedOpensReportNothing();
    void oddNameStaysInsideItsFolder();
    void noDownloadAccess();
    void openWithoutApplicationSaysWhereTheFileIs();
    void menusPerWorkingCopyState_data();
    void menusPerWorkingCopyState();
    void openAndLockOnChangedCopy_data();
    void openAndLockOnChangedCopy();
    void discardLocalChanges_data();
    void discardLocalChanges();
    void answerLargerThanListed_data();
    void answerLargerThanListed();
    void removeLocalFile_data();
    void removeLocalFile();
    void revisionUploadBuildsOneItem();
    void revisionUploadWithoutStatuses();
    void revisionUploadOnUnreadableStatuses();
    void modelTester();
    void sortOrder_data();
    void sortOrder();
    void sortReadsChangedStates();
    void reexpansionSortsTheNewValues();
    void indexOfAnotherModelGivesNoValue();
    void headerStateKeptByKey_data();
    void headerStateKeptByKey();

private:
    QModelIndex expandSortWorld();
    QStringList proxyNames(const QModelIndex &sourceParent);
    void build(const QByteArray &projectAnswer = QByteArray());
    QModelIndex find(const QString &name, const QModelIndex &parent = QModelIndex());
    QModelIndex expandPlans();
    QString copyPath(int folderId, const QString &name);
    void writeCopy(int folderId, const QString &name, const QByteArray &bytes);
    int countRequests(const QByteArray &target);

    // Its local folder holds the working copies.
    std::unique_ptr<TransferFixture> f;
    QScopedPointer<KerrelTreeModel> model;
    QScopedPointer<KerrelTreeProxyModel> proxy;
    QScopedPointer<KerrelTreeView> view;
    QString localPath;
    QString remotePath;
};

void TestRemoteTree::init()
{
    QVERIFY(pinned);
    f = std::make_unique<TransferFixture>();
    QVERIFY(f->start());
    Globals::setTempDocsFolder(f->localPath());
    // the documents the world lists, downloadable
    for (int id : {821, 822, 823, 824})
        f->setRemoteFile(id, content(id));
    QVERIFY(f->session());
}

void TestRemoteTree::cleanup()
{
    view.reset();
    proxy.reset();
    model.reset();
    // Open tasks still running use the session.
    QThreadPool::globalInstance()->waitForDone();
    f.reset();
}

void TestRemoteTree::build(const QByteArray &projectAnswer)
{
    f->service().scriptAnswer("api/rest/Project", 200,
                              projectAnswer.isNull() ? projects({project(801, "Tower", false)})
                                                     : projectAnswer);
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
    model->expandSlot(tower);
    const QModelIndex plans = find("Plans", tower);
    model->expandSlot(plans);
    return plans;
}

QString TestRemoteTree::copyPath(int folderId, const QString &name)
{
    return Utils::workingCopyPath(801, folderId, name);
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
    QVERIFY(model->hasChildren());
}

void TestRemoteTree::failedProjectListLeavesAnEmptyTree()
{
    BoxAnswers boxes;
    build(QByteArray());
    QCOMPARE(model->rowCount(), 1); // the default answer; now a refused one:
    f->service().scriptAnswer("api/rest/Project", 500, R"({"Result":"ERROR"})");
    KerrelTreeModel failed(f->session(), &remotePath, &localPath);
    QCOMPARE(failed.rowCount(), 0);
    QCOMPARE(failed.errorText(), QString());
    QCOMPARE(boxes.texts,
             QStringList{"An error occured while retreiving the projects. Response "
                         "code: 500, response: {\"Result\":\"ERROR\"}"});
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
    QCOMPARE(names, (QStringList{"Site", "Alpha.txt", "Beta.pdf", "../../escape.txt"}));

    const QModelIndex alpha = find("Alpha.txt", plans);
    const auto cell = [&](int column, int role) {
        return model->index(alpha.row(), column, plans).data(role);
    };
    QCOMPARE(cell(1, Qt::DisplayRole).toString(), QStringLiteral("First"));
    QCOMPARE(cell(2, Qt::UserRole), QVariant(double(content(821).size())));
    QVERIFY(cell(2, Qt::DisplayRole).toString().endsWith(" bytes"));
    QCOMPARE(cell(3, Qt::UserRole), QVariant(int(KerrelTreeModel::NoCopy)));
    QCOMPARE(cell(4, Qt::UserRole).toDateTime(),
             QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    QCOMPARE(cell(4, Qt::DisplayRole).toString(), QStringLiteral("1 May 2024 12:00:00"));
    QVERIFY(!cell(0, Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(cell(0, Qt::SizeHintRole).toSize(), QSize(0, 20));

    // Folders sort before nothing in particular: their sort values are plain.
    const QModelIndex site = find("Site", plans);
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
    f->service().scriptAnswer("api/rest/Folder", 500, R"({"Result":"ERROR"})", 1,
                              "p=801&parent=811&nritems=true");
    BoxAnswers boxes;
    model->expandSlot(plans);

    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.titles.first(), QStringLiteral("Error"));
    QVERIFY2(boxes.texts.first().startsWith("An error occured while retreiving the subfolders. "
                                            "Response code: 500, response: "),
             qPrintable(boxes.texts.first()));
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
    view->expand(proxy->mapFromSource(tower));
    const QModelIndex plans = find("Plans", tower);
    QVERIFY(plans.isValid());
    if (sessionLost) {
        f->service().control("revoke");
    } else {
        f->service().scriptAnswer("api/rest/Folder", 500, R"({"Result":"ERROR"})", 1,
                                  "p=801&parent=811&nritems=true");
        f->service().scriptAnswer("api/rest/Document", 500, R"({"Result":"ERROR"})");
    }
    QSignalSpy lost(f->session(), &Rest::sessionLost);
    ScriptedPrompts prompts;
    f->service().clearRequests();
    view->expand(proxy->mapFromSource(plans));

    QCOMPARE(countRequests("/api/rest/Folder?p=801&parent=811"), 1);
    QCOMPARE(countRequests("/api/rest/Document?f=811"), 1);
    QCOMPARE(prompts.boxes.size(), boxCount);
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

    QCOMPARE(prompts.texts(),
             QStringList{"An error occured while retreiving the project folders. The server's "
                         "answer could not be read: it is not JSON"});
    QCOMPARE(prompts.boxes.first().title, QStringLiteral("Error"));
    QCOMPARE(model->rowCount(tower), 0);
    QVERIFY(!view->isExpanded(proxy->mapFromSource(tower)));
    QVERIFY(model->hasChildren(tower));

    // Answered again, the node opens with its folders.
    view->expand(proxy->mapFromSource(tower));
    QCOMPARE(model->rowCount(tower), 3);
    QVERIFY(view->isExpanded(proxy->mapFromSource(tower)));
    QCOMPARE(prompts.boxes.size(), 1);
}

void TestRemoteTree::doubleExpansionGivesOneSetOfRows()
{
    build();
    const QModelIndex plans = expandPlans();
    QCOMPARE(model->rowCount(plans), 4);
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
    QCOMPARE(KerrelTreeModel::parentRemotePath("Tower", "A/B/C"), QStringLiteral("Tower/A/B"));
    QCOMPARE(KerrelTreeModel::parentRemotePath("Tower", "A"), QStringLiteral("Tower"));
}

void TestRemoteTree::dragPayload()
{
    build();
    const QModelIndex plans = expandPlans();
    QModelIndexList rows;
    for (const QModelIndex &first :
         {find("Tower"), find("Site", plans), find("Alpha.txt", plans)}) {
        for (int column = 0; column < model->columnCount(); ++column)
            rows << first.siblingAtColumn(column);
    }
    QScopedPointer<QMimeData> data(model->mimeData(rows));
    QCOMPARE(data->formats(), QStringList{"application/vnd.text.list"});
    const QStringList entries = DragPayload::decode(data->data("application/vnd.text.list"));
    QCOMPARE(entries.size(), 3);
    QVERIFY(entries[0].startsWith('{') && entries[0].endsWith('}'));
    QVERIFY(entries[0].contains(R"("ObjectType":"Project")"));
    QVERIFY(entries[0].contains(R"("Name":"Tower")"));
    QVERIFY(entries[1].contains(R"("ObjectType":"Folder")"));
    QVERIFY(entries[1].endsWith("}Tower/Plans"));
    QVERIFY(entries[2].contains(R"("Name":"Alpha.txt")"));
    QVERIFY(entries[2].endsWith(R"(}{"ProjectID":801,"KerrelPath":"Tower/Plans"})"));

    QScopedPointer<QMimeData> empty(model->mimeData({}));
    QVERIFY(empty->hasFormat("application/vnd.text.list"));
    QVERIFY(empty->data("application/vnd.text.list").isEmpty());
}

void TestRemoteTree::viewExpansionFetchesOnce()
{
    build();
    f->service().clearRequests();
    view->expand(proxy->mapFromSource(find("Tower")));
    QCOMPARE(countRequests("/api/rest/Folder?p=801&nritems=true"), 1);
    QCOMPARE(model->rowCount(find("Tower")), 3);

    // A double click on a folder only expands it.
    const QModelIndex plans = proxy->mapFromSource(find("Plans", find("Tower")));
    f->service().clearRequests();
    view->onDoubleClicked(plans);
    QCOMPARE(f->service().requests().size(), 0);
}

void TestRemoteTree::openDownloadsThenOpensAndTurnsOrangeOnChange()
{
    build();
    const QModelIndex plans = expandPlans();
    OpenedFiles opened;
    const QModelIndex alpha = find("Alpha.txt", plans);
    view->openItem(model->getItem(alpha), proxy->mapFromSource(alpha), false);

    // Asked for and downloading: the in-progress state.
    const QModelIndex again = find("Alpha.txt", plans);
    QCOMPARE(model->localStatus(model->getItem(again)), int(KerrelTreeModel::CopyOpening));
    QTRY_COMPARE(opened.paths.size(), 1);
    const QString path = copyPath(811, "Alpha.txt");
    QCOMPARE(opened.paths.first(), path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content(821));
    file.close();

    const auto status = [&] {
        return find("Alpha.txt", plans).siblingAtColumn(3).data(Qt::UserRole).toInt();
    };
    QCOMPARE(status(), int(KerrelTreeModel::CopyUnchanged));
    QVERIFY(!find("Alpha.txt", plans).siblingAtColumn(3).data(Qt::DecorationRole).isNull());

    // One byte more and the copy counts as changed.
    QVERIFY(file.open(QIODevice::Append));
    file.write("x");
    file.close();
    model->invalidateLocalStatus();
    QCOMPARE(status(), int(KerrelTreeModel::CopyChanged));

    // Opening a copy that exists opens it as it is, without a download.
    f->service().clearRequests();
    const QModelIndex current = find("Alpha.txt", plans);
    view->openItem(model->getItem(current), proxy->mapFromSource(current), false);
    QCOMPARE(opened.paths.size(), 2);
    QCOMPARE(countRequests("/api/download/"), 0);
}

void TestRemoteTree::twoQuickOpensGetTheirOwnContent()
{
    build();
    const QModelIndex plans = expandPlans();
    OpenedFiles opened;
    for (const QString &name : {QStringLiteral("Alpha.txt"), QStringLiteral("Beta.pdf")}) {
        const QModelIndex index = find(name, plans);
        view->openItem(model->getItem(index), proxy->mapFromSource(index), false);
    }
    // Expanding again while the downloads run starts no second one.
    model->expandSlot(find("Plans", find("Tower")));
    QTRY_COMPARE(opened.paths.size(), 2);

    QCOMPARE(countRequests("/api/download/Document?a=DOWNLOAD&r=821"), 1);
    QCOMPARE(countRequests("/api/download/Document?a=DOWNLOAD&r=822"), 1);
    for (const auto &[name, id] : {std::make_pair(QStringLiteral("Alpha.txt"), 821),
                                   std::make_pair(QStringLiteral("Beta.pdf"), 822)}) {
        QFile file(copyPath(811, name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content(id));
        QVERIFY(!model->isOpenPending(id));
    }
}

void TestRemoteTree::failedOpenIsReportedAndLeavesNoCopy()
{
    build();
    const QModelIndex plans = expandPlans();
    f->service().scriptAnswer("api/download/Document", 500, R"({"Result":"ERROR"})");
    OpenedFiles opened;
    BoxAnswers boxes;
    const QModelIndex alpha = find("Alpha.txt", plans);
    view->openItem(model->getItem(alpha), proxy->mapFromSource(alpha), false);

    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY(opened.paths.isEmpty());
    QVERIFY(!model->isOpenPending(821));
    QVERIFY(!Utils::workingCopyExists(801, 811, "Alpha.txt"));
    QCOMPARE(QDir(f->localPath() + "/801/811").entryList(QDir::Files | QDir::Hidden),
             QStringList());
    QCOMPARE(find("Alpha.txt", plans).siblingAtColumn(3).data(Qt::UserRole).toInt(),
             int(KerrelTreeModel::NoCopy));
}

void TestRemoteTree::openOnAnEndedSessionShowsNoBox()
{
    build();
    const QModelIndex plans = expandPlans();
    f->service().scriptAnswer("api/download/Document", 401,
                              R"({"Result":"ERROR","Message":"Not authenticated"})");
    // Reported on the task's thread; counted on this one.
    int ended = 0;
    QObject counter;
    connect(
            f->session(), &Rest::sessionLost, &counter, [&ended] { ++ended; },
            Qt::QueuedConnection);
    OpenedFiles opened;
    ScriptedPrompts prompts;
    const QModelIndex alpha = find("Alpha.txt", plans);
    view->openItem(model->getItem(alpha), proxy->mapFromSource(alpha), false);

    // The session reports the end; the tree adds no box of its own.
    QTRY_COMPARE(ended, 1);
    QTRY_VERIFY(!model->isOpenPending(821));
    QVERIFY(prompts.boxes.isEmpty());
    QVERIFY(opened.paths.isEmpty());
    QVERIFY(!Utils::workingCopyExists(801, 811, "Alpha.txt"));
}

void TestRemoteTree::stoppedOpensReportNothing()
{
    build();
    const QModelIndex plans = expandPlans();
    f->service().scriptAnswer("api/download/Document", 500, R"({"Result":"ERROR"})");
    OpenedFiles opened;
    BoxAnswers boxes;
    for (const QString &name : {QStringLiteral("Alpha.txt"), QStringLiteral("Beta.pdf")}) {
        const QModelIndex index = find(name, plans);
        view->openItem(model->getItem(index), proxy->mapFromSource(index), false);
    }
    // As a new sign-in does: stop, let the tasks end, then run the loop.
    model->stopOpens();
    QThreadPool::globalInstance()->waitForDone();
    // The tasks are done, so whatever they posted is queued before this
    // marker: once it ran, their outcomes were handled.
    bool handled = false;
    QMetaObject::invokeMethod(
            model.data(), [&handled] { handled = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(handled);
    QVERIFY(!model->isOpenPending(821) && !model->isOpenPending(822));
    QVERIFY(boxes.texts.isEmpty());
    QVERIFY(opened.paths.isEmpty());
}

void TestRemoteTree::oddNameStaysInsideItsFolder()
{
    build();
    const QModelIndex plans = expandPlans();
    OpenedFiles opened;
    const QModelIndex odd = find("../../escape.txt", plans);
    view->openItem(model->getItem(odd), proxy->mapFromSource(odd), false);
    QTRY_COMPARE(opened.paths.size(), 1);

    const QFileInfo copy(opened.paths.first());
    QCOMPARE(copy.absolutePath(), QFileInfo(f->localPath() + "/801/811").absoluteFilePath());
    QVERIFY(!QFileInfo::exists(f->localPath() + "/escape.txt"));
    QVERIFY(!QFileInfo::exists(f->localPath() + "/801/escape.txt"));
    QCOMPARE(find("../../escape.txt", plans).siblingAtColumn(3).data(Qt::UserRole).toInt(),
             int(KerrelTreeModel::CopyUnchanged));
}

void TestRemoteTree::noDownloadAccess()
{
    build();
    const QModelIndex tower = find("Tower");
    model->expandSlot(tower);
    const QModelIndex locked = find("Locked", tower);
    model->expandSlot(locked);
    const QModelIndex secret = find("Secret.pdf", locked);
    QVERIFY(secret.isValid());

    f->service().clearRequests();
    BoxAnswers boxes;
    view->onDoubleClicked(proxy->mapFromSource(secret));
    QCOMPARE(boxes.titles, QStringList{"No download access"});
    QCOMPARE(boxes.texts, QStringList{"You do not have download access on the folder 'Locked'."});
    // No icon, and one "Ok" button in the yes role.
    QCOMPARE(boxes.icons, QList<Prompts::Icon>{Prompts::Icon::NoIcon});
    QCOMPARE(boxes.buttons, QList<int>{Prompts::Yes});
    const Prompts::ButtonTexts okInYesRole{{Prompts::Yes, QStringLiteral("Ok")}};
    QCOMPARE(boxes.buttonTexts, QList<Prompts::ButtonTexts>{okInYesRole});
    QCOMPARE(f->service().requests().size(), 0);
}

void TestRemoteTree::openWithoutApplicationSaysWhereTheFileIs()
{
    build();
    const QModelIndex plans = expandPlans();
    // No handler for files: the desktop has nothing to open them with.
    BoxAnswers boxes;
    const QModelIndex alpha = find("Alpha.txt", plans);
    view->openItem(model->getItem(alpha), proxy->mapFromSource(alpha), false);
    const QString path = copyPath(811, "Alpha.txt");
    const QString text = "There is no application to open the file 'Alpha.txt'. It was saved as " +
            QDir::toNativeSeparators(path) + ".";
    // After the download, and again when the copy that is there is opened.
    QTRY_COMPARE(boxes.texts, QStringList{text});
    QVERIFY(QFile::exists(path));
    const QModelIndex current = find("Alpha.txt", plans);
    view->openItem(model->getItem(current), proxy->mapFromSource(current), false);
    QCOMPARE(boxes.texts, QStringList({text, text}));
    // Nothing failed: an information box, not an error.
    QCOMPARE(boxes.icons,
             QList<Prompts::Icon>({Prompts::Icon::Information, Prompts::Icon::Information}));
    QCOMPARE(boxes.titles, QStringList({"Open", "Open"}));
    QCOMPARE(boxes.buttons, QList<int>({Prompts::Ok, Prompts::Ok}));
}

void TestRemoteTree::menusPerWorkingCopyState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("copy"); // null: none
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("folder") << "Site" << QByteArray() << QStringList();
    QTest::newRow("no copy") << "Alpha.txt" << QByteArray() << QStringList{"Open", "Open And Lock"};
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
    if (!copy.isNull())
        writeCopy(811, name, copy);
    QMenu *menu = view->contextMenuFor(proxy->mapFromSource(find(name, plans)));
    QStringList texts;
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
    f->service().clearRequests();
    OpenedFiles opened;
    BoxAnswers boxes{answer};
    view->contextMenuFor(proxy->mapFromSource(find("Alpha.txt", plans)));
    view->openAndLockItemClickedSlot();
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts.first().startsWith("You are about to delete local file 'Alpha.txt'"));
    QCOMPARE(boxes.icons, QList<Prompts::Icon>{Prompts::Icon::NoIcon});
    QCOMPARE(boxes.titles, QStringList{QString()});
    QCOMPARE(boxes.buttons, QList<int>{Prompts::Yes | Prompts::No});

    if (answer == Prompts::Yes) {
        QTRY_COMPARE(opened.paths.size(), 1);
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
    const int bound = 2 * 24 + (1 << 20);
    const QString over = "The server's answer could not be read: it is larger than 1048624 "
                         "bytes, twice the document's listed size of 24 bytes and 1 MiB";
    QTest::newRow("open, a byte under") << "open" << 23 << QString() << false;
    QTest::newRow("open, a byte past the listed size") << "open" << 25 << QString() << false;
    QTest::newRow("open, at the bound") << "open" << bound << QString() << false;
    QTest::newRow("open, a byte over the bound") << "open" << bound + 1 << over << false;
    QTest::newRow("discard, at the bound") << "discard" << bound << QString() << false;
    QTest::newRow("discard, a byte over the bound")
            << "discard" << bound + 1
            << "An error occured while downloading the latest revision from the server. Error "
               "message: " +
                    over
            << false;
    QTest::newRow("open, into the reserve") << "open" << 24 << QString() << true;
    QTest::newRow("discard, into the reserve") << "discard" << 24 << QString() << true;
}

void TestRemoteTree::answerLargerThanListed()
{
    QFETCH(QString, action);
    QFETCH(int, served);
    QFETCH(QString, box);
    QFETCH(bool, full);
    const QByteArray answer(served, 'n');
    f->setRemoteFile(821, answer);
    if (full)
        RestClient::setVolumeRoomReaderForTests([](int) { return VolumeRoom{5 << 20, 100 << 20}; });
    const auto roomBack = qScopeGuard([] { RestClient::setVolumeRoomReaderForTests({}); });
    build();
    const QModelIndex plans = expandPlans();
    const QByteArray mine = "my own edits";
    if (action == "discard")
        writeCopy(811, "Alpha.txt", mine);
    OpenedFiles opened;
    BoxAnswers boxes{Prompts::Yes};
    const QModelIndex alpha = find("Alpha.txt", plans);
    if (action == "open") {
        view->openItem(model->getItem(alpha), proxy->mapFromSource(alpha), false);
        QTRY_VERIFY(!model->isOpenPending(821));
    } else {
        view->contextMenuFor(proxy->mapFromSource(alpha));
        view->discardLocalChangesClickedSlot();
    }

    const QString path = copyPath(811, "Alpha.txt");
    QFile copy(path);
    if (box.isEmpty()) {
        QCOMPARE(opened.paths, action == "open" ? QStringList{path} : QStringList());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), answer);
        return;
    }
    QCOMPARE(boxes.texts.value(boxes.texts.size() - 1), box);
    QVERIFY(opened.paths.isEmpty());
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
    for (QAction *action : menu->actions()) {
        if (action->text() == "Remove local file")
            remove = action;
    }
    QVERIFY(remove);
    remove->trigger();
    QCOMPARE(boxes.texts.size(), questions);
    QCOMPARE(QFileInfo::exists(copyPath(811, "Alpha.txt")), !removed);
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
    f->service().scriptAnswer("api/rest/DocumentStatus", 200,
                              R"({"Result":"OK","Items":[{"ID":5,"Name":"Draft","Sequence":1},)"
                              R"({"ID":6,"Name":"Final","Sequence":2}]})");
    RestFolder destination;
    UploadList items;
    QList<RestDocumentStatus> statuses;
    view->setRevisionUploadDialog([&](const RestFolder &folder, const UploadList &list,
                                      const QList<RestDocumentStatus> &known,
                                      const SessionHandle &session) {
        destination = folder;
        items = list;
        statuses = known;
        QCOMPARE(session.hold().get(), f->session());
    });
    view->contextMenuFor(proxy->mapFromSource(find("Alpha.txt", plans)));
    f->service().clearRequests();
    view->uploadRevisionClickedSlot();

    QCOMPARE(destination.id, 811);
    QCOMPARE(statuses.size(), 2);
    QCOMPARE(items.size(), 1);
    const UploadItem &item = items.first();
    QCOMPARE(item.getFileInfo().absoluteFilePath(),
             QFileInfo(copyPath(811, "Alpha.txt")).absoluteFilePath());
    QCOMPARE(item.getDocumentStatus().id, 5);
    QCOMPARE(item.getStatus(), ModelItemStatus(Utils::MODELSTATUS::NONE, QString()));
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

void TestRemoteTree::modelTester()
{
    build();
    QAbstractItemModelTester sourceTester(model.data(),
                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(proxy.data(),
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex plans = expandPlans();
    writeCopy(811, "Alpha.txt", content(821));
    model->expandSlot(plans);
    model->expandSlot(find("Site", plans));
    proxy->sort(3, Qt::DescendingOrder);
    proxy->sort(0, Qt::AscendingOrder);
    model->expandSlot(find("Tower"));
}

// Plans holds two folders, then documents with ties in each column: equal
// names but for case, equal descriptions but for case, a size of 0 like the
// folders', equal upload dates, and one of 3 GiB; Alpha.txt has an unchanged
// working copy, Gamma.dwg a changed one.
QModelIndex TestRemoteTree::expandSortWorld()
{
    const QByteArray folders = projects({folder(815, "Site"), folder(816, "beta")});
    f->service().scriptAnswer("api/rest/Folder", 200, folders, 1, "p=801&parent=811&nritems=true");
    const QByteArray documents =
            projects({document(831, "beta.pdf", "first", 3221225472.0, "2023-01-15T08:30:00Z"),
                      document(832, "Alpha.txt", "First", 24, "2024-05-01T10:00:00Z"),
                      document(833, "Gamma.dwg", "", 0, "2024-05-01T10:00:00Z"),
                      document(834, "ALPHA.txt", "Zed", 1024, "2022-01-01T00:00:00Z")});
    f->service().scriptAnswer("api/rest/Document", 200, documents, 1, "f=811");
    writeCopy(811, "Alpha.txt", QByteArray(24, 'a'));
    writeCopy(811, "Gamma.dwg", "changed");
    build();
    return expandPlans();
}

QStringList TestRemoteTree::proxyNames(const QModelIndex &sourceParent)
{
    const QModelIndex parent = proxy->mapFromSource(sourceParent);
    QStringList names;
    for (int row = 0; row < proxy->rowCount(parent); ++row)
        names << proxy->index(row, 0, parent).data().toString();
    return names;
}

// Sorted from the source order (folders, then documents as listed); rows
// that tie keep the order of the sort before, whichever the direction.
void TestRemoteTree::sortOrder_data()
{
    QTest::addColumn<Sorts>("sorts");
    QTest::addColumn<QStringList>("expected");
    const auto up = Qt::AscendingOrder;
    const auto down = Qt::DescendingOrder;

    QTest::newRow("source") << Sorts{} << QStringList{"Site",      "beta",      "beta.pdf",
                                                      "Alpha.txt", "Gamma.dwg", "ALPHA.txt"};
    QTest::newRow("name up, case ties")
            << Sorts{{0, up}}
            << QStringList{"Alpha.txt", "ALPHA.txt", "beta", "beta.pdf", "Gamma.dwg", "Site"};
    QTest::newRow("name down, ties not reversed")
            << Sorts{{0, down}}
            << QStringList{"Site", "Gamma.dwg", "beta.pdf", "beta", "Alpha.txt", "ALPHA.txt"};
    QTest::newRow("description up, empty first")
            << Sorts{{1, up}}
            << QStringList{"Site", "beta", "Gamma.dwg", "beta.pdf", "Alpha.txt", "ALPHA.txt"};
    QTest::newRow("description down")
            << Sorts{{1, down}}
            << QStringList{"ALPHA.txt", "beta.pdf", "Alpha.txt", "Site", "beta", "Gamma.dwg"};
    QTest::newRow("size up, empty document among folders")
            << Sorts{{2, up}}
            << QStringList{"Site", "beta", "Gamma.dwg", "Alpha.txt", "ALPHA.txt", "beta.pdf"};
    QTest::newRow("size down, 3 GiB first")
            << Sorts{{2, down}}
            << QStringList{"beta.pdf", "ALPHA.txt", "Alpha.txt", "Site", "beta", "Gamma.dwg"};
    QTest::newRow("local up: changed, unchanged, none")
            << Sorts{{3, up}}
            << QStringList{"Gamma.dwg", "Alpha.txt", "Site", "beta", "beta.pdf", "ALPHA.txt"};
    QTest::newRow("local down") << Sorts{{3, down}}
                                << QStringList{"Site",      "beta",      "beta.pdf",
                                               "ALPHA.txt", "Alpha.txt", "Gamma.dwg"};
    QTest::newRow("date up, folders first")
            << Sorts{{4, up}}
            << QStringList{"Site", "beta", "ALPHA.txt", "beta.pdf", "Alpha.txt", "Gamma.dwg"};
    QTest::newRow("date down") << Sorts{{4, down}}
                               << QStringList{"Alpha.txt", "Gamma.dwg", "beta.pdf",
                                              "ALPHA.txt", "Site",      "beta"};
    QTest::newRow("local up after name down")
            << Sorts{{0, down}, {3, up}}
            << QStringList{"Gamma.dwg", "Alpha.txt", "Site", "beta.pdf", "beta", "ALPHA.txt"};
}

void TestRemoteTree::sortOrder()
{
    QFETCH(Sorts, sorts);
    QFETCH(QStringList, expected);
    const QModelIndex plans = expandSortWorld();
    proxy->sort(-1);
    for (const auto &sort : sorts)
        proxy->sort(sort.first, sort.second);
    QCOMPARE(proxyNames(plans), expected);
}

// A sort reads the states of the moment, not those of an earlier sort.
void TestRemoteTree::sortReadsChangedStates()
{
    const QModelIndex plans = expandSortWorld();
    proxy->sort(-1);
    proxy->sort(3, Qt::AscendingOrder);
    QCOMPARE(proxyNames(plans).mid(0, 2), QStringList({"Gamma.dwg", "Alpha.txt"}));
    writeCopy(811, "Gamma.dwg", QByteArray());
    writeCopy(811, "ALPHA.txt", "changed");
    model->invalidateLocalStatus();
    proxy->sort(0, Qt::AscendingOrder);
    proxy->sort(3, Qt::AscendingOrder);
    QCOMPARE(proxyNames(plans).mid(0, 3), QStringList({"ALPHA.txt", "Alpha.txt", "Gamma.dwg"}));
}

// Rows fetched again while sorted take their place by their new values, in
// the same turn of the event loop.
void TestRemoteTree::reexpansionSortsTheNewValues()
{
    const QModelIndex plans = expandSortWorld();
    proxy->sort(-1);
    proxy->sort(2, Qt::AscendingOrder);
    f->service().scriptAnswer(
            "api/rest/Document", 200,
            projects({document(831, "beta.pdf", "first", 1, "2023-01-15T08:30:00Z"),
                      document(832, "Alpha.txt", "First", 4096, "2024-05-01T10:00:00Z"),
                      document(833, "Gamma.dwg", "", 2, "2024-05-01T10:00:00Z"),
                      document(834, "ALPHA.txt", "Zed", 3, "2022-01-01T00:00:00Z")}),
            1, "f=811");
    f->service().scriptAnswer("api/rest/Folder", 200,
                              projects({folder(815, "Site"), folder(816, "beta")}), 1,
                              "p=801&parent=811&nritems=true");
    model->expandSlot(plans);
    QCOMPARE(proxyNames(plans),
             QStringList({"Site", "beta", "beta.pdf", "Gamma.dwg", "ALPHA.txt", "Alpha.txt"}));
}

void TestRemoteTree::indexOfAnotherModelGivesNoValue()
{
    build();
    QStandardItemModel other(2, 2);
    other.setData(other.index(1, 1), "other");
    QVERIFY(!model->data(other.index(1, 1)).isValid());
    QVERIFY(!model->data(other.index(1, 1), Qt::UserRole).isValid());
}

// The tree's header as the window left it comes back with each column named
// by its key: widths, order and sort. Qt's own state, as earlier builds kept
// it, is read as the columns its numbers were then.
void TestRemoteTree::headerStateKeptByKey_data()
{
    QTest::addColumn<bool>("qtState");
    QTest::newRow("kept by key") << false;
    QTest::newRow("Qt's own state of earlier builds") << true;
}

void TestRemoteTree::headerStateKeptByKey()
{
    QFETCH(bool, qtState);
    using namespace RemoteTreeColumns;
    QStandardItemModel columns(0, ColumnCount);
    QTreeView left;
    left.setModel(&columns);
    left.setSortingEnabled(true);
    QHeaderView *leftHeader = left.header();
    leftHeader->setStretchLastSection(false);
    leftHeader->resizeSection(DescriptionColumn, 211);
    leftHeader->resizeSection(LocalColumn, 37);
    leftHeader->moveSection(leftHeader->visualIndex(SizeColumn), 0);
    left.sortByColumn(UploadedColumn, Qt::DescendingOrder);
    const QByteArray stored =
            qtState ? leftHeader->saveState() : RemoteTreeHeaderState::saved(left);
    if (!qtState) {
        const QJsonObject state = QJsonDocument::fromJson(stored).object();
        QCOMPARE(state.value("widths").toObject().value("description").toInt(), 211);
        QCOMPARE(state.value("order").toArray().first().toString(), QString("size"));
        QCOMPARE(state.value("sort").toObject().value("column").toString(), QString("uploaded"));
    }

    QTreeView view;
    view.setModel(&columns);
    view.setSortingEnabled(true);
    view.header()->setStretchLastSection(false);
    RemoteTreeHeaderState::restore(view, stored);
    const QHeaderView *header = view.header();
    QCOMPARE(header->sectionSize(DescriptionColumn), 211);
    QCOMPARE(header->sectionSize(LocalColumn), 37);
    QCOMPARE(header->logicalIndex(0), int(SizeColumn));
    QCOMPARE(header->logicalIndex(1), int(NameColumn));
    QCOMPARE(header->sortIndicatorSection(), int(UploadedColumn));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Nothing kept, or nothing readable, leaves the header as it is.
    for (const QByteArray &nothing : {QByteArray(), QByteArray("not a state")}) {
        QTreeView fresh;
        fresh.setModel(&columns);
        fresh.header()->setStretchLastSection(false);
        fresh.header()->resizeSection(DescriptionColumn, 177);
        RemoteTreeHeaderState::restore(fresh, nothing);
        QCOMPARE(fresh.header()->sectionSize(DescriptionColumn), 177);
        QCOMPARE(fresh.header()->logicalIndex(0), int(NameColumn));
    }
}

OVT_TEST_MAIN(TestRemoteTree)
#include "tst_remotetree.moc"
