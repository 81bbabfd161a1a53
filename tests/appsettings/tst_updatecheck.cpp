/*
 * Tests the update-check helpers in Utils and the dialog that announces a new version. init()
 * points the configuration folder at a fresh temporary directory and cleanup() restores it. So the
 * "update" settings group starts empty for every row and the real configuration is never touched.
 * Version comparison and version-file parsing are table-driven. isUpdateCheckDue is fed stored
 * values, and its rewrites are read back afterwards. The dialog is either clicked by a zero-delay
 * timer while it runs modally, or built and inspected directly.
 */
#include "ScriptedPrompts.h"
#include "TestMain.h"
#include "app/UpdateAvailableDialog.h"
#include "base/ClickableLabel.h"
#include "base/Globals.h"
#include "base/UpdateCheck.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void isNewerVersion_data();
    void isNewerVersion();
    void versionCheck_data();
    void versionCheck();
    void isUpdateCheckDue_data();
    void isUpdateCheckDue();
    void showUpdateAvailable_data();
    void showUpdateAvailable();
    void dialogLayout();
    void unopenedLinkIsReported();

private:
    QSettings *settings();

    // Created in init() and deleted in cleanup(), once per test row.
    QTemporaryDir *dir = nullptr;
    // The configuration folder in effect before init(), so cleanup() can put it back.
    QString configPath;
};

void TestUpdateCheck::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    configPath = Globals::configFolder();
    Globals::setConfigFolder(dir->path());
}

void TestUpdateCheck::cleanup()
{
    Globals::setConfigFolder(configPath);
    delete dir;
    dir = nullptr;
}

QSettings *TestUpdateCheck::settings()
{
    // The caller owns and deletes the returned object, which is also parented to the test.
    // beginGroup makes a key such as "version" resolve to update/version.
    auto *s = new QSettings(Globals::settingsFilePath(), QSettings::IniFormat, this);
    s->beginGroup("update");
    return s;
}

void TestUpdateCheck::isNewerVersion_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("newer");
    QTest::newRow("equal") << "1.9.19"
                           << "1.9.19" << false;
    QTest::newRow("patch") << "1.9.20"
                           << "1.9.19" << true;
    QTest::newRow("older patch") << "1.9.18"
                                 << "1.9.19" << false;
    // Parts compare left to right, so the minor part 8 < 9 decides before the patch part is
    // reached.
    QTest::newRow("older minor, newer patch") << "1.8.20"
                                              << "1.9.19" << false;
    QTest::newRow("numeric not text") << "1.10"
                                      << "1.9.19" << true;
    QTest::newRow("major") << "2"
                           << "1.9.19" << true;
    QTest::newRow("prefix") << "1.9"
                            << "1.9.19" << false;
    QTest::newRow("extra part") << "1.9.19.1"
                                << "1.9.19" << true;
    QTest::newRow("extra zero part") << "1.9.19.0"
                                     << "1.9.19" << false;
    QTest::newRow("empty") << ""
                           << "1.9.19" << false;
    // The non-numeric first part does not stop the comparison: the expected result is newer,
    // decided by 10 against 9.
    QTest::newRow("not a number") << "x.10"
                                  << "0.9" << true;
}

void TestUpdateCheck::isNewerVersion()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, newer);
    QCOMPARE(Utils::isNewerVersion(a, b), newer);
}

void TestUpdateCheck::versionCheck_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("newer");
    // The running platform's key decides; the others are ignored.
    QTest::newRow("same") << R"({"win":"2.0","mac":"2.0","linux":"1.9.19"})" << false;
    QTest::newRow("newer") << R"({"win":"1.0","linux":"1.9.20"})" << true;
    QTest::newRow("1.10") << R"({"linux":"1.10","mac":"1.0"})" << true;
    QTest::newRow("2") << R"({"linux":"2"})" << true;
    QTest::newRow("fewer parts") << R"({"linux":"1.9"})" << false;
    QTest::newRow("only other platforms newer") << R"({"win":"9.9","mac":"9.9"})" << false;
    // A number instead of a string counts as no newer version.
    QTest::newRow("not text") << R"({"linux":2})" << false;
    QTest::newRow("not json") << "<html>404</html>" << false;
    // A top-level array, not an object, counts as no newer version.
    QTest::newRow("array") << R"(["1.9.20"])" << false;
}

void TestUpdateCheck::versionCheck()
{
    QFETCH(QString, body);
    QFETCH(bool, newer);
    QCOMPARE(Utils::versionCheck(body), newer);
}

void TestUpdateCheck::isUpdateCheckDue_data()
{
    // lastcheck: days from now; "none" leaves it out, "empty" stores "".
    QTest::addColumn<QString>("storedVersion");
    QTest::addColumn<QString>("lastCheck");
    QTest::addColumn<bool>("due");
    // versionAfter is the stored version expected after the call; lastCheckEmptied asks for
    // lastcheck to be cleared.
    QTest::addColumn<QString>("versionAfter");
    QTest::addColumn<bool>("lastCheckEmptied");
    // With no stored version the check is due, and the running version 1.9.19 is written.
    QTest::newRow("first run") << ""
                               << "none" << true << "1.9.19" << false;
    QTest::newRow("shown today") << "1.9.19"
                                 << "0" << false << "1.9.19" << false;
    QTest::newRow("shown 6 days ago") << "1.9.19"
                                      << "-6" << false << "1.9.19" << false;
    // 6 days is not due but 8 days is, so the threshold lies between them.
    QTest::newRow("shown 8 days ago") << "1.9.19"
                                      << "-8" << true << "1.9.19" << false;
    // A last check 3650 days ahead, about ten years, is how "do not remind" is stored (see
    // showUpdateAvailable).
    QTest::newRow("do not remind") << "1.9.19"
                                   << "3650" << false << "1.9.19" << false;
    QTest::newRow("empty lastcheck") << "1.9.19"
                                     << "empty" << true << "1.9.19" << false;
    // An older stored version means an upgrade. The check is due even under "do not remind", the
    // version is updated, and lastcheck is emptied.
    QTest::newRow("upgraded") << "1.9.18"
                              << "3650" << true << "1.9.19" << true;
    // A stored version newer than the running one is left as it is.
    QTest::newRow("stored newer") << "1.9.20"
                                  << "0" << false << "1.9.20" << false;
    QTest::newRow("unreadable lastcheck") << "1.9.19"
                                          << "garbage" << true << "1.9.19" << false;
}

