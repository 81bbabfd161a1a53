// The road the README walks a newcomer along in the demo world, in the real
// window offscreen: sign in with the README's account, expand, download by a
// drop on the local tree, upload by drops on a folder without forms and on
// the form folder, and save a dropped folder as an upload synch that runs
// again after an edit, from the window and from the command line. Boxes are
// answered through the prompts seam; the two transfer dialogs run shown, not
// modal. The settings are where the program keeps them by default (inside
// the test's own home), so the command line finds them as the README's user's.
#include "../signin/ModalDriver.h"
#include "FakeService.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "Waits.h"

#include "app/MainWindow.h"
#include "app/SignIn.h"
#include "base/Globals.h"
#include "browse/KerrelTreeModel.h"
#include "browse/LocalTreeModel.h"
#include "rest/Rest.h"
#include "rest/SessionOwner.h"
#include "synch/SynchRecords.h"
#include "synch/SynchRuns.h"
#include "synch/SynchThread.h"
#include "transfer/DownloadColumns.h"
#include "transfer/DownloadDialog.h"
#include "transfer/DownloadThread.h"
#include "transfer/UploadDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

QModelIndex child(const QAbstractItemModel &model, const QModelIndex &parent, const QString &name)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
    }
    return QModelIndex();
}

QStringList names(const QAbstractItemModel &model, const QModelIndex &parent)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row)
        out << model.index(row, 0, parent).data().toString();
    return out;
}

} // namespace

class TestDemoRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void theReadmeRoad();

private:
    void signIn();
    void expand();
    void downloadDrop();
    void refusedDownloadSaysWhy();
    void uploadWithoutForms();
    void uploadToTheFormFolder();
    void folderSavedAsSynchRunsAgain();
    void commandLineRunsTheSynch();
    void madeFolderExpands();
    void synchedFolderDroppedAgain();

    // Drops local paths on a remote node; `drive` runs the upload dialog,
    // shown, once the drop has returned. False when the drop refused.
    bool dropOnRemote(const QModelIndex &target, const QStringList &paths,
                      std::function<void(UploadDialog &)> drive);
    QModelIndex project() const { return child(*remote, QModelIndex(), "Harbour Bridge"); }
    QJsonArray madeDocuments() { return fake.control("world").value("documents").toArray(); }
    QString local(const QString &name) const { return files.filePath(name); }

    FakeService fake;
    QTemporaryDir temp;
    QTemporaryDir files;
    std::unique_ptr<MainWindow> window;
    KerrelTreeModel *remote = nullptr;
    LocalTreeModel *localModel = nullptr;
    std::unique_ptr<ScriptedPrompts> prompts;
};

void TestDemoRoad::initTestCase()
{
    QVERIFY(temp.isValid() && files.isValid());
    QVERIFY(Globals::makeConfigFolder());
    Globals::setTempDocsFolder(temp.path());
    fake.useWorld(QStringLiteral(OVT_TEST_SOURCE_DIR "/fake/demo"));
    QVERIFY(fake.start());
    // The server the README has the user enter, and the update check on it.
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    settings.setValue("logindialog/server", fake.baseUrl());
    settings.setValue("update/versionUrl",
                      fake.baseUrl() + "software/vezevovoruzu/Zalt/versions.json");
}

void TestDemoRoad::cleanupTestCase()
{
    window.reset();
    SessionOwner::instance().close();
    prompts.reset();
}

void TestDemoRoad::theReadmeRoad()
{
    signIn();
    if (QTest::currentTestFailed())
        return;
    prompts = std::make_unique<ScriptedPrompts>();
    window = std::make_unique<MainWindow>();
    window->show();
    remote = window->findChild<KerrelTreeModel *>();
    localModel = window->findChild<LocalTreeModel *>();
    QVERIFY(remote && localModel);
    for (void (TestDemoRoad::*step)() :
         {&TestDemoRoad::expand, &TestDemoRoad::downloadDrop, &TestDemoRoad::refusedDownloadSaysWhy,
          &TestDemoRoad::uploadWithoutForms, &TestDemoRoad::uploadToTheFormFolder,
          &TestDemoRoad::folderSavedAsSynchRunsAgain, &TestDemoRoad::commandLineRunsTheSynch,
          &TestDemoRoad::madeFolderExpands, &TestDemoRoad::synchedFolderDroppedAgain}) {
        (this->*step)();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(prompts->texts().isEmpty(), qPrintable(prompts->texts().join(" | ")));
    }
}

