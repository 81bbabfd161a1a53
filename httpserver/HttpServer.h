#pragma once

#include "HttpServerConfig.h"
#include "HttpServerGlobal.h"

#include <QList>
#include <QTcpServer>

class HttpConnection;
class HttpRequestHandler;
class QSslConfiguration;

// Listens on the configured address and port, enforces the connection limit
// and sets up TLS when a certificate and key are configured.
class HTTPSERVER_EXPORT HttpServer : public QTcpServer
{
    Q_OBJECT

public:
    HttpServer(const HttpServerConfig &config, HttpRequestHandler *requestHandler,
               QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen();
    void close();

signals:
    void handleConnection(int socketDescriptor);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private slots:
    void connectionDisconnected();

private:
    void loadSslConfig();
    bool dropIdleConnection();

    HttpServerConfig config;
    HttpRequestHandler *requestHandler;
    QSslConfiguration *sslConfig = nullptr;
    QList<HttpConnection *> connections;
};
