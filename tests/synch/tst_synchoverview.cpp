#include "FakeService.h"
#include "app/Globals.h"
#include "rest/Rest.h"
#include "synch/SynchOverviewDialog.h"
#include "synch/SynchRecords.h"
#include "synch/SynchRuns.h"
#include "synch/SynchSession.h"
#include "synch/SynchThread.h"

#include "TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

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
    void validation_data();
    void validation();

private:
    QStringList labelTexts(SynchOverviewDialog &dialog) const;
    QList<QPushButton *> deleteButtons(SynchOverviewDialog &dialog) const;
    QPushButton *button(SynchOverviewDialog &dialog, const QString &text) const;
    QString setting(const QString &key) const;

    FakeService m_fake;
    Rest *m_session = nullptr;
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestSynchOverview::initTestCase()
{
    QVERIFY(m_fake.start());
    m_session = new Rest(m_fake.baseUrl(), "ovt-user", "ovt-pass", "", "", "", "");
    setSynchSession(m_session);
}

void TestSynchOverview::cleanupTestCase()
{
    stopSynchThread();
    releaseSynchSession(m_session);
    delete m_session;
}

void TestSynchOverview::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    Globals::setConfigFolder(m_dir->filePath("config"));
    QVERIFY(QDir(m_dir->path()).mkpath("down"));
    QVERIFY(QDir(m_dir->path()).mkpath("up <b>bold</b>"));

    QJsonArray documents;
    for (int i = 0; i < 3; ++i)
        documents.append(QJsonObject{{"ID", 5001 + i},
                                     {"FolderID", 1001},
                                     {"Name", QString("d%1.txt").arg(i)},
                                     {"content", "x"}});
    const QJsonObject world{
            {"projects", QJsonArray{QJsonObject{{"ID", 101}, {"Name", "Harbour Bridge"}}}},
            {"folders",
             QJsonArray{QJsonObject{{"ID", 1001},
                                    {"Name", "Down"},
                                    {"ParentID", 0},
                                    {"ProjectID", 101},
                                    {"Path", "/Down"}},
                        QJsonObject{{"ID", 1003},
                                    {"Name", "Up"},
                                    {"ParentID", 0},
                                    {"ProjectID", 101},
                                    {"Path", "/Up"}},
                        QJsonObject{{"ID", 1004},
                                    {"Name", "Other"},
                                    {"ParentID", 0},
                                    {"ProjectID", 101},
                                    {"Path", "/Other"}},
                        QJsonObject{{"ID", 1002},
                                    {"Name", "Sub"},
                                    {"ParentID", 1001},
                                    {"ProjectID", 101},
                                    {"Path", "/Down/Sub"}},
                        QJsonObject{{"ID", 1005},
                                    {"Name", "Down2"},
                                    {"ParentID", 0},
                                    {"ProjectID", 101},
                                    {"Path", "/Down2"}}}},
            {"documents", documents},
            {"statuses",
             QJsonArray{QJsonObject{{"ID", 1}, {"Name", "Draft"}, {"Sequence", 1}},
                        QJsonObject{{"ID", 4}, {"Name", "Final"}, {"Sequence", 2}}}}};
    QCOMPARE(m_fake.control("store", world).value("ok").toBool(), true);

    addSlaveSynch(m_dir->filePath("down"), "1001", true);
    addMasterSynch(m_dir->filePath("up <b>bold</b>"), "1003", "4", "Sent by synch");
    addSlaveSynch(m_dir->filePath("gone"), "1004", false);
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
    for (const FakeRequest &request : m_fake.requests())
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
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 60000);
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
    m_fake.scriptSlow("api/download/Document", 256 * 1024, 4096, 0.02);
    SynchOverviewDialog dialog;
    dialog.show();
    button(dialog, "Start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(
            m_fake.requests().size() > 0 &&
                    [&] {
                        for (const FakeRequest &r : m_fake.requests())
                            if (r.target.contains("download/Document"))
                                return true;
                        return false;
                    }(),
            60000);
    QPushButton *stop = button(dialog, "Stop");
    QVERIFY(stop->isEnabled());
    stop->click();
    QCOMPARE(stop->text(), QString("Stopping"));
    QTRY_VERIFY_WITH_TIMEOUT(button(dialog, "Start")->isEnabled(), 60000);
    QCOMPARE(stop->text(), QString("Stop"));
    // The upload synch never ran.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("up <b>bold</b>/.property")));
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
    QTest::newRow("no download right")
            << QStringList{"p/a|1006|slave"}
            << QStringList{"insufficient access to Orvani Vantu Folder \"Locked\" (1006), view and "
                           "download access required"};
}

void TestSynchOverview::validation()
{
    QFETCH(QStringList, synchs);
    QFETCH(QStringList, expected);

    m_fake.control("store",
                   QJsonObject{{"projects",
                                QJsonArray{QJsonObject{{"ID", 101}, {"Name", "Harbour Bridge"}}}},
                               {"folders",
                                QJsonArray{QJsonObject{{"ID", 1001},
                                                       {"Name", "Down"},
                                                       {"ParentID", 0},
                                                       {"ProjectID", 101},
                                                       {"Path", "/Down"}},
                                           QJsonObject{{"ID", 1002},
                                                       {"Name", "Sub"},
                                                       {"ParentID", 1001},
                                                       {"ProjectID", 101},
                                                       {"Path", "/Down/Sub"}},
                                           QJsonObject{{"ID", 1003},
                                                       {"Name", "Up"},
                                                       {"ParentID", 0},
                                                       {"ProjectID", 101},
                                                       {"Path", "/Up"}},
                                           QJsonObject{{"ID", 1005},
                                                       {"Name", "Down2"},
                                                       {"ParentID", 0},
                                                       {"ProjectID", 101},
                                                       {"Path", "/Down2"}},
                                           QJsonObject{{"ID", 1006},
                                                       {"Name", "Locked"},
                                                       {"ParentID", 0},
                                                       {"ProjectID", 101},
                                                       {"Path", "/Locked"},
                                                       {"Access", QJsonObject{{"VIEW", true}}}}}}});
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
            addMasterSynch(local, parts[1], "1", "");
        else
            addSlaveSynch(local, parts[1], false);
        QSettings raw(Globals::settingsFilePath(), QSettings::IniFormat);
        raw.setValue("synch" + QString::number(synchs.indexOf(synch) + 1) + "/direction", parts[2]);
    }
    const QList<SynchEntry> list = getSynchs();
    QCOMPARE(list.size(), expected.size());
    m_fake.clearRequests();
    SynchValidationPass pass;
    for (int i = 0; i < list.size(); ++i) {
        QString message;
        const bool valid = validateSynch(list[i], message, &pass);
        if (expected[i] == "valid") {
            QVERIFY2(valid, qPrintable(message));
            QCOMPARE(message, QString("Synch entry is still valid"));
        } else {
            QVERIFY2(!valid && message.contains(expected[i]), qPrintable(message));
        }
    }
    // Each remote folder was read once in the whole pass.
    QSet<QByteArray> seen;
    for (const FakeRequest &request : m_fake.requests()) {
        if (request.target.startsWith("/api/rest/Folder?r=")) {
            QVERIFY2(!seen.contains(request.target), request.target.constData());
            seen.insert(request.target);
        }
    }
}

OVT_TEST_MAIN(TestSynchOverview)
#include "tst_synchoverview.moc"
