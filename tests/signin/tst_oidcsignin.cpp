// The browser sign-in's protocol object on its own, without the dialog:
// real redirect server, fake identity provider, a plain HTTP client as the
// browser.
#include "FakeBrowser.h"
#include "FakeIdp.h"
#include "TestMain.h"
#include "Waits.h"
#include "app/OidcSignIn.h"
#include "base/Globals.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>
#include <vector>

// QSignalSpy keeps each signal argument in a QVariant, so the token type must be known to the
// meta-type system. initTestCase also registers it at run time.
Q_DECLARE_METATYPE(AccessTokenInfo)

namespace {

QString queryValue(const QUrl &url, const QString &key)
{
    // Decoded fully, so the value compares equal to the plain strings that state() and nonce()
    // return.
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

QString jwt(const QByteArray &payload)
{
    // Unsigned token: the header {"alg":"none"}, the payload, and an empty signature. Each part is
    // base64url without padding, so the result ends in a dot.
    const auto part = [](const QByteArray &bytes) {
        return QString::fromLatin1(
                bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"none"})") + '.' + part(payload) + '.';
}

// The head of a multipart POST to the redirect path announcing `length` bytes.
QByteArray multipartHead(qint64 length)
{
    // Announces `length` bytes but sends none of them. Callers send the body, a first byte, or
    // nothing.
    return "POST /code HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: multipart/form-data; boundary=X\r\nContent-Length: " +
            QByteArray::number(length) + "\r\n\r\n";
}

// A whole multipart body of `length` bytes: one field.
QByteArray multipartBody(int length)
{
    const QByteArray open = "--X\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\n";
    const QByteArray close = "\r\n--X--\r\n";
    // Filler is length minus the framing: 49 bytes open the part and 9 close it, so length 1000
    // gives 942 'v' bytes and exactly 1000 bytes in all.
    return open + QByteArray(length - open.size() - close.size(), 'v') + close;
}

} // namespace

class tst_OidcSignIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void signsIn();
    void failures_data();
    void failures();
    void foreignStateIsIgnored_data();
    void foreignStateIsIgnored();
    void halfSentConnectionsGiveWay_data();
    void halfSentConnectionsGiveWay();
    void redirectServerLimits_data();
    void redirectServerLimits();
    void newAttemptRetiresTheOldOne();
    void nonceCheck_data();
    void nonceCheck();
    void errorTexts_data();
    void errorTexts();

private:
    // Endpoints come straight from the provider's base URL, so an attempt needs no discovery
    // request.
    OidcSignIn::Client client() const;
    // Opens the attempt's address in the browser and waits for the outcome.
    void runBrowser(const QUrl &url);

    // Started once for the whole test case; each test resets its mode in init.
    FakeIdp idp;
    QTemporaryDir configDir;
    std::unique_ptr<FakeBrowser> browser;
};

void tst_OidcSignIn::initTestCase()
{
    qRegisterMetaType<AccessTokenInfo>();
    QVERIFY(configDir.isValid());
    // Points configuration at a temporary folder, so the tests never write to the user's real
    // settings.
    Globals::setConfigFolder(configDir.path());
    QVERIFY(idp.start());
}

void tst_OidcSignIn::init()
{
    // Every test starts with a provider that answers normally and a fresh browser with an empty
    // opened list and pageStatus 0.
    idp.setMode(QStringLiteral("ok"));
    browser = std::make_unique<FakeBrowser>();
}

OidcSignIn::Client tst_OidcSignIn::client() const
{
    OidcSignIn::Client c;
    c.discovery.authorizationEndpoint = idp.baseUrl() + "authorize";
    c.discovery.tokenEndpoint = idp.baseUrl() + "token";
    c.clientId = Globals::defaultClientId;
    c.scope = Globals::defaultScope;
    return c;
}

void tst_OidcSignIn::runBrowser(const QUrl &url)
{
    browser->openUrl(url);
    // pageStatus becomes nonzero only after the browser has reached the redirect server's result
    // page.
    QTRY_VERIFY_WITH_TIMEOUT(browser->pageStatus != 0, hangMs);
}