void TestDemoRoad::signIn()
{
    ModalDriver driver;
    driver.then([](QWidget *w) {
        w->findChild<QLineEdit *>(QStringLiteral("loginEdit"))->setText("ovt-user");
        w->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText("ovt-pass");
        // The command-line synchs sign in with it.
        w->findChild<QCheckBox *>(QStringLiteral("rememberPassword"))->setChecked(true);
        w->findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
    });
    // Handed to the owner as the program does; the window takes it from there.
    Rest *signedIn = Utils::login();
    QVERIFY(signedIn);
    SessionOwner::instance().adopt(signedIn);
    QCOMPARE(driver.pendingSteps(), 0);
    QVERIFY2(driver.boxTexts.isEmpty(), qPrintable(driver.boxTexts.join(" | ")));
}

void TestDemoRoad::expand()
{
    // The Free project is left out.
    QTRY_COMPARE_WITH_TIMEOUT(names(*remote, QModelIndex()),
                              QStringList({"Harbour Bridge", "Riverside Offices"}), hangMs);
    remote->expandSlot(project());
    const QStringList folders = names(*remote, project());
    for (const char *name : {"Documents", "Drawings", "Data sheets", "Binder", "Mail"})
        QVERIFY2(folders.contains(name), name);
    QVERIFY(!folders.contains("-----")); // the separator stays hidden
    const QModelIndex documents = child(*remote, project(), "Documents");
    remote->expandSlot(documents);
    const QStringList content = names(*remote, documents);
    for (const char *name : {"Standards", "Project plan.txt", "Sealed note.txt.zlt"})
        QVERIFY2(content.contains(name), name);
}

void TestDemoRoad::downloadDrop()
{
    QVERIFY(QDir().mkpath(local("downloads")));
    const QModelIndex standards =
            child(*remote, child(*remote, project(), "Documents"), "Standards");
    QVERIFY(standards.isValid());
    std::unique_ptr<QMimeData> payload(remote->mimeData({standards}));
    QVERIFY(payload);
    bool ran = false;
    localModel->setDownloadDialogRunner([&](DownloadDialog &dialog) {
        dialog.show();
        QSignalSpy finished(dialog.downloadThread(), &QThread::finished);
        dialog.findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), hangMs);
        ran = true;
        dialog.close();
    });
    QTRY_VERIFY_WITH_TIMEOUT(localModel->isDir(localModel->index(local("downloads"))), hangMs);
    QVERIFY(localModel->dropMimeData(payload.get(), Qt::CopyAction, -1, -1,
                                     localModel->index(local("downloads"))));
    // The dialog runs once the list is built, after the drop has returned.
    QTRY_VERIFY_WITH_TIMEOUT(ran, hangMs);
    QCOMPARE(readFile(local("downloads/Standards/Steel.docx")).left(14),
             QByteArray("Steel, line 1\n"));
    QCOMPARE(readFile(local("downloads/Standards/Concrete.xlsx")).left(17),
             QByteArray("Concrete, line 1\n"));
}

