/*
 * Tests sign-in from end to end. Utils::login() runs the login dialog, and a ModalDriver answers
 * each modal dialog and message box with queued steps that type, click and accept boxes, and it
 * records the texts and titles of the boxes. A FakeService plays the server, a FakeIdp the OIDC
 * provider and a FakeBrowser the opening of URLs. Each test gets a fresh temporary config folder
 * whose settings point at the fake service, so nothing one test stores reaches the next. Checks
 * then read the settings file, the provider's request log and the recorded boxes.
 */
#include "FakeBrowser.h"
#include "FakeIdp.h"
#include "FakeService.h"
#include "ModalDriver.h"
#include "SelfSignedCertificate.h"
#include "TestMain.h"
#include "Waits.h"

#include "app/AboutDialog.h"
#include "app/AuthenticationRequestHandler.h"
#include "app/LoginDialog.h"
#include "app/MultiFactorAuthenticationDialog.h"
#include "app/SignIn.h"
#include "base/ClickableLabel.h"
#include "base/CredentialObfuscator.h"
#include "base/Globals.h"
#include "httpserver/HttpServer.h"
#include "httpserver/HttpServerConfig.h"
#include "rest/Rest.h"

#include <QCheckBox>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>

namespace {

// Path under the service's base URL where the update check asks for versions; init stores it as
// update/versionUrl, and aboutDialog both scripts an answer for it and matches requests against
// "/" followed by it.
const QString versionPath = QStringLiteral("software/vezevovoruzu/Zalt/versions.json");
// Box texts are compared for exact equality, so this must match the dialog's wording character for
// character.
const QString refusedText =
        QStringLiteral("Unable to login to the server, check your login details and try again.");
// Also expected when the prompt is closed without a token, as the "token refused" row does with an
// empty mfaToken.
const QString mfaText = QStringLiteral("Multi factor authentication failed, please try again.");

// Finds the button by object name anywhere under the widget. QVERIFY2 returns from this helper
// only, so a missing button records a failure but the calling step carries on.
void click(QWidget *dialog, const char *button)
{
    auto *b = dialog->findChild<QPushButton *>(QString::fromLatin1(button));
    QVERIFY2(b, button);
    b->click();
}

// Presses login with whatever the dialog filled in from settings.
ModalDriver::Step clickLogin()
{
    return [](QWidget *w) { click(w, "loginButton"); };
}

ModalDriver::Step cancel()
{
    return [](QWidget *w) { click(w, "cancelButton"); };
}

// Captures by value because the step runs later, when the modal dialog shows, not when it is
// queued.
ModalDriver::Step typeAndLogin(const QString &user, const QString &password, bool remember)
{
    return [=](QWidget *w) {
        w->findChild<QLineEdit *>(QStringLiteral("loginEdit"))->setText(user);
        w->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(password);
        w->findChild<QCheckBox *>(QStringLiteral("rememberPassword"))->setChecked(remember);
        click(w, "loginButton");
    };
}

// Step for the multi-factor prompt: an empty token closes the window, which stands for a cancelled
// prompt; otherwise it types the token and clicks each button whose text is exactly "Ok".
ModalDriver::Step answerToken(const QString &token)
{
    return [=](QWidget *w) {
        const auto buttons = w->findChildren<QPushButton *>();
        if (token.isEmpty()) {
            w->close();
            return;
        }
        w->findChild<QLineEdit *>(QStringLiteral("tokenEdit"))->setText(token);
        for (QPushButton *b : buttons)
            if (b->text() == QLatin1String("Ok"))
                b->click();
    };
}

// Fully decoded, so percent escapes in the state come back as the plain text the handler compares.
QString queryValue(const QUrl &url, const QString &key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

// QtTest runs the private slots in declaration order, calls initTestCase once, and wraps each test
// function and data row in init and cleanup.
class tst_SignIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void redirectHandler_data();
    void redirectHandler();
    void oidcSignIn();
    void oidcFailures_data();
    void oidcFailures();
    void passwordSignIn_data();
    void passwordSignIn();
    void rememberedSecrets_data();
    void rememberedSecrets();
    void foreignErrorRedirectIsIgnored();
    void refusedCertificateShownInBox();
    void configFolderNotCreatable();
    void aboutDialog_data();
    void aboutDialog();

private:
    // Makes the service answer the auth-method query with OIDC, the provider's authorize URL and
    // its discovery URL, so the next login takes the browser path.
    void useOidc();
    // Opened through Globals, so it follows whichever config folder was set last, normally the
    // current test's.
    std::unique_ptr<QSettings> settings() { return Globals::openSettings(); }

    // Started once in initTestCase and shared by all tests; init resets the service and puts the
    // provider back in "ok" mode so scripted answers do not leak between tests.
    FakeService service;
    FakeIdp idp;
    // Recreated in init and destroyed in cleanup, so opened and pageStatus start fresh for each
    // test.
    std::unique_ptr<FakeBrowser> browser;
    // Destroying it in cleanup removes the settings file written during the test.
    std::unique_ptr<QTemporaryDir> configDir;
};

void tst_SignIn::initTestCase()
{
    QVERIFY(service.start());
    QVERIFY(idp.start());
    // Installed before any test signs in, so a token demand from the service shows this dialog,
    // which answerToken then drives.
    MultiFactorAuthenticationDialog::installAsPrompt();
}

void tst_SignIn::init()
{
    configDir = std::make_unique<QTemporaryDir>();
    QVERIFY(configDir->isValid());
    // The folder must be set before settings() is opened below, or the server and version URL
    // would go to another file.
    Globals::setConfigFolder(configDir->path() + "/config");
    service.reset();
    idp.setMode(QStringLiteral("ok"));
    browser = std::make_unique<FakeBrowser>();
    // Settings are written through an object that ends with this function, which flushes them
    // before the test's login reads them.
    auto s = settings();
    s->setValue("logindialog/server", service.baseUrl());
    s->setValue("update/versionUrl", service.baseUrl() + versionPath);
}

void tst_SignIn::cleanup()
{
    browser.reset();
    configDir.reset();
}

void tst_SignIn::useOidc()
{
    const QJsonObject answer{{"authmethod", "OIDC"},
                             {"authurl", idp.baseUrl() + "authorize"},
                             {"discoveryUrl", idp.discoveryUrl()}};
    service.scriptAnswer(QStringLiteral("api/v2/connect/authmethod"), 200,
                         QJsonDocument(answer).toJson(QJsonDocument::Compact), -1);
}

// Each row is one HTTP request to the local redirect server. code holds the expected receivedCode
// arguments and error the expected receivedError arguments; an empty list means that signal must
// not fire.
void tst_SignIn::redirectHandler_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("code");  // state, code
    QTest::addColumn<QStringList>("error"); // state, error, description

