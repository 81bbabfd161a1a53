/*
 * Builds an HTTP response and writes it to a socket. Handlers set the status, body, headers and
 * cookies through setStatus, setError, setHeader, setCookie and sendFile, and the finished signal
 * announces when the answer is ready. setupFromRequest then settles the Connection header, the
 * HEAD flag and the Allow list. prepareToSend serialises the status line, headers, cookies and
 * body into one send buffer, and writeChunk drains that buffer into the socket. On Linux it first
 * tries a direct kernel send before falling back to QTcpSocket.
 */
#include "HttpResponse.h"

#include "Gzip.h"
#include "HttpLog.h"
#include "HttpRequest.h"

#include <QFile>
#include <QJsonObject>
#include <QTcpSocket>

#include <charconv>
#include <cstring>
#include <map>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/socket.h>
#endif

// Shared by every response to guess a content type from body bytes or from a file name.
QMimeDatabase HttpResponse::mimeDatabase;

HttpResponse::HttpResponse(HttpServerConfig *config, QObject *parent)
    : QObject(parent), config(config)
{ }

HttpResponse::~HttpResponse() = default;

// Only the status changes; the body and headers keep what was set earlier. finished is emitted
// only on request, so a handler can keep building the response.
void HttpResponse::setStatus(HttpStatus status, bool finished)
{
    statusCode = status;
    if (finished)
        emit this->finished();
}

void HttpResponse::setStatus(HttpStatus status, const QByteArray &body, const QString &mimeType,
                             bool finished)
{
    statusCode = status;
    body_ = body;
    // Without a given type, the type is guessed from the body bytes; either way the value passes
    // through stripLineBreaks before it is stored.
    headers.setText("Content-Type",
                    stripLineBreaks(mimeType.isEmpty() ? mimeDatabase.mimeTypeForData(body).name()
                                                       : mimeType));
    if (finished)
        emit this->finished();
}

void HttpResponse::setStatus(HttpStatus status, const QString &body, const QString &mimeType,
                             bool finished)
{
    statusCode = status;
    // The text goes out as UTF-8, and the Content-Type always names that charset after the given
    // type.
    body_ = body.toUtf8();
    setHeader(QStringLiteral("Content-Type"), mimeType + QStringLiteral("; charset=utf-8"));
    if (finished)
        emit this->finished();
}

void HttpResponse::setStatus(HttpStatus status, const QJsonDocument &body, bool finished)
{
    statusCode = status;
    // Indented JSON; the content type is application/json whatever the document holds.
    body_ = body.toJson(QJsonDocument::Indented);
    headers.set("Content-Type", "application/json");
    if (finished)
        emit this->finished();
}

// Without a configured error document for this status, an empty message gives a bare status and
// any other message gives a JSON object with a "message" field. With a document, its ${message},
// ${statusCode} and ${statusStr} placeholders are filled in. A file that cannot be opened falls
// back to the JSON form.
void HttpResponse::setError(HttpStatus status, const QString &message, bool closeConnection,
                            bool finished)
{
    const auto jsonMessage = [&] {
        setStatus(status, QJsonDocument(QJsonObject{{QStringLiteral("message"), message}}),
                  finished);
    };

    const auto document = config->errorDocuments.find(status);
    if (document == config->errorDocuments.end()) {
        if (message.isEmpty())
            setStatus(status, finished);
        else
            jsonMessage();
    } else {
        QFile file(document->second);
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray page = file.readAll();
            page.replace("${message}", message.toUtf8());
            page.replace("${statusCode}", QByteArray::number(int(status)));
            page.replace("${statusStr}", getHttpStatusStr(status).toUtf8());
            // An empty type makes setStatus guess the page's type from its bytes.
            setStatus(status, page, QString(), finished);
            // Only a positive cache time adds Cache-Control; for example, 300 gives "max-age=300".
            if (config->errorDocumentCacheTime > 0)
                setHeader(QStringLiteral("Cache-Control"),
                          QStringLiteral("max-age=%1").arg(config->errorDocumentCacheTime));
        } else {
            jsonMessage();
        }
    }

    // Applies after every branch above, including the bare-status one.
    if (closeConnection)
        setHeader(QStringLiteral("Connection"), QStringLiteral("close"));
}

