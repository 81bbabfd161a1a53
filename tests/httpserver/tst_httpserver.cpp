#include "FeedSocket.h"
#include "TestMain.h"
#include "Waits.h"

#include "httpserver/HttpCookie.h"
#include "httpserver/HttpRequest.h"
#include "httpserver/HttpRequestHandler.h"
#include "httpserver/HttpRequestRouter.h"
#include "httpserver/HttpResponse.h"
#include "httpserver/HttpServer.h"

#include <QPointer>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/socket.h>

namespace {

// Runs an independent tool over bytes (gzip and openssl).
QByteArray runTool(const QString &program, const QStringList &arguments,
                   const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(hangMs))
        return QByteArray();
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(hangMs);
    return process.readAllStandardOutput();
}

QByteArray gzip(const QByteArray &data)
{
    return runTool(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n")}, data);
}

QByteArray gunzip(const QByteArray &data)
{
    return runTool(QStringLiteral("gzip"), {QStringLiteral("-d"), QStringLiteral("-c")}, data);
}

// Set once a test failed: the run has failed then, and a fault that keeps
// every answer away (a server that never replies) fails each later row at a
// short bound instead of adding hangMs per row up to the run's time limit.
bool runFailed = false;

// The bound of a wait on the server's answer.
int waitMs()
{
    return runFailed ? 1000 : hangMs;
}

enum Ending { KeepAlive, Close, Head, None };

// An expected answer in the test's normal form: status line, header lines in
// sorted order, blank line, body.
QByteArray answer(const QByteArray &status, QByteArrayList headers, const QByteArray &body,
                  Ending ending = KeepAlive, int keepAlive = 5)
{
    headers << "Content-Length: " + QByteArray::number(body.size());
    if (ending == KeepAlive || ending == Head)
        headers << "Connection: keep-alive"
                << "Keep-Alive: timeout=" + QByteArray::number(keepAlive);
    else if (ending == Close)
        headers << "Connection: close";
    std::sort(headers.begin(), headers.end());
    return "HTTP/1.1 " + status + "\r\n" + headers.join("\r\n") + "\r\n\r\n" +
            (ending == Head ? QByteArray() : body);
}

QByteArray json(const QByteArray &message)
{
    return "{\n    \"message\": \"" + message + "\"\n}\n";
}

QByteArray jsonError(const QByteArray &status, const QByteArray &message, Ending ending)
{
    return answer(status, {"Content-Type: application/json"}, json(message), ending);
}

QByteArray text(const QByteArray &body, Ending ending = KeepAlive, int keepAlive = 5)
{
    return answer("200 OK", {"Content-Type: text/plain"}, body, ending, keepAlive);
}

bool isHeadAnswer(const QByteArray &expected)
{
    const int end = expected.indexOf("\r\n\r\n");
    const int length = expected.indexOf("Content-Length: ");
    return end + 4 == expected.size() && length >= 0 && expected.at(length + 16) != '0';
}

// Splits received bytes into answers in normal form; a gzip body is unpacked
// and its length shown as "gzip". Whatever does not parse is left in rest.
QByteArrayList normalise(QByteArray data, const QByteArrayList &expected, QByteArray *rest)
{
    QByteArrayList out;
    while (!data.isEmpty()) {
        const int end = data.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        QByteArrayList lines = data.left(end).split('\n');
        for (QByteArray &line : lines)
            line = line.trimmed();
        const QByteArray status = lines.takeFirst();
        int length = 0;
        bool gzipped = false;
        for (QByteArray &line : lines) {
            if (line.startsWith("Content-Length: "))
                length = line.mid(16).toInt();
            gzipped = gzipped || line == "Content-Encoding: gzip";
        }
        if (out.size() < expected.size() && isHeadAnswer(expected.at(out.size())))
            length = 0;
        if (data.size() < end + 4 + length)
            break;
        QByteArray body = data.mid(end + 4, length);
        if (gzipped) {
            body = gunzip(body);
            for (QByteArray &line : lines) {
                if (line.startsWith("Content-Length: "))
                    line = "Content-Length: gzip";
            }
        }
        std::sort(lines.begin(), lines.end());
        out << status + "\r\n" + lines.join("\r\n") + "\r\n\r\n" + body;
        data.remove(0, end + 4 + length);
    }
    *rest = data;
    return out;
}

QByteArray multipart(const QList<QPair<QByteArray, QByteArray>> &parts,
                     const QByteArray &end = "--XyZ--\r\n")
{
    QByteArray body;
    for (const auto &part : parts)
        body += "--XyZ\r\n" + part.first + "\r\n\r\n" + part.second + "\r\n";
    return body + end;
}

QByteArray post(const QByteArray &path, const QByteArrayList &headers, const QByteArray &body)
{
    return "POST " + path + " HTTP/1.1\r\n" + headers.join("") +
            "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

const QByteArray multipartType = "Content-Type: multipart/form-data; boundary=XyZ\r\n";

// More than the socket buffers of both ends take on loopback.
const int hugeAnswer = 32 * 1024 * 1024;

// Answers the test routes; every answer tells what the server saw.
class TestHandler : public HttpRequestHandler
{
public:
    TestHandler()
    {
        using Match = const QRegularExpressionMatch &;
        router.addRoute({"GET", "HEAD"}, "^/hello$", [](Match, HttpRequest *, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, QByteArray("hello"), "text/plain", true);
        });
        router.addRoute("GET", "^/code/?$", [](Match, HttpRequest *q, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, "code=" + q->parameter("code").toUtf8(), "text/plain",
                         true);
        });
        router.addRoute("GET", "^/huge$", [](Match, HttpRequest *, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, QByteArray(hugeAnswer, 'b'), "application/octet-stream",
                         true);
        });
        router.addRoute("GET", "^/a b$", [](Match, HttpRequest *, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, QByteArray("spaced"), "text/plain", true);
        });
        router.addRoute("GET", "^/dup$", [](Match, HttpRequest *, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, QByteArray("one"), "text/plain", true);
        });
        router.addRoute("GET", "/dup", [](Match, HttpRequest *, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, QByteArray("two"), "text/plain", true);
        });
        router.addRoute({"POST", "PUT"}, "^/echo$", [](Match, HttpRequest *q, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok,
                         (q->mimeType() + "|" + q->charset()).toUtf8() + "|" + q->body(),
                         "text/plain", true);
        });
        router.addRoute("POST", "^/json$", [](Match, HttpRequest *q, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, q->parseJsonBody().toJson(QJsonDocument::Compact),
                         "text/plain", true);
        });
        router.addRoute("POST", "^/form$", [](Match, HttpRequest *q, HttpResponse *r) {
            const auto fields = q->formFields();
            const auto files = q->formFiles();
            QByteArray dump;
            for (const auto &field : std::map<QString, QString>(fields.begin(), fields.end()))
                dump += "field " + field.first.toUtf8() + "=" + field.second.toUtf8() + "\n";
            for (const auto &file : std::map<QString, FormFile>(files.begin(), files.end())) {
                QTemporaryFile *f = file.second.file;
                const qint64 position = f->pos();
                const QByteArray content = f->readAll();
                dump += "file " + file.first.toUtf8() + "=" + file.second.fileName.toUtf8() +
                        " pos=" + QByteArray::number(position) + " [" + content + "]\n";
            }
            dump += "body=" + q->body();
            r->setStatus(HttpStatus::Ok, dump, "text/plain", true);
        });
        router.addRoute("GET", "^/async/(\\d+)$", [](Match m, HttpRequest *, HttpResponse *r) {
            QPointer<HttpResponse> response(r);
            QTimer::singleShot(m.captured(1).toInt(), [response] {
                if (response)
                    response->setStatus(HttpStatus::Ok, QByteArray("late"), "text/plain", true);
            });
        });
        router.addRoute("GET", "^/never$", [](Match, HttpRequest *, HttpResponse *) {});
        router.addRoute("GET", "^/throw$", [](Match, HttpRequest *, HttpResponse *) {
            throw std::runtime_error("x");
        });
        router.addRoute("GET", "^/gzip$", [](Match, HttpRequest *, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, QByteArray("gzip ").repeated(2000), "text/plain", false);
            r->compressBody(6);
        });
        router.addRoute("GET", "^/cookie$", [](Match, HttpRequest *q, HttpResponse *r) {
            r->setCookie(HttpCookie("id", "a b", 60, QDateTime(), "", "/", true, true));
            r->setCookie(HttpCookie("x\r\nEvil", "1", 0, QDateTime(), "d\r\n", "", false, false));
            r->setStatus(HttpStatus::Ok, ("a=" + q->cookie("a") + ";b=" + q->cookie("b")).toUtf8(),
                         "text/plain", true);
        });
        router.addRoute("GET", "^/accept$", [](Match, HttpRequest *q, HttpResponse *r) {
            QString accept;
            q->header(QStringLiteral("accept"), &accept);
            r->setStatus(HttpStatus::Ok, accept.toUtf8(), "text/plain", true);
        });
        router.addRoute("GET", "^/type$", [](Match, HttpRequest *q, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, QByteArray("t"), q->headerDefault("Accept", "none"), true);
        });
        router.addRoute("GET", "^/header$", [](Match, HttpRequest *, HttpResponse *r) {
            r->setHeader("X-Test", "a\r\nInjected: 1");
            r->setStatus(HttpStatus::Ok, QByteArray(), "text/plain", true);
        });
        router.addRoute("GET", "^/redirect$", [](Match, HttpRequest *, HttpResponse *r) {
            r->redirect(QString("/next"), false);
        });
        router.addRoute("GET", "^/big$", [](Match, HttpRequest *, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, QByteArray(256 * 1024, 'b'), "text/plain", true);
        });
        router.addRoute("GET", "^/close$", [](Match, HttpRequest *, HttpResponse *r) {
            r->setHeader("Connection", "Close");
            r->setStatus(HttpStatus::Ok, QByteArray("bye"), "text/plain", true);
        });
    }

    void handle(HttpRequest *request, HttpResponse *response) override
    {
        ++handled;
        seen << request->uriStr();
        if (!router.route(request, response))
            response->setError(HttpStatus::NotFound, "Not found", false, true);
    }

    int handled = 0;  // requests handed to the handler
    QStringList seen; // their paths