    const QString success = QStringLiteral(":/html/login/success.html");
    const QString fail = QStringLiteral(":/html/login/fail.html");
    QTest::newRow("code") << QByteArray("GET") << "/code?state=S&code=C" << 200 << success
                          << QStringList{"S", "C"} << QStringList();
    QTest::newRow("code, trailing slash") << QByteArray("GET") << "/code/?state=S&code=C" << 200
                                          << success << QStringList{"S", "C"} << QStringList();
    // A "+" in the code stays "+" rather than turning into a space.
    QTest::newRow("plus kept in code") << QByteArray("GET") << "/code?state=S&code=a+b" << 200
                                       << success << QStringList{"S", "a+b"} << QStringList();
    // Here the description is decoded: "User+cancelled%21" arrives as "User cancelled!".
    QTest::newRow("error")
            << QByteArray("GET")
            << "/code?state=S&error=access_denied&error_description=User+cancelled%21" << 200
            << fail << QStringList() << QStringList{"S", "access_denied", "User cancelled!"};
    // A state with neither code nor error still reports an error, with two empty strings, and
    // serves the fail page.
    QTest::newRow("state without code or error")
            << QByteArray("GET") << "/code?state=S" << 200 << fail << QStringList()
            << QStringList{"S", "", ""};
    // Without a state no signal fires at all, yet the fail page is still served with 200.
    QTest::newRow("no state") << QByteArray("GET") << "/code?code=C" << 200 << fail << QStringList()
                              << QStringList();
    // Only GET on /code or /code/ is answered; any other path, the favicon or a POST gets a JSON
    // 404.
    QTest::newRow("other path") << QByteArray("GET") << "/code/x?state=S&code=C" << 404 << QString()
                                << QStringList() << QStringList();
    QTest::newRow("favicon") << QByteArray("GET") << "/favicon.ico" << 404 << QString()
                             << QStringList() << QStringList();
    QTest::newRow("post") << QByteArray("POST") << "/code?state=S&code=C" << 404 << QString()
                          << QStringList() << QStringList();
}