void tst_OidcSignIn::signsIn()
{
    OidcSignIn signIn;
    QSignalSpy succeeded(&signIn, &OidcSignIn::succeeded);
    QSignalSpy failed(&signIn, &OidcSignIn::failed);

    // start opens the redirect server and returns the authorization address that carries this
    // attempt's state, nonce and challenge.
    const QUrl url = signIn.start(client());
    QVERIFY(url.isValid());
    QVERIFY(signIn.redirectPort() != 0);
    QCOMPARE(signIn.redirectUri(),
             "http://127.0.0.1:" + QString::number(signIn.redirectPort()) + "/code");
    QCOMPARE(queryValue(url, "state"), signIn.state());
    QCOMPARE(queryValue(url, "nonce"), signIn.nonce());
    // PKCE S256: the challenge must be the base64url encoding, without padding, of SHA-256 over
    // the verifier.
    QCOMPARE(queryValue(url, "code_challenge"),
             QString::fromLatin1(QCryptographicHash::hash(signIn.codeVerifier().toLatin1(),
                                                          QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding |
                                                   QByteArray::OmitTrailingEquals)));

    runBrowser(url);
    // Exactly one outcome, whichever signal it comes from.
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.size() + failed.size(), 1, hangMs);
    QCOMPARE(browser->pageStatus, 200);
    QCOMPARE(failed.size(), 0);
    const auto tokens = succeeded.first().first().value<AccessTokenInfo>();
    QVERIFY(tokens.accessToken.startsWith("at-"));
    QVERIFY(tokens.refreshToken.startsWith("rt-"));
    QCOMPARE(tokens.expiresIn, 300);

    const QJsonObject log = idp.log();
    // The provider lists in problems anything it finds wrong in the requests it received. An empty
    // list means it found nothing wrong.
    QCOMPARE(log.value("problems").toArray(), QJsonArray());
    const QJsonObject token = log.value("token").toArray().first().toObject();
    // The token request sent back the same verifier and redirect URI that this attempt created.
    QCOMPARE(token.value("code_verifier").toString(), signIn.codeVerifier());
    QCOMPARE(token.value("redirect_uri").toString(), signIn.redirectUri());
    // The attempt is over: its server no longer listens.
    QCOMPARE(signIn.redirectPort(), quint16(0));
}

void tst_OidcSignIn::failures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    // Each mode makes the provider fail at a different stage, and each stage has its own box text.
    QTest::newRow("nonce mismatch") << "wrong_nonce"
                                    << "Log in error"
                                    << "Server returned invalid id token, please try again.";
    QTest::newRow("error redirect")
            << "error"
            << "Log in error"
            << "Error type: 'access_denied'. Error message: 'User cancelled!'. Please check your "
               "cloud SSO settings and credentials.";
    QTest::newRow("exchange refused")
            << "exchange_fail"
            << "Log in error"
            << "Unable to complete the log in, the server did not accept it. Please try again.";
}

void tst_OidcSignIn::failures()
{
    QFETCH(QString, mode);
    QFETCH(QString, title);
    QFETCH(QString, text);

    idp.setMode(mode);
    OidcSignIn signIn;
    QSignalSpy succeeded(&signIn, &OidcSignIn::succeeded);
    QSignalSpy failed(&signIn, &OidcSignIn::failed);
    runBrowser(signIn.start(client()));
    // Only failed is awaited, so a success would show up as a timeout here.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, hangMs);
    QCOMPARE(succeeded.size(), 0);
    QCOMPARE(failed.first().at(0).toString(), title);
    QCOMPARE(failed.first().at(1).toString(), text);
    // The third argument is false for each of these failures.
    QCOMPARE(failed.first().at(2).toBool(), false);
    QCOMPARE(signIn.redirectPort(), quint16(0));

    // A late redirect with the spent state changes nothing.
    signIn.receiveCode(queryValue(browser->redirectedTo, "state"), QStringLiteral("again"));
    // Still one outcome: the attempt is over, so receiveCode with its spent state emits nothing.
    QCOMPARE(failed.size() + succeeded.size(), 1);
}

void tst_OidcSignIn::foreignStateIsIgnored_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("code") << "wrong_state";
    QTest::newRow("error") << "wrong_state_error";
}

void tst_OidcSignIn::foreignStateIsIgnored()
{
    QFETCH(QString, mode);
    idp.setMode(mode);
    OidcSignIn signIn;
    QSignalSpy succeeded(&signIn, &OidcSignIn::succeeded);
    QSignalSpy failed(&signIn, &OidcSignIn::failed);
    const QUrl url = signIn.start(client());
    runBrowser(url);
    // Two passes give queued work a chance to run. No outcome may appear, because a redirect with
    // a state from another attempt is ignored.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(succeeded.size() + failed.size(), 0);
    // Still waiting for this attempt's redirect.
    QVERIFY(signIn.redirectPort() != 0);
    // No code was exchanged, so the token endpoint never received a request.
    QCOMPARE(idp.log().value("token").toArray().size(), 0);

    // This attempt's own redirect still completes it.
    idp.setMode(QStringLiteral("ok"));
    // Cleared so that runBrowser waits for the new page and not the earlier answer.
    browser->pageStatus = 0;
    runBrowser(url);
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.size() + failed.size(), 1, hangMs);
    QCOMPARE(succeeded.size(), 1);
    QCOMPARE(browser->pageStatus, 200);
}