void TestDemoRoad::refusedDownloadSaysWhy()
{
    // "Documents / Archive" may be seen, not downloaded: its file's row is
    // marked failed, and the tooltip of its progress icon says why.
    const QModelIndex documents = child(*remote, project(), "Documents");
    const QModelIndex archive = child(*remote, documents, "Archive");
    QVERIFY(archive.isValid());
    std::unique_ptr<QMimeData> payload(remote->mimeData({archive}));
    QVERIFY(payload);
    QStringList tips;
    localModel->setDownloadDialogRunner([&](DownloadDialog &dialog) {
        dialog.show();
        QSignalSpy finished(dialog.downloadThread(), &QThread::finished);
        dialog.findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), hangMs);
        QCoreApplication::processEvents();
        const QAbstractItemModel *rows = dialog.findChild<QTableView *>()->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            if (rows->index(row, DownloadColumns::Name).data().toString() == "Old tender.pdf")
                tips << rows->index(row, DownloadColumns::Progress)
                                .data(Qt::ToolTipRole)
                                .toString();
        }
        dialog.close();
    });
    QVERIFY(localModel->dropMimeData(payload.get(), Qt::CopyAction, -1, -1,
                                     localModel->index(local("downloads"))));
    QTRY_VERIFY_WITH_TIMEOUT(!tips.isEmpty(), hangMs);
    QCOMPARE(tips, QStringList{"You don't have permission to download this file"});
    QVERIFY(!QFileInfo::exists(local("downloads/Archive/Old tender.pdf")));
}

bool TestDemoRoad::dropOnRemote(const QModelIndex &target, const QStringList &paths,
                                std::function<void(UploadDialog &)> drive)
{
    bool driven = false;
    remote->setUploadDialogOpener([&](const UploadDropRequest &request) {
        UploadDialog dialog(request);
        dialog.show();
        drive(dialog);
        driven = true;
    });
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    if (!remote->dropMimeData(&data, Qt::CopyAction, -1, -1, target))
        return false;
    // The dialog opens once the drop has returned.
    return QTest::qWaitFor([&] { return driven; }, hangMs);
}

// Waits for the list, presses Start and lets the upload end.
static void startAndFinish(UploadDialog &dialog)
{
    QTRY_VERIFY_WITH_TIMEOUT(dialog.table(), hangMs);
    auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
    ok->click();
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
}

void TestDemoRoad::uploadWithoutForms()
{
    // Drawings and Documents have no form: the forms lookup answers an empty list.
    QVERIFY(writeFile(local("Sketch.txt"), "a sketch\n"));
    UploadList done;
    const QModelIndex drawings = child(*remote, project(), "Drawings");
    QVERIFY(dropOnRemote(drawings, {local("Sketch.txt")}, [&](UploadDialog &dialog) {
        startAndFinish(dialog);
        done = dialog.items();
    }));
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().status.status, int(Utils::MODELSTATUS::SUCCESS));
    const QJsonArray made = madeDocuments();
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.at(0)["FolderID"].toInt(), 9102);
    QCOMPARE(QByteArray::fromBase64(made.at(0)["base64"].toString().toLatin1()),
             QByteArray("a sketch\n"));
    // The folder is listed again after the dialog, with the new document.
    QVERIFY(names(*remote, child(*remote, project(), "Drawings")).contains("Sketch.txt"));
}

void TestDemoRoad::uploadToTheFormFolder()
{
    QVERIFY(writeFile(local("Sheet.txt"), "a data sheet\n"));
    QStringList firstStatus;
    UploadList done;
    const QModelIndex sheets = child(*remote, project(), "Data sheets");
    QVERIFY(dropOnRemote(sheets, {local("Sheet.txt")}, [&](UploadDialog &dialog) {
        QTRY_VERIFY_WITH_TIMEOUT(dialog.table(), hangMs);
        QAbstractItemModel *table = dialog.table()->model();
        int title = -1;
        int email = -1;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QString header = table->headerData(c, Qt::Horizontal).toString();
            if (header.startsWith("Title"))
                title = c;
            if (header.startsWith("Contact e-mail"))
                email = c;
        }
        QVERIFY(title > 0 && email > 0);
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
        // Start with an empty Title marks the file and uploads nothing.
        ok->click();
        firstStatus << dialog.items().at(0).status.message;
        QCOMPARE(ok->text(), QStringLiteral("Start"));
        // Filled in (an e-mail field is never left empty), it goes up.
        QVERIFY(table->setData(table->index(0, title), "Sheet one", Qt::EditRole));
        QVERIFY(table->setData(table->index(0, email), "engineer@example.com", Qt::EditRole));
        ok->click();
        done = dialog.items();
        QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
        done = dialog.items();
    }));
    QCOMPARE(firstStatus, QStringList{"Field 'Title' can not be empty"});
    QVERIFY2(done.first().status.status == int(Utils::MODELSTATUS::SUCCESS),
             qPrintable(done.first().status.message));
    const QJsonArray made = madeDocuments();
    QCOMPARE(made.size(), 2);
    QCOMPARE(made.at(1)["FolderID"].toInt(), 9110);
    QVERIFY2(QJsonDocument(made.at(1)["metadata"].toObject()).toJson().contains("Sheet one"),
             QJsonDocument(made.at(1)["metadata"].toObject()).toJson().constData());
}