private:
    HttpRequestRouter router;
};

} // namespace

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

void tst_HttpServer::initTestCase()
{
    QVERIFY(dir.isValid());
    // An RSA key protected by a pass phrase, and its self-signed certificate.
    runTool("openssl",
            {"req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-subj", "/CN=127.0.0.1",
             "-passout", "pass:secret", "-keyout", dir.filePath("key.pem"), "-out",
             dir.filePath("cert.pem")});
    QVERIFY(QFile::exists(dir.filePath("key.pem")));
    QVERIFY(QFile::exists(dir.filePath("cert.pem")));

    QFile page(dir.filePath("404.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<!DOCTYPE html><html><body><p>${statusCode} ${statusStr}: "
               "${message}</p></body></html>");
}

void tst_HttpServer::cleanup()
{
    if (QTest::currentTestFailed())
        runFailed = true;
}

HttpServerConfig tst_HttpServer::makeConfig(const QString &settings) const
{
    HttpServerConfig config;
    config.host = QHostAddress(QHostAddress::LocalHost);
    config.port = 0;
    for (const QString &item : settings.split(',', Qt::SkipEmptyParts)) {
        const QString key = item.section('=', 0, 0);
        const int value = item.section('=', 1).toInt();
        if (key == "maxConnections")
            config.maxConnections = value;
        else if (key == "maxRequestSize")
            config.maxRequestSize = value;
        else if (key == "maxMultipartSize")
            config.maxMultipartSize = value;
        else if (key == "requestTimeout")
            config.requestTimeout = value;
        else if (key == "keepAliveTimeout")
            config.keepAliveTimeout = value;
        else if (key == "responseTimeout")
            config.responseTimeout = value;
        else if (key == "errordoc")
            config.errorDocuments[HttpStatus::NotFound] = dir.filePath("404.html");
        else if (key == "tls" || key == "tlsbadpass") {
            config.sslKeyPath = dir.filePath("key.pem");
            config.sslCertificatePath = dir.filePath("cert.pem");
            config.sslKeyPassPhrase = key == "tls" ? "secret" : "wrong";
        }
    }
    return config;
}

std::unique_ptr<QTcpSocket> tst_HttpServer::connectClient(quint16 port, bool tls) const
{
    if (tls) {
        auto client = std::make_unique<QSslSocket>();
        client->setPeerVerifyMode(QSslSocket::VerifyNone);
        client->connectToHostEncrypted("127.0.0.1", port);
        return client;
    }
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return client;
}

void tst_HttpServer::exchange_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::addColumn<bool>("closes");

    const QByteArray hello = "GET /hello HTTP/1.1\r\n\r\n";
    const QByteArray formFields =
            multipart({{"Content-Disposition: form-data; name=\"v\"", "abc"},
                       {"Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n"
                        "Content-Type: text/plain",
                        "line1\r\n--Xy\r\nline2"}});
    const QByteArray formDump = "field v=abc\nfile f=a.txt pos=0 [line1\r\n--Xy\r\nline2]\nbody=";

    // Plain answers, keep-alive and routing.
    QTest::newRow("get") << "" << hello << QByteArrayList{text("hello")} << false;
    QTest::newRow("head has length, no body") << "" << QByteArray("HEAD /hello HTTP/1.1\r\n\r\n")
                                              << QByteArrayList{text("hello", Head)} << false;
    QTest::newRow("blank lines first")
            << ""
            << "\r\n\r\n" + hello << QByteArrayList{text("hello")} << false;
    QTest::newRow("not found") << "" << QByteArray("GET /nothing HTTP/1.1\r\n\r\n")
                               << QByteArrayList{jsonError("404 Not Found", "Not found", KeepAlive)}
                               << false;
    QTest::newRow("error template")
            << "errordoc" << QByteArray("GET /nothing HTTP/1.1\r\n\r\n")
            << QByteArrayList{answer(
                       "404 Not Found", {"Cache-Control: max-age=86400", "Content-Type: text/html"},
                       "<!DOCTYPE html><html><body><p>404 Not Found: Not found</p></body></html>")}
            << false;
    QTest::newRow("route /code") << "" << QByteArray("GET /code HTTP/1.1\r\n\r\n")
                                 << QByteArrayList{text("code=")} << false;
    QTest::newRow("route /code/ with query")
            << "" << QByteArray("GET /code/?code=abc&state=s HTTP/1.1\r\n\r\n")
            << QByteArrayList{text("code=abc")} << false;
    QTest::newRow("route /code/") << "" << QByteArray("GET /code/ HTTP/1.1\r\n\r\n")
                                  << QByteArrayList{text("code=")} << false;
    // A whole-path route matches that path only: no second slash, no slash
    // where the route has none, no line end after it (which an expression's
    // "$" would let through).
    for (const char *path : {"/code//", "/hello/", "/hello%0A", "/hell", "/helloo"}) {
        QTest::addRow("route %s", path)
                << ""
                << "GET " + QByteArray(path) + " HTTP/1.1\r\n\r\n"
                << QByteArrayList{jsonError("404 Not Found", "Not found", KeepAlive)} << false;
    }
    QTest::newRow("route /code/x")
            << "" << QByteArray("GET /code/x HTTP/1.1\r\n\r\n")
            << QByteArrayList{jsonError("404 Not Found", "Not found", KeepAlive)} << false;
    QTest::newRow("route method") << ""
                                  << QByteArray("POST /code HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                                  << QByteArrayList{jsonError("404 Not Found", "Not found",
                                                              KeepAlive)}
                                  << false;
    QTest::newRow("route case") << "" << QByteArray("GET /Code HTTP/1.1\r\n\r\n")
                                << QByteArrayList{jsonError("404 Not Found", "Not found",
                                                            KeepAlive)}
                                << false;
    QTest::newRow("route decoded path") << "" << QByteArray("GET /a%20b HTTP/1.1\r\n\r\n")
                                        << QByteArrayList{text("spaced")} << false;
    QTest::newRow("route first match") << "" << QByteArray("GET /dup HTTP/1.1\r\n\r\n")
                                       << QByteArrayList{text("one")} << false;
    QTest::newRow("redirect") << "" << QByteArray("GET /redirect HTTP/1.1\r\n\r\n")
                              << QByteArrayList{answer("307 Temporary Redirect",
                                                       {"Location: /next"}, "")}
                              << false;
    QTest::newRow("handler throws")
            << "" << QByteArray("GET /throw HTTP/1.1\r\n\r\n")
            << QByteArrayList{jsonError("500 Internal Server Error",
                                        "An error occurred while processing request", KeepAlive)}
            << false;

    // Cookies and header values.
    const auto cookieAnswer = [](const QByteArray &body) {
        return answer("200 OK",
                      {"Content-Type: text/plain",
                       "Set-Cookie: id=a%20b; Max-Age=60; Path=/; Secure; HttpOnly",
                       "Set-Cookie: xEvil=1; Domain=d"},
                      body);
    };
    QTest::newRow("cookies") << "" << QByteArray("GET /cookie HTTP/1.1\r\nCookie: a=1; b=2\r\n\r\n")
                             << QByteArrayList{cookieAnswer("a=1;b=2")} << false;
    QTest::newRow("bad cookie piece")
            << "" << QByteArray("GET /cookie HTTP/1.1\r\nCookie: a=1; b\r\n\r\n")
            << QByteArrayList{cookieAnswer("a=1;b=")} << false;
    QTest::newRow("cookie piece with two '='")
            << "" << QByteArray("GET /cookie HTTP/1.1\r\nCookie: a=1; b=2=3\r\n\r\n")
            << QByteArrayList{cookieAnswer("a=1;b=")} << false;
    QTest::newRow("cookie named twice, the later counts")
            << "" << QByteArray("GET /cookie HTTP/1.1\r\nCookie: a=1; b=2; a=3\r\n\r\n")
            << QByteArrayList{cookieAnswer("a=3;b=2")} << false;
    QTest::newRow("cookie in two headers, the later counts")
            << "" << QByteArray("GET /cookie HTTP/1.1\r\nCookie: a=1\r\nCookie: b=2; a=3\r\n\r\n")
            << QByteArrayList{cookieAnswer("a=3;b=2")} << false;
    // Lines longer than one read piece (4095 bytes) are whole all the same.
    for (int length : {4094, 4095, 4096}) {
        const QByteArray value(length - int(strlen("Accept: \r\n")), 'a');
        QTest::addRow("header line of %d bytes", length)
                << ""
                << "GET /accept HTTP/1.1\r\nAccept: " + value + "\r\n\r\n"
                << QByteArrayList{text(value)} << false;
    }
    QTest::newRow("header named twice, joined in order")
            << "" << QByteArray("GET /accept HTTP/1.1\r\nAccept: a\r\naccept: b\r\n\r\n")
            << QByteArrayList{text("a, b")} << false;
    QTest::newRow("header value beyond ASCII")
            << "" << QByteArray("GET /accept HTTP/1.1\r\nAccept: \xc3\xa9t\xc3\xa9\r\n\r\n")
            << QByteArrayList{text("\xc3\xa9t\xc3\xa9")} << false;
    QTest::newRow("answer header beyond ASCII")
            << "" << QByteArray("GET /type HTTP/1.1\r\nACCEPT: t\xc3\xa9\r\n\r\n")
            << QByteArrayList{answer("200 OK", {"Content-Type: t\xc3\xa9"}, "t")} << false;
    QTest::newRow("no line breaks in headers")
            << "" << QByteArray("GET /header HTTP/1.1\r\n\r\n")
            << QByteArrayList{answer("200 OK", {"Content-Type: text/plain", "X-Test: aInjected: 1"},
                                     "")}
            << false;

    // Refusals that keep the connection.
    QTest::newRow("405 lower-case method")
            << "" << QByteArray("get /hello HTTP/1.1\r\n\r\n") + hello
            << QByteArrayList{answer("405 Method Not Allowed",
                                     {"Allow: GET, HEAD, POST, PUT, DELETE, OPTIONS"}, ""),
                              text("hello")}
            << false;
    QTest::newRow("505 HTTP/0.9") << "" << QByteArray("GET /hello HTTP/0.9\r\n\r\n")
                                  << QByteArrayList{jsonError("505 HTTP Version Not Supported",
                                                              "HTTP version must be at least 1.1",
                                                              KeepAlive)}
                                  << false;
    QTest::newRow("HTTP/2.0 accepted") << "" << QByteArray("GET /hello HTTP/2.0\r\n\r\n")
                                       << QByteArrayList{text("hello")} << false;
    QTest::newRow("505 HTTP/1.0") << "" << QByteArray("GET /hello HTTP/1.0\r\n\r\n")
                                  << QByteArrayList{jsonError("505 HTTP Version Not Supported",
                                                              "HTTP version must be at least 1.1",
                                                              KeepAlive)}
                                  << false;
    QTest::newRow("header without colon")
            << ""
            << "GET /hello HTTP/1.1\r\nBad\r\n\r\n" + hello
            << QByteArrayList{jsonError("400 Bad Request",
                                        "Invalid headers in request, must contain a field name and "
                                        "value",
                                        KeepAlive),
                              text("hello")}
            << false;

    // Refusals that close, and nothing after them is handled.
    QTest::newRow("bare CR in header")
            << "" << QByteArray("GET /hello HTTP/1.1\r\nX: a\rb\r\n\r\n") + hello
            << QByteArrayList{jsonError("400 Bad Request", "Invalid characters in request headers",
                                        Close)}
            << true;
    // The body whose length sat in the refused line must not be read as a request.
    QTest::newRow("NUL in header hiding a length")
            << ""
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 23") + '\0' +
                    "\r\n\r\nGET /hello HTTP/1.1\r\n\r\n"
            << QByteArrayList{jsonError("400 Bad Request", "Invalid characters in request headers",
                                        Close)}
            << true;
    QTest::newRow("bad request line")
            << ""
            << "GET  /hello HTTP/1.1\r\n\r\n" + hello
            << QByteArrayList{jsonError("400 Bad Request",
                                        "Invalid HTTP request, invalid request line", Close)}
            << true;
    QTest::newRow("431 request line")
            << "maxRequestSize=64"
            << "GET /" + QByteArray(100, 'x') + " HTTP/1.1\r\n\r\n"
            << QByteArrayList{jsonError("431 Request Header Fields Too Large",
                                        "The request line was too large to parse (max size: 64)",
                                        Close)}
            << true;
    // The request line, header lines and the blank line all count against
    // the limit: a 16-byte frame around the path, 2 bytes of blank line.
    QTest::newRow("head one byte under the limit")
            << "maxRequestSize=64"
            << "GET /hello HTTP/1.1\r\nX: " + QByteArray(35, 'x') + "\r\n\r\n"
            << QByteArrayList{text("hello")} << false;
    QTest::newRow("head exactly at the limit")
            << "maxRequestSize=64"
            << "GET /hello HTTP/1.1\r\nX: " + QByteArray(36, 'x') + "\r\n\r\n"
            << QByteArrayList{text("hello")} << false;
    QTest::newRow("431 head one byte over the limit")
            << "maxRequestSize=64"
            << "GET /hello HTTP/1.1\r\nX: " + QByteArray(37, 'x') + "\r\n\r\n"
            << QByteArrayList{jsonError("431 Request Header Fields Too Large",
                                        "The headers were too large to parse (max size: 64)",
                                        Close)}
            << true;
    QTest::newRow("request line and blank line at the limit")
            << "maxRequestSize=64"
            << "GET /" + QByteArray(46, 'x') + " HTTP/1.1\r\n\r\n"
            << QByteArrayList{jsonError("404 Not Found", "Not found", KeepAlive)} << false;
    QTest::newRow("431 request line at the limit, blank line over")
            << "maxRequestSize=64"
            << "GET /" + QByteArray(48, 'x') + " HTTP/1.1\r\n\r\n"
            << QByteArrayList{jsonError("431 Request Header Fields Too Large",
                                        "The headers were too large to parse (max size: 64)",
                                        Close)}
            << true;
    QTest::newRow("431 request line one byte over the limit")
            << "maxRequestSize=64"
            << "GET /" + QByteArray(49, 'x') + " HTTP/1.1\r\n\r\n"
            << QByteArrayList{jsonError("431 Request Header Fields Too Large",
                                        "The request line was too large to parse (max size: 64)",
                                        Close)}
            << true;
    QTest::newRow("431 headers") << "maxRequestSize=64"
                                 << "GET /hello HTTP/1.1\r\nX: " + QByteArray(60, 'x') + "\r\n\r\n"
                                 << QByteArrayList{jsonError(
                                            "431 Request Header Fields Too Large",
                                            "The headers were too large to parse (max size: 64)",
                                            Close)}
                                 << true;
    QTest::newRow("413 body") << "maxRequestSize=64"
                              << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 100\r\n\r\n")
                              << QByteArrayList{jsonError(
                                         "413 Payload Too Large",
                                         "The body is too large to parse (max size: 64)", Close)}
                              << true;
    // The limit counts the whole request: a 43-byte head and 21 bytes of
    // body make 64, the limit itself, which passes; one byte more doesn't.
    QTest::newRow("body one byte under the limit")
            << "maxRequestSize=64" << post("/echo", {}, QByteArray(20, 'b'))
            << QByteArrayList{text("application/octet-stream|utf-8|" + QByteArray(20, 'b'))}
            << false;
    QTest::newRow("body exactly at the limit")
            << "maxRequestSize=64" << post("/echo", {}, QByteArray(21, 'b'))
            << QByteArrayList{text("application/octet-stream|utf-8|" + QByteArray(21, 'b'))}
            << false;
    QTest::newRow("413 body one byte over the limit")
            << "maxRequestSize=64" << post("/echo", {}, QByteArray(22, 'b'))
            << QByteArrayList{jsonError("413 Payload Too Large",
                                        "The body is too large to parse (max size: 64)", Close)}
            << true;
    QTest::newRow("413 huge length")
            << ""
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\n")
            << QByteArrayList{jsonError("413 Payload Too Large",
                                        "The body is too large to parse (max size: 16384)", Close)}
            << true;
    QTest::newRow("413 multipart")
            << "maxMultipartSize=200" << post("/form", {multipartType}, QByteArray(300, 'x'))
            << QByteArrayList{jsonError("413 Payload Too Large",
                                        "The body is too large to parse (max size: 200)", Close)}
            << true;
    // The multipart limit counts the head and the whole body.
    const QByteArray smallForm =
            post("/form", {multipartType},
                 multipart({{"Content-Disposition: form-data; name=\"v\"", "abc"}}));
    const int formSize = smallForm.size();
    QTest::newRow("multipart one byte under the limit")
            << QStringLiteral("maxMultipartSize=%1").arg(formSize + 1) << smallForm
            << QByteArrayList{text("field v=abc\nbody=")} << false;
    QTest::newRow("multipart exactly at the limit")
            << QStringLiteral("maxMultipartSize=%1").arg(formSize) << smallForm
            << QByteArrayList{text("field v=abc\nbody=")} << false;
    QTest::newRow("413 multipart one byte over the limit")
            << QStringLiteral("maxMultipartSize=%1").arg(formSize - 1) << smallForm
            << QByteArrayList{jsonError("413 Payload Too Large",
                                        QStringLiteral("The body is too large to parse (max "
                                                       "size: %1)")
                                                .arg(formSize - 1)
                                                .toUtf8(),
                                        Close)}
            << true;
    QTest::newRow("413 multipart text field")
            << "maxRequestSize=256"
            << post("/form", {multipartType},
                    multipart(
                            {{"Content-Disposition: form-data; name=\"v\"", QByteArray(300, 'v')}}))
            << QByteArrayList{jsonError("413 Payload Too Large",
                                        "The body is too large to parse (max size: 256)", Close)}
            << true;
    QTest::newRow("negative length")
            << "" << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: -5\r\n\r\n") + hello
            << QByteArrayList{jsonError("400 Bad Request", "Invalid Content-Length", Close)}
            << true;
    QTest::newRow("unreadable length")
            << "" << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: abc\r\n\r\n")
            << QByteArrayList{jsonError("400 Bad Request", "Invalid Content-Length", Close)}
            << true;
    QTest::newRow("two lengths")
            << ""
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx")
            << QByteArrayList{jsonError("400 Bad Request", "Invalid Content-Length", Close)}
            << true;
    QTest::newRow("transfer-encoding")
            << ""
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
            << QByteArrayList{jsonError("501 Not implemented", "Transfer-Encoding is not supported",
                                        Close)}
            << true;
    QTest::newRow("multipart preamble")
            << "" << post("/form", {multipartType}, "junk\r\n" + formFields)
            << QByteArrayList{jsonError("400 Bad Request", "Invalid multipart form data", Close)}
            << true;
    QTest::newRow("multipart cut short")
            << ""
            << post("/form", {multipartType},
                    multipart({{"Content-Disposition: form-data; name=\"v\"", "abc"}}, ""))
            << QByteArrayList{jsonError("400 Bad Request", "Invalid multipart form data", Close)}
            << true;
    QTest::newRow("multipart without disposition")
            << "" << post("/form", {multipartType}, multipart({{"X: y", "abc"}}))
            << QByteArrayList{jsonError("400 Bad Request", "Invalid multipart form data", Close)}
            << true;
    QTest::newRow("too many connections")
            << "maxConnections=0" << QByteArray()
            << QByteArrayList{jsonError("503 Service Unavailable", "Too many connections", Close)}
            << true;

    // Bodies: plain, JSON, forms, gzip.
    QTest::newRow("echo") << ""
                          << post("/echo", {"Content-Type: text/plain; charset=\"latin1\"\r\n"},
                                  "abc")
                          << QByteArrayList{text("text/plain|latin1|abc")} << false;
    // The last charset parameter counts; what stands before it is the type.
    QTest::newRow("charset named twice, the last counts")
            << ""
            << post("/echo", {"Content-Type: text/plain; charset=latin1; charset=\"utf-8\"\r\n"},
                    "abc")
            << QByteArrayList{text("text/plain; charset=latin1|utf-8|abc")} << false;
    QTest::newRow("Charset capitalised")
            << "" << post("/echo", {"Content-Type: text/plain; Charset=latin1\r\n"}, "abc")
            << QByteArrayList{text("text/plain|latin1|abc")} << false;
    QTest::newRow("default type") << "" << post("/echo", {}, "abc")
                                  << QByteArrayList{text("application/octet-stream|utf-8|abc")}
                                  << false;
    QTest::newRow("json") << ""
                          << post("/json", {"Content-Type: application/json\r\n"},
                                  "{ \"a\": [1, 2] }")
                          << QByteArrayList{text("{\"a\":[1,2]}")} << false;
    QTest::newRow("url-encoded form")
            << ""
            << post("/form", {"Content-Type: application/x-www-form-urlencoded\r\n"},
                    "a=1&a=2&b=x%20y")
            << QByteArrayList{text("field a=1\nfield b=x y\nbody=")} << false;
    QTest::newRow("multipart form") << "" << post("/form", {multipartType}, formFields)
                                    << QByteArrayList{text(formDump)} << false;
    QTest::newRow("multipart names twice, the first counts")
            << ""
            << post("/form", {multipartType},
                    multipart({{"Content-Disposition: form-data; name=\"v\"", "abc"},
                               {"Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\"",
                                "one"},
                               {"Content-Disposition: form-data; name=\"v\"", "def"},
                               {"Content-Disposition: form-data; name=\"f\"; filename=\"b.txt\"",
                                "two"}}))
            << QByteArrayList{text("field v=abc\nfile f=a.txt pos=0 [one]\nbody=")} << false;
    QTest::newRow("multipart quoted boundary, epilogue")
            << ""
            << post("/form", {"Content-Type: multipart/form-data; boundary=\"XyZ\"\r\n"},
                    formFields + "epilogue") +
                    hello
            << QByteArrayList{text(formDump), text("hello")} << false;
    QTest::newRow("gzip body in") << ""
                                  << post("/echo",
                                          {"Content-Type: text/plain\r\n",
                                           "Content-Encoding: gzip\r\n"},
                                          gzip("hello gzip"))
                                  << QByteArrayList{text("text/plain|utf-8|hello gzip")} << false;
    QTest::newRow("gzip body truncated")
            << ""
            << post("/echo", {"Content-Type: text/plain\r\n", "Content-Encoding: gzip\r\n"},
                    gzip("hello gzip").chopped(6))
            << QByteArrayList{text("text/plain|utf-8|")} << false;
    QTest::newRow("gzip body over the cap")
            << ""
            << post("/echo", {"Content-Type: text/plain\r\n", "Content-Encoding: gzip\r\n"},
                    gzip(QByteArray(2 << 20, '\0')))
            << QByteArrayList{text("text/plain|utf-8|")} << false;
    QTest::newRow("gzip body out")
            << "" << QByteArray("GET /gzip HTTP/1.1\r\n\r\n")
            << QByteArrayList{answer("200 OK",
                                     {"Content-Encoding: gzip", "Content-Type: text/plain"},
                                     QByteArray("gzip ").repeated(2000))
                                      .replace("Content-Length: 10000", "Content-Length: gzip")}
            << false;

    // Pipelining, order and close.
    QTest::newRow("pipelined in order")
            << ""
            << "GET /async/300 HTTP/1.1\r\n\r\n" + hello + "HEAD /hello HTTP/1.1\r\n\r\n"
            << QByteArrayList{text("late"), text("hello"), text("hello", Head)} << false;
    QByteArrayList many;
    for (int i = 0; i < 100; ++i)
        many << text("hello");
    QTest::newRow("100 pipelined") << "" << hello.repeated(100) << many << false;
    QByteArrayList big;
    for (int i = 0; i < 40; ++i)
        big << text(QByteArray(256 * 1024, 'b'));
    QTest::newRow("40 large answers pipelined")
            << "" << QByteArray("GET /big HTTP/1.1\r\n\r\n").repeated(40) << big << false;
    QTest::newRow("client asks to close")
            << ""
            << "GET /hello HTTP/1.1\r\nConnection: close\r\n\r\n" + hello
            << QByteArrayList{text("hello", Close)} << true;
    // Connection words in any case, among others.
    QTest::newRow("client asks to keep alive and close")
            << ""
            << "GET /hello HTTP/1.1\r\nconnection: Keep-Alive, CLOSE\r\n\r\n" + hello
            << QByteArrayList{answer("200 OK",
                                     {"Connection: Keep-Alive, CLOSE", "Content-Type: text/plain",
                                      "Keep-Alive: timeout=5"},
                                     "hello", None)}
            << true;
    QTest::newRow("client asks to keep alive")
            << ""
            << "GET /hello HTTP/1.1\r\nConnection: KEEP-ALIVE\r\n\r\n" + hello
            << QByteArrayList{answer("200 OK",
                                     {"Connection: KEEP-ALIVE", "Content-Type: text/plain",
                                      "Keep-Alive: timeout=5"},
                                     "hello", None),
                              text("hello")}
            << false;
    QTest::newRow("handler asks to close")
            << ""
            << "GET /close HTTP/1.1\r\n\r\n" + hello
            << QByteArrayList{answer("200 OK", {"Connection: Close", "Content-Type: text/plain"},
                                     "bye", None)}
            << true;

    // Time limits.
    QTest::newRow("request timeout")
            << "requestTimeout=1" << QByteArray()
            << QByteArrayList{answer("408 Request Timeout", {}, "", Close)} << true;
    QTest::newRow("keep-alive timeout")
            << "keepAliveTimeout=1" << hello << QByteArrayList{text("hello", KeepAlive, 1)} << true;
    QTest::newRow("stalled after keep-alive")
            << "keepAliveTimeout=1" << hello + "GET /hel"
            << QByteArrayList{text("hello", KeepAlive, 1),
                              answer("408 Request Timeout", {}, "", Close)}
            << true;
    QTest::newRow("response timeout")
            << "responseTimeout=1"
            << "GET /never HTTP/1.1\r\n\r\n" + hello
            << QByteArrayList{answer("408 Request Timeout", {}, ""), text("hello")} << false;
    QTest::newRow("408 waits for queued answers")
            << "requestTimeout=1"
            << QByteArray("GET /async/2500 HTTP/1.1\r\n\r\nPOST /echo HTTP/1.1\r\nContent-Length: "
                          "10\r\n\r\nab")
            << QByteArrayList{text("late"), answer("408 Request Timeout", {}, "", Close)} << true;

    // TLS.
    QTest::newRow("tls get") << "tls" << hello << QByteArrayList{text("hello")} << false;
    QTest::newRow("tls multipart") << "tls" << post("/form", {multipartType}, formFields)
                                   << QByteArrayList{text(formDump)} << false;
    QTest::newRow("wrong pass phrase: plain")
            << "tlsbadpass" << hello << QByteArrayList{text("hello")} << false;
}