void tst_OidcSignIn::halfSentConnectionsGiveWay_data()
{
    QTest::addColumn<QByteArray>("sent"); // by each of 150 connections, then nothing more
    QTest::addColumn<bool>("refused");    // each is answered 413 at once
    QTest::newRow("half heads") << QByteArray("GET /code?state=") << false;
    // One byte of the body, as a client that sends one every few seconds.
    QTest::newRow("multipart heads of 500,000,000 bytes") << multipartHead(500000000) + "-" << true;
    QTest::newRow("multipart bodies in the limit, trickling")
            << multipartHead(OidcSignIn::redirectMultipartLimit) + "-" << false;
    QTest::newRow("plain bodies in the limit, trickling")
            << QByteArray("POST /code HTTP/1.1\r\nContent-Length: 4000\r\n\r\n-") << false;
}

// Connections that never send a whole request, or whose body hardly moves
// (any local process can open them), must not keep the browser's redirect
// out of a full server.
void tst_OidcSignIn::halfSentConnectionsGiveWay()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, refused);
    OidcSignIn signIn;
    QSignalSpy succeeded(&signIn, &OidcSignIn::succeeded);
    const QUrl url = signIn.start(client());
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // 150 connections each send only part of a request and then stay silent; the browser's
    // redirect must still be served afterwards.
    for (int i = 0; i < 150; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket *socket = held.back().get();
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), signIn.redirectPort());
        // The event loop runs meanwhile, so the server accepts as they come.
        QTRY_VERIFY_WITH_TIMEOUT(socket->state() == QAbstractSocket::ConnectedState ||
                                         socket->state() == QAbstractSocket::UnconnectedState,
                                 hangMs);
        socket->write(sent);
        QVERIFY(socket->waitForBytesWritten(hangMs));
    }
    if (refused) {
        for (const auto &socket : held) {
            QByteArray answer;
            // Reads until a complete response head has arrived, then checks that it is a 413.
            QTRY_VERIFY_WITH_TIMEOUT((answer += socket->readAll()).contains("\r\n\r\n"), hangMs);
            QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.constData());
        }
    }
    runBrowser(url);
    // runBrowser has already waited for a nonzero status, so a value other than 200 here means the
    // redirect was answered with an error.
    QCOMPARE(browser->pageStatus, 200);
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.size(), 1, hangMs);
}

void tst_OidcSignIn::redirectServerLimits_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body"); // sent when the head isn't refused
    QTest::addColumn<bool>("refused");
    // The head counts towards the limit.
    const int limit = OidcSignIn::redirectMultipartLimit - multipartHead(1000).size();
    QTest::newRow("multipart just under")
            << multipartHead(limit - 1) << multipartBody(limit - 1) << false;
    QTest::newRow("multipart at") << multipartHead(limit) << multipartBody(limit) << false;
    QTest::newRow("multipart just over") << multipartHead(limit + 1) << QByteArray() << true;
    const QByteArray plain = "POST /code HTTP/1.1\r\nContent-Length: ";
    // 4096 body bytes plus a 43-byte head stay well under the 16 KiB request limit.
    QTest::newRow("plain, a few KiB") << plain + "4096\r\n\r\n" << QByteArray(4096, 'p') << false;
    QTest::newRow("plain, the whole request limit")
            << plain + QByteArray::number(OidcSignIn::redirectRequestLimit) + "\r\n\r\n"
            << QByteArray() << true;
    // The head and a plain body share the request limit, 16 KiB.
    const auto plainHead = [&plain](int length) {
        return plain + QByteArray::number(length) + "\r\n\r\n";
    };
    // The plain head is 37 bytes plus the digits plus 4, so with a five-digit length it is 46
    // bytes and plainLimit is 16384 - 46 = 16338. The three rows then send 16383, 16384 and 16385
    // bytes.
    const int plainLimit = 16 * 1024 - plainHead(10000).size();
    QTest::newRow("plain just under")
            << plainHead(plainLimit - 1) << QByteArray(plainLimit - 1, 'p') << false;
    QTest::newRow("plain at") << plainHead(plainLimit) << QByteArray(plainLimit, 'p') << false;
    QTest::newRow("plain just over") << plainHead(plainLimit + 1) << QByteArray() << true;
}

