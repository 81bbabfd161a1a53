#include "ProgramHome.h"
#include "ScriptedPrompts.h"
#include "SessionClosingPrompt.h"
#include "TransferFixture.h"
#include "Waits.h"
#include "base/Globals.h"
#include "browse/KerrelTreeModel.h"
#include "browse/RemoteTreeItem.h"
#include "rest/MultiFactorPrompt.h"
#include "rest/Rest.h"
#include "rest/RestOperation.h"
#include "rest/SessionOwner.h"
#include "synch/SynchOverviewDialog.h"
#include "synch/SynchRecords.h"
#include "synch/SynchRuns.h"
#include "synch/SynchSession.h"
#include "synch/SynchThread.h"

#include "OpenedFiles.h"
#include "StoreWorld.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "base/ClickableLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <memory>

using StoreWorld::folder;

// The overview dialog on the offscreen platform, on a session with the fake
// service's document store.
class TestSynchOverview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void listsTheSynchs();
    void emptyList();
    void editsOptions();
    void deleteRenumbers();
    void startRunsAndRebuilds();
    void stopSkipsTheRest();
    void cancelReachesOnlyItsWork_data();
    void cancelReachesOnlyItsWork();
    void validation_data();
    void validation();
    void rowFailuresStayInTheirRow_data();
    void rowFailuresStayInTheirRow();
    void windowRunBesideCommandLineRun();
    void failedSignInNamesItsCause_data();
    void failedSignInNamesItsCause();
    void lastDoneFollowsTheFile();
    void stateFollowsRunsThatEnd();
    void stateFollowsARunWithinItsStampsSecond_data();
    void stateFollowsARunWithinItsStampsSecond();
    void viewLogOpensOrSaysWhere_data();
    void viewLogOpensOrSaysWhere();
    void keepsItsSessionThroughAPrompt();
    void opensLargeEnoughForItsRows_data();
    void opensLargeEnoughForItsRows();

private:
    QStringList labelTexts(SynchOverviewDialog &dialog) const;
    QStringList stateTips(SynchOverviewDialog &dialog) const;
    QList<QPushButton *> deleteButtons(SynchOverviewDialog &dialog) const;
    QPushButton *button(SynchOverviewDialog &dialog, const QString &text) const;
    QString setting(const QString &key) const;
    QString synchLog() const;

    // The service and session for the whole run, as the program has.
    TransferFixture m_fixture;
    // Each test's own configuration and synch folders.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestSynchOverview::initTestCase()
{
    QVERIFY(m_fixture.start());
    QVERIFY(m_fixture.session());
    // Lent to the owner: the fixture keeps it.
    SessionOwner::instance().adopt(std::shared_ptr<Rest>(m_fixture.session(), [](Rest *) {}));
}

void TestSynchOverview::cleanupTestCase()
{
    stopSynchThread();
    SessionOwner::instance().close();
    m_fixture.endSession();
}

void TestSynchOverview::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    Globals::setConfigFolder(m_dir->filePath("config"));
    QVERIFY(QDir(m_dir->path()).mkpath("down"));
    QVERIFY(QDir(m_dir->path()).mkpath("up <b>bold</b>"));

    // Listed no smaller than any answer the tests script for their downloads.
    QJsonArray documents;
    for (int i = 0; i < 3; ++i)
        documents.append(QJsonObject{{"ID", 5001 + i},
                                     {"FolderID", 1001},
                                     {"Name", QString("d%1.txt").arg(i)},
                                     {"content", QString(300000, QLatin1Char('x'))}});
    const QJsonObject world{
            {"projects", QJsonArray{QJsonObject{{"ID", 101}, {"Name", "Harbour Bridge"}}}},
            {"folders",
             QJsonArray{folder(1001, "Down", 0, "/Down"), folder(1003, "Up", 0, "/Up"),
                        folder(1004, "Other", 0, "/Other"), folder(1002, "Sub", 1001, "/Down/Sub"),
                        folder(1005, "Down2", 0, "/Down2")}},
            {"documents", documents},
            {"statuses",
             QJsonArray{QJsonObject{{"ID", 1}, {"Name", "Draft"}, {"Sequence", 1}},
                        QJsonObject{{"ID", 4}, {"Name", "Final"}, {"Sequence", 2}}}}};
    QCOMPARE(m_fixture.service().control("store", world).value("ok").toBool(), true);

    addSlaveSynch(m_dir->filePath("down"), 1001, true);
    addMasterSynch(m_dir->filePath("up <b>bold</b>"), 1003, "4", "Sent by synch");
    addSlaveSynch(m_dir->filePath("gone"), 1004, false);
}

void TestSynchOverview::cleanup()
{
    stopSynchThread();
    m_dir.reset();
}

QStringList TestSynchOverview::labelTexts(SynchOverviewDialog &dialog) const
{
    QCoreApplication::processEvents(); // rows added to a shown dialog show queued
    QStringList texts;
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->isVisibleTo(&dialog) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

QStringList TestSynchOverview::stateTips(SynchOverviewDialog &dialog) const
{
    QCoreApplication::processEvents();
    QStringList found;
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->isVisibleTo(&dialog) && !label->toolTip().isEmpty())
            found << label->toolTip();
    }
    return found;
}