void tst_HttpServer::exchange()
{
    QFETCH(QString, settings);
    QFETCH(QByteArray, request);
    QFETCH(QByteArrayList, expected);
    QFETCH(bool, closes);
    TestHandler handler;
    talk(handler, settings, request, expected, closes);
}

void tst_HttpServer::talk(TestHandler &handler, const QString &settings, const QByteArray &request,
                          const QByteArrayList &expected, bool closes)
{
    HttpServer server(makeConfig(settings), &handler);
    QVERIFY(server.listen());

    const bool tls = settings.split(',').contains("tls");
    std::unique_ptr<QTcpSocket> client = connectClient(server.serverPort(), tls);
    QByteArray received;
    connect(client.get(), &QIODevice::readyRead, [&] { received += client->readAll(); });
    client->write(request);

    QByteArray rest;
    QTRY_VERIFY_WITH_TIMEOUT(
            normalise(received, expected, &rest).size() >= expected.size() &&
                    (!closes || client->state() == QAbstractSocket::UnconnectedState),
            waitMs());
    received += client->readAll();
    const QByteArrayList answers = normalise(received, expected, &rest);
    QCOMPARE(answers.size(), expected.size());
    for (int i = 0; i < answers.size(); ++i)
        QCOMPARE(answers.at(i), expected.at(i));
    QCOMPARE(rest, QByteArray());
    if (!closes)
        QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
}