void HttpResponse::setBody(const QByteArray &body)
{
    body_ = body;
}

void HttpResponse::setFinished()
{
    emit finished();
}

void HttpResponse::redirect(const QString &url, bool permanent)
{
    statusCode = permanent ? HttpStatus::PermanentRedirect : HttpStatus::TemporaryRedirect;
    emit finished();
    setHeader(QStringLiteral("Location"), url);
}

void HttpResponse::redirect(const QUrl &url, bool permanent)
{
    redirect(url.toString(), permanent);
}

// The name goes through headerName and loses any line breaks. With encode, the value is
// percent-encoded, which leaves no raw CR or LF in it. Without encode, it is stored as text after
// stripLineBreaks.
void HttpResponse::setHeader(const QString &name, const QString &value, bool encode)
{
    const QByteArray cleanName = stripLineBreaks(headerName(name));
    if (encode)
        headers.set(bytesView(cleanName), bytesView(QUrl::toPercentEncoding(value)));
    else
        headers.setText(bytesView(cleanName), stripLineBreaks(value));
}

void HttpResponse::setHeader(const QString &name, int value)
{
    setHeader(name, QString::number(value));
}

void HttpResponse::setHeader(const QString &name, const QDateTime &value)
{
    // Dates are written in Qt's RFC 2822 form.
    setHeader(name, value.toString(Qt::RFC2822Date));
}

bool HttpResponse::header(const QString &name, QString *value) const
{
    QByteArray bytes;
    // Uses the same headerName conversion as setHeader, so a lookup finds what setHeader stored.
    if (!headers.value(bytesView(headerName(name)), &bytes))
        return false;
    *value = QString::fromUtf8(bytes);
    return true;
}

// Before sending, the answer comes from the current Connection header. Once isSending() holds, it
// comes from sentClose, which prepareToSend recorded from the headers as serialised, so later
// header edits do not change the answer.
bool HttpResponse::closesConnection() const
{
    // Once serialised the headers stay as they were sent.
    bool keepAlive = false;
    bool close = sentClose;
    if (!isSending())
        headers.connectionWords(&keepAlive, &close);
    return close;
}

// The first cookie for a name wins; a second cookie with the same name is logged and dropped
// rather than replacing the first.
void HttpResponse::setCookie(const HttpCookie &cookie)
{
    if (cookies.find(cookie.name) != cookies.end()) {
        HTTP_WARNING(config)
                << QStringLiteral("HTTP response cannot have two cookies with the same name: %1")
                           .arg(cookie.name);
        return;
    }
    cookies.emplace(cookie.name, cookie);
}

bool HttpResponse::cookie(const QString &name, HttpCookie *cookie) const
{
    const auto it = cookies.find(name);
    if (it == cookies.end())
        return false;
    *cookie = it->second;
    return true;
}

void HttpResponse::sendFile(QIODevice *device, const QString &mimeType, const QString &charset,
                            int length, int compressionLevel, const QString &attachmentName,
                            int cacheTime)
{
    // A length of -1 reads everything; any other negative length reads nothing because qMax turns
    // it into 0.
    body_ = length == -1 ? device->readAll() : device->read(qMax(0, length));
    // With no type given, it is guessed from the bytes just read. A charset, when given, is
    // appended as "; charset=".
    const QString type = mimeType.isEmpty() ? mimeDatabase.mimeTypeForData(body_).name() : mimeType;
    setHeader(QStringLiteral("Content-Type"),
              charset.isEmpty() ? type : QStringLiteral("%1; charset=%2").arg(type, charset));
    if (!attachmentName.isEmpty())
        setHeader(QStringLiteral("Content-Disposition"),
                  QStringLiteral("attachment; filename=\"%1\"").arg(attachmentName));
    if (cacheTime > 0)
        setHeader(QStringLiteral("Cache-Control"), QStringLiteral("max-age=%1").arg(cacheTime));
    // Levels of -1 and above gzip the body; -2 or lower leaves it as read.
    if (compressionLevel >= -1)
        compressBody(compressionLevel);
}

