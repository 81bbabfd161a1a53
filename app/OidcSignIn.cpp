/*
 * Runs one browser sign-in attempt at a time. start() opens a localhost redirect server on a port
 * the system picks, makes a new verifier, nonce and state, and builds the authorization address.
 * The handler's redirect signals arrive queued in receiveCode() or receiveError(). Both accept
 * only the current state, clear it and close the server; receiveCode() then exchanges the code for
 * tokens and checks the nonce. Each outcome is reported through succeeded() or failed().
 */
#include "OidcSignIn.h"

#include "crypto/RandomString.h"
#include "crypto/ZaltConstants.h"
#include "httpserver/HttpServer.h"
#include "httpserver/HttpServerConfig.h"
#include "rest/Rest.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <easylogging++.h>

namespace {

const QString logInErrorTitle = QStringLiteral("Log in error");

QByteArray base64Url(const QByteArray &bytes)
{
    // This is the URL-safe alphabet without trailing '=', so the values can go into a query string
    // as they are.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString randomText()
{
    return randomString(32, QString::fromLatin1(randomStringAlphabet));
}

} // namespace

OidcSignIn::OidcSignIn(QObject *parent) : QObject(parent)
{
    // Queued, so the redirect server has answered the browser before the
    // attempt ends and closes it.
    connect(&handler, &AuthenticationRequestHandler::receivedCode, this, &OidcSignIn::receiveCode,
            Qt::QueuedConnection);
    connect(&handler, &AuthenticationRequestHandler::receivedError, this, &OidcSignIn::receiveError,
            Qt::QueuedConnection);
}

OidcSignIn::~OidcSignIn()
{
    // Stops listening and destroys the server while the handler it was given still exists.
    closeServer();
    server.reset();
}

QUrl OidcSignIn::start(const Client &attempt)
{
    client = attempt;
    // The previous attempt's server goes first. Clearing the state makes a late redirect from that
    // attempt fail the check in receiveCode().
    server.reset();
    m_state.clear();
    HttpServerConfig config;
    config.host = QHostAddress(QHostAddress::LocalHost);
    // Port 0 lets the system choose a free port, which is read back below for the redirect
    // address.
    config.port = 0;
    config.requestTimeout = 20;
    config.maxRequestSize = redirectRequestLimit;
    config.maxMultipartSize = redirectMultipartLimit;
    config.verbosity = 5;
    server = std::make_unique<HttpServer>(config, &handler, nullptr);
    if (!server->listen()) {
        LOG(ERROR) << "Unable to start the local server for the log in: " << server->errorString();
        server.reset();
        emit failed(QStringLiteral("Error"),
                    QStringLiteral("Unable to start the local server that receives the "
                                   "log in from your internet browser."),
                    false);
        // The caller gets an empty address, and the state stays empty, so no redirect is accepted.
        return QUrl();
    }
    m_redirectUri = "http://127.0.0.1:" + QString::number(server->serverPort()) + "/code";

    // 32 random characters give 43 base64url characters, since 32 bytes are 256 bits, or 42.7
    // six-bit digits.
    m_codeVerifier = QString::fromLatin1(base64Url(randomText().toLatin1()));
    m_nonce = randomText();
    m_state = randomText();
    // The challenge is the base64url of the verifier's SHA-256 digest (also 43 characters), sent
    // with method S256. The verifier itself goes only to the code exchange.
    const QByteArray challenge = base64Url(
            QCryptographicHash::hash(m_codeVerifier.toLatin1(), QCryptographicHash::Sha256));

    // Values are percent-encoded here; QUrlQuery keeps existing escapes as they
    // are.
    QUrl url(client.discovery.authorizationEndpoint);
    // Starting from the endpoint's own query keeps any parameters it already has; these items are
    // appended.
    QUrlQuery query(url);
    const auto add = [&query](const QString &key, const QString &value) {
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("response_type"), QStringLiteral("code"));
    add(QStringLiteral("nonce"), m_nonce);
    add(QStringLiteral("state"), m_state);
    add(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
    add(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    add(QStringLiteral("client_id"), client.clientId);
    add(QStringLiteral("scope"), client.scope);
    add(QStringLiteral("redirect_uri"), m_redirectUri);
    url.setQuery(query);
    return url;
}

quint16 OidcSignIn::redirectPort() const
{
    // Returns 0 before start(), after a failed listen and after the server was closed.
    return server && server->isListening() ? server->serverPort() : 0;
}

void OidcSignIn::receiveCode(const QString &receivedState, const QString &code)
{
    // An empty state means no attempt is running, so a repeated or stale redirect is dropped.
    if (m_state.isEmpty() || receivedState != m_state)
        return;
    // A state is good for one redirect only.
    m_state.clear();
    // The browser has already had its answer because the signal is queued, so the server can close
    // before the blocking exchange.
    closeServer();

    AccessTokenInfo tokens;
    try {
        tokens = Rest::exchangeToAccessToken(client.discovery.tokenEndpoint, client.clientId, code,
                                             m_codeVerifier, m_redirectUri, client.proxyServer,
                                             client.proxyPort, client.proxyUser,
                                             client.proxyPassword);
    } catch (...) {
        const FailureText failure = logRequestFailure(QStringLiteral("exchanging access token"),
                                                      std::current_exception());
        // Only a setup failure is fatal. A multi-factor failure shows its own text; every other
        // kind gets the generic refusal.
        if (failure.kind == FailureText::Kind::Setup)
            emit failed(QStringLiteral("Error"), failure.user, true);
        else if (failure.kind == FailureText::Kind::MultiFactor)
            emit failed(QStringLiteral("Error"), failure.user, false);
        else
            emit failed(logInErrorTitle,
                        QStringLiteral("Unable to complete the log in, the server did not accept "
                                       "it. Please try again."),
                        false);
        return;
    }
    if (nonceMatches(tokens.idToken, m_nonce)) {
        emit succeeded(tokens);
        return;
    }
    LOG(ERROR) << "Server returned invalid id token.";
    emit failed(logInErrorTitle,
                QStringLiteral("Server returned invalid id token, please try again."), false);
}

void OidcSignIn::receiveError(const QString &receivedState, const QString &error,
                              const QString &description)
{
    if (m_state.isEmpty() || receivedState != m_state)
        return;
    m_state.clear();
    closeServer();

    LOG(ERROR) << "Server returned error during log in process. Type: '" << error
               << "', description: '" << description << "'.";
    QString text =
            error.isEmpty() ? QStringLiteral("Unknown error. ") : "Error type: '" + error + "'. ";
    if (!description.isEmpty())
        text += "Error message: '" + description + "'. ";
    text += QStringLiteral("Please check your cloud SSO settings and credentials.");
    emit failed(logInErrorTitle, text, false);
}

bool OidcSignIn::nonceMatches(const QString &idToken, const QString &nonce)
{
    // An answer without an id token has no nonce to check, so it passes.
    if (idToken.isEmpty())
        return true;
    const int first = idToken.indexOf(QLatin1Char('.'));
    const int last = idToken.lastIndexOf(QLatin1Char('.'));
    if (first < 0)
        return false;
    // Takes the part between the first and last dot, for example "p" from "h.p.s"; with a single
    // dot, it takes everything after it.
    const QString payload =
            last > first ? idToken.mid(first + 1, last - first - 1) : idToken.mid(first + 1);
    // Bad base64 or JSON gives a document that is not an object, so the check fails.
    const QJsonDocument document = QJsonDocument::fromJson(
            QByteArray::fromBase64(payload.toUtf8(), QByteArray::Base64UrlEncoding));
    if (!document.isObject())
        return false;
    const QJsonValue claim = document.object().value(QStringLiteral("nonce"));
    return claim.isString() && claim.toString() == nonce;
}

FailureText OidcSignIn::logRequestFailure(const QString &what, std::exception_ptr failure)
{
    const FailureText text = describeFailure(failure);
    // The kind only picks the wording of the log line; the description is returned unchanged.
    switch (text.kind) {
    case FailureText::Kind::Setup:
        LOG(ERROR) << "Curl error, " << what << " failed. " << text.log;
        break;
    case FailureText::Kind::MultiFactor:
        LOG(ERROR) << "Multi factor authentication failed, " << what << " failed.";
        break;
    case FailureText::Kind::Connection:
        LOG(ERROR) << "Connection error, " << what << " failed. " << text.log;
        break;
    case FailureText::Kind::Service:
    case FailureText::Kind::SessionLost:
        // The body of a 200 answer that failed to read stays out: it may hold tokens.
        LOG(ERROR) << "An error occured while " << what << ", " << text.log;
        break;
    default:
        LOG(ERROR) << what << " failed: " << text.log;
        break;
    }
    return text;
}

void OidcSignIn::closeServer()
{
    // Only stops listening; the server object stays until the next start() or the destructor, and
    // redirectPort() then reports 0.
    if (server)
        server->close();
}