// A header line that two readers could split differently (a name with a blank
// before its colon, a folded line) is refused and the connection closed: the
// bytes after it, which the other reader may take for a body, never reach the
// handler as a request of their own.
void tst_HttpServer::fieldShapes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected"); // the one answer; empty: 400 with `message`
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("seen"); // paths the handler got

    const QByteArray smuggled = "GET /smuggled HTTP/1.1\r\n\r\n";
    const QString name = "Invalid headers in request, invalid field name";
    const QString folded = "Invalid headers in request, folded line";
    const auto refused = [&](const char *row, const QByteArray &head, const QString &message) {
        QTest::newRow(row) << head + "\r\n" + smuggled << QByteArray() << message << QStringList();
    };
    refused("space before the colon of a length", "POST /echo HTTP/1.1\r\nContent-Length : 26\r\n",
            name);
    refused("tab before the colon of a length", "POST /echo HTTP/1.1\r\nContent-Length\t: 26\r\n",
            name);
    refused("space before the colon of a transfer coding",
            "POST /echo HTTP/1.1\r\nTransfer-Encoding : chunked\r\n", name);
    refused("empty name", "GET /hello HTTP/1.1\r\n: value\r\n", name);
    refused("space inside a name", "GET /hello HTTP/1.1\r\nContent Length: 26\r\n", name);
    refused("separator inside a name", "GET /hello HTTP/1.1\r\nAccept@x: a\r\n", name);
    refused("non-ASCII name", "GET /hello HTTP/1.1\r\nAcc\xe9pt: a\r\n", name);
    refused("folded with a space", "GET /accept HTTP/1.1\r\nAccept: a\r\n b\r\n", folded);
    refused("folded with a tab", "GET /accept HTTP/1.1\r\nAccept: a\r\n\tb\r\n", folded);
    refused("folded line holding a length",
            "POST /echo HTTP/1.1\r\nX: a\r\n Content-Length: 26\r\n", folded);
    refused("first header line folded", "GET /accept HTTP/1.1\r\n Accept: a\r\n", folded);
    refused("line of blanks", "GET /hello HTTP/1.1\r\n \t \r\n", folded);

    QTest::newRow("name: value") << QByteArray("GET /accept HTTP/1.1\r\nAccept: a b\r\n\r\n")
                                 << text("a b") << QString() << QStringList{"/accept"};
    QTest::newRow("name:value") << QByteArray("GET /accept HTTP/1.1\r\nAccept:a\r\n\r\n")
                                << text("a") << QString() << QStringList{"/accept"};
    QTest::newRow("blanks after the value")
            << QByteArray("GET /accept HTTP/1.1\r\nAccept: \t a \t \r\n\r\n") << text("a")
            << QString() << QStringList{"/accept"};
    QTest::newRow("every token symbol in a name")
            << QByteArray("GET /accept HTTP/1.1\r\nX-!#$%&'*+.^_`|~09az: 1\r\nAccept: a\r\n\r\n")
            << text("a") << QString() << QStringList{"/accept"};
    QTest::newRow("length without a space")
            << post("/echo", {}, "abc").replace(": ", ":")
            << text("application/octet-stream|utf-8|abc") << QString() << QStringList{"/echo"};
}

