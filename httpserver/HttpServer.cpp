/*
 * Accepts TCP connections and wraps each in an HttpConnection that shares the server's config
 * copy, request handler and TLS configuration. Each connection stays in a list until it
 * disconnects. When the list is full, incomingConnection first asks dropIdleConnection to free a
 * place, and otherwise answers the socket with a 503 and hangs up. TLS is loaded once in the
 * constructor, and a null sslConfig afterwards means plain TCP.
 */
#include "HttpServer.h"

#include "HttpConnection.h"
#include "HttpLog.h"
#include "HttpResponse.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

HttpServer::HttpServer(const HttpServerConfig &config, HttpRequestHandler *requestHandler,
                       QObject *parent)
    : QTcpServer(parent), config(config), requestHandler(requestHandler)
{
    setMaxPendingConnections(this->config.maxPendingConnections);
    // TLS is loaded only here, before any connection exists, so every connection gets the same TLS
    // setting for the server's whole life.
    loadSslConfig();
}

HttpServer::~HttpServer()
{
    // disconnect(this) cuts every signal link from the connection to this server first, so
    // connectionDisconnected cannot remove entries from the list while this loop walks it.
    for (HttpConnection *connection : qAsConst(connections)) {
        connection->disconnect(this);
        delete connection;
    }
    connections.clear();
    // The server owns the TLS configuration; connections were handed only its pointer, and all of
    // them have been deleted above.
    delete sslConfig;
    sslConfig = nullptr;
    QTcpServer::close();
}

bool HttpServer::listen()
{
    // Binds to the configured host and port; on failure the reason from errorString is logged and
    // false is returned, with the server not listening.
    if (!QTcpServer::listen(config.host, config.port)) {
        HTTP_WARNING(&config) << QStringLiteral("Unable to listen on %1:%2: %3")
                                         .arg(config.host.toString())
                                         .arg(config.port)
                                         .arg(errorString());
        return false;
    }
    HTTP_INFO(&config) << "Listening...";
    return true;
}

void HttpServer::close()
{
    QTcpServer::close();
}

void HttpServer::incomingConnection(qintptr socketDescriptor)
{
    // Worked case: with maxConnections 100 and 100 open, a freed idle connection brings the count
    // to 99 and the check below admits the newcomer; if none can be freed the count stays 100 and
    // the client is refused.
    if (connections.size() >= config.maxConnections)
        dropIdleConnection();
    if (connections.size() < config.maxConnections) {
        // Null parent: the server owns it through the list and deletes it in its destructor, in
        // dropIdleConnection or, via deleteLater, in connectionDisconnected.
        auto *connection =
                new HttpConnection(&config, requestHandler, socketDescriptor, sslConfig, nullptr);
        connect(connection, &HttpConnection::disconnected, this,
                &HttpServer::connectionDisconnected);
        connections.append(connection);
        return;
    }

    // A refused socket is parented to the server and deletes itself once disconnected, so it never
    // enters the list or counts toward the limit.
    auto *socket = new QTcpSocket(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (!socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState,
                                     QIODevice::ReadWrite)) {
        HTTP_CRITICAL(&config) << QStringLiteral("Invalid socket descriptor given (%1)")
                                          .arg(socket->errorString());
        return;
    }
    HTTP_WARNING(&config).quote()
            << QStringLiteral("Maximum connections reached (%1). Rejecting connection from %2")
                       .arg(config.maxConnections)
                       .arg(socket->peerAddress().toString());

    // A short-lived stack response: 503 with closeConnection and finished both true, serialised
    // and handed to the socket in a single writeChunk call.
    HttpResponse response(&config);
    response.setError(HttpStatus::ServiceUnavailable, QStringLiteral("Too many connections"), true,
                      true);
    response.prepareToSend();
    response.writeChunk(socket);
    // disconnectFromHost lets the buffered 503 drain before the socket closes, and the resulting
    // disconnected signal then triggers deleteLater.
    socket->disconnectFromHost();
}