void tst_SignIn::redirectHandler()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QString, page);
    QFETCH(QStringList, code);
    QFETCH(QStringList, error);

    AuthenticationRequestHandler handler;
    QSignalSpy codes(&handler, &AuthenticationRequestHandler::receivedCode);
    QSignalSpy errors(&handler, &AuthenticationRequestHandler::receivedError);
    HttpServerConfig config;
    config.host = QHostAddress(QHostAddress::LocalHost);
    // Port 0 lets the system pick a free port, read back below with serverPort().
    config.port = 0;
    HttpServer server(config, &handler, nullptr);
    QVERIFY(server.listen());

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    // StrictMode keeps the target's escapes and "+" exactly as written in the row.
    const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(target),
                   QUrl::StrictMode);
    // A custom request so the row's verb, GET or POST, is the one sent.
    QNetworkReply *reply = manager.sendCustomRequest(QNetworkRequest(url), verb);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(heard(finished));
    // deleteLater rather than delete, because the reply is still read below; it goes when the
    // event loop next runs.
    reply->deleteLater();

    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    const QByteArray body = reply->readAll();
    // A 200 answer must ask to close the connection, be HTML and match the resource page byte for
    // byte.
    if (status == 200) {
        QCOMPARE(reply->rawHeader("Connection").toLower(), QByteArray("close"));
        QVERIFY(reply->header(QNetworkRequest::ContentTypeHeader)
                        .toString()
                        .startsWith("text/html"));
        QFile file(page);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(page));
        QCOMPARE(body, file.readAll());
    } else {
        QCOMPARE(QJsonDocument::fromJson(body).object().value("message").toString(),
                 QStringLiteral("Not found"));
    }

    // Each request may raise each signal at most once.
    QCOMPARE(codes.size(), code.isEmpty() ? 0 : 1);
    if (!code.isEmpty())
        QCOMPARE(codes.first(), (QList<QVariant>{code[0], code[1]}));
    QCOMPARE(errors.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QCOMPARE(errors.first(), (QList<QVariant>{error[0], error[1], error[2]}));
}