void tst_HttpServer::fieldShapes()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    QFETCH(QString, message);
    QFETCH(QStringList, seen);
    const bool refused = expected.isEmpty();
    if (refused)
        expected = jsonError("400 Bad Request", message.toUtf8(), Close);
    TestHandler handler;
    talk(handler, QString(), request, {expected}, refused);
    QCOMPARE(handler.seen, seen);
}

void tst_HttpServer::connectionLimit()
{
    TestHandler handler;
    HttpServer server(makeConfig("maxConnections=1"), &handler);
    QVERIFY(server.listen());

    // A client whose request is being handled keeps its place.
    auto first = connectClient(server.serverPort(), false);
    QVERIFY(first->waitForConnected(waitMs()));
    first->write("GET /never HTTP/1.1\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(handler.handled, 1, waitMs());

    auto second = connectClient(server.serverPort(), false);
    QByteArray refused;
    connect(second.get(), &QIODevice::readyRead, [&] { refused += second->readAll(); });
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QAbstractSocket::UnconnectedState, waitMs());
    QVERIFY2(refused.startsWith("HTTP/1.1 503 Service Unavailable\r\n"), refused.constData());

    // Once the first client leaves, its place is free again.
    first->abort();
    bool served = false;
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        auto next = connectClient(server.serverPort(), false);
        QByteArray answer;
        connect(next.get(), &QIODevice::readyRead, [&] { answer += next->readAll(); });
        next->write("GET /hello HTTP/1.1\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(answer.endsWith("hello") ||
                                         next->state() == QAbstractSocket::UnconnectedState,
                                 waitMs());
        served = answer.startsWith("HTTP/1.1 200 OK");
    }
    QVERIFY(served);
}

