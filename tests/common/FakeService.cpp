/*
 * Drives a Python fake of the document service from C++ tests. start() launches fake_service.py
 * through PythonHelper and keeps the port it returns, with 0 meaning failure. Every other call
 * goes through control(), which opens its own socket, POSTs a JSON object to /__fake/<name> and
 * parses the JSON after the answer's headers. The script* helpers each build one answer
 * description and pass it to script(). A failed connection or unparsable answer gives an empty
 * object, so readers see empty lists, zero or false.
 */
#include "FakeService.h"
#include "Waits.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslSocket>

namespace {
const int kWaitMs = hangMs;
}

QByteArray FakeRequest::header(const QByteArray &name) const
{
    for (const QByteArray &line : headers) {
        // colon > 0 skips lines with no colon and lines with an empty name. Example:
        // "Content-Type: application/json" asked as "content-type" gives "application/json".
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

QList<QByteArray> FakeRequest::ownHeaders() const
{
    static const QList<QByteArray> added = {"host", "accept", "accept-encoding", "content-length",
                                            "cookie"};
    QList<QByteArray> result;
    for (const QByteArray &line : headers) {
        // Names are lowercased before the lookup, so "Accept-Encoding" is dropped just like
        // "accept-encoding".
        const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
        if (!added.contains(name))
            result << line;
    }
    return result;
}

FakeService::FakeService() = default;

FakeService::~FakeService()
{
    stop();
}

bool FakeService::start(const QString &tlsCertFile, const QString &tlsKeyFile)
{
    // A service that is already running is kept, and any new arguments are ignored.
    if (m_port != 0)
        return true;
    // TLS is chosen only by whether a certificate file is given; the key file is passed on as it
    // is.
    m_tls = !tlsCertFile.isEmpty();
    QStringList arguments;
    if (m_tls)
        arguments << QStringLiteral("--tls") << tlsCertFile << tlsKeyFile;
    // Only a world set before this call reaches the service.
    if (!m_world.isEmpty())
        arguments << QStringLiteral("--world") << m_world;
    m_port = m_helper.start(QStringLiteral("fake_service.py"), arguments);
    return m_port != 0;
}

void FakeService::stop()
{
    m_helper.stop();
    // Resetting the port lets start() launch again; until then baseUrl() shows port 0.
    m_port = 0;
}

QString FakeService::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2/").arg(m_tls ? "https" : "http").arg(m_port);
}

QJsonObject FakeService::control(const QString &name, const QJsonObject &data)
{
    QSslSocket socket;
    if (m_tls) {
        // the control channel of a test's own service needs no verification
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        // Failing to connect returns an empty object, which callers read as no data.
        if (!socket.waitForEncrypted(kWaitMs))
            return QJsonObject();
    } else {
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (!socket.waitForConnected(kWaitMs))
            return QJsonObject();
    }
    const QByteArray body = QJsonDocument(data).toJson(QJsonDocument::Compact);
    // The request is built by hand. "Connection: close" makes the service hang up after answering,
    // which ends the read loop below. Content-Length is the byte size of the compact JSON.
    QByteArray request = "POST /__fake/" + name.toUtf8() +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket.write(request);
    socket.waitForBytesWritten(kWaitMs);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    // Reads until the peer closes or kWaitMs passes, waiting at most a second for each chunk.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < kWaitMs) {
        socket.waitForReadyRead(1000);
        answer += socket.readAll();
    }
    // Picks up bytes that arrived together with the close.
    answer += socket.readAll();
    // The body is everything after the first blank line. An invalid or non-object body parses to
    // an empty object.
    const int end = answer.indexOf("\r\n\r\n");
    if (end < 0)
        return QJsonObject();
    return QJsonDocument::fromJson(answer.mid(end + 4)).object();
}

QList<FakeRequest> FakeService::requests()
{
    QList<FakeRequest> result;
    const QJsonArray list = control(QStringLiteral("requests")).value("requests").toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject o = value.toObject();
        FakeRequest r;
        r.method = o.value("method").toString().toLatin1();
        r.target = o.value("target").toString().toLatin1();
        r.requestLine = o.value("requestLine").toString().toLatin1();
        for (const QJsonValue &h : o.value("headers").toArray())
            r.headers << h.toString().toLatin1();
        // Bodies travel as base64, so binary uploads survive the JSON transport.
        r.body = QByteArray::fromBase64(o.value("body").toString().toLatin1());
        result << r;
    }
    return result;
}

void FakeService::clearRequests()
{
    control(QStringLiteral("clear"));
}

void FakeService::reset()
{
    control(QStringLiteral("reset"));
}

void FakeService::script(const QString &path, const QJsonObject &answer, int count,
                         const QString &query)
{
    // A count of -1 stands for every request. A non-null but empty query is still sent.
    QJsonObject data{{"path", path}, {"answer", answer}, {"count", count}};
    if (!query.isNull())
        data.insert("query", query);
    control(QStringLiteral("script"), data);
}

void FakeService::scriptAnswer(const QString &path, int status, const QByteArray &jsonBody,
                               int count, const QString &query, const QStringList &headers)
{
    // jsonBody must be a JSON object: an array or invalid text becomes {}. Use scriptBytes for
    // such bodies.
    QJsonObject answer{{"status", status}, {"body", QJsonDocument::fromJson(jsonBody).object()}};
    if (!headers.isEmpty())
        answer.insert("headers", QJsonArray::fromStringList(headers));
    script(path, answer, count, query);
}

