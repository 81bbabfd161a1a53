#include "HttpConnection.h"

#include "HttpLog.h"
#include "HttpRequest.h"
#include "HttpRequestHandler.h"
#include "HttpResponse.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

// Per-connection memory bounds: bytes read ahead of the parser, answers
// queued for pipelined requests, and output handed to the socket but unsent.
const qint64 readBufferSize = 256 * 1024;
// An inbox starts at this and grows while reads fill it.
const int firstInbox = 16 * 1024;
const int maxQueuedResponses = 32;
const qint64 maxUnsentBytes = 4 * 1024 * 1024;
// A body slower than this, on average, may give way at the connection limit.
const qint64 bodyFloorBytesPerSecond = 1024;

bool readingBody(HttpRequest::State state)
{
    return state == HttpRequest::Body || state == HttpRequest::MultipartData ||
            state == HttpRequest::MultipartHeaders;
}

} // namespace

HttpConnection::HttpConnection(HttpServerConfig *config, HttpRequestHandler *requestHandler,
                               qintptr socketDescriptor, QSslConfiguration *sslConfig,
                               QObject *parent)
    : QObject(parent), config(config), requestHandler(requestHandler), sslConfig(sslConfig)
{
    timer = new QTimer(this);
    clock.start();
    keepAliveMode = false;
    createSocket(socketDescriptor);
    connect(socket, &QAbstractSocket::readyRead, this, &HttpConnection::read);
    connect(socket, &QAbstractSocket::bytesWritten, this, &HttpConnection::bytesWritten);
    connect(socket, &QAbstractSocket::disconnected, this, &HttpConnection::socketDisconnected);
    connect(timer, &QTimer::timeout, this, &HttpConnection::timeout);
}

HttpConnection::~HttpConnection()
{
    // Releasing a connected socket reports a disconnection; it must not reach us.
    socket->disconnect(this);
    timer->disconnect(this);
    delete timer;
    delete socket;
    for (QTimer *responseTimer : qAsConst(responseTimers))
        delete responseTimer;
    responseTimers.clear();
    for (const Exchange &exchange : pending) {
        delete exchange.response;
        delete exchange.request;
    }
    pending.clear();
    delete currentRequest;
    delete currentResponse;
}

void HttpConnection::createSocket(qintptr socketDescriptor)
{
    if (sslConfig) {
        auto *sslSocket = new QSslSocket();
        sslSocket->setSslConfiguration(*sslConfig);
        connect(sslSocket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                &HttpConnection::sslErrors);
        socket = sslSocket;
    } else {
        // A plain QAbstractSocket keeps no read buffer (a QTcpSocket does).
        socket = new QAbstractSocket(QAbstractSocket::TcpSocket, nullptr);
    }
    socket->setReadBufferSize(readBufferSize);

    // A plain socket is read straight into the inbox: a buffered one asks
    // the system how much it holds before every read, and copies it twice.
    buffered = sslConfig != nullptr;
    const QIODevice::OpenMode mode =
            buffered ? QIODevice::ReadWrite : QIODevice::ReadWrite | QIODevice::Unbuffered;
    if (!socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState, mode)) {
        HTTP_CRITICAL(config) << QStringLiteral("Invalid socket descriptor given (%1)")
                                         .arg(socket->errorString());
        return;
    }

    HTTP_DEBUG(config) << QStringLiteral("New incoming connection from %1")
                                  .arg(socket->peerAddress().toString());
    if (sslConfig)
        static_cast<QSslSocket *>(socket)->startServerEncryption();
    address = socket->peerAddress();
    armTimeout(config->requestTimeout * 1000);
}

bool HttpConnection::awaitingRequestHead() const
{
    if (closing || !pending.empty() || socket->bytesToWrite() > 0)
        return false;
    return !currentRequest || currentRequest->state() == HttpRequest::RequestLine ||
            currentRequest->state() == HttpRequest::Headers;
}

bool HttpConnection::bodyTrickles() const
{
    if (closing || !pending.empty() || socket->bytesToWrite() > 0 || !currentRequest ||
        !readingBody(currentRequest->state()) || bodySince < 0)
        return false;
    const qint64 elapsed = qMax<qint64>(clock.elapsed() - bodySince, 1000);
    return currentRequest->bodyBytesReceived() < bodyFloorBytesPerSecond * elapsed / 1000;
}

bool HttpConnection::outputFull() const
{
    return int(pending.size()) >= maxQueuedResponses || socket->bytesToWrite() >= maxUnsentBytes;
}

void HttpConnection::resumeReading()
{
    if (readPaused && !outputFull()) {
        readPaused = false;
        // Bytes may already wait in the socket's buffer without a new readyRead.
        QMetaObject::invokeMethod(this, &HttpConnection::read, Qt::QueuedConnection);
    }
}