void tst_HttpServer::idleConnectionsGiveWay_data()
{
    // What each held client has sent, oldest first: "nothing"; a half head
    // ("line": the request line only; "headers": no blank line yet); a whole
    // head ("handled": its answer is pending; "body": its body is under way,
    // 64 KiB of it at once; "trickle": 2 bytes of its body; "sending": its
    // answer of 32 MiB is being sent to it, and it doesn't read); or
    // "answered": kept alive after its answer, waiting for its next head.
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QList<int>>("dropped"); // held clients the server closes
    QTest::addColumn<bool>("served");        // the new request: 200, else 503

    // The limit is 3.
    QTest::newRow("half heads, one under the limit")
            << QStringList{"line", "line"} << QList<int>{} << true;
    QTest::newRow("half heads, at the limit")
            << QStringList{"line", "headers", "line"} << QList<int>{0} << true;
    QTest::newRow("half heads, one over the limit")
            << QStringList{"line", "line", "line", "line"} << QList<int>{0, 1} << true;
    QTest::newRow("nothing sent, at the limit")
            << QStringList{"nothing", "nothing", "nothing"} << QList<int>{0} << true;
    QTest::newRow("kept alive after answers, at the limit")
            << QStringList{"answered", "answered", "answered"} << QList<int>{0} << true;
    QTest::newRow("the oldest half head goes, an older whole head stays")
            << QStringList{"handled", "headers", "line"} << QList<int>{1} << true;
    QTest::newRow("the newest is the only half head")
            << QStringList{"body", "handled", "line"} << QList<int>{2} << true;
    QTest::newRow("whole heads, one under the limit")
            << QStringList{"handled", "handled"} << QList<int>{} << true;
    QTest::newRow("whole heads, at the limit")
            << QStringList{"handled", "body", "handled"} << QList<int>{} << false;
    // The fourth is refused as well: nobody can give way to it.
    QTest::newRow("whole heads, one over the limit")
            << QStringList{"handled", "handled", "body", "line"} << QList<int>{3} << false;
    // A body slower than the floor gives way, after any half head.
    QTest::newRow("a trickling body, at the limit")
            << QStringList{"handled", "trickle", "body"} << QList<int>{1} << true;
    QTest::newRow("the oldest, held first, is a trickling body")
            << QStringList{"trickle", "handled", "body"} << QList<int>{0} << true;
    QTest::newRow("a half head goes before an older trickling body")
            << QStringList{"trickle", "line", "handled"} << QList<int>{1} << true;
    QTest::newRow("an answer being sent keeps its place")
            << QStringList{"sending", "handled", "body"} << QList<int>{} << false;
}