QList<QPushButton *> TestSynchOverview::deleteButtons(SynchOverviewDialog &dialog) const
{
    QList<QPushButton *> buttons;
    for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
        if (b->property("id").isValid() && b->isVisibleTo(&dialog))
            buttons << b;
    }
    return buttons;
}

QPushButton *TestSynchOverview::button(SynchOverviewDialog &dialog, const QString &text) const
{
    for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
        if (b->text() == text || (text == "Stop" && b->text() == "Stopping"))
            return b;
    }
    return nullptr;
}

QString TestSynchOverview::setting(const QString &key) const
{
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    return settings.value(key).toString();
}

void TestSynchOverview::listsTheSynchs()
{
    SynchOverviewDialog dialog;
    QVERIFY(dialog.isConstructed());
    dialog.show();
    const QStringList texts = labelTexts(dialog);
    QVERIFY2(texts.contains(m_dir->filePath("down")), qPrintable(texts.join('\n')));
    // shown as typed, not as markup
    QVERIFY(texts.contains(m_dir->filePath("up <b>bold</b>")));
    QVERIFY(texts.contains("Harbour Bridge//Down"));
    QVERIFY(texts.contains("Harbour Bridge//Up"));
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->text().contains("<b>"))
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    // The missing folder's row warns, with the reason as its tool tip.
    QStringList tips;
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (!label->toolTip().isEmpty())
            tips << label->toolTip();
    }
    QCOMPARE(tips.size(), 1);
    QVERIFY(tips[0].contains("no longer exists"));
    QVERIFY(tips[0].contains(m_dir->filePath("gone").toHtmlEscaped()));

    QCOMPARE(deleteButtons(dialog).size(), 3);
    QCOMPARE(dialog.findChildren<QComboBox *>().size(), 1);
    QComboBox *combo = dialog.findChildren<QComboBox *>().first();
    QCOMPARE(combo->currentText(), QString("Final"));
    QCOMPARE(dialog.findChildren<QCheckBox *>().size(), 2);
    QVERIFY(button(dialog, "Start")->isEnabled());
    QVERIFY(!button(dialog, "Stop")->isEnabled());

    // The remote folders and the project were asked for once each, not per synch.
    int folderReads = 0;
    for (const FakeRequest &request : m_fixture.service().requests())
        folderReads += request.target == "/api/rest/Folder?r=1001";
    QCOMPARE(folderReads, 1);
}

void TestSynchOverview::emptyList()
{
    deleteSynch("1");
    deleteSynch("1");
    deleteSynch("1");
    SynchOverviewDialog dialog;
    dialog.show();
    QVERIFY(labelTexts(dialog).contains("No saved synchs have been found."));
}

void TestSynchOverview::editsOptions()
{
    SynchOverviewDialog dialog;
    dialog.show();
    auto *edit = dialog.findChild<QLineEdit *>();
    QVERIFY(edit);
    edit->setText("New text");
    emit edit->editingFinished();
    QCOMPARE(setting("synch2/defaultDescription"), QString("New text"));

    dialog.findChildren<QComboBox *>().first()->setCurrentIndex(0);
    QCOMPARE(setting("synch2/defaultStatus"), QString("1"));

    QCheckBox *include = dialog.findChildren<QCheckBox *>().first();
    QVERIFY(include->isChecked());
    include->setChecked(false);
    QCOMPARE(setting("synch1/detailsList"), QString("false"));
}

void TestSynchOverview::deleteRenumbers()
{
    SynchOverviewDialog dialog;
    dialog.show();
    deleteButtons(dialog).first()->click();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<QPushButton *> buttons = deleteButtons(dialog);
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons[0]->property("id").toString(), QString("1"));
    QCOMPARE(buttons[1]->property("id").toString(), QString("2"));
    QCOMPARE(setting("synch1/localPath"), m_dir->filePath("up <b>bold</b>"));
    QVERIFY(!labelTexts(dialog).contains(m_dir->filePath("down")));
}

void TestSynchOverview::failedSignInNamesItsCause_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause");
    QTest::newRow("password refused") << "refused"
                                      << "the service answered with status 401";
    QTest::newRow("server error") << "500"
                                  << "the service answered with status 500";
    QTest::newRow("connection cut") << "cut"
                                    << "Transferred a partial file";
}

// "Start Synch" signs in again on the window's session: a failure there
// names its cause in the synch log, as the command line's line does.
void TestSynchOverview::failedSignInNamesItsCause()
{
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    const auto restore =
            qScopeGuard([&] { m_fixture.service().setAccount("ovt-user", "ovt-pass"); });
    // Each of the three synchs logs on once, and one more run below.
    if (fault == "refused")
        m_fixture.service().setAccount("ovt-user", "a new password");
    else if (fault == "500")
        m_fixture.service().scriptAnswer("api/Logon", 500, R"({"Result":"ERROR"})", 4);
    else
        m_fixture.service().control(
                "script",
                {{"path", "api/Logon"},
                 {"answer", QJsonObject{{"short", QJsonObject{{"size", 100}, {"after", 10}}}}},
                 {"count", 4}});
    const QString stamp = setting("synch1/lastDone");
    startSynchThread();
    QTRY_VERIFY_WITH_TIMEOUT(currentSynchThread()->isFinished(), hangMs);
    const QString text = synchLog();
    QVERIFY2(text.count("ERROR | Unable to connect to Orvani Vantu server: " + cause) == 3,
             qPrintable(text));
    QVERIFY2(!text.contains("Starting Synch"), qPrintable(text));
    QCOMPARE(setting("synch1/lastDone"), stamp);
    // A run that could not sign in did not go well.
    QVERIFY(!runSynch(getSynchs().first()));
}

