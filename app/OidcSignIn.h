#pragma once

#include "AuthenticationRequestHandler.h"

#include "rest/AccessTokenInfo.h"
#include "rest/DiscoveryInfo.h"
#include "rest/FailureText.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>

class HttpServer;

// The browser sign-in's protocol, without widgets: the authorization-code
// flow with PKCE. Each attempt gets a new local redirect server, code
// verifier, state and nonce; the redirect carrying this attempt's state ends
// it with the code exchange and the nonce check, reported by succeeded() or
// failed(). Opening the browser is the caller's part. GUI thread only: the
// exchange is a blocking request.
class OidcSignIn : public QObject
{
    Q_OBJECT

public:
    // What an attempt sends; the proxy values go to the code exchange.
    struct Client
    {
        DiscoveryInfo discovery;
        QString clientId;
        QString scope;
        QString proxyServer;
        QString proxyPort;
        QString proxyUser;
        QString proxyPassword;
    };

    // The redirect server's limits: the browser's redirect is a GET, so a
    // request with a body of more than a few KiB is refused on its head (413).
    // The request line, the headers and a body that isn't multipart share
    // the first; a multipart body has the second.
    static constexpr int redirectRequestLimit = 16 * 1024;
    static constexpr int redirectMultipartLimit = 4 * 1024;

    explicit OidcSignIn(QObject *parent = nullptr);
    ~OidcSignIn() override;

    // Starts a new attempt (the previous one's server is closed and deleted)
    // and returns the authorization address to open in the browser. When the
    // redirect server can't listen, failed() is emitted and the address is
    // empty.
    QUrl start(const Client &client);

    // The redirect's outcome. Ignored unless state is the running attempt's;
    // the first one that matches ends the attempt.
    void receiveCode(const QString &state, const QString &code);
    void receiveError(const QString &state, const QString &error, const QString &description);

    QString redirectUri() const { return m_redirectUri; }
    QString codeVerifier() const { return m_codeVerifier; }
    QString state() const { return m_state; }
    QString nonce() const { return m_nonce; }
    // Port of the running attempt's redirect server, 0 when none listens.
    quint16 redirectPort() const;

    // Whether the id token's payload carries this nonce; an empty token has
    // nothing to check.
    static bool nonceMatches(const QString &idToken, const QString &nonce);

    // Logs a failed sign-in request ("loading discovery info", ...) with the
    // program's texts and returns what it was.
    static FailureText logRequestFailure(const QString &what, std::exception_ptr failure);

signals:
    void succeeded(const AccessTokenInfo &tokens);
    // title and text of the box to show; fatal when libcurl couldn't be set
    // up, which ends the sign-in.
    void failed(const QString &title, const QString &text, bool fatal);

private:
    void closeServer();

    AuthenticationRequestHandler handler;
    std::unique_ptr<HttpServer> server;
    Client client;
    QString m_redirectUri;
    QString m_codeVerifier;
    QString m_state;
    QString m_nonce;
};