// A full server lets the oldest client that hasn't sent a whole request head
// go, so idle and half-sent connections can't keep a real request out.
void tst_HttpServer::idleConnectionsGiveWay()
{
    QFETCH(QStringList, held);
    QFETCH(QList<int>, dropped);
    QFETCH(bool, served);

    TestHandler handler;
    HttpServer server(makeConfig("maxConnections=3,responseTimeout=0"), &handler);
    QVERIFY(server.listen());

    const QByteArray hello = "GET /hello HTTP/1.1\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    int handled = 0;
    for (const QString &kind : qAsConst(held)) {
        clients.push_back(connectClient(server.serverPort(), false));
        QTcpSocket *client = clients.back().get();
        QVERIFY(client->waitForConnected(waitMs()));
        if (kind == "line")
            client->write("GET /hello HTTP/1.1\r\n");
        else if (kind == "headers")
            client->write("GET /hello HTTP/1.1\r\nHost: x\r\n");
        else if (kind == "handled")
            client->write("GET /never HTTP/1.1\r\n\r\n");
        else if (kind == "answered")
            client->write(hello);
        else if (kind == "body")
            // Parsed together with the answered request before its answer goes.
            client->write(hello + "POST /form HTTP/1.1\r\n" + multipartType +
                          "Content-Length: 524288\r\n\r\n--XyZ\r\nContent-Disposition: "
                          "form-data; name=\"f\"; filename=\"a.bin\"\r\n\r\n" +
                          QByteArray(64 * 1024, 'b'));
        else if (kind == "trickle")
            client->write(hello + "POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\nab");
        else if (kind == "sending") {
            // Its socket buffers fill up; the rest waits in the server.
            client->setReadBufferSize(1);
            client->write("GET /huge HTTP/1.1\r\n\r\n");
        }
        QVERIFY(client->bytesToWrite() == 0 || client->waitForBytesWritten(waitMs()));
        if (kind == "handled") {
            ++handled;
            QTRY_COMPARE_WITH_TIMEOUT(handler.handled, handled, waitMs());
        } else if (kind == "sending") {
            ++handled;
            QTRY_VERIFY_WITH_TIMEOUT(client->bytesAvailable() > 0, waitMs());
        } else if (kind == "answered" || kind == "body" || kind == "trickle") {
            ++handled;
            QByteArray answer;
            QTRY_VERIFY_WITH_TIMEOUT((answer += client->readAll()).endsWith("hello"), waitMs());
        }
    }

    auto next = connectClient(server.serverPort(), false);
    QByteArray answer;
    connect(next.get(), &QIODevice::readyRead, [&] { answer += next->readAll(); });
    next->write(hello);
    QTRY_VERIFY_WITH_TIMEOUT(answer.endsWith("hello") ||
                                     next->state() == QAbstractSocket::UnconnectedState,
                             waitMs());
    QVERIFY2(answer.startsWith(served ? "HTTP/1.1 200 OK\r\n"
                                      : "HTTP/1.1 503 Service Unavailable\r\n"),
             answer.constData());

    for (int i : qAsConst(dropped))
        QTRY_COMPARE_WITH_TIMEOUT(clients[size_t(i)]->state(), QAbstractSocket::UnconnectedState,
                                  waitMs());
    QCoreApplication::processEvents();
    for (int i = 0; i < held.size(); ++i) {
        if (!dropped.contains(i))
            QVERIFY2(clients[size_t(i)]->state() == QAbstractSocket::ConnectedState,
                     qPrintable(QStringLiteral("client %1 was closed").arg(i)));
    }
}

void tst_HttpServer::multipartSplit_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("text and file")
            << multipart({{"Content-Disposition: form-data; name=\"v\"", "abc"},
                          {"Content-Disposition: form-data; name=\"f\"; filename=\"a.bin\"",
                           "\r\n--X\r\n--Xy-"}});
}

// The body is cut in two at every position, so each delimiter is split at
// every one of its bytes once; the parser must wait and never fail.
void tst_HttpServer::multipartSplit()
{
    QFETCH(QByteArray, body);
    HttpServerConfig config;
    const QByteArray head = "POST /form HTTP/1.1\r\n" + multipartType +
            "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";

    for (int cut = 0; cut <= body.size(); ++cut) {
        FeedSocket socket;
        HttpRequest request(&config);
        HttpResponse response(&config);
        socket.feed(head + body.left(cut));
        const bool done = request.parseRequest(&socket, &response);
        QCOMPARE(done, cut == body.size());
        socket.feed(body.mid(cut));
        QVERIFY(request.parseRequest(&socket, &response));
        QCOMPARE(request.state(), HttpRequest::Complete);
        QVERIFY(!response.isValid());
        QCOMPARE(request.formField("v"), QString("abc"));
        const FormFile file = request.formFile("f");
        QVERIFY(file.file);
        QCOMPARE(file.fileName, QString("a.bin"));
        QCOMPARE(file.file->readAll(), QByteArray("\r\n--X\r\n--Xy-"));
    }
}

void tst_HttpServer::parseTakesItsOwnBytes_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("refused");
    const QByteArray form = multipart({{"Content-Disposition: form-data; name=\"v\"", "abc"}});
    QTest::newRow("get") << QByteArray("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n") << false;
    QTest::newRow("body") << post("/echo", {}, "abc") << false;
    QTest::newRow("multipart") << post("/form", {multipartType}, form) << false;
    QTest::newRow("refused") << QByteArray("GET /a\r\n") << true;
}