// Takes what the socket holds, then parses and hands on request after
// request until the input runs out or the output backs up. A read that
// leaves room in the inbox took all there was: the socket tells when more
// comes, so it is not asked again in vain.
void HttpConnection::read()
{
    bool mayHoldMore = true;
    for (;;) {
        if (closing) {
            discardInput();
            return;
        }
        if (inboxPosition >= inboxSize) {
            if (!mayHoldMore || !receive())
                return;
            mayHoldMore = inboxSize == inboxCapacity;
        }
        if (outputFull()) {
            readPaused = true;
            return;
        }
        if (parseInbox())
            dispatch();
    }
}

// Reads what the socket has into the inbox, in one call and without asking
// its size first; false when nothing came.
bool HttpConnection::receive()
{
    // On a plain socket the end of the client's input closes the socket at
    // once: it is read only once the answers so far are out.
    if (!buffered && socket->bytesToWrite() > 0) {
        readPaused = true;
        return false;
    }
    if (!inbox || (inboxSize == inboxCapacity && inboxCapacity < readBufferSize)) {
        inboxCapacity = inbox ? int(qMin<qint64>(inboxCapacity * 2, readBufferSize)) : firstInbox;
        inbox.reset(new char[size_t(inboxCapacity)]);
    }
    inboxPosition = 0;
    inboxSize = 0;
    const qint64 got = socket->read(inbox.get(), inboxCapacity);
    if (got < 0 && !buffered)
        clientGone();
    if (got <= 0)
        return false;
    inboxSize = int(got);
    return true;
}

// After a closing answer, input is read and dropped.
void HttpConnection::discardInput()
{
    inboxPosition = 0;
    inboxSize = 0;
    if (buffered) {
        socket->readAll();
        return;
    }
    if (socket->bytesToWrite() > 0) {
        readPaused = true;
        return;
    }
    // A bounded share at a time: the socket tells again while more waits.
    char scrap[4096];
    qint64 got = 0;
    for (qint64 dropped = 0; dropped < readBufferSize; dropped += got) {
        got = socket->read(scrap, sizeof scrap);
        if (got <= 0)
            break;
    }
    if (got < 0)
        clientGone();
}

// An unbuffered socket ends without a word when its client is gone.
void HttpConnection::clientGone()
{
    if (socket->state() == QAbstractSocket::UnconnectedState && !gone) {
        gone = true;
        socketDisconnected();
    }
}

// Feeds the inbox to the current request; true once it is complete.
bool HttpConnection::parseInbox()
{
    if (!currentRequest) {
        currentRequest = new HttpRequest(config);
        currentRequest->setPeerAddress(address);
        currentResponse = new HttpResponse(config);
    }
    bool complete = false;
    inboxPosition += int(currentRequest->parse(
            inbox.get() + inboxPosition, inboxSize - inboxPosition, currentResponse, &complete));
    if (!complete) {
        if (currentRequest->state() == HttpRequest::Body)
            armTimeout(config->requestTimeout * 1000);
        if (bodySince < 0 && readingBody(currentRequest->state()))
            bodySince = clock.elapsed();
        return false;
    }
    disarmTimeout();
    bodySince = -1;
    return true;
}

// Hands a complete request to the handler, unless it was refused already,
// and queues its answer.
void HttpConnection::dispatch()
{
    HttpRequest *request = currentRequest;
    HttpResponse *response = currentResponse;
    currentRequest = nullptr;
    currentResponse = nullptr;
    if (!response->isValid())
        handle(request, response);

    response->setupFromRequest(request);
    if (response->isValid())
        response->prepareToSend();
    if (response->closesConnection())
        closing = true;

    if (!response->isValid()) {
        if (config->responseTimeout > 0) {
            auto *responseTimer = new QTimer(this);
            connect(responseTimer, &QTimer::timeout, this, &HttpConnection::responseTimeout);
            responseTimers.insert(response, responseTimer);
            responseTimer->start(config->responseTimeout * 1000);
        }
        connect(response, &HttpResponse::finished, this, &HttpConnection::responseFinished,
                Qt::QueuedConnection);
    }
    queueResponse(request, response);
}

void HttpConnection::handle(HttpRequest *request, HttpResponse *response)
{
    HTTP_INFO(config) << QStringLiteral("Received %1 request to %2 from %3")
                                 .arg(request->method(), request->uriStr(), address.toString());
    const bool wasBlocked = response->blockSignals(true);
    try {
        requestHandler->handle(request, response);
    } catch (const std::exception &e) {
        response->setError(HttpStatus::InternalServerError,
                           QStringLiteral("An error occurred while processing request"), false,
                           true);
        HTTP_WARNING(config) << QStringLiteral("Encountered an exception while attempting to "
                                               "parse request from %1: %2")
                                        .arg(address.toString(), QString::fromUtf8(e.what()));
    }
    response->blockSignals(wasBlocked);
}

