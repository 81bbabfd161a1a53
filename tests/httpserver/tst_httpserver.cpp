// The HTTP server over real sockets. Here: main, the set-up, and the
// exchanges of whole requests and answers, and the shapes of header fields;
// the other themes are in tst_httpserver_*.cpp.
#include "HttpServerTestSupport.h"
#include "TestHttpServer.h"
#include "TestMain.h"

#include "httpserver/HttpServer.h"

#include <QSslSocket>

#include <memory>

// Every test builds its server from files made here once: a TLS key and certificate, and an error
// page that the "errordoc" setting serves for 404. A failed check returns from this function
// before the remaining files are written.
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

    // The placeholders are filled per answer. The "error template" row expects "404 Not Found: Not
    // found", so statusCode, statusStr and message take 404, "Not Found" and "Not found" there.
    QFile page(dir.filePath("404.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<!DOCTYPE html><html><body><p>${statusCode} ${statusStr}: "
               "${message}</p></body></html>");
}

// QtTest calls cleanup after each test function, so each failure is noted in runFailed, including
// a failure inside a data-driven row.
void tst_HttpServer::cleanup()
{
    if (QTest::currentTestFailed())
        runFailed = true;
}

// Turns a comma-separated list such as "maxRequestSize=64,tls" into a config. Empty items are
// skipped, and unknown keys are ignored. Keys without "=" ("errordoc", "tls", "tlsbadpass") are
// recognised by name alone.
HttpServerConfig tst_HttpServer::makeConfig(const QString &settings) const
{
    HttpServerConfig config;
    config.host = QHostAddress(QHostAddress::LocalHost);
    // Port 0 lets the system pick a free port; talk reads it back through serverPort() after
    // listen().
    config.port = 0;
    for (const QString &item : settings.split(',', Qt::SkipEmptyParts)) {
        const QString key = item.section('=', 0, 0);
        // toInt() yields 0 for a missing or unreadable number, so "maxConnections" with no value
        // still sets the limit to 0.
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
            // Both variants point at the same key and certificate and differ only in the pass
            // phrase. The "wrong pass phrase: plain" row expects a server given "tlsbadpass" to
            // answer plain HTTP.
            config.sslKeyPassPhrase = key == "tls" ? "secret" : "wrong";
        }
    }
    return config;
}

// The caller owns the returned socket. For TLS it is a QSslSocket behind the QTcpSocket pointer,
// so talk can read and write both kinds the same way.
std::unique_ptr<QTcpSocket> tst_HttpServer::connectClient(quint16 port, bool tls) const
{
    if (tls) {
        auto client = std::make_unique<QSslSocket>();
        // The certificate is self-signed, so peer verification is turned off; otherwise the
        // handshake would fail before any request is sent.
        client->setPeerVerifyMode(QSslSocket::VerifyNone);
        client->connectToHostEncrypted("127.0.0.1", port);
        return client;
    }
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return client;
}