void TestDemoRoad::folderSavedAsSynchRunsAgain()
{
    QVERIFY(QDir().mkpath(local("Site photos")));
    QVERIFY(writeFile(local("Site photos/north.txt"), "north, first\n"));
    QVERIFY(writeFile(local("Site photos/south.txt"), "south\n"));
    const QModelIndex documents = child(*remote, project(), "Documents");
    QVERIFY(dropOnRemote(documents, {local("Site photos")}, [&](UploadDialog &dialog) {
        QTRY_VERIFY_WITH_TIMEOUT(dialog.table(), hangMs);
        dialog.findChild<QCheckBox *>(QStringLiteral("synch"))->setChecked(true);
        startAndFinish(dialog);
    }));
    const QList<SynchEntry> synchs = getSynchs();
    QCOMPARE(synchs.size(), 1);
    QCOMPARE(madeDocuments().size(), 4);
    // The new folder takes the form links of Documents, whose lookup answers
    // {"Result": "OK"} without "Items": none.
    bool linksAsked = false;
    for (const FakeRequest &request : fake.requests())
        linksAsked = linksAsked || request.target.startsWith("/api/rest/RepositoryLink?f=9101&");
    QVERIFY(linksAsked);

    // Edit a file and start the synch from the menu: it goes up as a revision.
    QVERIFY(writeFile(local("Site photos/north.txt"), "north, second\n"));
    QAction *start = nullptr;
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == QLatin1String("&Start Synch"))
            start = action;
    }
    QVERIFY(start);
    start->trigger();
    QVERIFY(currentSynchThread());
    QTRY_VERIFY_WITH_TIMEOUT(currentSynchThread()->isFinished(), hangMs);
    const QJsonArray made = madeDocuments();
    QCOMPARE(made.size(), 5);
    const QJsonObject revision = made.at(4).toObject();
    QCOMPARE(revision["Name"].toString(), QStringLiteral("north.txt"));
    QVERIFY(revision["metadata"].toObject()["DocumentID"].toInt() > 0);
    QCOMPARE(QByteArray::fromBase64(revision["base64"].toString().toLatin1()),
             QByteArray("north, second\n"));
    const QString log = QString::fromUtf8(readFile(Globals::configFolder() + "/synch_log.txt"));
    QVERIFY2(!log.contains("ERROR"), qPrintable(log));
}