// The redirect is a GET: a body of more than a few KiB is refused on its head.
void tst_OidcSignIn::redirectServerLimits()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QFETCH(bool, refused);
    OidcSignIn signIn;
    signIn.start(client());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), signIn.redirectPort());
    QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::ConnectedState, hangMs);
    socket.write(head);
    // Refused rows send no body: the server must answer from the announced length alone.
    if (!refused)
        socket.write(body);
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer += socket.readAll()).contains("\r\n\r\n"), hangMs);
    // Not refused: the whole request is read, and only then found no redirect.
    QVERIFY2(answer.startsWith(refused ? "HTTP/1.1 413 " : "HTTP/1.1 404 "), answer.constData());
}

void tst_OidcSignIn::newAttemptRetiresTheOldOne()
{
    OidcSignIn signIn;
    QSignalSpy succeeded(&signIn, &OidcSignIn::succeeded);
    QSignalSpy failed(&signIn, &OidcSignIn::failed);
    signIn.start(client());
    const QString firstState = signIn.state();
    // A second start replaces the state, nonce and redirect server of the first attempt.
    const QUrl second = signIn.start(client());
    QVERIFY(signIn.state() != firstState);

    // The first attempt's state no longer counts.
    signIn.receiveCode(firstState, QStringLiteral("c-old"));
    // The first attempt's state is ignored: no signal is emitted.
    QCOMPARE(succeeded.size() + failed.size(), 0);
    runBrowser(second);
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.size(), 1, hangMs);
}

void tst_OidcSignIn::nonceCheck_data()
{
    QTest::addColumn<QString>("idToken");
    QTest::addColumn<bool>("matches");

    // An empty id token counts as a match, so a token answer without one is not rejected here.
    QTest::newRow("empty token") << QString() << true;
    QTest::newRow("same nonce") << jwt(R"({"nonce":"n1"})") << true;
    QTest::newRow("other nonce") << jwt(R"({"nonce":"n2"})") << false;
    QTest::newRow("no nonce claim") << jwt(R"({"sub":"u"})") << false;
    QTest::newRow("nonce a number") << jwt(R"({"nonce":1})") << false;
    // Text without a dot has no payload segment, so it cannot match.
    QTest::newRow("no dot") << QStringLiteral("abc") << false;
    // One dot, with nothing after the payload: the payload is still read from the second segment,
    // and it matches.
    QTest::newRow("one dot") << "x." + jwt(R"({"nonce":"n1"})").section('.', 1, 1) << true;
}

void tst_OidcSignIn::nonceCheck()
{
    QFETCH(QString, idToken);
    QFETCH(bool, matches);
    // Every row is checked against the nonce "n1".
    QCOMPARE(OidcSignIn::nonceMatches(idToken, QStringLiteral("n1")), matches);
}

void tst_OidcSignIn::errorTexts_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("text");

    const QString end = QStringLiteral("Please check your cloud SSO settings and credentials.");
    // A missing error type is written as "Unknown error."; a missing description is left out
    // entirely.
    QTest::newRow("neither") << ""
                             << ""
                             << "Unknown error. " + end;
    QTest::newRow("error only") << "e"
                                << ""
                                << "Error type: 'e'. " + end;
    QTest::newRow("description only") << ""
                                      << "d"
                                      << "Unknown error. Error message: 'd'. " + end;
    QTest::newRow("both") << "e"
                          << "d"
                          << "Error type: 'e'. Error message: 'd'. " + end;
}

// The box text of an error redirect: each piece only when it has a value.
void tst_OidcSignIn::errorTexts()
{
    QFETCH(QString, error);
    QFETCH(QString, description);
    QFETCH(QString, text);

    OidcSignIn signIn;
    QSignalSpy failed(&signIn, &OidcSignIn::failed);
    signIn.start(client());
    // With the current state, the error fails the attempt at once, inside the call, so the count
    // is checked without waiting.
    signIn.receiveError(signIn.state(), error, description);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Log in error"));
    QCOMPARE(failed.first().at(1).toString(), text);
    // A failure also closes the redirect server.
    QCOMPARE(signIn.redirectPort(), quint16(0));
}

OVT_TEST_MAIN(tst_OidcSignIn)
#include "tst_oidcsignin.moc"