void TestSynchOverview::startRunsAndRebuilds()
{
    SynchOverviewDialog dialog;
    dialog.show();
    QPushButton *start = button(dialog, "Start");
    start->click();
    QVERIFY(currentSynchThread());
    // While it runs nothing can be deleted.
    if (currentSynchThread()->isRunning()) {
        QVERIFY(!start->isEnabled());
        for (QPushButton *b : deleteButtons(dialog))
            QVERIFY(!b->isEnabled());
    }
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), hangMs);
    QVERIFY(!button(dialog, "Stop")->isEnabled());
    QCOMPARE(button(dialog, "Stop")->text(), QString("Stop"));
    QVERIFY(QFileInfo::exists(m_dir->filePath("down/d0.txt")));
    for (QPushButton *b : deleteButtons(dialog))
        QVERIFY(b->isEnabled());
    // The rebuilt rows show the new time of the download synch.
    const QString stamp = QDateTime::fromString(setting("synch1/lastDone"), Qt::ISODate)
                                  .toString("yyyy/MM/dd hh:mm");
    QVERIFY(labelTexts(dialog).contains(stamp));
}

void TestSynchOverview::stopSkipsTheRest()
{
    // The first synch's first download crawls; a stop lets it end and skips the rest.
    m_fixture.service().scriptSlow("api/download/Document", 256 * 1024, 4096, 0.02);
    SynchOverviewDialog dialog;
    dialog.show();
    button(dialog, "Start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(
            m_fixture.service().requests().size() > 0 &&
                    [&] {
                        for (const FakeRequest &r : m_fixture.service().requests())
                            if (r.target.contains("download/Document"))
                                return true;
                        return false;
                    }(),
            hangMs);
    QPushButton *stop = button(dialog, "Stop");
    QVERIFY(stop->isEnabled());
    stop->click();
    QCOMPARE(stop->text(), QString("Stopping"));
    QTRY_VERIFY_WITH_TIMEOUT(button(dialog, "Start")->isEnabled(), hangMs);
    QCOMPARE(stop->text(), QString("Stop"));
    // The upload synch never ran.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("up <b>bold</b>/.property")));
    // The running synch went on to its end: every document, and no failure.
    for (const char *name : {"d0.txt", "d1.txt", "d2.txt"})
        QVERIFY2(QFileInfo::exists(m_dir->filePath("down/") + name), qPrintable(synchLog()));
    QVERIFY2(!synchLog().contains("ERROR |"), qPrintable(synchLog()));
    QVERIFY(QDateTime::fromString(setting("synch1/lastDone"), Qt::ISODate)
                    .secsTo(QDateTime::currentDateTime()) < 600);
}

QString TestSynchOverview::synchLog() const
{
    return QString::fromUtf8(readFile(Globals::configFolder() + "/synch_log.txt"));
}

// Three kinds of work download at once, each held halfway by the fake: the
// synch thread, a document opened from the remote tree and a dialog's worker
// with its own operation. Cancelling one ends its download; the other's goes on.
void TestSynchOverview::cancelReachesOnlyItsWork_data()
{
    QTest::addColumn<QString>("cancelled");
    QTest::addColumn<QString>("going");
    QTest::newRow("synch stop, open goes on") << "synch"
                                              << "open";
    QTest::newRow("open stop, synch goes on") << "open"
                                              << "synch";
    QTest::newRow("worker cancel, synch goes on") << "worker"
                                                  << "synch";
}