void tst_SignIn::oidcSignIn()
{
    useOidc();
    ModalDriver driver;
    driver.then([](QWidget *w) {
        // The browser sign-in hides the password rows.
        QVERIFY(!w->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->isVisibleTo(w));
        click(w, "loginButton");
    });

    std::unique_ptr<Rest> session(Utils::login());
    QVERIFY(session);
    QVERIFY2(driver.boxTexts.isEmpty(), qPrintable(driver.boxTexts.join('|')));
    // The browser's result page may still be loading when login returns; QTRY polls and processes
    // events for up to hangMs.
    QTRY_COMPARE_WITH_TIMEOUT(browser->pageStatus, 200, hangMs);

    const QJsonObject log = idp.log();
    QCOMPARE(log.value("problems").toArray(), QJsonArray());
    QCOMPARE(log.value("authorize").toArray().size(), 1);
    QCOMPARE(log.value("token").toArray().size(), 1);
    const QJsonObject authorize = log.value("authorize").toArray().first().toObject();
    const QJsonObject token = log.value("token").toArray().first().toObject();

    // Independent random values of the expected shape.
    const QRegularExpression alnum32(QStringLiteral("^[0-9A-Za-z]{32}$"));
    const QString nonce = authorize.value("nonce").toString();
    const QString state = authorize.value("state").toString();
    const QString verifier = token.value("code_verifier").toString();
    // Nonce and state are each 32 alphanumerics.
    QVERIFY(alnum32.match(nonce).hasMatch());
    QVERIFY(alnum32.match(state).hasMatch());
    // 43 characters is 32 bytes in unpadded base64url: 32 × 8 / 6 = 42.67, rounded up to 43.
    QCOMPARE(verifier.size(), 43);
    QVERIFY(nonce != state);
    // The decoded verifier must differ from the nonce bytes, so one random value is not reused for
    // both.
    QVERIFY(QByteArray::fromBase64(verifier.toLatin1(), QByteArray::Base64UrlEncoding) !=
            nonce.toLatin1());
    QCOMPARE(authorize.value("scope").toString(), QStringLiteral("openid profile email"));
    // The redirect URI must be loopback with a port and path /code, the only path redirectHandler
    // answers.
    QVERIFY(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:[0-9]+/code$"))
                    .match(authorize.value("redirect_uri").toString())
                    .hasMatch());
    // In the opened URL the scope's spaces are encoded as %20, not "+".
    QVERIFY(browser->opened.first().toEncoded().contains("scope=openid%20profile%20email"));

    auto s = settings();
    s->beginGroup("logindialog");
    CredentialObfuscator obfuscator(Globals::obfuscationKey());
    QCOMPARE(s->value("tokenURL").toString(), idp.baseUrl() + "token");
    // The stored tokens are not plain text; revealed with the program's key, they carry the
    // provider's "at-" and "rt-" prefixes.
    QVERIFY(obfuscator.reveal(s->value("token").toString()).startsWith("at-"));
    QVERIFY(obfuscator.reveal(s->value("refreshToken").toString()).startsWith("rt-"));
    QVERIFY(s->value("tokenExpire").toDateTime() > QDateTime::currentDateTime());
    QVERIFY(!s->contains("refreshExpire"));
    QCOMPARE(s->value("server").toString(), service.baseUrl());
    QCOMPARE(s->value("clientId").toString(), QStringLiteral("OrvaniVantu-VezevovoRuzu"));
    QCOMPARE(s->value("scope").toString(), QStringLiteral("openid profile email"));
    QVERIFY(!s->contains("passwd"));
    s->endGroup();
    // The update check ran after the sign-in.
    QCOMPARE(s->value("update/version").toString(), QStringLiteral("1.9.19"));
}

// mode picks the provider's behaviour and discovery overrides fields of its discovery document.
// title and text give the one expected box, where an empty text means no box. tokenRequests is how
// many exchanges the provider logs: a state mismatch stops before any, a nonce mismatch is found
// only after one.
void tst_SignIn::oidcFailures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QJsonObject>("discovery");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tokenRequests");

    QTest::newRow("state mismatch")
            << "wrong_state" << QJsonObject() << QString() << QString() << 0;
    QTest::newRow("nonce mismatch") << "wrong_nonce" << QJsonObject() << "Log in error"
                                    << "Server returned invalid id token, please try again." << 1;
    QTest::newRow("error redirect") << "error" << QJsonObject() << "Log in error"
                                    << "Error type: 'access_denied'. Error "
                                       "message: 'User cancelled!'. Please check "
                                       "your cloud SSO settings and credentials."
                                    << 0;
    QTest::newRow("exchange refused")
            << "exchange_fail" << QJsonObject() << "Log in error"
            << "Unable to complete the log in, the server did not accept it. Please "
               "try again."
            << 1;
    // The ftp authorization endpoint is refused before the browser opens; %1 is replaced with the
    // server's base URL in the test.
    QTest::newRow("endpoint scheme refused")
            << "ok" << QJsonObject{{"authorization_endpoint", "ftp://127.0.0.1/authorize"}}
            << "Error"
            << "Unable to connect to the server \"%1\": the sign-in addresses it names are not "
               "accepted"
            << 0;
}

