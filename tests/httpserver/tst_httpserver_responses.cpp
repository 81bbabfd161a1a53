// What the server writes: response headers, status texts, cookies, and a
// log that keeps secrets out.
#include "HttpServerTestSupport.h"
#include "TestHttpServer.h"

#include "httpserver/HttpCookie.h"
#include "httpserver/HttpResponse.h"
#include "httpserver/HttpServer.h"

#include <QtTest>

// Headers are set in pairs and then one name is looked up. The row "set again, in another case"
// expects "b", so a name that differs only in case replaces the earlier value instead of adding a
// second one. In the row "line breaks dropped", CR, LF and NUL are removed from the value, so
// "a\r\nb", NUL, "c" is read back as "abc".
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
    // The loop steps by two, and the i + 1 bound means an odd trailing name with no value is never
    // set.
    for (int i = 0; i + 1 < set.size(); i += 2)
        response.setHeader(set.at(i), set.at(i + 1));
    // The out value starts as "untouched", so a miss can be checked: when header() returns false
    // it must leave the value as it was.
    QString read = "untouched";
    QCOMPARE(response.header(asked, &read), found);
    QCOMPARE(read, found ? value : QString("untouched"));
}

namespace {
// The log is kept at file scope because captureMessage is a plain function pointer with no other
// place to put the messages.
QStringList capturedLog;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog << message;
}
} // namespace

// At verbosity 4 the server logs its warnings. The first request is valid but its Cookie header
// has a pair without "=". The second has two spaces after GET, which is an invalid request line,
// and the test then waits for the server to close the connection. Both warnings must appear, and
// no captured line may contain the query or cookie value.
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

    // Only the first request can produce this 200, which shows that the bad cookie did not stop it
    // from being served.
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
    // Any int is cast to HttpStatus, including codes with no enumerator, and these must map to an
    // empty QString.
    QCOMPARE(getHttpStatusStr(HttpStatus(code)), text);
}

void tst_HttpServer::cookieMaxAge_data()
{
    QTest::addColumn<int>("maxAge");
    QTest::addColumn<QByteArray>("line");
    // A Max-Age of -1 or 0 leaves the line as the bare name=value.
    QTest::newRow("-1") << -1 << QByteArray("id=v");
    QTest::newRow("0") << 0 << QByteArray("id=v");
    QTest::newRow("1") << 1 << QByteArray("id=v; Max-Age=1");
}

// Max-Age is sent only when greater than 0.
void tst_HttpServer::cookieMaxAge()
{
    QFETCH(int, maxAge);
    QFETCH(QByteArray, line);
    // The null QDateTime and the empty and false arguments add nothing to the line, so Max-Age is
    // the only attribute that can appear.
    QCOMPARE(HttpCookie("id", "v", maxAge, QDateTime(), "", "", false, false).toByteArray(), line);
}