void HttpResponse::sendFile(const QString &path, const QString &mimeType, const QString &charset,
                            int length, int compressionLevel, const QString &attachmentName,
                            int cacheTime)
{
    QFile file(path);
    // A file that cannot be opened is only logged; the response keeps its earlier status and body.
    if (!file.open(QIODevice::ReadOnly)) {
        HTTP_INFO(config) << QStringLiteral("Unable to open file to be sent (%1): %2")
                                     .arg(path, file.errorString());
        return;
    }
    // The type comes from the file name's extension alone, so the bytes are not inspected when the
    // name gives a type.
    const QString type = mimeType.isEmpty()
            ? mimeDatabase.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name()
            : mimeType;
    sendFile(&file, type, charset, length, compressionLevel, attachmentName, cacheTime);
    file.close();
}

void HttpResponse::compressBody(int level)
{
    // An empty body stays empty and gets no Content-Encoding header.
    if (body_.isEmpty())
        return;
    body_ = gzipCompress(body_, level);
    setHeader(QStringLiteral("Content-Encoding"), QStringLiteral("gzip"));
}

void HttpResponse::setupFromRequest(HttpRequest *request)
{
    // An explicit Connection header is kept. Otherwise the request's own value is copied, or
    // keep-alive is used when there is no request or it sent none.
    if (!headers.contains("Connection")) {
        QByteArray connection;
        if (request && request->headers_.value("Connection", &connection))
            headers.set("Connection", bytesView(connection));
        else
            headers.set("Connection", "keep-alive");
    }
    if (request) {
        // Remembered so prepareToSend leaves out the body bytes while Content-Length still counts
        // them.
        headRequest = request->method() == QLatin1String("HEAD");
        // A method-not-allowed answer lists every supported method in Allow, joined by ", ".
        if (statusCode == HttpStatus::MethodNotAllowed) {
            QStringList methods;
            for (const QString &method : HttpRequest::supportedMethods())
                methods << method;
            setHeader(QStringLiteral("Allow"), methods.join(QStringLiteral(", ")));
        }
    }
}

namespace {

const QByteArray usualVersion = QByteArrayLiteral("HTTP/1.1");

// "HTTP/1.1 200 OK\r\n": made once for every status with a text.
QByteArray statusLine(HttpStatus status)
{
    const auto make = [](HttpStatus status) {
        return usualVersion + ' ' + QByteArray::number(int(status)) + ' ' +
                getHttpStatusStr(status).toUtf8() + "\r\n";
    };
    // C++ runs this static initialiser once, even when several threads make the first call at the
    // same time.
    static const std::map<HttpStatus, QByteArray> lines = [&] {
        std::map<HttpStatus, QByteArray> made;
        for (int code = 100; code < 600; ++code) {
            if (!getHttpStatusStr(HttpStatus(code)).isEmpty())
                made.emplace(HttpStatus(code), make(HttpStatus(code)));
        }
        return made;
    }();
    const auto it = lines.find(status);
    return it == lines.end() ? make(status) : it->second;
}

// 24 bytes hold any qint64 in decimal (at most 20 characters with the sign), so to_chars has room
// for every value.
std::string_view decimal(qint64 number, char (&digits)[24])
{
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return std::string_view(digits, size_t(end - digits));
}

} // namespace