// At the limit the oldest connection whose client has not sent a whole request
// head gives way, or else the oldest whose body trickles in, so connections
// left idle, half-sent or fed a byte now and then (by any local process) can't
// keep a real request out. A connection being served is never cut.
bool HttpServer::dropIdleConnection()
{
    // Two passes keep the priority: any connection still waiting for its head goes before any
    // trickling body, even a newer one. Each pass stops at its first match, the oldest, because
    // connections are appended in arrival order.
    int found = -1;
    for (int i = 0; i < connections.size() && found < 0; ++i) {
        if (connections.at(i)->awaitingRequestHead())
            found = i;
    }
    for (int i = 0; i < connections.size() && found < 0; ++i) {
        if (connections.at(i)->bodyTrickles())
            found = i;
    }
    // False when every connection is being served or receiving normally; incomingConnection then
    // refuses the newcomer.
    if (found < 0)
        return false;
    HttpConnection *connection = connections.at(found);
    HTTP_INFO(&config) << QStringLiteral("Maximum connections reached (%1). Closing idle "
                                         "connection from %2")
                                  .arg(config.maxConnections)
                                  .arg(connection->peerAddress().toString());
    connections.removeAt(found);
    // Nothing of it runs now (no request is being handled or written), so it
    // goes at once and its place is free for the new one.
    connection->disconnect(this);
    delete connection;
    return true;
}

void HttpServer::connectionDisconnected()
{
    // sender() is the HttpConnection that emitted disconnected; the cast yields null when the slot
    // is invoked any other way.
    auto *connection = qobject_cast<HttpConnection *>(sender());
    if (!connection)
        return;
    connections.removeOne(connection);
    // deleteLater, not delete, because this slot runs inside the connection's own signal emission,
    // and destroying the sender there would pull it out from under that call.
    connection->deleteLater();
}

void HttpServer::loadSslConfig()
{
    // Both paths are required. With either one missing, or any later step failing, sslConfig stays
    // null and the server serves plain HTTP.
    if (config.sslKeyPath.isEmpty() || config.sslCertificatePath.isEmpty()) {
        HTTP_DEBUG(&config) << "No private key or certificate file path given. Disabling TLS";
        return;
    }
    if (!QSslSocket::supportsSsl()) {
        HTTP_WARNING(&config) << QStringLiteral("OpenSSL is not supported for HTTP server (OpenSSL "
                                                "Qt build version: %1). Disabling TLS")
                                         .arg(QSslSocket::sslLibraryBuildVersionString());
        return;
    }

    QFile certificateFile(config.sslCertificatePath);
    if (!certificateFile.open(QIODevice::ReadOnly)) {
        HTTP_WARNING(&config) << QStringLiteral("Failed to open SSL certificate file for HTTP "
                                                "server: %1 (%2). Disabling TLS")
                                         .arg(config.sslCertificatePath,
                                              certificateFile.errorString());
        return;
    }
    // Read as PEM; a file that opens but holds no such certificate gives a null certificate and
    // disables TLS.
    const QSslCertificate certificate(&certificateFile, QSsl::Pem);
    certificateFile.close();
    if (certificate.isNull()) {
        HTTP_WARNING(&config)
                << QStringLiteral("Invalid SSL certificate file for HTTP server: %1. Disabling TLS")
                           .arg(config.sslCertificatePath);
        return;
    }

    QFile keyFile(config.sslKeyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        HTTP_WARNING(&config) << QStringLiteral("Failed to open private SSL key file for HTTP "
                                                "server: %1 (%2). Disabling TLS")
                                         .arg(config.sslKeyPath, keyFile.errorString());
        return;
    }
    // Must be an RSA private key in PEM; sslKeyPassPhrase decrypts an encrypted key, and a wrong
    // pass phrase leaves the key null.
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, config.sslKeyPassPhrase);
    keyFile.close();
    if (key.isNull()) {
        HTTP_WARNING(&config)
                << QStringLiteral("Invalid private SSL key for HTTP server: %1. Disabling TLS")
                           .arg(config.sslKeyPath);
        return;
    }

    sslConfig = new QSslConfiguration();
    sslConfig->setLocalCertificate(certificate);
    sslConfig->setPrivateKey(key);
    // Clients are not asked for certificates; only the server proves its identity.
    sslConfig->setPeerVerifyMode(QSslSocket::VerifyNone);
    sslConfig->setProtocol(QSsl::SecureProtocols);
    HTTP_DEBUG(&config) << "Successfully setup SSL configuration, HTTPS enabled";
}
