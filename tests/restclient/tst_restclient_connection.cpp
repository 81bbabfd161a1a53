// Reaching the service: base URLs, the scheme on the wire, proxies and TLS.
#include "SelfSignedCertificate.h"
#include "TestRestClient.h"

#include "base/Globals.h"
#include "rest/CurlConnectionException.h"
#include "rest/RestClient.h"

#include <QSettings>
#include <QTcpServer>
#include <QtTest>

void TestRestClient::baseUrl_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("reaches");
    // The fake speaks plain HTTP. Rows that end up on https therefore fail against it, and the
    // fake records no request line.
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(fake.port());
    QTest::newRow("http, no slash") << "http://" + hostPort << true;
    QTest::newRow("http, slash") << "http://" + hostPort + "/" << true;
    QTest::newRow("no scheme gets https") << hostPort << false;
    QTest::newRow("capital HTTP gets https") << "HTTP://" + hostPort << false;
}

void TestRestClient::baseUrl()
{
    QFETCH(QString, server);
    QFETCH(bool, reaches);
    fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{}");
    RestClient c(server, "", "", "", "");
    if (reaches) {
        QCOMPARE(c.getProjects().statusCode, 200);
        QCOMPARE(fake.requests().value(0).requestLine,
                 QByteArray("GET /api/rest/Project HTTP/1.1"));
    } else {
        QVERIFY_EXCEPTION_THROWN(c.getProjects(), CurlConnectionException);
        QVERIFY(fake.requests().isEmpty());
    }
}

void TestRestClient::serverBaseUrl_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("base");
    QTest::newRow("name only") << "demo.example"
                               << "https://demo.example/";
    QTest::newRow("name starting with http") << "http-demo.example:8443"
                                             << "https://http-demo.example:8443/";
    QTest::newRow("httpserver name") << "httpserver/"
                                     << "https://httpserver/";
    QTest::newRow("explicit http") << "http://demo.example"
                                   << "http://demo.example/";
    QTest::newRow("explicit https") << "https://demo.example/"
                                    << "https://demo.example/";
}

void TestRestClient::serverBaseUrl()
{
    QFETCH(QString, server);
    QFETCH(QString, base);
    QCOMPARE(RestClient::serverBaseUrl(server), base);
}

// What goes on the wire, seen through the fake as a proxy: a server
// without a scheme is reached through a TLS tunnel, also when its name
// starts with "http"; only "http://" sends the logon in the clear.
void TestRestClient::schemeOnTheWire_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QByteArray>("requestLine");
    QTest::newRow("name starting with http")
            << "http-demo.example:8443" << QByteArray("CONNECT http-demo.example:8443 HTTP/1.1");
    QTest::newRow("explicit http")
            << "http://http-demo.example:8443"
            << QByteArray("POST http://http-demo.example:8443/api/Logon HTTP/1.1");
}

