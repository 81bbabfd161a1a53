#include "FakeIdp.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpSocket>

FakeIdp::~FakeIdp()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool FakeIdp::start()
{
    process.setProgram(QStringLiteral(OVT_PYTHON3));
    process.setArguments({QStringLiteral(OVT_TEST_SOURCE_DIR "/fake/fake_idp.py")});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(30000))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine() && timer.elapsed() < 30000) {
        if (!process.waitForReadyRead(1000) && process.state() != QProcess::Running)
            return false;
    }
    const QByteArray line = process.readLine().trimmed();
    if (!line.startsWith("PORT "))
        return false;
    port = quint16(line.mid(5).toUInt());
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
    if (!socket.waitForConnected(30000))
        return QJsonObject();
    socket.write(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
        answer += socket.readAll();
    answer += socket.readAll();
    return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
}