void tst_SignIn::oidcFailures()
{
    QFETCH(QString, mode);
    QFETCH(QJsonObject, discovery);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, tokenRequests);

    idp.setMode(mode, discovery);
    useOidc();
    ModalDriver driver;
    FakeBrowser *b = browser.get();
    // With no box to wait for, a 20 ms timer on the dialog polls the browser. Once the result page
    // has a status, cancel is clicked on a zero-delay single shot, outside the timer's slot. The
    // timer is a child of the dialog and ends with it.
    if (text.isEmpty()) {
        // Nothing to show: cancel once the browser has its result page.
        driver.then([b](QWidget *w) {
            click(w, "loginButton");
            auto *poll = new QTimer(w);
            QObject::connect(poll, &QTimer::timeout, w, [b, w] {
                if (b->pageStatus != 0)
                    QTimer::singleShot(0, w, [w] { click(w, "cancelButton"); });
            });
            poll->start(20);
        });
    } else {
        // Accept the one error box, then call the dialog's receivedCode slot directly with this
        // attempt's state and the code "again". The checks below show that this late redirect
        // neither signs in nor exchanges a token. The step then cancels.
        driver.then(clickLogin()).acceptBox().then([b](QWidget *w) {
            // A second redirect with the state of this attempt is ignored.
            if (!b->opened.isEmpty())
                QMetaObject::invokeMethod(w, "receivedCode", Qt::DirectConnection,
                                          Q_ARG(QString, queryValue(b->opened.last(), "state")),
                                          Q_ARG(QString, QStringLiteral("again")));
            click(w, "cancelButton");
        });
    }

    QVERIFY(!Utils::login());
    // Every queued step was used, so the dialog and boxes came in the order scripted.
    QCOMPARE(driver.pendingSteps(), 0);
    if (text.isEmpty()) {
        QVERIFY2(driver.boxTexts.isEmpty(), qPrintable(driver.boxTexts.join('|')));
    } else {
        if (text.contains("%1"))
            text = text.arg(service.baseUrl());
        QCOMPARE(driver.boxTexts, QStringList{text});
        QCOMPARE(driver.boxTitles, QStringList{title});
    }
    QCOMPARE(idp.log().value("token").toArray().size(), tokenRequests);
    // A failed attempt never stores a token or client id.
    QVERIFY(!settings()->contains("logindialog/token"));
    QVERIFY(!settings()->contains("logindialog/clientId"));
}

// mfa makes the service demand a token on logon. reachable false points the server at a closed
// port. box is the one expected box text, where empty means the sign-in succeeds.
void tst_SignIn::passwordSignIn_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("mfaToken"); // typed into the prompt; empty: prompt cancelled
    QTest::addColumn<bool>("mfa");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("box");

    QTest::newRow("accepted, remembered")
            << "ovt-pass" << true << QString() << false << true << QString();
    QTest::newRow("accepted, not remembered")
            << "ovt-pass" << false << QString() << false << true << QString();
    QTest::newRow("refused") << "wrong" << true << QString() << false << true << refusedText;
    QTest::newRow("unreachable") << "ovt-pass" << true << QString() << false << false
                                 << "Unable to connect to server.\nCouldn't connect to server";
    QTest::newRow("token accepted") << "ovt-pass" << true << "123456" << true << true << QString();
    QTest::newRow("token refused") << "ovt-pass" << true << QString() << true << true << mfaText;
}