// Each row gives the server settings, the raw bytes sent on one connection, the answers expected
// in order, and whether the server must have closed the connection afterwards.
void tst_HttpServer::exchange_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::addColumn<bool>("closes");

    const QByteArray hello = "GET /hello HTTP/1.1\r\n\r\n";
    // The file part holds "--Xy" on a line of its own. It starts like the "XyZ" boundary named in
    // the quoted-boundary row but is shorter, so it must stay file content; formDump expects it
    // back unchanged.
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
    // Empty lines before the request line are skipped, not refused; the request after them is
    // answered as usual.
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
        // Each path differs from a known route by one character or a slash, and each must end in
        // the ordinary keep-alive 404.
        QTest::addRow("route %s", path)
                << ""
                << "GET " + QByteArray(path) + " HTTP/1.1\r\n\r\n"
                << QByteArrayList{jsonError("404 Not Found", "Not found", KeepAlive)} << false;
    }
    QTest::newRow("route /code/x")
            << "" << QByteArray("GET /code/x HTTP/1.1\r\n\r\n")
            << QByteArrayList{jsonError("404 Not Found", "Not found", KeepAlive)} << false;
    // The /code route is for GET only; a POST to the same path falls through to 404 rather than
    // 405.
    QTest::newRow("route method") << ""
                                  << QByteArray("POST /code HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                                  << QByteArrayList{jsonError("404 Not Found", "Not found",
                                                              KeepAlive)}
                                  << false;
    QTest::newRow("route case") << "" << QByteArray("GET /Code HTTP/1.1\r\n\r\n")
                                << QByteArrayList{jsonError("404 Not Found", "Not found",
                                                            KeepAlive)}
                                << false;
    // Routing uses the percent-decoded path: /a%20b matches a route written with a space.
    QTest::newRow("route decoded path") << "" << QByteArray("GET /a%20b HTTP/1.1\r\n\r\n")
                                        << QByteArrayList{text("spaced")} << false;
    // Two routes share /dup, and the one that comes first answers.
    QTest::newRow("route first match") << "" << QByteArray("GET /dup HTTP/1.1\r\n\r\n")
                                       << QByteArrayList{text("one")} << false;
    QTest::newRow("redirect") << "" << QByteArray("GET /redirect HTTP/1.1\r\n\r\n")
                              << QByteArrayList{answer("307 Temporary Redirect",
                                                       {"Location: /next"}, "")}
                              << false;
    // An exception from the handler becomes a 500, and the connection stays open.
    QTest::newRow("handler throws")
            << "" << QByteArray("GET /throw HTTP/1.1\r\n\r\n")
            << QByteArrayList{jsonError("500 Internal Server Error",
                                        "An error occurred while processing request", KeepAlive)}
            << false;

    // Cookies and header values.
    const auto cookieAnswer = [](const QByteArray &body) {
        // Both cookie rows share this answer. The first Set-Cookie shows the value percent-encoded
        // and the attributes in a fixed order. In the second, "xEvil=1; Domain=d" is expected as
        // one header, which shows that a value the handler sets cannot add a line of its own.
        return answer("200 OK",
                      {"Content-Type: text/plain",
                       "Set-Cookie: id=a%20b; Max-Age=60; Path=/; Secure; HttpOnly",
                       "Set-Cookie: xEvil=1; Domain=d"},
                      body);
    };
    QTest::newRow("cookies") << "" << QByteArray("GET /cookie HTTP/1.1\r\nCookie: a=1; b=2\r\n\r\n")
                             << QByteArrayList{cookieAnswer("a=1;b=2")} << false;
    // A cookie piece without "=", or with a second "=", is kept by name with an empty value
    // instead of refusing the request.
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
        // The value length is the line length minus the 10 bytes of "Accept: \r\n". For 4094 that
        // gives 4084 'a's, so the three rows put the line end one byte before, at, and one byte
        // past the 4095-byte read piece.
        const QByteArray value(length - int(strlen("Accept: \r\n")), 'a');
        QTest::addRow("header line of %d bytes", length)
                << ""
                << "GET /accept HTTP/1.1\r\nAccept: " + value + "\r\n\r\n"
                << QByteArrayList{text(value)} << false;
    }
    // Header names compare without case. Repeats are joined with ", " in the order they arrived.
    QTest::newRow("header named twice, joined in order")
            << "" << QByteArray("GET /accept HTTP/1.1\r\nAccept: a\r\naccept: b\r\n\r\n")
            << QByteArrayList{text("a, b")} << false;
    QTest::newRow("header value beyond ASCII")
            << "" << QByteArray("GET /accept HTTP/1.1\r\nAccept: \xc3\xa9t\xc3\xa9\r\n\r\n")
            << QByteArrayList{text("\xc3\xa9t\xc3\xa9")} << false;
    QTest::newRow("answer header beyond ASCII")
            << "" << QByteArray("GET /type HTTP/1.1\r\nACCEPT: t\xc3\xa9\r\n\r\n")
            << QByteArrayList{answer("200 OK", {"Content-Type: t\xc3\xa9"}, "t")} << false;
    // The handler sets a header value with a line break in it. The answer shows the break removed,
    // so "Injected: 1" never becomes a header of its own.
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
    // The version check is "at least 1.1": HTTP/1.0 and 0.9 are refused with 505, while HTTP/2.0
    // is served as an ordinary request.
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
    // A header line without a colon is refused with 400 but keeps the connection, unlike the
    // refusals below. The next request is still read and answered.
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
    // The request line has two spaces between the method and the path.
    QTest::newRow("bad request line")
            << ""
            << "GET  /hello HTTP/1.1\r\n\r\n" + hello
            << QByteArrayList{jsonError("400 Bad Request",
                                        "Invalid HTTP request, invalid request line", Close)}
            << true;
    // The request line alone is "GET /" (5 bytes), 100 x's and " HTTP/1.1\r\n" (11 bytes), 116
    // bytes in all. That is past 64 before any header is read.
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
    // The request line is 5 + 46 + 11 = 62 bytes, and the blank line brings it to 64. With 48 x's,
    // the 64-byte line fits but its blank line reaches 66, which is refused as headers. With 49,
    // the 65-byte line itself is refused.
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
    // Content-Length 100 is over the 64-byte limit by itself, so the server refuses after the
    // head, without waiting for the body that is never sent.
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
    // The length is the largest signed 64-bit value. It must be refused as too large, not
    // overflow; the message shows the default request limit of 16384 when no setting is given.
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
    // Only maxRequestSize is set here. A 300-byte text field in a form is refused naming 256, so
    // form text fields are held to the request limit even though the multipart limit was not
    // lowered.
    QTest::newRow("413 multipart text field")
            << "maxRequestSize=256"
            << post("/form", {multipartType},
                    multipart(
                            {{"Content-Disposition: form-data; name=\"v\"", QByteArray(300, 'v')}}))
            << QByteArrayList{jsonError("413 Payload Too Large",
                                        "The body is too large to parse (max size: 256)", Close)}
            << true;
    // A negative, unreadable or repeated Content-Length is refused and the connection closed. This
    // holds even when the two values agree, so the hello sent after the negative one is never
    // answered.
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
    // Chunked bodies are not read. The server answers 501 and closes rather than taking the chunk
    // bytes for a new request.
    QTest::newRow("transfer-encoding")
            << ""
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
            << QByteArrayList{jsonError("501 Not implemented", "Transfer-Encoding is not supported",
                                        Close)}
            << true;
    // Bytes before the first boundary make the whole form invalid; they are not skipped as a
    // preamble.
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
    // With a limit of 0, even the first connection is over it. The server answers 503 without any
    // request and closes.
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
    // The parameter name "Charset" is matched without case, and is removed from the type just like
    // the lower-case one.
    QTest::newRow("Charset capitalised")
            << "" << post("/echo", {"Content-Type: text/plain; Charset=latin1\r\n"}, "abc")
            << QByteArrayList{text("text/plain|latin1|abc")} << false;
    // Without a Content-Type, the body is taken as application/octet-stream and utf-8.
    QTest::newRow("default type") << "" << post("/echo", {}, "abc")
                                  << QByteArrayList{text("application/octet-stream|utf-8|abc")}
                                  << false;
    // The JSON is parsed and written back compact, so spaces in the request do not reach the
    // answer.
    QTest::newRow("json") << ""
                          << post("/json", {"Content-Type: application/json\r\n"},
                                  "{ \"a\": [1, 2] }")
                          << QByteArrayList{text("{\"a\":[1,2]}")} << false;
    // Of the repeated field "a", only the first value is kept. "%20" in a form value is decoded to
    // a space.
    QTest::newRow("url-encoded form")
            << ""
            << post("/form", {"Content-Type: application/x-www-form-urlencoded\r\n"},
                    "a=1&a=2&b=x%20y")
            << QByteArrayList{text("field a=1\nfield b=x y\nbody=")} << false;
    QTest::newRow("multipart form") << "" << post("/form", {multipartType}, formFields)
                                    << QByteArrayList{text(formDump)} << false;
    // Repeated field and file names keep their first part; later parts with the same name are
    // dropped.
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
    // Text after the closing boundary is ignored. The request that follows the form on the same
    // connection is still answered.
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
    // Removing the last 6 bytes cuts into gzip's 8-byte trailer. The body comes out empty, yet the
    // request is still answered with 200 and the connection kept.
    QTest::newRow("gzip body truncated")
            << ""
            << post("/echo", {"Content-Type: text/plain\r\n", "Content-Encoding: gzip\r\n"},
                    gzip("hello gzip").chopped(6))
            << QByteArrayList{text("text/plain|utf-8|")} << false;
    // 2 << 20 is 2097152 zero bytes, which compress small enough to pass the request limit.
    // Decompressed they pass the cap, so the handler sees an empty body, not a refusal.
    QTest::newRow("gzip body over the cap")
            << ""
            << post("/echo", {"Content-Type: text/plain\r\n", "Content-Encoding: gzip\r\n"},
                    gzip(QByteArray(2 << 20, '\0')))
            << QByteArrayList{text("text/plain|utf-8|")} << false;
    // 2000 copies of the 5-byte "gzip " make 10000 bytes, so answer() writes Content-Length:
    // 10000. The row puts "gzip" in its place, because the expected header must not carry the
    // uncompressed size.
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
    // 40 answers of 256 KiB each, about 10 MiB, are requested in one write. The server must keep
    // all of them in order while the client reads more slowly than the server writes.
    QByteArrayList big;
    for (int i = 0; i < 40; ++i)
        big << text(QByteArray(256 * 1024, 'b'));
    QTest::newRow("40 large answers pipelined")
            << "" << QByteArray("GET /big HTTP/1.1\r\n\r\n").repeated(40) << big << false;
    // After "Connection: close" the answer carries Close and the connection ends, so the hello
    // sent after it is never answered.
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
    // The handler can end the connection by itself; the request after it goes unanswered.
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
    // An idle keep-alive connection is closed without any further answer. The third argument to
    // text() sets the timeout the Keep-Alive header announces.
    QTest::newRow("keep-alive timeout")
            << "keepAliveTimeout=1" << hello << QByteArrayList{text("hello", KeepAlive, 1)} << true;
    // Once part of a new request has arrived on a kept-alive connection, the request timeout
    // applies, so the client gets a 408 instead of a silent close.
    QTest::newRow("stalled after keep-alive")
            << "keepAliveTimeout=1" << hello + "GET /hel"
            << QByteArrayList{text("hello", KeepAlive, 1),
                              answer("408 Request Timeout", {}, "", Close)}
            << true;
    // The /never handler does not answer, so the response timeout sends 408 in its place. The
    // connection stays open, and the next request is answered.
    QTest::newRow("response timeout")
            << "responseTimeout=1"
            << "GET /never HTTP/1.1\r\n\r\n" + hello
            << QByteArrayList{answer("408 Request Timeout", {}, ""), text("hello")} << false;
    // The POST announces 10 bytes of body but sends 2, which trips the request timeout. Its 408 is
    // still sent only after the delayed answer queued ahead of it.
    QTest::newRow("408 waits for queued answers")
            << "requestTimeout=1"
            << QByteArray("GET /async/2500 HTTP/1.1\r\n\r\nPOST /echo HTTP/1.1\r\nContent-Length: "
                          "10\r\n\r\nab")
            << QByteArrayList{text("late"), answer("408 Request Timeout", {}, "", Close)} << true;

    // TLS.
    QTest::newRow("tls get") << "tls" << hello << QByteArrayList{text("hello")} << false;
    QTest::newRow("tls multipart") << "tls" << post("/form", {multipartType}, formFields)
                                   << QByteArrayList{text(formDump)} << false;
    // The key cannot be read with the wrong pass phrase. The row expects the server to listen in
    // plain HTTP, and talk connects without TLS because "tlsbadpass" is not the item "tls".
    QTest::newRow("wrong pass phrase: plain")
            << "tlsbadpass" << hello << QByteArrayList{text("hello")} << false;
}