void FakeService::scriptText(const QString &path, int status, const QString &text, int count)
{
    script(path, QJsonObject{{"status", status}, {"text", text}}, count, QString());
}

void FakeService::scriptBytes(const QString &path, int status, const QByteArray &bytes, int count,
                              const QString &query)
{
    // Base64 lets any bytes, including invalid UTF-8, pass through the JSON control call.
    script(path, QJsonObject{{"status", status}, {"base64", QString::fromLatin1(bytes.toBase64())}},
           count, query);
}

void FakeService::scriptError(const QString &path, const QString &message, int count)
{
    script(path, QJsonObject{{"error", message}}, count, QString());
}

void FakeService::scriptSlow(const QString &path, qint64 size, int chunk, double delay)
{
    // Sizes travel as JSON numbers (doubles), which stay exact only up to 2^53.
    script(path,
           QJsonObject{{"slow",
                        QJsonObject{{"size", double(size)}, {"chunk", chunk}, {"delay", delay}}}},
           1, QString());
}

void FakeService::scriptLarge(const QString &path, qint64 size, qint64 boundary)
{
    QJsonObject large{{"size", double(size)}};
    // The default of -1 leaves boundary out, giving a plain run of "a".
    if (boundary >= 1)
        large.insert("boundary", double(boundary));
    script(path, QJsonObject{{"large", large}}, 1, QString());
}

void FakeService::scriptFault(const QString &path, const QString &kind, qint64 size, qint64 after,
                              const QString &query)
{
    QJsonObject spec{{"size", double(size)}};
    if (after >= 0)
        spec.insert("after", double(after));
    // kind becomes the key, e.g. "stall" with size 100 and after 10 gives
    // {"stall":{"size":100,"after":10}}.
    script(path, QJsonObject{{kind, spec}}, 1, query);
}

void FakeService::scriptChunked(const QString &path, qint64 size)
{
    script(path, QJsonObject{{"chunked", QJsonObject{{"size", double(size)}}}}, 1, QString());
}

void FakeService::scriptLengths(const QString &path, const QList<qint64> &lengths, qint64 size)
{
    QJsonArray values;
    for (const qint64 length : lengths)
        values.append(double(length));
    script(path, QJsonObject{{"lengths", QJsonObject{{"lengths", values}, {"size", double(size)}}}},
           1, QString());
}

void FakeService::scriptDelayed(const QString &path, double seconds, int status,
                                const QString &text)
{
    script(path,
           QJsonObject{{"delayed",
                        QJsonObject{{"seconds", seconds}, {"status", status}, {"text", text}}}},
           1, QString());
}

QByteArray FakeService::pattern(qint64 size)
{
    // Example: bytes 250, 251 and 252 hold 250, 0 and 1, so the pattern repeats every 251 bytes.
    QByteArray data(int(size), Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i % 251);
    return data;
}

void FakeService::demandToken(const QString &path, const QString &token, const QString &message)
{
    control(QStringLiteral("mfa"),
            QJsonObject{{"path", path}, {"token", token}, {"message", message}});
}

void FakeService::setAccount(const QString &user, const QString &password)
{
    control(QStringLiteral("account"), QJsonObject{{"user", user}, {"password", password}});
}

void FakeService::issueTokens(const QString &access, const QString &refresh)
{
    control(QStringLiteral("issue"), QJsonObject{{"access", access}, {"refresh", refresh}});
}

void FakeService::issueCode(const QString &code)
{
    // This uses the same "issue" call as issueTokens, sending only the code.
    control(QStringLiteral("issue"), QJsonObject{{"code", code}});
}

QStringList FakeService::targets()
{
    QStringList list;
    // Each call makes a fresh control round trip and reflects every request since the last clear.
    for (const FakeRequest &request : requests())
        list << QString::fromLatin1(request.method + " " + request.target);
    return list;
}

bool FakeService::store(const QJsonObject &world)
{
    // A refusal, a missing "ok" or a failed connection all give false.
    return control(QStringLiteral("store"), world).value(QStringLiteral("ok")).toBool();
}

QList<QJsonObject> FakeService::documentsIn(int folderId)
{
    QList<QJsonObject> list;
    // Fetches the whole store state on each call. A document without FolderID reads as 0, so
    // folder 0 also matches it.
    for (const QJsonValue &value :
         control(QStringLiteral("store/state")).value(QStringLiteral("documents")).toArray()) {
        if (value.toObject().value(QStringLiteral("FolderID")).toInt() == folderId)
            list << value.toObject();
    }
    return list;
}

QJsonObject FakeService::storedDocument(int id)
{
    for (const QJsonValue &value :
         control(QStringLiteral("store/state")).value(QStringLiteral("documents")).toArray()) {
        // The first document with a matching ID wins; with no match the result is an empty object.
        if (value.toObject().value(QStringLiteral("ID")).toInt() == id)
            return value.toObject();
    }
    return QJsonObject();
}

int FakeService::waitingAt(const QString &gate)
{
    // A gate that is absent from the answer gives 0.
    return control(QStringLiteral("gates"))
            .value(QStringLiteral("waiting"))
            .toObject()
            .value(gate)
            .toInt();
}