void tst_SignIn::passwordSignIn()
{
    QFETCH(QString, password);
    QFETCH(bool, remember);
    QFETCH(QString, mfaToken);
    QFETCH(bool, mfa);
    QFETCH(bool, reachable);
    QFETCH(QString, box);

    {
        // Leftover browser sign-in values, stored to see what a password sign-in does with them;
        // the settings object ends before login so they are on disk.
        auto s = settings();
        s->setValue("logindialog/tokenURL", "https://idp.example/token");
        s->setValue("logindialog/token", "kept");
        if (!reachable) {
            // Listening and then closing leaves a local port on which nothing listens, so the
            // connection is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            s->setValue("logindialog/server", QStringLiteral("http://127.0.0.1:%1/").arg(port));
        }
    }
    // Logon is then accepted only with the code "123456", and the prompt shows the given text.
    if (mfa)
        service.demandToken(QStringLiteral("api/Logon"), QStringLiteral("123456"),
                            QStringLiteral("Enter the code from your app"));

    ModalDriver driver;
    driver.then(typeAndLogin(QStringLiteral("ovt-user"), password, remember));
    if (mfa)
        driver.then(answerToken(mfaToken));
    // After a failure box the dialog shows again, and cancel ends the login.
    if (!box.isEmpty())
        driver.acceptBox().then(cancel());

    std::unique_ptr<Rest> session(Utils::login());
    QCOMPARE(driver.pendingSteps(), 0);
    QCOMPARE(bool(session), box.isEmpty());
    QCOMPARE(driver.boxTexts, box.isEmpty() ? QStringList() : QStringList{box});

    auto s = settings();
    s->beginGroup("logindialog");
    // The stored token survives in every row; tokenURL is removed only by a successful sign-in.
    QCOMPARE(s->value("token").toString(), QStringLiteral("kept"));
    if (!session) {
        // A failed attempt leaves the file as it was.
        QVERIFY(!s->contains("login"));
        QVERIFY(s->contains("tokenURL"));
        return;
    }
    QCOMPARE(s->value("login").toString(), QStringLiteral("ovt-user"));
    QVERIFY(!s->contains("tokenURL"));
    // passwd exists exactly when remember was checked; it is stored unlike the password yet
    // reveals back to it.
    QCOMPARE(s->contains("passwd"), remember);
    if (remember) {
        QVERIFY(s->value("passwd").toString() != password);
        CredentialObfuscator obfuscator(Globals::obfuscationKey());
        QCOMPARE(obfuscator.reveal(s->value("passwd").toString()), password);
    }
}

// The two remember boxes are independent; the last row checks that an empty proxy secret is kept
// as empty.
void tst_SignIn::rememberedSecrets_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("rememberPassword");
    QTest::addColumn<QString>("proxyPassword");
    QTest::addColumn<bool>("rememberProxyPassword");

    QTest::newRow("proxy password remembered, password not")
            << "ovt-pass" << false << "proxy-secret-7" << true;
    QTest::newRow("password remembered, proxy password not")
            << "ovt-pass" << true << "proxy-secret-7" << false;
    QTest::newRow("both remembered") << "ovt-pass" << true << "proxy-secret-7" << true;
    QTest::newRow("empty proxy password remembered") << "ovt-pass" << false << "" << true;
}

