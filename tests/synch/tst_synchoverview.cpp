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
                                    {"Path", "/Other"}}}},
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

OVT_TEST_MAIN(TestSynchOverview)
#include "tst_synchoverview.moc"
