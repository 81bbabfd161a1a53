// The request parser on its own: input cut at every byte.
#include "FeedSocket.h"
#include "HttpServerTestSupport.h"
#include "TestHttpServer.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QtTest>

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
