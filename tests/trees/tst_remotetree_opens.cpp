// Opening a document: the download of its working copy, the copy opened as
// it is, the longest names, failed and stopped opens, no download access and
// no application to open it with.
#include "OpenedFiles.h"
#include "RemoteTreeTestSupport.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestRemoteTree.h"
#include "Waits.h"

#include "base/Globals.h"
#include "base/Prompts.h"
#include "browse/KerrelTreeModel.h"
#include "browse/RemoteTreeItem.h"
#include "browse/WorkingCopy.h"
#include "rest/Rest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtTest>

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
    QTRY_COMPARE_WITH_TIMEOUT(opened.paths.size(), 1, hangMs);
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

// A document whose name is as long as the system takes (255 bytes; 80 CJK
// characters are 240) opens as a working copy under that name: the file
// filled beside it has a short name of its own.
void TestRemoteTree::openOfTheLongestNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("238 bytes") << QString(234, QLatin1Char('a')) + ".txt";
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('a')) + ".txt";
    QTest::newRow("80 CJK characters") << QString(80, QChar(0x6587)) + ".txt";
}

void TestRemoteTree::openOfTheLongestNames()
{
    QFETCH(QString, name);
    const QByteArray documents =
            projects({document(821, name, "Long", content(821).size(), "2024-05-01T10:00:00Z")});
    f->service().scriptAnswer("api/rest/Document", 200, documents, 1, "f=811");
    build();
    const QModelIndex plans = expandPlans();
    OpenedFiles opened;
    BoxAnswers boxes;
    const QModelIndex index = find(name, plans);
    QVERIFY(index.isValid());
    view->openItem(model->getItem(index), proxy->mapFromSource(index), false);
    QTRY_COMPARE_WITH_TIMEOUT(opened.paths.size(), 1, hangMs);
    QCOMPARE(opened.paths.first(), copyPath(811, name));
    QCOMPARE(readFile(copyPath(811, name)), content(821));
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    QCOMPARE(QDir(f->localPath() + "/801/811").entryList(QDir::Files | QDir::Hidden),
             QStringList{name});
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
    QTRY_COMPARE_WITH_TIMEOUT(opened.paths.size(), 2, hangMs);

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

    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, hangMs);
    QVERIFY(opened.paths.isEmpty());
    QVERIFY(!model->isOpenPending(821));
    QVERIFY(!WorkingCopy(801, 811, "Alpha.txt", 0).exists());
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
    QTRY_COMPARE_WITH_TIMEOUT(ended, 1, hangMs);
    QTRY_VERIFY_WITH_TIMEOUT(!model->isOpenPending(821), hangMs);
    QVERIFY(prompts.boxes.isEmpty());
    QVERIFY(opened.paths.isEmpty());
    QVERIFY(!WorkingCopy(801, 811, "Alpha.txt", 0).exists());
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
    QTRY_VERIFY_WITH_TIMEOUT(handled, hangMs);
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
    QTRY_COMPARE_WITH_TIMEOUT(opened.paths.size(), 1, hangMs);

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
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts, QStringList{text}, hangMs);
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

void TestRemoteTree::openStopsWhereTheCopysFolderCannotBeMade()
{
    build();
    const QModelIndex plans = expandPlans();
    // A file where the copy's project level should be.
    QVERIFY(writeFile(f->localPath() + "/blocker", QByteArray()));
    Globals::setTempDocsFolder(f->localPath() + "/blocker/docs");
    f->service().clearRequests();
    OpenedFiles opened;
    BoxAnswers boxes;
    const QModelIndex alpha = find("Alpha.txt", plans);
    view->openItem(model->getItem(alpha), proxy->mapFromSource(alpha), true);
    QCOMPARE(boxes.texts,
             QStringList{"Unable to make directory: " + f->localPath() + "/blocker/docs."});
    QVERIFY(!model->isOpenPending(821));
    QCOMPARE(f->service().requests().size(), 0);
    QVERIFY(opened.paths.isEmpty());
}