// Bytes after a request belong to the next one, in every split of the input;
// after a refusal the connection closes, so the parser takes all it is given.
void tst_HttpServer::parseTakesItsOwnBytes()
{
    QFETCH(QByteArray, first);
    QFETCH(bool, refused);
    HttpServerConfig config;
    const QByteArray input = first + "GET /next HTTP/1.1\r\n\r\n";
    for (int cut = 0; cut <= input.size(); ++cut) {
        HttpRequest request(&config);
        HttpResponse response(&config);
        bool complete = false;
        const qint64 used = request.parse(input.constData(), cut, &response, &complete);
        if (!complete) {
            QCOMPARE(used, qint64(cut));
            const qint64 rest = request.parse(input.constData() + cut, input.size() - cut,
                                              &response, &complete);
            QVERIFY(complete);
            QCOMPARE(used + rest, refused ? qint64(input.size()) : qint64(first.size()));
        } else {
            QCOMPARE(used, refused ? qint64(cut) : qint64(first.size()));
        }
        QCOMPARE(request.state(), refused ? HttpRequest::Aborted : HttpRequest::Complete);
    }
}

// A client that ends its side after its requests still gets every answer,
// however much of it waits to be sent, and then the connection closes.
void tst_HttpServer::halfClosedClient()
{
    TestHandler handler;
    HttpServer server(makeConfig(""), &handler);
    QVERIFY(server.listen());
    QTcpSocket client;
    QByteArray received;
    connect(&client, &QIODevice::readyRead, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
    QVERIFY(client.waitForConnected(waitMs()));
    client.write("GET /hello HTTP/1.1\r\n\r\nGET /huge HTTP/1.1\r\n\r\n");
    QVERIFY(client.waitForBytesWritten(waitMs()));
    QCOMPARE(::shutdown(int(client.socketDescriptor()), SHUT_WR), 0);

    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QAbstractSocket::UnconnectedState, waitMs());
    received += client.readAll();
    const QByteArrayList expected{text("hello"),
                                  answer("200 OK", {"Content-Type: application/octet-stream"},
                                         QByteArray(hugeAnswer, 'b'))};
    QByteArray rest;
    const QByteArrayList answers = normalise(received, expected, &rest);
    QCOMPARE(answers.size(), expected.size());
    QVERIFY(answers == expected);
    QCOMPARE(rest, QByteArray());
}

void tst_HttpServer::responseHeader_data()
{
    QTest::addColumn<QStringList>("set"); // name, value, name, value...
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
    QTest::newRow("same spelling") << QStringList{"X-Test", "a"} << "X-Test" << true << "a";
    QTest::newRow("other case") << QStringList{"X-Test", "a"} << "x-TEST" << true << "a";
    QTest::newRow("absent") << QStringList{"X-Test", "a"} << "X-Tes" << false << "";
    QTest::newRow("none set") << QStringList{} << "X-Test" << false << "";
    QTest::newRow("set again, in another case")
            << QStringList{"X-Test", "a", "x-test", "b"} << "X-Test" << true << "b";
    QTest::newRow("line breaks dropped")
            << QStringList{"X-Test", QString("a\r\nb") + QChar(0) + "c"} << "X-Test" << true
            << "abc";
    QTest::newRow("text beyond ASCII")
            << QStringList{"X-Test", "\u00e9t\u00e9"} << "X-Test" << true << "\u00e9t\u00e9";
}

// A handler reads back what it set, by any spelling of the name.
void tst_HttpServer::responseHeader()
{
    QFETCH(QStringList, set);
    QFETCH(QString, asked);
    QFETCH(bool, found);
    QFETCH(QString, value);
    HttpServerConfig config;
    HttpResponse response(&config);
    for (int i = 0; i + 1 < set.size(); i += 2)
        response.setHeader(set.at(i), set.at(i + 1));
    QString read = "untouched";
    QCOMPARE(response.header(asked, &read), found);
    QCOMPARE(read, found ? value : QString("untouched"));
}

namespace {
QStringList capturedLog;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog << message;
}
} // namespace

void tst_HttpServer::secretsStayOutOfLogs()
{
    TestHandler handler;
    HttpServerConfig config = makeConfig("");
    config.verbosity = 4;
    HttpServer server(config, &handler);
    QVERIFY(server.listen());

    capturedLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    auto client = connectClient(server.serverPort(), false);
    QByteArray received;
    connect(client.get(), &QIODevice::readyRead, [&] { received += client->readAll(); });
    client->write("GET /code?code=topsecret HTTP/1.1\r\nCookie: session=topsecret; broken\r\n\r\n"
                  "GET  /code?code=topsecret HTTP/1.1\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, waitMs());
    qInstallMessageHandler(previous);

    QVERIFY(received.contains("200 OK"));
    QVERIFY(capturedLog.join('\n').contains("Invalid cookie header"));
    QVERIFY(capturedLog.join('\n').contains("Invalid HTTP request line"));
    for (const QString &line : qAsConst(capturedLog))
        QVERIFY2(!line.contains("topsecret"), qPrintable(line));
}

void tst_HttpServer::statusTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The ends of the table's runs, and the codes just outside them below.
    QTest::newRow("100") << 100 << "Continue";
    QTest::newRow("102") << 102 << "Processing";
    QTest::newRow("417") << 417 << "Expectation Failed";
    QTest::newRow("421") << 421 << "Misdirected Request";
    QTest::newRow("508") << 508 << "Loop Detected";
    QTest::newRow("510") << 510 << "Not Extended";
    QTest::newRow("226") << 226 << "IM Used";
    QTest::newRow("308") << 308 << "Permanent Redirect";
    QTest::newRow("413") << 413 << "Payload Too Large";
    QTest::newRow("414") << 414 << "URI Too Long";
    QTest::newRow("416") << 416 << "Range Not Satisfiable";
    QTest::newRow("422") << 422 << "Unprocessable Entity";
    QTest::newRow("451") << 451 << "Unavailable For Legal Reasons";
    QTest::newRow("501") << 501 << "Not implemented";
    QTest::newRow("504") << 504 << "Gateway Timeout";
    QTest::newRow("511") << 511 << "Network Authentication Required";
    // Codes outside the table, and no status at all.
    for (int code : {0, 99, 103, 306, 418, 420, 509})
        QTest::addRow("%d unknown", code) << code << QString();
}

void tst_HttpServer::statusTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(getHttpStatusStr(HttpStatus(code)), text);
}

void tst_HttpServer::cookieMaxAge_data()
{
    QTest::addColumn<int>("maxAge");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("-1") << -1 << QByteArray("id=v");
    QTest::newRow("0") << 0 << QByteArray("id=v");
    QTest::newRow("1") << 1 << QByteArray("id=v; Max-Age=1");
}

// Max-Age is sent only when greater than 0.
void tst_HttpServer::cookieMaxAge()
{
    QFETCH(int, maxAge);
    QFETCH(QByteArray, line);
    QCOMPARE(HttpCookie("id", "v", maxAge, QDateTime(), "", "", false, false).toByteArray(), line);
}

OVT_TEST_MAIN(tst_HttpServer)
#include "tst_httpserver.moc"
