/*
 * Controls the fake identity provider: start launches fake_idp.py through the helper and keeps the
 * port it reports, and 0 means failure. Every URL and control call uses that port, so start must
 * succeed first. setMode and log send a single HTTP/1.1 request over a raw socket to the
 * provider's "/__idp/" paths and parse the JSON answer.
 */
#include "FakeIdp.h"
#include "Waits.h"

#include <QJsonDocument>
#include <QTcpSocket>

bool FakeIdp::start()
{
    port = helper.start(QStringLiteral("fake_idp.py"));
    return port != 0;
}

QString FakeIdp::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

QString FakeIdp::discoveryUrl() const
{
    return baseUrl() + ".well-known/openid-configuration";
}

void FakeIdp::setMode(const QString &mode, const QJsonObject &discovery)
{
    const QJsonObject data{{"mode", mode}, {"discovery", discovery}};
    call("POST", "/__idp/mode", QJsonDocument(data).toJson(QJsonDocument::Compact));
}

QJsonObject FakeIdp::log()
{
    return call("GET", "/__idp/log", QByteArray());
}

QJsonObject FakeIdp::call(const QByteArray &method, const QByteArray &path, const QByteArray &body)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(hangMs))
        return QJsonObject();
    // "Connection: close" makes the server close the socket after it answers, and that ends the
    // read loop below.
    socket.write(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(hangMs))
        answer += socket.readAll();
    // Collects any bytes that arrived together with the close, after the loop's last wait.
    answer += socket.readAll();
    // The body starts after the blank line. With no blank line, indexOf returns -1 and parsing
    // starts at byte 3. A failed connection or text that is not a JSON object gives an empty
    // QJsonObject.
    return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
}
