#include "FakeBrowser.h"
#include "FakeService.h"
#include "ModalDriver.h"
#include "TestMain.h"

#include "app/LoginDialog.h"
#include "base/ClickableLabel.h"
#include "base/Globals.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

namespace {

void click(QWidget *dialog, const char *button)
{
    auto *b = dialog->findChild<QPushButton *>(QString::fromLatin1(button));
    QVERIFY2(b, button);
    b->click();
}

} // namespace

// The sign-in dialog's own widgets, offscreen, against the fake service and
// a loopback port where nothing listens; no sign-in is made.
class TestLoginDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void dialogTextsAndServerEditing();
    void unreachableServerIsNamedInTheDialog_data();
    void unreachableServerIsNamedInTheDialog();

private:
    FakeService service;
    std::unique_ptr<FakeBrowser> browser;
    std::unique_ptr<QTemporaryDir> configDir;
};

void TestLoginDialog::initTestCase()
{
    QVERIFY(service.start());
}

void TestLoginDialog::init()
{
    configDir = std::make_unique<QTemporaryDir>();
    QVERIFY(configDir->isValid());
    Globals::setConfigFolder(configDir->path() + "/config");
    service.reset();
    browser = std::make_unique<FakeBrowser>();
}

void TestLoginDialog::cleanup()
{
    browser.reset();
    configDir.reset();
}

void TestLoginDialog::dialogTextsAndServerEditing()
{
    const auto linkText = [](const QWidget *label) {
        return qobject_cast<const QLabel *>(label)->text();
    };
    const auto blue = [](const QString &text) {
        return "<font color=\"blue\">" + text + "</font>";
    };

    // A bare host name on a loopback port where nothing listens.
    QString unreachable;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        unreachable = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    }
    LoginDialog dialog(unreachable, QStringLiteral("ovt-user"), QString(), Qt::Unchecked, QString(),
                       QString(), QString(), QString(), Qt::Unchecked, Globals::defaultClientId,
                       Globals::defaultScope);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Orvani Vantu Transfer Login"));
    auto *serverLabel = dialog.findChild<QLabel *>(QStringLiteral("serverLabel"));
    auto *serverEdit = dialog.findChild<QLineEdit *>(QStringLiteral("serverEdit"));
    auto *changeServer = dialog.findChild<ClickableLabel *>(QStringLiteral("changeServer"));
    auto *proxyLink = dialog.findChild<ClickableLabel *>(QStringLiteral("proxyLink"));
    auto *passwordEdit = dialog.findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
    QVERIFY(serverLabel);
    // The server field belongs to the dialog even while it is not shown.
    QVERIFY(serverEdit);
    QVERIFY(changeServer);
    QVERIFY(proxyLink);
    QVERIFY(passwordEdit);
    // An unreachable server stays in the label, the rows as built; the
    // dialog says why it could not be reached.
    QCOMPARE(dialog.getServer(), unreachable);
    auto *problem = dialog.findChild<QLabel *>(QStringLiteral("serverProblem"));
    QVERIFY(problem);
    QVERIFY(problem->isVisible());
    QCOMPARE(problem->text(),
             "Unable to connect to the server \"" + unreachable + "\": Couldn't connect to server");
    QVERIFY(passwordEdit->isVisible());
    QCOMPARE(linkText(changeServer), blue("Change Server"));
    QCOMPARE(linkText(dialog.findChild<QWidget *>(QStringLiteral("forgotPassword"))),
             blue("Forgot your password?"));
    QCOMPARE(linkText(dialog.findChild<QWidget *>(QStringLiteral("ssoLink"))),
             blue("Show cloud SSO Settings"));
    QCOMPARE(linkText(proxyLink), blue("Show Proxy Settings"));
    QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("proxyFrame"))->isVisible());

    emit proxyLink->clicked();
    QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("proxyFrame"))->isVisible());
    QCOMPARE(linkText(proxyLink), blue("Hide Proxy Settings"));

    // Editing: a server ending in "//" is refused without leaving the mode.
    emit changeServer->clicked();
    QVERIFY(serverEdit->isVisible());
    QVERIFY(!serverLabel->isVisible());
    QVERIFY(!passwordEdit->isVisible());
    QCOMPARE(linkText(changeServer), blue("Save server"));
    serverEdit->setText(QStringLiteral("https://"));
    emit changeServer->clicked();
    QVERIFY(serverEdit->isVisible());
    QCOMPARE(serverEdit->palette().color(serverEdit->backgroundRole()), QColor(249, 249, 153));
    QCOMPARE(dialog.getServer(), unreachable);

    // The password page is the server's address, given a scheme when it has none.
    emit dialog.findChild<ClickableLabel *>(QStringLiteral("forgotPassword"))->clicked();
    QCOMPARE(browser->opened, QList<QUrl>{QUrl("https://" + unreachable)});

    // A server that answers is confirmed: label, rows and link come back.
    serverEdit->setText(service.baseUrl());
    emit changeServer->clicked();
    QVERIFY(!serverEdit->isVisible());
    QCOMPARE(dialog.getServer(), service.baseUrl());
    QVERIFY(passwordEdit->isVisible());
    QCOMPARE(linkText(changeServer), blue("Change Server"));
    QVERIFY(!dialog.isOpenIdLogin());
}

void TestLoginDialog::unreachableServerIsNamedInTheDialog_data()
{
    QTest::addColumn<QString>("address"); // "closed": a loopback port where nothing listens
    QTest::addColumn<QString>("reason");

    QTest::newRow("a closed port") << "closed"
                                   << "Couldn't connect to server";
    QTest::newRow("no server named") << "https://"
                                     << "the address names no server";
    QTest::newRow("no address") << ""
                                << "no address was given";
}

// "Save server" with an address that doesn't answer says which address and
// why, under the field; "Log in" then says the same in its box.
void TestLoginDialog::unreachableServerIsNamedInTheDialog()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);
    if (address == "closed") {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        address = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    }
    LoginDialog dialog(service.baseUrl(), QStringLiteral("ovt-user"), QString(), Qt::Unchecked,
                       QString(), QString(), QString(), QString(), Qt::Unchecked,
                       Globals::defaultClientId, Globals::defaultScope);
    dialog.show();
    auto *problem = dialog.findChild<QLabel *>(QStringLiteral("serverProblem"));
    auto *serverEdit = dialog.findChild<QLineEdit *>(QStringLiteral("serverEdit"));
    auto *changeServer = dialog.findChild<ClickableLabel *>(QStringLiteral("changeServer"));
    QVERIFY(problem);
    QVERIFY(!problem->isVisible());

    emit changeServer->clicked();
    serverEdit->setText(address);
    ModalDriver driver;
    emit changeServer->clicked();
    const QString text = "Unable to connect to the server \"" + address + "\": " + reason;
    QVERIFY(serverEdit->isVisible());
    QVERIFY(problem->isVisible());
    QCOMPARE(problem->text(), text);
    QVERIFY2(driver.boxTexts.isEmpty(), qPrintable(driver.boxTexts.join('|')));

    driver.acceptBox();
    click(&dialog, "loginButton");
    QCOMPARE(driver.boxTexts, QStringList{text});
    QCOMPARE(driver.boxTitles, QStringList{"Error"});
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.getServer(), service.baseUrl());

    // A server that answers takes the reason away.
    serverEdit->setText(service.baseUrl());
    emit changeServer->clicked();
    QVERIFY(!serverEdit->isVisible());
    QVERIFY(!problem->isVisible());
}

OVT_TEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
