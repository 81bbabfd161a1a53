#pragma once

#include "HttpServerConfig.h"
#include "HttpServerGlobal.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslError>

#include <deque>
#include <memory>

class HttpRequest;
class HttpRequestHandler;
class HttpResponse;
class QSslConfiguration;
class QAbstractSocket;
class QTimer;

// One accepted client: parses its requests, hands them to the handler and
// writes the answers back in request order, under the configured time limits.
class HTTPSERVER_EXPORT HttpConnection : public QObject
{
    Q_OBJECT

public:
    HttpConnection(HttpServerConfig *config, HttpRequestHandler *requestHandler,
                   qintptr socketDescriptor, QSslConfiguration *sslConfig,
                   QObject *parent = nullptr);
    ~HttpConnection() override;

    // True while the client has yet to send a whole request head: nothing of
    // it is being handled or written, and no body is being read. Such a
    // connection may give way to a new one when the server is full.
    bool awaitingRequestHead() const;
    // True while a request's body arrives slower than a floor (on average
    // since its head, counted as one second at least), with nothing of the
    // connection being handled or written: it may give way as well.
    bool bodyTrickles() const;
    QHostAddress peerAddress() const { return address; }

signals:
    void disconnected();

private slots:
    void read();
    void bytesWritten(qint64 bytes);
    void timeout();
    void responseTimeout();
    void responseFinished();
    void socketDisconnected();
    void sslErrors(const QList<QSslError> &errors);

private:
    void createSocket(qintptr socketDescriptor);
    bool receive();
    void discardInput();
    void clientGone();
    bool parseInbox();
    void dispatch();
    void handle(HttpRequest *request, HttpResponse *response);
    void queueResponse(HttpRequest *request, HttpResponse *response);
    void dropQueue();
    bool outputFull() const;
    void armTimeout(int milliseconds);
    void disarmTimeout();
    void resumeReading();

    HttpServerConfig *config;
    QAbstractSocket *socket = nullptr;
    QHostAddress address;
    // The request and keep-alive time limit: one timer, due at the latest
    // at the deadline when armed.
    QTimer *timer = nullptr;
    QElapsedTimer clock;
    qint64 deadline = 0;
    qint64 timerDue = 0;
    bool timeoutArmed = false;
    QHash<HttpResponse *, QTimer *> responseTimers;
    bool keepAliveMode = false;
    HttpRequest *currentRequest = nullptr;
    // When the current request's body began to arrive (the clock's time);
    // -1 before.
    qint64 bodySince = -1;
    HttpResponse *currentResponse = nullptr;
    HttpRequestHandler *requestHandler;
    // Answers in request order, each with its request.
    struct Exchange
    {
        HttpRequest *request;
        HttpResponse *response;
    };
    std::deque<Exchange> pending;
    bool isPending(const HttpResponse *response) const;
    bool headIs(const HttpResponse *response) const
    {
        return !pending.empty() && pending.front().response == response;
    }
    QSslConfiguration *sslConfig;
    // Bytes read from the socket; those before inboxPosition are parsed.
    std::unique_ptr<char[]> inbox;
    int inboxCapacity = 0;
    int inboxSize = 0;
    int inboxPosition = 0;
    // Whether the socket keeps a read buffer of its own (TLS does).
    bool buffered = true;
    // Set once an unbuffered socket found its client gone.
    bool gone = false;

    // Set once an answer that closes the connection is queued: later input is
    // discarded and no further request is handled.
    bool closing = false;
    // Reading stops while too many answers wait or too much output is unsent;
    // the socket's bounded read buffer then holds the client back.
    bool readPaused = false;
};