void tst_HttpServer::exchange()
{
    QFETCH(QString, settings);
    QFETCH(QByteArray, request);
    QFETCH(QByteArrayList, expected);
    QFETCH(bool, closes);
    // A new handler for each row, so the paths and state from one row do not carry into the next.
    TestHandler handler;
    talk(handler, settings, request, expected, closes);
}

void tst_HttpServer::talk(TestHandler &handler, const QString &settings, const QByteArray &request,
                          const QByteArrayList &expected, bool closes)
{
    // The server lives only for this call. Its destructor ends at return, after all checks, so a
    // closed connection seen before then was closed by the server.
    HttpServer server(makeConfig(settings), &handler);
    QVERIFY(server.listen());

    // This is an exact match on items, so "tlsbadpass" and keys that merely contain the letters
    // connect in plain text.
    const bool tls = settings.split(',').contains("tls");
    std::unique_ptr<QTcpSocket> client = connectClient(server.serverPort(), tls);
    QByteArray received;
    // The lambda captures received and client by reference. Both outlive the socket's signals
    // because client is destroyed at the end of this function.
    connect(client.get(), &QIODevice::readyRead, [&] { received += client->readAll(); });
    client->write(request);

    QByteArray rest;
    // Waits until normalise finds at least as many answers as expected and, when closes is set,
    // until the socket has disconnected. Failing within waitMs() ends talk here with a failure.
    QTRY_VERIFY_WITH_TIMEOUT(
            normalise(received, expected, &rest).size() >= expected.size() &&
                    (!closes || client->state() == QAbstractSocket::UnconnectedState),
            waitMs());
    // Reads bytes that arrived after the last readyRead but before the check passed, so surplus
    // answers are caught by the comparisons below.
    received += client->readAll();
    const QByteArrayList answers = normalise(received, expected, &rest);
    QCOMPARE(answers.size(), expected.size());
    for (int i = 0; i < answers.size(); ++i)
        QCOMPARE(answers.at(i), expected.at(i));
    // Anything left beyond the expected answers fails the row. This is how rows show that requests
    // after a closing refusal were not answered.
    QCOMPARE(rest, QByteArray());
    // A connection the row expects kept must still be open after all answers.
    if (!closes)
        QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
}

