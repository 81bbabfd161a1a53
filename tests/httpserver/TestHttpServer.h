#pragma once

#include "HttpServerTestSupport.h"

#include "httpserver/HttpServer.h"

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

// The HTTP server's tests, one executable: main and the set-up are in
// tst_httpserver.cpp with the exchanges, the tests of each other theme in
// tst_httpserver_THEME.cpp. The slots stand in the order they run.
class tst_HttpServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void exchange_data();
    void exchange();
    void fieldShapes_data();
    void fieldShapes();
    void connectionLimit();
    void idleConnectionsGiveWay_data();
    void idleConnectionsGiveWay();
    void multipartSplit_data();
    void multipartSplit();
    void parseTakesItsOwnBytes_data();
    void parseTakesItsOwnBytes();
    void halfClosedClient();
    void responseHeader_data();
    void responseHeader();
    void secretsStayOutOfLogs();
    void statusTexts_data();
    void statusTexts();
    void cookieMaxAge_data();
    void cookieMaxAge();

private:
    HttpServerConfig makeConfig(const QString &settings) const;
    // Sends the request on a new connection and compares the answers; with
    // `closes`, the server must have closed the connection after them.
    void talk(TestHandler &handler, const QString &settings, const QByteArray &request,
              const QByteArrayList &expected, bool closes);
    std::unique_ptr<QTcpSocket> connectClient(quint16 port, bool tls) const;

    QTemporaryDir dir;
};