// The status line, the headers and the body go out from one buffer.
void HttpResponse::prepareToSend()
{
    // Content-Length carries the full body size, also for HEAD, where the body bytes are left out
    // of the buffer.
    char digits[24];
    headers.set("Content-Length", decimal(body_.size(), digits));
    bool keepAlive = false;
    // sentClose is fixed here from the headers being serialised; closesConnection reads it from
    // now on.
    headers.connectionWords(&keepAlive, &sentClose);
    if (keepAlive) {
        // "timeout=" plus at most 20 digits fits the 40 bytes; for example, a keepAliveTimeout of
        // 5 gives "Keep-Alive: timeout=5".
        char timeout[40] = "timeout=";
        const std::string_view seconds = decimal(config->keepAliveTimeout, digits);
        seconds.copy(timeout + 8, seconds.size());
        headers.set("Keep-Alive", std::string_view(timeout, 8 + seconds.size()));
    }

    QByteArray cookieLines;
    // Each cookie becomes its own Set-Cookie line, in the map's name order.
    for (const auto &entry : cookies)
        cookieLines += "Set-Cookie: " + entry.second.toByteArray() + "\r\n";
    const QByteArray line = statusLine(statusCode);
    const int bodySize = headRequest ? 0 : body_.size();

    // Rewinds so that writeChunk starts at the first byte of the new buffer.
    writePosition = 0;
    sendBuffer.clear();
    // The size must equal exactly what is copied below: status line, header lines (lineBytes must
    // count what writeLines writes), cookie lines, the blank line, and the body unless this is a
    // HEAD response.
    sendBuffer.resize(line.size() + headers.lineBytes() + cookieLines.size() + 2 + bodySize);
    char *to = sendBuffer.data();
    memcpy(to, line.constData(), size_t(line.size()));
    to = headers.writeLines(to + line.size());
    memcpy(to, cookieLines.constData(), size_t(cookieLines.size()));
    to += cookieLines.size();
    // The empty line that ends the header block; the body, if any, follows directly.
    memcpy(to, "\r\n", 2);
    memcpy(to + 2, body_.constData(), size_t(bodySize));
}

namespace {

// A plain TCP socket with nothing queued takes the bytes straight to the
// kernel: QTcpSocket would buffer them and write on a write notification,
// which costs a turn of the event loop per answer. What the kernel does not
// take at once goes through the socket's buffer as usual, behind nothing.
// Returns the bytes sent, or -1 when the socket must do it all.
qint64 sendDirectly(QAbstractSocket *socket, const char *data, qint64 size)
{
#ifdef Q_OS_LINUX
    // Only an exact QTcpSocket or QAbstractSocket qualifies, so any subclass such as QSslSocket
    // fails the check. The socket must also be connected with nothing queued, so direct bytes can
    // never overtake buffered ones.
    const QMetaObject *type = socket->metaObject();
    if ((type != &QTcpSocket::staticMetaObject && type != &QAbstractSocket::staticMetaObject) ||
        socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
        return -1;
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0)
        return -1;
    qint64 sent = 0;
    while (sent < size) {
        // MSG_DONTWAIT keeps the call from blocking the event loop, and MSG_NOSIGNAL turns a
        // vanished peer into an error return instead of SIGPIPE.
        const ssize_t done = ::send(int(descriptor), data + sent, size_t(size - sent),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done > 0) {
            sent += done;
        } else if (done < 0 && errno == EINTR) {
            continue;
        } else {
            // Full (EAGAIN) or failed: the socket writes the rest and reports
            // any error itself.
            break;
        }
    }
    // Can be 0 when the kernel took nothing; writeChunk then hands the whole remainder to the
    // socket.
    return sent;
#else
    Q_UNUSED(socket)
    Q_UNUSED(data)
    Q_UNUSED(size)
    return -1;
#endif
}

} // namespace

// Returns true once the whole buffer has been handed off (sent directly or queued in the socket),
// or after a failed write closed the socket. Returns false while bytes remain. Example: of 1000
// bytes, 600 go out directly and socket->write queues the remaining 400, so the result is true.
bool HttpResponse::writeChunk(QAbstractSocket *socket)
{
    qint64 left = sendBuffer.size() - writePosition;
    if (left <= 0)
        return true;
    const qint64 sent = sendDirectly(socket, sendBuffer.constData() + writePosition, left);
    if (sent > 0) {
        writePosition += sent;
        left -= sent;
        if (left <= 0)
            return true;
    }
    const qint64 written = socket->write(sendBuffer.constData() + writePosition, left);
    if (written < 0) {
        // A write error closes the socket, and true ends further calls for this response.
        socket->close();
        return true;
    }
    writePosition += written;
    return writePosition >= sendBuffer.size();
}