void TestDemoRoad::commandLineRunsTheSynch()
{
    // `./build/OrvaniVantuTransfer all`, where no display is, as a scheduler
    // starts it: the remembered password signs it in.
    QVERIFY(writeFile(local("Site photos/south.txt"), "south, second\n"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *display : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(display);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(files.path());
    program.start(QStringLiteral(OVT_PROGRAM), {QStringLiteral("all")});
    QVERIFY(program.waitForFinished(hangMs));
    const QString log = QString::fromUtf8(readFile(Globals::configFolder() + "/synch_log.txt"));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             qPrintable(program.readAllStandardError() + log));
    QVERIFY2(!log.contains("ERROR"), qPrintable(log));
    const QJsonArray made = madeDocuments();
    QCOMPARE(made.size(), 6);
    QCOMPARE(made.at(5)["Name"].toString(), QStringLiteral("south.txt"));
    QCOMPARE(QByteArray::fromBase64(made.at(5)["base64"].toString().toLatin1()),
             QByteArray("south, second\n"));
}

void TestDemoRoad::madeFolderExpands()
{
    // The folder the upload made is listed as the service lists any folder:
    // with what it holds, so it shows an expander and opens on its documents.
    const QModelIndex documents = child(*remote, project(), "Documents");
    remote->expandSlot(documents);
    const QModelIndex photos = child(*remote, documents, "Site photos");
    QVERIFY(photos.isValid());
    QVERIFY(remote->hasChildren(photos));
    remote->expandSlot(photos);
    QStringList content = names(*remote, photos);
    content.sort();
    QCOMPARE(content, QStringList({"north.txt", "south.txt"}));
}

// The synched folder dropped on its remote folder's parent again, with the
// tick: Start says it can't be saved as synch. Started without it, the files
// go up into the same remote folder as revisions and the synch's state file
// is left as it was; the synch's next run goes on with its own documents.
void TestDemoRoad::synchedFolderDroppedAgain()
{
    const QByteArray state = readFile(local("Site photos/.property"));
    QVERIFY(!state.isEmpty());
    const int before = madeDocuments().size();
    prompts->answer(Prompts::Yes);
    const QModelIndex documents = child(*remote, project(), "Documents");
    UploadList done;
    QVERIFY(dropOnRemote(documents, {local("Site photos")}, [&](UploadDialog &dialog) {
        QTRY_VERIFY_WITH_TIMEOUT(dialog.table(), hangMs);
        dialog.findChild<QCheckBox *>(QStringLiteral("synch"))->setChecked(true);
        startAndFinish(dialog);
        done = dialog.items();
    }));
    QCOMPARE(prompts->titles(), QStringList("Save this transfer as synch"));
    QVERIFY2(prompts->texts().first().contains("This entry synchs a local subfolder of an "
                                               "already existing synch"),
             qPrintable(prompts->texts().first()));
    prompts->boxes.clear();
    for (const UploadItem &item : done)
        QVERIFY2(item.status.status == int(Utils::MODELSTATUS::SUCCESS),
                 qPrintable(item.status.message));
    // One remote folder of the name, holding both files as their next revisions.
    int photosId = 0;
    int named = 0;
    for (const QJsonValue &folder : fake.control("world").value("folders").toArray()) {
        if (folder["Name"].toString() == QLatin1String("Site photos")) {
            photosId = folder["ID"].toInt();
            ++named;
        }
    }
    QCOMPARE(named, 1);
    const QJsonArray made = madeDocuments();
    QCOMPARE(made.size(), before + 2);
    for (int i = before; i < made.size(); ++i) {
        QCOMPARE(made.at(i)["FolderID"].toInt(), photosId);
        QVERIFY(made.at(i)["metadata"].toObject()["DocumentID"].toInt() > 0);
    }
    QCOMPARE(readFile(local("Site photos/.property")), state);
    QCOMPARE(getSynchs().size(), 1);

    // The synch runs on in its own folder, on its own documents.
    QAction *start = nullptr;
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == QLatin1String("&Start Synch"))
            start = action;
    }
    QVERIFY(start);
    start->trigger();
    QVERIFY(currentSynchThread());
    QTRY_VERIFY_WITH_TIMEOUT(currentSynchThread()->isFinished(), hangMs);
    const QJsonArray after = madeDocuments();
    for (int i = made.size(); i < after.size(); ++i) {
        QCOMPARE(after.at(i)["FolderID"].toInt(), photosId);
        QVERIFY(after.at(i)["metadata"].toObject()["DocumentID"].toInt() > 0);
    }
    const QString log = QString::fromUtf8(readFile(Globals::configFolder() + "/synch_log.txt"));
    QVERIFY2(!log.contains("ERROR"), qPrintable(log));
}

OVT_TEST_MAIN(TestDemoRoad)
#include "tst_demoroad.moc"
