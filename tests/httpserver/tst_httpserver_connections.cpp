// The connections a server holds: the limit, who gives way when it is full,
// and a client that ends its side early.
#include "HttpServerTestSupport.h"
#include "TestHttpServer.h"

#include "httpserver/HttpServer.h"

#include <QtTest>

#include <memory>
#include <sys/socket.h>
#include <vector>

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