void TestRestClient::schemeOnTheWire()
{
    QFETCH(QString, server);
    QFETCH(QByteArray, requestLine);
    // The fake acts as the proxy. An https target shows up as a CONNECT tunnel request, which
    // reveals the TLS choice without a TLS server, while an http target shows up as an absolute
    // URL.
    RestClient c(server, QStringLiteral("127.0.0.1"), QString::number(fake.port()), "", "");
    c.setCredentials(QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"));
    try {
        c.logon();
    } catch (const CurlConnectionException &) {
        // the tunnel is refused by the fake
    }
    QCOMPARE(fake.requests().value(0).requestLine, requestLine);
}

void TestRestClient::proxy()
{
    fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{}");
    // A .invalid name never resolves, so a 200 proves the request went through the proxy with the
    // absolute URL.
    RestClient c(QStringLiteral("http://service.invalid"), QStringLiteral("127.0.0.1"),
                 QString::number(fake.port()), "", "");
    QCOMPARE(c.getProjects().statusCode, 200);
    QCOMPARE(fake.requests().value(0).requestLine,
             QByteArray("GET http://service.invalid/api/rest/Project HTTP/1.1"));

    // host and port go separately: a port inside the server text is not one
    fake.clearRequests();
    // Here the proxy host text carries the port and the port field is empty, so the connection
    // fails before the fake records anything.
    RestClient joined(QStringLiteral("http://service.invalid"),
                      QStringLiteral("127.0.0.1:%1").arg(fake.port()), "", "", "");
    QVERIFY_EXCEPTION_THROWN(joined.getProjects(), CurlConnectionException);
    QVERIFY(fake.requests().isEmpty());
}

// A proxy out of reach is named in the failure, apart from the server: one
// that answers (refusing a tunnel) was reached, and so is no server without
// a proxy.
void TestRestClient::unreachedProxyIsNamed_data()
{
    QTest::addColumn<QString>("server"); // %1: a closed port
    QTest::addColumn<QString>("proxy");  // "fake": the fake, "closed": a closed port, "": none
    QTest::addColumn<bool>("named");
    QTest::newRow("proxy on a closed port") << "http://service.invalid"
                                            << "closed" << true;
    QTest::newRow("proxy refusing the tunnel") << "demo.example:8443"
                                               << "fake" << false;
    QTest::newRow("server on a closed port, no proxy") << "http://127.0.0.1:%1"
                                                       << "" << false;
}

void TestRestClient::unreachedProxyIsNamed()
{
    QFETCH(QString, server);
    QFETCH(QString, proxy);
    QFETCH(bool, named);
    // Listening and then closing gives a local port that is very likely free, so connecting to it
    // is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString closedPort = QString::number(closed.serverPort());
    closed.close();
    const QString port = proxy == "fake" ? QString::number(fake.port()) : closedPort;
    RestClient c(server.replace("%1", closedPort), proxy.isEmpty() ? "" : "127.0.0.1",
                 proxy.isEmpty() ? "" : port, "", "");
    try {
        c.getProjects();
        QFAIL("no failure");
    } catch (const CurlConnectionException &e) {
        // e.proxy holds host:port only for a proxy that could not be reached. A refused tunnel or
        // an unreached server leaves it empty.
        QCOMPARE(e.proxy, named ? "127.0.0.1:" + port : QString());
        if (named)
            QCOMPARE(e.message, QStringLiteral("Couldn't connect to server"));
    }
}

// The server's certificate and name are checked; a CA file of the
// caller's lets a privately signed server in.
void TestRestClient::tls_data()
{
    QTest::addColumn<QString>("altName");
    QTest::addColumn<QString>("caFrom"); // "", "caller" or "settings"
    QTest::addColumn<bool>("reaches");
    QTest::newRow("unknown signer") << "IP:127.0.0.1"
                                    << "" << false;
    QTest::newRow("known signer") << "IP:127.0.0.1"
                                  << "caller" << true;
    QTest::newRow("known signer from the settings") << "IP:127.0.0.1"
                                                    << "settings" << true;
    QTest::newRow("known signer, other name") << "DNS:other.example"
                                              << "caller" << false;
}

void TestRestClient::tls()
{
    QFETCH(QString, altName);
    QFETCH(QString, caFrom);
    QFETCH(bool, reaches);
    QString cert;
    QString key;
    // Each row makes a new certificate for its alt name in dir, and the row is skipped, not
    // failed, if one cannot be made.
    if (!makeSelfSignedCertificate(dir.path(), altName, &cert, &key))
        QSKIP("openssl could not make a certificate");

    FakeService secure;
    QVERIFY(secure.start(cert, key));
    secure.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{}");
    {
        QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
        if (caFrom == QLatin1String("settings"))
            settings.setValue(QStringLiteral("logindialog/caFile"), cert);
        else
            settings.remove(QStringLiteral("logindialog/caFile"));
    }
    RestClient c(secure.baseUrl(), "", "", "", "");
    if (caFrom == QLatin1String("caller"))
        c.setCaFile(cert);
    if (reaches) {
        QCOMPARE(c.getProjects().statusCode, 200);
        QCOMPARE(secure.requests().size(), 1);
    } else {
        // An unknown signer or a name mismatch ends the handshake, so the secure fake records no
        // request.
        QVERIFY_EXCEPTION_THROWN(c.getProjects(), CurlConnectionException);
        QVERIFY(secure.requests().isEmpty());
    }
}

void TestRestClient::proxyCredentials_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("authorization");
    // Credentials go only as a pair. The whole password follows the user after one colon, so pu
    // and p:w encode "pu:p:w".
    QTest::newRow("both") << "pu"
                          << "p:w" << QByteArray("Basic " + QByteArray("pu:p:w").toBase64());
    QTest::newRow("user only") << "pu"
                               << "" << QByteArray();
    QTest::newRow("password only") << ""
                                   << "pw" << QByteArray();
}

void TestRestClient::proxyCredentials()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, authorization);
    // Two answers are scripted for the same path: a 407 with a Basic proxy challenge, then a 200.
    fake.scriptAnswer(QStringLiteral("api/rest/Project"), 407, "{}", 1, QString(),
                      {QStringLiteral("Proxy-Authenticate: Basic realm=\"proxy\"")});
    fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{}");
    RestClient c(QStringLiteral("http://service.invalid"), QStringLiteral("127.0.0.1"),
                 QString::number(fake.port()), user, password);
    const RestResponse response = c.getProjects();
    const QList<FakeRequest> r = fake.requests();
    // The first request never carries credentials. Without a full pair the 407 is the final answer
    // and no retry follows.
    QVERIFY(r[0].header("Proxy-Authorization").isNull());
    if (authorization.isNull()) {
        QCOMPARE(response.statusCode, 407);
        QCOMPARE(r.size(), 1);
    } else {
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(r.size(), 2);
        QCOMPARE(r[1].header("Proxy-Authorization"), authorization);
    }
}
