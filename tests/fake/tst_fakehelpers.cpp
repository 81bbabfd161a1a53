/*
 * Starts the Python fake helpers as real processes and checks how they behave on startup and
 * shutdown. Each helper prints "PORT n" as its first line. Left running with its standard input
 * closed, a helper must keep answering HTTP until it is terminated; with --stop-with-stdin, that
 * same closed input must make it exit with code 0. The `answers` helper sends one raw GET and
 * reports whether any HTTP status line came back. A second test frees a port and starts the demo
 * service on it twice, to show the port can be taken again.
 */
#include "TestMain.h"
#include "Waits.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// One plain GET; true when an HTTP answer came back.
bool answers(quint16 port, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(hangMs))
        return false;
    // Asking for Connection: close makes the server end the connection after its answer, so the
    // read loop below ends on disconnect instead of waiting out hangMs.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(hangMs))
        answer += socket.readAll();
    // Picks up bytes that arrived together with the disconnect; the loop stops as soon as the
    // state leaves ConnectedState and would miss them.
    answer += socket.readAll();
    // Only the status line's prefix counts, so any status passes, e.g. "HTTP/1.0 404".
    return answer.startsWith("HTTP/1.");
}

} // namespace

class TestFakeHelpers : public QObject
{
    Q_OBJECT

private slots:
    void runUntilStopped_data();
    void runUntilStopped();
    void restartedOnItsPort();
};

void TestFakeHelpers::runUntilStopped_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("stopWithStdin"); // as the test fixtures start them
    // Each script runs twice: once as started by hand and once as the fixtures start it.
    for (bool stopWithStdin : {false, true}) {
        const char *how = stopWithStdin ? "stop with stdin" : "by hand";
        QTest::addRow("fake service, %s", how)
                << "fake_service.py" << QByteArray("/__fake/requests") << stopWithStdin;
        QTest::addRow("fake identity provider, %s", how)
                << "fake_idp.py" << QByteArray("/.well-known/openid-configuration")
                << stopWithStdin;
    }
}

// Started by hand (`python3 tests/fake/fake_service.py &`), a helper's standard
// input is closed at once; it must keep serving until it is stopped. The test
// fixtures ask it to end with its standard input instead.
void TestFakeHelpers::runUntilStopped()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, path);
    QFETCH(bool, stopWithStdin);
    QProcess process;
    process.setProgram(QStringLiteral(OVT_PYTHON3));
    QStringList arguments{QStringLiteral(OVT_TEST_SOURCE_DIR "/fake/") + script};
    if (stopWithStdin)
        arguments << QStringLiteral("--stop-with-stdin");
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    QVERIFY(process.waitForStarted(hangMs));
    // Closing standard input at once is how a helper started in the background sees it; with
    // --stop-with-stdin this end of input is the request to exit.
    process.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), hangMs);
    const QByteArray line = process.readLine().trimmed();
    QVERIFY2(line.startsWith("PORT "), line.constData());
    // "PORT 8123" gives mid(5) == "8123" and so 8123; text that is not a number gives 0.
    const quint16 port = quint16(line.mid(5).toUInt());
    if (stopWithStdin) {
        // The helper may already have exited after printing its port, and waitForFinished returns
        // false for a process that is not running, hence the guard.
        if (process.state() != QProcess::NotRunning)
            QVERIFY(process.waitForFinished(hangMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        return;
    }

    // Three requests in a row show that the helper survives more than one connection.
    for (int i = 0; i < 3; ++i)
        QVERIFY(answers(port, path));
    QCOMPARE(process.state(), QProcess::Running);

    process.terminate();
    QVERIFY(process.waitForFinished(hangMs));
}

// The README's demo service, started again with the port it had ("--port N"),
// is found at the address the program saved.
void TestFakeHelpers::restartedOnItsPort()
{
    QTcpServer probe;
    // Listening on port 0 of localhost gets a free port from the system; the probe is then closed
    // so the helper can bind that port.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    // The second start reuses the port of the first, which was terminated, so the port must be
    // free again and the helper must report exactly that port.
    for (int start = 0; start < 2; ++start) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(OVT_PYTHON3),
                      {QStringLiteral(OVT_TEST_SOURCE_DIR "/fake/fake_service.py"),
                       QStringLiteral("--world"), QStringLiteral(OVT_TEST_SOURCE_DIR "/fake/demo"),
                       QStringLiteral("--port"), QString::number(port)});
        QVERIFY(process.waitForStarted(hangMs));
        QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), hangMs);
        QCOMPARE(process.readLine().trimmed(), "PORT " + QByteArray::number(port));
        QVERIFY(answers(port, "/__fake/requests"));
        process.terminate();
        QVERIFY(process.waitForFinished(hangMs));
    }
}

OVT_TEST_MAIN(TestFakeHelpers)
#include "tst_fakehelpers.moc"