void TestUpdateCheck::isUpdateCheckDue()
{
    QFETCH(QString, storedVersion);
    QFETCH(QString, lastCheck);
    QFETCH(bool, due);
    QFETCH(QString, versionAfter);
    QFETCH(bool, lastCheckEmptied);
    {
        QSettings *s = settings();
        // An empty storedVersion leaves the key out, as on a first run.
        if (!storedVersion.isEmpty())
            s->setValue("version", storedVersion);
        if (lastCheck == "empty")
            s->setValue("lastcheck", QString());
        else if (lastCheck == "garbage")
            s->setValue("lastcheck", "not a date");
        else if (lastCheck != "none")
            s->setValue(
                    "lastcheck",
                    QDateTime::currentDateTime().addDays(lastCheck.toInt()).toString(Qt::TextDate));
        // Deleting the object writes the values to the file before isUpdateCheckDue reads the
        // settings.
        delete s;
    }

    QCOMPARE(Utils::isUpdateCheckDue(), due);

    QSettings *s = settings();
    QCOMPARE(s->value("version").toString(), versionAfter);
    // The lastcheck value is only checked on the row that expects it to be cleared.
    if (lastCheckEmptied)
        QCOMPARE(s->value("lastcheck").toString(), QString());
    delete s;
}

void TestUpdateCheck::showUpdateAvailable_data()
{
    QTest::addColumn<bool>("doNotRemind");
    QTest::addColumn<int>("years");
    QTest::newRow("remind") << false << 0;
    QTest::newRow("do not remind") << true << 10;
}

void TestUpdateCheck::showUpdateAvailable()
{
    QFETCH(bool, doNotRemind);
    QFETCH(int, years);

    bool answered = false;
    // showUpdateAvailable blocks in the modal dialog, so this lambda runs from inside that event
    // loop. If QVERIFY fails here it only returns from the lambda, so answered stays false and the
    // check after the call fails.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<UpdateAvailableDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        if (doNotRemind)
            QTest::mouseClick(dialog->findChild<QCheckBox *>(), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
        answered = true;
    });
    // One-second margins on both sides, because TextDate stores no milliseconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    Utils::showUpdateAvailable();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QVERIFY(answered);

    QSettings *s = settings();
    const QDateTime stored = QDateTime::fromString(s->value("lastcheck").toString(), Qt::TextDate);
    delete s;
    QVERIFY(stored.isValid());
    // With years 0 the stored time is the moment of the call. With years 10 it lies ten years
    // ahead, which is the "do not remind" value.
    QVERIFY(stored >= before.addYears(years));
    QVERIFY(stored <= after.addYears(years));
    // In both cases the check is no longer due: it was just made, or it is pushed ten years out.
    QCOMPARE(Utils::isUpdateCheckDue(), false);
}

void TestUpdateCheck::dialogLayout()
{
    UpdateAvailableDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Orvani Vantu Transfer Update"));
    QVERIFY(!dialog.windowIcon().isNull());
    QCOMPARE(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);

    QStringList texts;
    bool logoShown = false;
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        texts << label->text();
        // The logo counts as shown if any label carries a pixmap.
        logoShown = logoShown || !label->pixmap(Qt::ReturnByValue).isNull();
    }
    QVERIFY(logoShown);
    QVERIFY(texts.contains("Version 1.9.19"));
    QVERIFY(texts.contains("A new version of Orvani Vantu Transfer is available at:"));
    QVERIFY(texts.contains("Do not remind me again"));
    const ClickableLabel *link = dialog.findChild<ClickableLabel *>();
    QVERIFY(link);
    QVERIFY(link->text().contains(Globals::downloadPageUrl));
    // The link's markup must carry a blue colour as well as the download URL.
    QVERIFY(link->text().contains("blue"));

    // The checkbox starts unchecked, and doNotRemindChecked follows its state.
    QVERIFY(!dialog.doNotRemindChecked());
    dialog.findChild<QCheckBox *>()->setChecked(true);
    QVERIFY(dialog.doNotRemindChecked());
}

void TestUpdateCheck::unopenedLinkIsReported()
{
    // The offscreen platform opens no browser.
    ScriptedPrompts prompts;
    UpdateAvailableDialog dialog;
    // Emits the signal directly, so no real mouse click is needed.
    dialog.findChild<ClickableLabel *>()->clicked();
    QCOMPARE(prompts.texts(), QStringList{"Unable to open the link in your internet browser"});
    QCOMPARE(prompts.titles(), QStringList{"Error"});
    // The failure must be raised as a warning, not as information.
    QVERIFY(prompts.boxes.first().icon == Prompts::Icon::Warning);
}

OVT_TEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