void TestSynchOverview::cancelReachesOnlyItsWork()
{
    QFETCH(QString, cancelled);
    QFETCH(QString, going);
    const int size = 300000;
    const QString gate = QTest::currentDataTag();
    m_fixture.service().control(
            "script",
            QJsonObject{{"path", "api/download/Document"},
                        {"count", 2},
                        {"answer",
                         QJsonObject{{"held", QJsonObject{{"size", size}, {"gate", gate}}}}}});
    ScriptedPrompts boxes;
    OpenedFiles opened;
    QString remotePath, localPath;
    KerrelTreeModel tree(m_fixture.session(), &remotePath, &localPath);
    // The tree shows the synch's folder "Down" and a document in it.
    m_fixture.service().scriptAnswer(
            "api/rest/Folder", 200,
            R"({"Result":"OK","Items":[{"ObjectType":"FOLDER","ID":1001,)"
            R"("Name":"Down","Path":"Down","Type":"DOCUMENTS","ParentID":0,)"
            R"("ProjectID":101,"NrChildren":0,"NrItems":3,)"
            R"("Access":{"VIEW":true,"DOWNLOAD":true}}]})");
    const QModelIndex project = tree.index(0, 0);
    tree.expandSlot(project);
    const QModelIndex folder = tree.index(0, 0, project);
    tree.expandSlot(folder);
    QModelIndex document;
    for (int row = 0; row < tree.rowCount(folder) && !document.isValid(); ++row) {
        if (tree.getItem(tree.index(row, 0, folder))->isDocument())
            document = tree.index(row, 0, folder);
    }
    QVERIFY(document.isValid());
    const int folderId = tree.getItem(folder)->object()->id;
    const int documentId = tree.getItem(document)->object()->id;
    RestOperation workerOperation;
    std::unique_ptr<QThread> worker;
    QString workerOutcome;
    const QString openPath = m_dir->filePath("opened.txt");
    const QString workerPath = m_dir->filePath("worker.bin");
    auto start = [&](const QString &kind) {
        if (kind == "open") {
            tree.setPendingOpen(folderId, documentId, openPath, false);
            tree.expandSlot(folder);
        } else if (kind == "synch") {
            startSynchThread();
        } else {
            worker.reset(QThread::create([&] {
                RestOperation::Scope scope(&workerOperation);
                try {
                    m_fixture.session()->downloadDocument(1001, 5003, workerPath, false);
                    workerOutcome = "ok";
                } catch (const std::exception &e) {
                    workerOutcome = QString::fromUtf8(e.what());
                }
            }));
            worker->start();
        }
    };

    start(going);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.service().waitingAt(gate), 1, hangMs);
    start(cancelled);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.service().waitingAt(gate), 2, hangMs);
    if (cancelled == "open") {
        tree.stopOpens();
        QThreadPool::globalInstance()->waitForDone();
    } else if (cancelled == "synch") {
        // What logout and closing the window do: the running synch ends too.
        currentSynchThread()->abort();
        QTRY_VERIFY_WITH_TIMEOUT(currentSynchThread()->isFinished(), hangMs);
        // It was stopped, and the log says so, not that a request failed.
        const QString text = synchLog();
        QVERIFY2(text.contains("ERROR | Synch (1) was stopped before its end"), qPrintable(text));
        for (const char *wrong : {"Unable to connect", "Connection error", "Canceled"})
            QVERIFY2(!text.contains(wrong), qPrintable(text));
    } else {
        workerOperation.setCancelled(true);
        QVERIFY(worker->wait(hangMs));
        QCOMPARE(workerOutcome, QString("Canceled by user"));
        QVERIFY(!QFileInfo::exists(workerPath));
    }
    // The other download still waits halfway.
    if (going == "open")
        QVERIFY(opened.paths.isEmpty() && tree.isOpenPending(documentId));
    else
        QVERIFY(!currentSynchThread()->isFinished());

    m_fixture.service().control("release", QJsonObject{{"gate", gate}});
    if (going == "open") {
        QTRY_COMPARE_WITH_TIMEOUT(opened.paths, QStringList{openPath}, hangMs);
        QCOMPARE(QFileInfo(openPath).size(), qint64(size));
        QVERIFY(boxes.texts().isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(currentSynchThread()->isFinished(), hangMs);
        QFile log(m_dir->filePath("config/synch_log.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY2(!text.contains("Canceled"), text.constData());
        bool whole = false;
        for (const QFileInfo &file : QDir(m_dir->filePath("down")).entryInfoList(QDir::Files))
            whole = whole || file.size() == size;
        QVERIFY2(whole, text.constData());
    }
}

void TestSynchOverview::validation_data()
{
    // Each synch: local folder under the temporary folder ("" for none), remote
    // folder id, direction. Expected: "valid" or a part of the message.
    QTest::addColumn<QStringList>("synchs");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("siblings sharing a prefix")
            << QStringList{"p/project|1001|slave", "p/project2|1005|slave"}
            << QStringList{"valid", "valid"};
    QTest::newRow("same local folder")
            << QStringList{"p/project|1001|slave", "p/project|1003|master"}
            << QStringList{"local subfolder of an already existing synch. This is not allowed. "
                           "Check synch 2.",
                           "Check synch 1."};
    QTest::newRow("local subfolder")
            << QStringList{"p/project|1001|slave", "p/project/in|1003|master"}
            << QStringList{"valid", "local subfolder"};
    QTest::newRow("remote subfolder") << QStringList{"p/a|1001|slave", "p/b|1002|slave"}
                                      << QStringList{"valid", "Orvani Vantu subfolder"};
    QTest::newRow("unknown direction")
            << QStringList{"p/a|1001|sideways"} << QStringList{"unknown direction \"sideways\""};
    QTest::newRow("empty local path takes no part")
            << QStringList{"|1001|slave", "p/a|1001|slave"} << QStringList{"is not set", "valid"};
    // A record's folder id is read as a number; a text that is no number
    // names no folder the service has, and the message names it as typed.
    // Folder 0, which the service never has (an upload synch saved without
    // finding its folder), is a folder not found that still holds its local
    // folder.
    QTest::newRow("no remote folder") << QStringList{"p/a||master", "p/a/in|1001|slave"}
                                      << QStringList{"is not set", "valid"};
    QTest::newRow("remote folder no number")
            << QStringList{"p/a|x1001|slave"}
            << QStringList{"Synch is no longer valid: Orvani Vantu Folder (x1001) not found"};
    QTest::newRow("remote folder 0")
            << QStringList{"p/a|0|master", "p/a/in|1001|slave"}
            << QStringList{"Orvani Vantu Folder (0) not found", "local subfolder"};
    QTest::newRow("no download right")
            << QStringList{"p/a|1006|slave"}
            << QStringList{"insufficient access to Orvani Vantu Folder \"Locked\" (1006), view and "
                           "download access required"};
}

void TestSynchOverview::validation()
{
    QFETCH(QStringList, synchs);
    QFETCH(QStringList, expected);

    m_fixture.service().control(
            "store",
            QJsonObject{
                    {"projects", QJsonArray{QJsonObject{{"ID", 101}, {"Name", "Harbour Bridge"}}}},
                    {"folders",
                     QJsonArray{
                             folder(1001, "Down", 0, "/Down"),
                             folder(1002, "Sub", 1001, "/Down/Sub"), folder(1003, "Up", 0, "/Up"),
                             folder(1005, "Down2", 0, "/Down2"),
                             folder(1006, "Locked", 0, "/Locked", QJsonObject{{"VIEW", true}})}}});
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    for (const QString &group : settings.childGroups())
        settings.remove(group);
    settings.sync();
    for (const QString &synch : synchs) {
        const QStringList parts = synch.split('|');
        const QString local = parts[0].isEmpty() ? QString() : m_dir->filePath(parts[0]);
        if (!local.isEmpty())
            QVERIFY(QDir().mkpath(local));
        if (parts[2] == "master")
            addMasterSynch(local, parts[1].toInt(), "1", "");
        else
            addSlaveSynch(local, parts[1].toInt(), false);
        // The record's texts as a hand-edited file may hold them.
        QSettings raw(Globals::settingsFilePath(), QSettings::IniFormat);
        const QString group = "synch" + QString::number(synchs.indexOf(synch) + 1);
        raw.setValue(group + "/folderID", parts[1]);
        raw.setValue(group + "/direction", parts[2]);
    }
    const QList<SynchEntry> list = getSynchs();
    QCOMPARE(list.size(), expected.size());
    m_fixture.service().clearRequests();
    SynchRemote remote;
    for (int i = 0; i < list.size(); ++i) {
        QString message;
        const bool valid = validateSynch(list[i], message, remote);
        if (expected[i] == "valid") {
            QVERIFY2(valid, qPrintable(message));
            QCOMPARE(message, QString("Synch entry is still valid"));
        } else {
            QVERIFY2(!valid && message.contains(expected[i]), qPrintable(message));
        }
    }
    // Each remote folder was read once in the whole pass.
    QSet<QByteArray> seen;
    for (const FakeRequest &request : m_fixture.service().requests()) {
        if (request.target.startsWith("/api/rest/Folder?r=")) {
            QVERIFY2(!seen.contains(request.target), request.target.constData());
            seen.insert(request.target);
        }
    }
}

// Failures the service calls turn into empty results stay in their row; only
// failing to reach the service replaces the list.
void TestSynchOverview::rowFailuresStayInTheirRow_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("warning"); // the upload synch's tool tip, "" for none
    QTest::addColumn<int>("statuses");

    QTest::newRow("status request answers 404") << "statuses"
                                                << "" << 0;
    QTest::newRow("remote folder removed") << "removed"
                                           << "Orvani Vantu Folder (1003) not found" << 2;
    QTest::newRow("remote folder answers 404") << "folder 404"
                                               << "Orvani Vantu Folder (1003) not found" << 2;
    QTest::newRow("logon refused") << "logon"
                                   << "" << -1;
}

void TestSynchOverview::rowFailuresStayInTheirRow()
{
    QFETCH(QString, fault);
    QFETCH(QString, warning);
    QFETCH(int, statuses);

    const QByteArray notFound = R"({"Result":"ERROR","Message":"Not found"})";
    if (fault == "statuses") {
        m_fixture.service().scriptAnswer("api/rest/DocumentStatus", 404, notFound);
    } else if (fault == "removed") {
        m_fixture.service().control(
                "store",
                QJsonObject{{"projects",
                             QJsonArray{QJsonObject{{"ID", 101}, {"Name", "Harbour Bridge"}}}},
                            {"folders",
                             QJsonArray{folder(1001, "Down", 0, "/Down"),
                                        folder(1004, "Other", 0, "/Other")}},
                            {"statuses",
                             QJsonArray{QJsonObject{{"ID", 1}, {"Name", "Draft"}},
                                        QJsonObject{{"ID", 4}, {"Name", "Final"}}}}});
    } else if (fault == "folder 404") {
        m_fixture.service().scriptAnswer("api/rest/Folder", 404, notFound, 1, "r=1003");
    } else {
        m_fixture.service().scriptAnswer("api/Logon", 500, notFound);
    }

    SynchOverviewDialog dialog;
    QVERIFY(dialog.isConstructed());
    dialog.show();
    const QStringList texts = labelTexts(dialog);
    if (statuses < 0) {
        QVERIFY2(texts.contains("Could not connect to server."), qPrintable(texts.join('\n')));
        QCOMPARE(deleteButtons(dialog).size(), 0);
        return;
    }
    QVERIFY2(!texts.contains("Could not connect to server."), qPrintable(texts.join('\n')));
    QVERIFY(texts.contains(m_dir->filePath("up <b>bold</b>")));
    QCOMPARE(deleteButtons(dialog).size(), 3);
    QCOMPARE(dialog.findChildren<QComboBox *>().size(), 1);
    QCOMPARE(dialog.findChildren<QComboBox *>().first()->count(), statuses);

    // The upload synch's row is marked when it fails, and it can be deleted.
    QStringList tips;
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (!label->toolTip().isEmpty())
            tips << label->toolTip();
    }
    QCOMPARE(tips.size(), warning.isEmpty() ? 1 : 2); // and the missing local folder's
    if (!warning.isEmpty())
        QVERIFY2(tips.join('\n').contains(warning), qPrintable(tips.join('\n')));
    for (QPushButton *remove : deleteButtons(dialog)) {
        if (remove->property("id").toString() == "2") {
            remove->click();
            break;
        }
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(deleteButtons(dialog).size(), 2);
    QVERIFY(!labelTexts(dialog).contains(m_dir->filePath("up <b>bold</b>")));
    QCOMPARE(setting("synch2/localPath"), m_dir->filePath("gone"));
}

// The window's run and a command-line run of the same synch at once: the
// later one finds it locked and skips it; nothing comes down twice.
void TestSynchOverview::windowRunBesideCommandLineRun()
{
    // The program's configuration folder is this process's too, with a
    // stored sign-in for the fake service.
    QVERIFY(m_fixture.makeProgramHome(QStringLiteral(OVT_PROGRAM), {"down"}));
    QVERIFY(m_fixture.storeSignIn());
    ProgramHome &home = m_fixture.programHome();
    addSlaveSynch(home.filePath("down"), 1001, false);

    m_fixture.service().control(
            "script",
            QJsonObject{{"path", "api/download/Document"},
                        {"count", 1},
                        {"answer",
                         QJsonObject{{"held", QJsonObject{{"size", 1000}, {"gate", "beside"}}}}}});
    m_fixture.service().clearRequests();
    SynchOverviewDialog dialog;
    dialog.show();
    button(dialog, "Start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.service().waitingAt("beside"), 1, hangMs);

    QCOMPARE(home.runToEnd({"id", "1"}, home.environment()), 1);
    QVERIFY2(synchLog().contains("ERROR | Synch (1) of Local Folder \"" + home.filePath("down") +
                                 "\" is already running, it is skipped"),
             qPrintable(synchLog()));

    m_fixture.service().control("release", QJsonObject{{"gate", "beside"}});
    QTRY_VERIFY_WITH_TIMEOUT(button(dialog, "Start")->isEnabled(), hangMs);
    QVERIFY2(!synchLog().contains("Unable to connect"), qPrintable(synchLog()));
    int downloads = 0;
    for (const FakeRequest &request : m_fixture.service().requests())
        downloads += request.target.contains("download/Document");
    QCOMPARE(downloads, 3);
    for (const char *name : {"d0.txt", "d1.txt", "d2.txt"})
        QVERIFY(QFileInfo::exists(home.filePath("down/") + name));

    // Once the window's run has ended the command line runs it again.
    QCOMPARE(home.runToEnd({"id", "1"}, home.environment()), 0);
}

// "Synch last performed on" shows what the settings file holds now, also
// after a command-line run while the dialog is open.
void TestSynchOverview::lastDoneFollowsTheFile()
{
    // The program's configuration folder is this process's too, with a
    // stored sign-in for the fake service.
    QVERIFY(m_fixture.makeProgramHome(QStringLiteral(OVT_PROGRAM), {"down"}));
    QVERIFY(m_fixture.storeSignIn());
    ProgramHome &home = m_fixture.programHome();
    addSlaveSynch(home.filePath("down"), 1001, false);
    {
        QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
        settings.setValue("synch1/lastDone", "2024-01-31T14:05:00");
    }

    SynchOverviewDialog open;
    open.show();
    QVERIFY(labelTexts(open).contains("2024/01/31 14:05"));

    QCOMPARE(home.runToEnd({"id", "1"}, home.environment()), 0);
    const QString stamp = QDateTime::fromString(setting("synch1/lastDone"), Qt::ISODate)
                                  .toString("yyyy/MM/dd hh:mm");
    QVERIFY(stamp != "2024/01/31 14:05");
    QTRY_VERIFY_WITH_TIMEOUT(labelTexts(open).contains(stamp), hangMs);
    QVERIFY(!labelTexts(open).contains("2024/01/31 14:05"));

    SynchOverviewDialog opened;
    opened.show();
    QVERIFY(labelTexts(opened).contains(stamp));
}

// Each row's state is as of its last check: a run that ends, here of another
// process, checks them all again.
void TestSynchOverview::stateFollowsRunsThatEnd()
{
    QVERIFY(m_fixture.makeProgramHome(QStringLiteral(OVT_PROGRAM), {"down", "held"}));
    QVERIFY(m_fixture.storeSignIn());
    ProgramHome &home = m_fixture.programHome();
    addSlaveSynch(home.filePath("down"), 1001, false);
    addSlaveSynch(home.filePath("held"), 1005, false);

    SynchOverviewDialog dialog;
    dialog.show();
    QCOMPARE(stateTips(dialog), QStringList());

    QVERIFY(QDir(home.filePath("held")).removeRecursively());
    QCOMPARE(home.runToEnd({"id", "1"}, home.environment()), 0);
    QTRY_COMPARE_WITH_TIMEOUT(stateTips(dialog).size(), 1, hangMs);
    QVERIFY2(stateTips(dialog).at(0).contains("no longer exists"),
             qPrintable(stateTips(dialog).at(0)));
    QVERIFY(stateTips(dialog).at(0).contains(home.filePath("held").toHtmlEscaped()));

    QVERIFY(QDir().mkpath(home.filePath("held")));
    QCOMPARE(home.runToEnd({"id", "2"}, home.environment()), 0);
    QTRY_COMPARE_WITH_TIMEOUT(stateTips(dialog), QStringList(), hangMs);
}

// The stamps are to the second, so a run that ends within the second of the
// stamp shown (a synch run right after it was added) writes the same text: a
// rewrite of the file that may hold such a run checks the states again.
void TestSynchOverview::stateFollowsARunWithinItsStampsSecond_data()
{
    QTest::addColumn<int>("readAtMs"); // the file as the dialog read it, after the stamp
    QTest::addColumn<int>("rewrittenAtMs");
    QTest::addColumn<int>("newStampS"); // of the first synch, 0: the same text
    QTest::addColumn<bool>("checkedAgain");
    QTest::newRow("rewritten within the second") << 200 << 700 << 0 << true;
    QTest::newRow("read just before the second ended") << 999 << 1500 << 0 << true;
    QTest::newRow("read as the second ended") << 1000 << 1500 << 0 << false;
    QTest::newRow("read later") << 1001 << 1500 << 0 << false;
    QTest::newRow("not rewritten") << 200 << 200 << 0 << false;
    QTest::newRow("a new stamp") << 1000 << 60500 << 60 << true;
}

void TestSynchOverview::stateFollowsARunWithinItsStampsSecond()
{
    QFETCH(int, readAtMs);
    QFETCH(int, rewrittenAtMs);
    QFETCH(int, newStampS);
    QFETCH(bool, checkedAgain);
    const QString file = synchRecordsFile();
    const QDateTime stamp(QDate(2024, 1, 31), QTime(14, 5));
    const auto writtenAt = [&](int ms) {
        QFile settings(file);
        return settings.open(QIODevice::ReadOnly) &&
                settings.setFileTime(stamp.addMSecs(ms), QFileDevice::FileModificationTime);
    };
    {
        // A file is never older than the stamps it holds.
        QSettings settings(file, QSettings::IniFormat);
        for (const char *synch : {"synch1", "synch2", "synch3"})
            settings.setValue(QString(synch) + "/lastDone", stamp.toString(Qt::ISODate));
    }
    QVERIFY(writtenAt(readAtMs));

    SynchOverviewDialog dialog;
    dialog.show();
    QCOMPARE(stateTips(dialog).size(), 1);
    QCOMPARE(QFileInfo(file).lastModified(), stamp.addMSecs(readAtMs));

    // Another process's run of the first synch, replacing the file.
    QVERIFY(QDir(m_dir->filePath("down")).removeRecursively());
    if (newStampS != 0) {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue("synch1/lastDone", stamp.addSecs(newStampS).toString(Qt::ISODate));
    } else {
        QFile old(file);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QSaveFile rewrite(file);
        QVERIFY(rewrite.open(QIODevice::WriteOnly));
        rewrite.write(old.readAll());
        QVERIFY(rewrite.commit());
    }
    QVERIFY(writtenAt(rewrittenAtMs));
    dialog.refreshLastDone();

    const QStringList tips = stateTips(dialog);
    QCOMPARE(tips.size(), checkedAgain ? 2 : 1);
    QCOMPARE(tips.join('\n').contains(m_dir->filePath("down")), checkedAgain);
}

// "View log..." hands the log to the desktop; when the desktop has no
// program for it, a box says where the log is.
void TestSynchOverview::viewLogOpensOrSaysWhere_data()
{
    QTest::addColumn<bool>("handler");
    QTest::newRow("desktop opens it") << true;
    QTest::newRow("no program for it") << false;
}

void TestSynchOverview::viewLogOpensOrSaysWhere()
{
    QFETCH(bool, handler);
    std::unique_ptr<OpenedFiles> opened(handler ? new OpenedFiles : nullptr);
    ScriptedPrompts boxes;
    SynchOverviewDialog dialog;
    dialog.show();
    ClickableLabel *link = nullptr;
    for (ClickableLabel *label : dialog.findChildren<ClickableLabel *>()) {
        if (label->text().contains("View log..."))
            link = label;
    }
    QVERIFY(link);
    QTest::mouseClick(link, Qt::LeftButton);
    const QString path = Globals::configFolder() + "/synch_log.txt";
    if (handler) {
        QCOMPARE(opened->paths, QStringList{path});
        QCOMPARE(boxes.texts(), QStringList());
        return;
    }
    QCOMPARE(boxes.titles(), QStringList{"Open"});
    QCOMPARE(boxes.texts(),
             QStringList{
                     "There is no application to open the file 'synch_log.txt'. It was saved as " +
                     QDir::toNativeSeparators(path) + "."});
    QCOMPARE(boxes.boxes.at(0).icon, Prompts::Icon::Information);
}

// The window opens showing its rows whole beside its scroll bars, as long as
// the screen has room for them; a longer list scrolls inside the screen.
void TestSynchOverview::opensLargeEnoughForItsRows_data()
{
    QTest::addColumn<int>("uploads");
    QTest::addColumn<int>("downloads");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("one upload synch") << 1 << 0 << false;
    QTest::newRow("two synchs") << 1 << 1 << false;
    QTest::newRow("three synchs") << 1 << 2 << false;
    QTest::newRow("more than the screen holds") << 1 << 19 << true;
}

void TestSynchOverview::opensLargeEnoughForItsRows()
{
    QFETCH(int, uploads);
    QFETCH(int, downloads);
    QFETCH(bool, scrolls);
    // Folders of a short path of the same length each time, so the rows'
    // width does not depend on the temporary folder's random name.
    QTemporaryDir folders(QDir::tempPath() + "/ovt-XXXXXX");
    QVERIFY(folders.isValid());
    QVERIFY(QDir(folders.path()).mkpath("up"));
    QVERIFY(QDir(folders.path()).mkpath("down"));
    // Bounded: a delete that removes nothing fails the check below instead
    // of looping.
    for (int left = getSynchs().size(); left > 0 && !getSynchs().isEmpty(); --left)
        deleteSynch(getSynchs().first().id);
    QVERIFY(getSynchs().isEmpty());
    for (int i = 0; i < uploads; ++i)
        addMasterSynch(folders.filePath("up"), 1003, "4", "Sent by synch");
    for (int i = 0; i < downloads; ++i)
        addSlaveSynch(folders.filePath("down"), 1001, false);
    QCOMPARE(getSynchs().size(), uploads + downloads);

    SynchOverviewDialog dialog;
    QVERIFY(dialog.isConstructed());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, hangMs));
    QCoreApplication::processEvents();
    auto *area = dialog.findChild<QScrollArea *>();
    QVERIFY(area && area->widget());
    // Both bars are always shown; only a list taller than the screen moves.
    QVERIFY(area->verticalScrollBar()->isVisible());
    QVERIFY(area->horizontalScrollBar()->isVisible());
    QCOMPARE(area->verticalScrollBar()->maximum() > 0, scrolls);
    QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
    const QSize list = area->widget()->sizeHint();
    QVERIFY2(area->viewport()->width() >= list.width() &&
                     (scrolls || area->viewport()->height() >= list.height()),
             qPrintable(QString("%1x%2 < %3x%4")
                                .arg(area->viewport()->width())
                                .arg(area->viewport()->height())
                                .arg(list.width())
                                .arg(list.height())));
    const QRect screen = dialog.screen()->availableGeometry();
    QVERIFY(dialog.width() <= screen.width());
    QVERIFY(dialog.height() <= screen.height());
}