// A header line that two readers could split differently (a name with a blank
// before its colon, a folded line) is refused and the connection closed: the
// bytes after it, which the other reader may take for a body, never reach the
// handler as a request of their own.
void tst_HttpServer::fieldShapes_data()
{
    // For refused rows, expected is left empty and fieldShapes builds the 400 from the message.
    // Accepted rows give the answer directly and the paths the handler must see.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected"); // the one answer; empty: 400 with `message`
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("seen"); // paths the handler got

    const QByteArray smuggled = "GET /smuggled HTTP/1.1\r\n\r\n";
    const QString name = "Invalid headers in request, invalid field name";
    const QString folded = "Invalid headers in request, folded line";
    // The head gets its closing blank line, then the smuggled request. "GET /smuggled
    // HTTP/1.1\r\n\r\n" is 26 bytes, exactly the length some rows declare, so a reader that
    // honoured that line would read it as a body.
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
    // A line of blanks counts as folding, not as the blank line that ends the head.
    refused("line of blanks", "GET /hello HTTP/1.1\r\n \t \r\n", folded);

    QTest::newRow("name: value") << QByteArray("GET /accept HTTP/1.1\r\nAccept: a b\r\n\r\n")
                                 << text("a b") << QString() << QStringList{"/accept"};
    QTest::newRow("name:value") << QByteArray("GET /accept HTTP/1.1\r\nAccept:a\r\n\r\n")
                                << text("a") << QString() << QStringList{"/accept"};
    // Spaces and tabs around the value are trimmed, leaving only "a".
    QTest::newRow("blanks after the value")
            << QByteArray("GET /accept HTTP/1.1\r\nAccept: \t a \t \r\n\r\n") << text("a")
            << QString() << QStringList{"/accept"};
    // The name holds the symbol characters allowed in a token, with digits and letters; it must be
    // accepted, and the Accept header after it must still be read.
    QTest::newRow("every token symbol in a name")
            << QByteArray("GET /accept HTTP/1.1\r\nX-!#$%&'*+.^_`|~09az: 1\r\nAccept: a\r\n\r\n")
            << text("a") << QString() << QStringList{"/accept"};
    // The replace removes the space after every colon in the request's headers. The length must
    // still be read, and the body echoed.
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
    // An empty expected marks a refused row. It also decides that talk must see the connection
    // closed, because every field-shape refusal closes.
    const bool refused = expected.isEmpty();
    if (refused)
        expected = jsonError("400 Bad Request", message.toUtf8(), Close);
    TestHandler handler;
    talk(handler, QString(), request, {expected}, refused);
    // For refused rows, seen is empty: the handler must not get the smuggled request, nor the
    // refused one.
    QCOMPARE(handler.seen, seen);
}

// The macro provides the test executable's main function for this class.
OVT_TEST_MAIN(tst_HttpServer)