void HttpConnection::queueResponse(HttpRequest *request, HttpResponse *response)
{
    pending.push_back(Exchange{request, response});
    if (pending.size() == 1)
        bytesWritten(0);
}

bool HttpConnection::isPending(const HttpResponse *response) const
{
    return std::any_of(pending.begin(), pending.end(),
                       [&](const Exchange &exchange) { return exchange.response == response; });
}

void HttpConnection::dropQueue()
{
    for (const Exchange &exchange : pending) {
        if (QTimer *responseTimer = responseTimers.take(exchange.response))
            responseTimer->deleteLater();
        delete exchange.request;
        delete exchange.response;
    }
    pending.clear();
}

void HttpConnection::bytesWritten(qint64)
{
    bool close = false;
    while (!pending.empty()) {
        HttpResponse *head = pending.front().response;
        // An unfinished answer holds back every answer behind it.
        if (!head->isSending())
            return;
        if (!head->writeChunk(socket))
            return;
        close = head->closesConnection();
        delete pending.front().request;
        pending.pop_front();
        delete head;
        if (close) {
            // Nothing after a closing answer is sent.
            dropQueue();
            break;
        }
    }

    if (close) {
        closing = true;
        disarmTimeout();
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    if (closing)
        return;

    keepAliveMode = true;
    armTimeout(config->keepAliveTimeout * 1000);
    resumeReading();
}

void HttpConnection::responseFinished()
{
    auto *response = qobject_cast<HttpResponse *>(sender());
    if (!response || !isPending(response))
        return;
    if (QTimer *responseTimer = responseTimers.take(response))
        responseTimer->deleteLater();
    // A response already serialised (finished twice, or cancelled) stays as it is.
    if (response->isSending())
        return;
    response->prepareToSend();
    if (headIs(response))
        bytesWritten(0);
}

void HttpConnection::responseTimeout()
{
    auto *responseTimer = qobject_cast<QTimer *>(sender());
    HttpResponse *response = responseTimers.key(responseTimer, nullptr);
    if (responseTimer)
        responseTimer->deleteLater();
    if (!response)
        return;
    responseTimers.remove(response);

    if (!response->isValid()) {
        emit response->cancelled();
        response->setError(HttpStatus::RequestTimeout, QString(), false, false);
        response->prepareToSend();
        if (headIs(response))
            bytesWritten(0);
    }
}

void HttpConnection::armTimeout(int milliseconds)
{
    // Restarting the timer for every request costs more than reading the
    // time: a running timer that is due early enough is left alone, and when
    // it fires it moves on to the deadline set meanwhile.
    deadline = clock.elapsed() + milliseconds;
    timeoutArmed = true;
    if (!timer->isActive() || timerDue > deadline) {
        timer->start(milliseconds);
        timerDue = deadline;
    }
}

void HttpConnection::disarmTimeout()
{
    timeoutArmed = false;
}

void HttpConnection::timeout()
{
    if (!timeoutArmed) {
        timer->stop();
        return;
    }
    const qint64 left = deadline - clock.elapsed();
    if (left > 0) {
        timer->start(int(left));
        timerDue = deadline;
        return;
    }
    timeoutArmed = false;
    if (closing) {
        timer->stop();
        return;
    }
    if (keepAliveMode && !currentRequest) {
        // Idle between requests: close without a word.
        timer->stop();
        socket->disconnectFromHost();
        return;
    }

    // A request is overdue. Its 408 goes behind the answers already queued.
    timer->stop();
    HttpRequest *request = currentRequest;
    HttpResponse *response = currentResponse;
    currentRequest = nullptr;
    currentResponse = nullptr;
    bodySince = -1;
    if (!request)
        request = new HttpRequest(config);
    if (!response)
        response = new HttpResponse(config);
    response->setError(HttpStatus::RequestTimeout, QString(), true, true);
    response->prepareToSend();
    closing = true;
    queueResponse(request, response);
}

void HttpConnection::socketDisconnected()
{
    HTTP_DEBUG(config) << QStringLiteral("Client %1 disconnected").arg(address.toString());
    gone = true;
    closing = true;
    disarmTimeout();
    timer->stop();
    for (QTimer *responseTimer : qAsConst(responseTimers))
        responseTimer->stop();
    emit disconnected();
}

void HttpConnection::sslErrors(const QList<QSslError> &errors)
{
    QStringList texts;
    for (const QSslError &error : errors)
        texts << error.errorString();
    HTTP_WARNING(config) << QStringLiteral("TLS handshake failed for client %1: %2")
                                    .arg(address.toString(), texts.join(QStringLiteral(", ")));
}