OVT_TEST_MAIN(TestSynchOverview)
// A request of the overview may open a token prompt in which the session
// ends (a new sign-in): the request keeps the session until it is back, and
// the session goes after that.
void TestSynchOverview::keepsItsSessionThroughAPrompt()
{
    auto *session =
            new Rest(m_fixture.service().baseUrl(), QStringLiteral("ovt-user"),
                     QStringLiteral("ovt-pass"), QString(), QString(), QString(), QString());
    SessionOwner::instance().adopt(session);
    // Afterwards the fixture's session is the owner's again, and the demand
    // is met with its token so the next tests see none.
    const auto restore = qScopeGuard([this] {
        SessionOwner::instance().adopt(std::shared_ptr<Rest>(m_fixture.session(), [](Rest *) {}));
        MultiFactorPrompt::install([](const QString &, const QString &, QString *token) {
            *token = QStringLiteral("123456");
            return true;
        });
        try {
            m_fixture.session()->getFolder(1001);
        } catch (const std::exception &) { }
        MultiFactorPrompt::install({});
        m_fixture.service().clearRequests();
    });
    m_fixture.service().control("mfa",
                                QJsonObject{{"path", "api/rest/Folder"}, {"token", "123456"}});
    ScriptedPrompts prompts;
    SessionClosingPrompt prompt(session);
    {
        SynchOverviewDialog dialog;
        QVERIFY(prompt.asked);
        QVERIFY(prompt.heldInPrompt);
    }
    QVERIFY(prompt.watched.isNull());
    QVERIFY(!SessionOwner::instance().hold().get());
}

#include "tst_synchoverview.moc"