// Each remember box keeps its own secret, obfuscated, and the next sign-in
// offers back what was kept.
void tst_SignIn::rememberedSecrets()
{
    QFETCH(QString, password);
    QFETCH(bool, rememberPassword);
    QFETCH(QString, proxyPassword);
    QFETCH(bool, rememberProxyPassword);

    // The fake service also serves requests sent to it as a proxy.
    const QString proxyPort = QString::number(QUrl(service.baseUrl()).port());
    // Held by pointer so it can be destroyed before the second dialog appears.
    auto driver = std::make_unique<ModalDriver>();
    driver->then([=](QWidget *w) {
        w->findChild<QLineEdit *>(QStringLiteral("loginEdit"))->setText("ovt-user");
        w->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(password);
        w->findChild<QCheckBox *>(QStringLiteral("rememberPassword"))->setChecked(rememberPassword);
        w->findChild<QLineEdit *>(QStringLiteral("proxyServerEdit"))->setText("127.0.0.1");
        w->findChild<QLineEdit *>(QStringLiteral("proxyPortEdit"))->setText(proxyPort);
        w->findChild<QLineEdit *>(QStringLiteral("proxyUsernameEdit"))->setText("proxy-user");
        w->findChild<QLineEdit *>(QStringLiteral("proxyPasswordEdit"))->setText(proxyPassword);
        w->findChild<QCheckBox *>(QStringLiteral("rememberProxyPassword"))
                ->setChecked(rememberProxyPassword);
        click(w, "loginButton");
    });
    std::unique_ptr<Rest> session(Utils::login());
    QVERIFY2(driver->boxTexts.isEmpty(), qPrintable(driver->boxTexts.join('|')));
    QVERIFY(session);
    session.reset();
    // Only one driver may answer the next dialog.
    driver.reset();

    CredentialObfuscator obfuscator(Globals::obfuscationKey());
    {
        auto s = settings();
        s->beginGroup("logindialog");
        QCOMPARE(s->value("proxyUsername").toString(), QStringLiteral("proxy-user"));
        // The key exists exactly when remembered; an empty secret is stored as an empty string,
        // and any other is stored unlike itself yet reveals back to it.
        const auto checkKept = [&](const QString &key, bool remember, const QString &secret) {
            QCOMPARE(s->contains(key), remember);
            if (!remember)
                return;
            const QString stored = s->value(key).toString();
            if (secret.isEmpty()) {
                QCOMPARE(stored, QString());
                return;
            }
            QVERIFY(stored != secret);
            QCOMPARE(obfuscator.reveal(stored), secret);
        };
        checkKept("passwd", rememberPassword, password);
        // A QCOMPARE inside the lambda returns from the lambda only, so the test stops here by
        // checking for a recorded failure.
        if (QTest::currentTestFailed())
            return;
        checkKept("proxyPassword", rememberProxyPassword, proxyPassword);
        if (QTest::currentTestFailed())
            return;
    }
    // Raw bytes of the settings file: neither secret may appear in it verbatim. An empty proxy
    // password is skipped, since empty bytes are found in any file.
    QFile file(settings()->fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    QVERIFY(!stored.contains(password.toUtf8()));
    QVERIFY(proxyPassword.isEmpty() || !stored.contains(proxyPassword.toUtf8()));

    // The next dialog: each box as kept, each secret back only when kept.
    ModalDriver again;
    // Captured by reference and filled by the step when the second dialog shows; the step then
    // cancels, so that login fails.
    QList<bool> boxes;
    QStringList secrets;
    again.then([&](QWidget *w) {
        boxes << w->findChild<QCheckBox *>(QStringLiteral("rememberPassword"))->isChecked()
              << w->findChild<QCheckBox *>(QStringLiteral("rememberProxyPassword"))->isChecked();
        secrets << w->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->text()
                << w->findChild<QLineEdit *>(QStringLiteral("proxyPasswordEdit"))->text();
        click(w, "cancelButton");
    });
    QVERIFY(!Utils::login());
    QCOMPARE(again.pendingSteps(), 0);
    QCOMPARE(boxes, (QList<bool>{rememberPassword, rememberProxyPassword}));
    // A secret that was not remembered comes back as an empty field.
    QCOMPARE(secrets,
             (QStringList{rememberPassword ? password : QString(),
                          rememberProxyPassword ? proxyPassword : QString()}));
}

// An error redirect that isn't this attempt's is answered and ignored; the
// attempt's own redirect still signs in.
void tst_SignIn::foreignErrorRedirectIsIgnored()
{
    // In this mode the provider first answers with an error redirect whose state is not this
    // attempt's.
    idp.setMode(QStringLiteral("wrong_state_error"));
    useOidc();
    ModalDriver driver;
    FakeBrowser *b = browser.get();
    FakeIdp *provider = &idp;
    ModalDriver *d = &driver;
    // Polls every 20 ms. Once the first page has loaded, it switches the provider to "ok", clears
    // pageStatus and reopens the last URL, only once, so the attempt's own redirect arrives after
    // the foreign error.
    driver.then([b, provider, d](QWidget *w) {
        click(w, "loginButton");
        auto *poll = new QTimer(w);
        // Shared so the flag outlives each call of the lambda, which connect stores as a copy.
        auto reopened = std::make_shared<bool>(false);
        QObject::connect(poll, &QTimer::timeout, w, [b, provider, d, w, reopened] {
            // Had the error ended the attempt, its box is shown and nothing
            // more can come: give up.
            if (!d->boxTexts.isEmpty()) {
                click(w, "cancelButton");
                return;
            }
            if (*reopened || b->pageStatus == 0)
                return;
            *reopened = true;
            provider->setMode(QStringLiteral("ok"));
            b->pageStatus = 0;
            b->openUrl(b->opened.last());
        });
        poll->start(20);
    });

    std::unique_ptr<Rest> session(Utils::login());
    QVERIFY2(driver.boxTexts.isEmpty(), qPrintable(driver.boxTexts.join('|')));
    QVERIFY(session);
    // Two opens, the first page and the reopened one, yet only one token exchange.
    QCOMPARE(browser->opened.size(), 2);
    QCOMPARE(idp.log().value("token").toArray().size(), 1);
}

// A server whose certificate is refused: the box says why, not only that
// the server could not be reached.
void tst_SignIn::refusedCertificateShownInBox()
{
    QString cert;
    QString key;
    if (!makeSelfSignedCertificate(configDir->path(), "IP:127.0.0.1", &cert, &key))
        QSKIP("openssl could not make a certificate");
    FakeService secure;
    QVERIFY(secure.start(cert, key));
    settings()->setValue("logindialog/server", secure.baseUrl());

    ModalDriver driver;
    driver.then(typeAndLogin(QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"), true))
            .acceptBox()
            .then(cancel());
    std::unique_ptr<Rest> session(Utils::login());
    QCOMPARE(driver.pendingSteps(), 0);
    QVERIFY(!session);
    QCOMPARE(driver.boxTexts,
             QStringList{"Unable to connect to server.\nSSL peer certificate or SSH remote key "
                         "was not OK"});
    // The certificate is refused during the handshake, so the service never sees a request.
    QVERIFY(secure.requests().isEmpty());
}

void tst_SignIn::configFolderNotCreatable()
{
    // A plain file where the config folder's parent must be, so "file/config" cannot be created.
    QFile blocker(configDir->path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = configDir->path() + "/file/config";
    Globals::setConfigFolder(folder);

    ModalDriver driver;
    // The only step accepts a box; no dialog step is queued, since login is expected to fail on
    // the folder first.
    driver.acceptBox();
    QVERIFY(!Utils::login());
    QCOMPARE(driver.boxTexts, QStringList{"Unable to make directory: " + folder + "."});
}

void tst_SignIn::aboutDialog_data()
{
    // win is the version the service reports. Only "1.9.20" is above the program's 1.9.19, so only
    // that row expects the notice and link.
    QTest::addColumn<QString>("win");
    QTest::addColumn<bool>("newer");

    QTest::newRow("current") << "1.9.19" << false;
    QTest::newRow("newer") << "1.9.20" << true;
    QTest::newRow("older") << "1.9.18" << false;
}

void tst_SignIn::aboutDialog()
{
    QFETCH(QString, win);
    QFETCH(bool, newer);

    // Both keys carry the same version, so the row's result does not depend on the platform
    // running the test.
    service.scriptAnswer(versionPath, 200,
                         QJsonDocument(QJsonObject{{"win", win}, {"linux", win}}).toJson(), -1);
    Rest session(service.baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"),
                 QString(), QString(), QString(), QString());
    // Cleared after the session is built, so only requests made by the dialog are counted below.
    service.clearRequests();

    // Requests are checked right after construction, so the dialog must ask for the version while
    // it is being built.
    AboutDialog dialog(&session);
    bool askedVersion = false;
    for (const FakeRequest &r : service.requests())
        askedVersion |= r.target == "/" + versionPath.toLatin1();
    QVERIFY(askedVersion);

    const auto labels = dialog.findChildren<QLabel *>();
    bool versionShown = false;
    bool noticeShown = false;
    for (QLabel *label : labels) {
        versionShown |= label->text() == QLatin1String("Version 1.9.19");
        noticeShown |= label->text() ==
                QLatin1String("A new version of Orvani Vantu Transfer is available at:");
    }
    QVERIFY(versionShown);
    QCOMPARE(noticeShown, newer);
    // The link exists only when a newer version is reported; clicking it must open the download
    // page in the fake browser exactly once.
    auto *updateLink = dialog.findChild<ClickableLabel *>(QStringLiteral("updateLink"));
    QCOMPARE(bool(updateLink), newer);
    if (updateLink) {
        QTest::mouseClick(updateLink, Qt::LeftButton);
        QCOMPARE(browser->opened.size(), 1);
        QCOMPARE(browser->opened.first(), QUrl(Globals::downloadPageUrl));
    }
    // The forced check leaves the reminder alone.
    QVERIFY(!settings()->contains("update/lastcheck"));
}

OVT_TEST_MAIN(tst_SignIn)
#include "tst_signin.moc"
