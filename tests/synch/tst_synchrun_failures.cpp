// Runs that fail: sign-ins refused or out of reach, settings and listings
// that can't be read, transfers and local writes that fail, local folders
// never synched.
#include "TestSynchRun.h"

#include "FileSizeLimit.h"
#include "SelfSignedCertificate.h"
#include "TestFiles.h"
#include "Waits.h"
#include "base/TokenStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QtTest>

#include <unistd.h>

int TestSynchRun::runWithFileSizeLimit(const QStringList &arguments, qint64 bytes)
{
    QProcess process;
    {
        // Taken over by the child when it starts; this process is free again after.
        const FileSizeLimit limit(static_cast<rlim_t>(bytes));
        if (!f.programHome().start(process, arguments, f.programHome().environmentWithoutDisplay()))
            return -1000;
    }
    if (!process.waitForFinished(hangMs)) {
        process.kill();
        process.waitForFinished();
        return -1001;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1002;
}

void TestSynchRun::refusedCredentialsEndWithoutDialog()
{
    f.service().setAccount("ovt-user", "a new password");
    QCOMPARE(f.run({"all"}), 1);
    const QString text = f.log();
    const QString settingsFile = QDir::toNativeSeparators(f.configPath() + "/TobrinTransfer.conf");
    QVERIFY2(text.contains("ERROR | Unable to connect to Orvani Vantu server, all credentials must "
                           "be saved correctly in the " +
                           settingsFile),
             qPrintable(text));
    QVERIFY2(text.contains("ERROR | No usable sign-in is stored in \"" + settingsFile + "\""),
             qPrintable(text));
    QVERIFY(!QFileInfo::exists(f.down("Plan.pdf")));
    f.service().setAccount("ovt-user", "ovt-pass");
}

// A server whose certificate is refused: the log says so, instead of
// blaming the stored sign-in.
void TestSynchRun::refusedCertificateIsNamed()
{
    QString cert;
    QString key;
    if (!makeSelfSignedCertificate(f.programHome().path(), "IP:127.0.0.1", &cert, &key))
        QSKIP("openssl could not make a certificate");
    FakeService secure;
    QVERIFY(secure.start(cert, key));
    {
        QSettings settings(f.configPath() + "/TobrinTransfer.conf", QSettings::IniFormat);
        settings.setValue("logindialog/server", secure.baseUrl());
    }
    QCOMPARE(f.run({"id", "1"}), 1);
    const QString text = f.log();
    const QString cause = "SSL peer certificate or SSH remote key was not OK";
    QVERIFY2(text.contains("ERROR | Unable to connect to the server: " + cause), qPrintable(text));
    QVERIFY2(text.contains("could not reach the server (" + cause + ")"), qPrintable(text));
    QVERIFY2(!text.contains("No usable sign-in is stored"), qPrintable(text));
    QVERIFY(secure.requests().isEmpty());
}

namespace {

// A local port that nothing listens on.
quint16 closedPort()
{
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = closed.serverPort();
    closed.close();
    return port;
}

// The stored text with one character of its middle changed.
QString damaged(const QString &stored)
{
    QString text = stored;
    const int at = text.size() / 2;
    text[at] = text.at(at) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    return text;
}

} // namespace

QString TestSynchRun::spoilSignIn(const QString &fault)
{
    QSettings settings(f.configPath() + "/TobrinTransfer.conf", QSettings::IniFormat);
    settings.beginGroup("logindialog");
    if (fault == "no password") {
        settings.remove("passwd");
    } else if (fault == "no sign-in") {
        settings.remove("");
    } else if (fault == "damaged password") {
        settings.setValue("passwd", damaged(settings.value("passwd").toString()));
    } else if (fault == "refused") {
        f.service().setAccount("ovt-user", "a new password");
    } else if (fault == "500") {
        f.service().scriptAnswer("api/Logon", 500, R"({"Result":"ERROR"})", -1);
    } else if (fault == "down") {
        const QString server = QString("http://127.0.0.1:%1/").arg(closedPort());
        settings.setValue("server", server);
        return server;
    } else if (fault == "proxy down") {
        const quint16 port = closedPort();
        settings.setValue("proxyServer", "127.0.0.1");
        settings.setValue("proxyPort", QString::number(port));
        return QString("127.0.0.1:%1").arg(port);
    }
    return QString();
}

int TestSynchRun::runWithStoredProxy(const QStringList &arguments, QByteArray *terminal)
{
    QProcessEnvironment env = f.programHome().environmentWithoutDisplay();
    for (const char *name : {"NO_PROXY", "no_proxy"})
        env.remove(name);
    return f.programHome().runToEnd(arguments, env, terminal);
}

void TestSynchRun::failedSignInNamesItsCause_data()
{
    QTest::addColumn<QString>("fault");
    // The line of the connection's failure, none for a refusal, and the one
    // of the failed sign-in. %1: what can't be reached, %2: the settings
    // file, %3: the service.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("line");
    const QString credentials = "Unable to connect to Orvani Vantu server, all credentials must "
                                "be saved correctly in the %2 file: ";
    const QString ticked = ": sign in once in the window with \"Remember password\" ticked";
    // Out of reach, the stored sign-in may be fine: the line names the place.
    QTest::newRow("service down")
            << "down"
            << "Unable to connect to the server: Couldn't connect to server"
            << "Unable to connect to Orvani Vantu server \"%1\": Couldn't connect to server";
    QTest::newRow("proxy down")
            << "proxy down"
            << "Unable to connect to the proxy \"%1\": Couldn't connect to server"
            << "Unable to connect to Orvani Vantu server \"%3\" through the proxy \"%1\": "
               "Couldn't connect to server";
    QTest::newRow("logon refused")
            << "refused" << QString() << credentials + "the service answered with status 401";
    QTest::newRow("server error") << "500" << QString()
                                  << credentials + "the service answered with status 500";
    QTest::newRow("no password stored")
            << "no password" << QString() << credentials + "it holds no password" + ticked;
    QTest::newRow("password damaged")
            << "damaged password" << QString()
            << credentials + "the password stored there can't be read back" + ticked;
}

// Right credentials and a server out of reach must not read as wrong
// credentials: the line about them names what went wrong.
void TestSynchRun::failedSignInNamesItsCause()
{
    QFETCH(QString, fault);
    QFETCH(QString, failure);
    QFETCH(QString, line);
    const auto restore = qScopeGuard([&] { f.service().setAccount("ovt-user", "ovt-pass"); });
    const QString unreached = spoilSignIn(fault);
    QCOMPARE(runWithStoredProxy({"id", "1"}), 1);
    const QString settingsFile = QDir::toNativeSeparators(f.configPath() + "/TobrinTransfer.conf");
    const auto filled = [&](QString text) {
        return text.replace("%1", unreached)
                .replace("%2", settingsFile)
                .replace("%3", f.service().baseUrl());
    };
    const QString log = f.log();
    QVERIFY2(log.contains("ERROR | " + filled(line) + "\r\n"), qPrintable(log));
    QCOMPARE(log.count("ERROR | Unable to connect to Orvani Vantu server"), 1);
    if (failure.isEmpty())
        QVERIFY2(!log.contains("ERROR | Unable to connect to the "), qPrintable(log));
    else
        QVERIFY2(log.contains("ERROR | " + filled(failure) + "\r\n"), qPrintable(log));
}

void TestSynchRun::failedSignInReachesTheTerminal_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("cause"); // %1: what can't be reached
    const QString ticked = "sign in once in the window with \"Remember password\" ticked";
    QTest::newRow("no password stored")
            << "no password" << QStringList{"all"} << "(it holds no password: " + ticked + ")";
    QTest::newRow("password damaged")
            << "damaged password" << QStringList{"all"}
            << "(the password stored there can't be read back: " + ticked + ")";
    QTest::newRow("no sign-in stored")
            << "no sign-in" << QStringList{"all"} << "(no sign-in was saved there: " + ticked + ")";
    QTest::newRow("password refused")
            << "refused" << QStringList{"id", "1"} << "(the service answered with status 401";
    QTest::newRow("service down") << "down" << QStringList{"id", "1", "2"}
                                  << "could not reach the server (Couldn't connect to server)";
    QTest::newRow("proxy down") << "proxy down" << QStringList{"id", "1", "2"}
                                << "could not reach the proxy \"%1\" (Couldn't connect to server)";
}

// A scheduler's user who looks at the terminal finds why the run failed
// there, once however many synchs met it, as the synch log has it.
void TestSynchRun::failedSignInReachesTheTerminal()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, arguments);
    QFETCH(QString, cause);
    const auto restore = qScopeGuard([&] { f.service().setAccount("ovt-user", "ovt-pass"); });
    const QString settingsFile = f.configPath() + "/TobrinTransfer.conf";
    const QString unreached = spoilSignIn(fault);
    cause.replace("%1", unreached);

    QByteArray terminal;
    QCOMPARE(runWithStoredProxy(arguments, &terminal), 1);
    const QStringList lines = QString::fromLocal8Bit(terminal).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 1, terminal.constData());
    const QString prefix = "OrvaniVantuTransfer: ";
    const QString line = lines.first().mid(prefix.size());
    QVERIFY2(lines.first().startsWith(prefix) && line.contains(cause), terminal.constData());
    QVERIFY2(line.contains(" stored in \"" + QDir::toNativeSeparators(settingsFile) + "\""),
             terminal.constData());
    // The synch log keeps its lines, that one among them.
    QVERIFY2(f.log().contains("ERROR | " + line + "\r\n"), qPrintable(f.log()));
    QVERIFY(!QFileInfo::exists(f.down("Plan.pdf")));
}

void TestSynchRun::storedTokensSignIn_data()
{
    QTest::addColumn<int>("expiresIn");        // 0: no "tokenExpire"
    QTest::addColumn<int>("refreshExpiresIn"); // 0: no "refreshExpire"
    QTest::addColumn<bool>("refreshed");
    QTest::addColumn<int>("exitCode");

    // The program starts a moment after the values are stored, so a value
    // stored as 31 seconds is read as 30 or less: "just over" is a minute.
    QTest::newRow("valid token") << 600 << 1800 << false << 0;
    QTest::newRow("token with a minute left") << 60 << 1800 << false << 0;
    // 30 seconds or less left counts as expired: refreshed before the first request
    QTest::newRow("token with 30 seconds left") << 30 << 1800 << true << 0;
    QTest::newRow("token about to expire") << 20 << 1800 << true << 0;
    QTest::newRow("expired token") << -60 << 1800 << true << 0;
    // no stored end of validity: not expired, not refreshed
    QTest::newRow("token without expiry") << 0 << 1800 << false << 0;
    // A refresh token without a stored end counts as valid.
    QTest::newRow("expired token, refresh token without expiry") << -60 << 0 << true << 0;
    QTest::newRow("expired token, refresh token with a minute left") << -60 << 60 << true << 0;
    // A refresh token with 30 seconds or less left isn't used; the expired
    // access token is refused and the run ends with status 1.
    QTest::newRow("expired token, refresh token with 30 seconds left") << -60 << 30 << false << 1;
    QTest::newRow("expired token, refresh token expired") << -60 << -60 << false << 1;
}

void TestSynchRun::storedTokensSignIn()
{
    QFETCH(int, expiresIn);
    QFETCH(int, refreshExpiresIn);
    QFETCH(bool, refreshed);
    QFETCH(int, exitCode);

    {
        // An OpenID Connect sign-in stores the tokens instead of a password.
        QSettings settings(f.configPath() + "/TobrinTransfer.conf", QSettings::IniFormat);
        settings.beginGroup("logindialog");
        settings.remove("passwd");
        settings.setValue("tokenURL", f.service().baseUrl() + "oidc/token");
        settings.setValue("clientId", "OrvaniVantu-VezevovoRuzu");
        Utils::saveTokens(settings, "stored-access-token", expiresIn, "stored-refresh-token",
                          refreshExpiresIn);
        settings.endGroup();
    }
    // the service issued both; an access token counted as expired it no longer takes
    const bool expired = expiresIn != 0 && expiresIn <= 30;
    f.service().issueTokens(expired ? QString() : QStringLiteral("stored-access-token"),
                            QStringLiteral("stored-refresh-token"));
    QVERIFY2(f.run({"id", "1"}) == exitCode, qPrintable(f.log()));
    QCOMPARE(QFileInfo::exists(f.down("Plan.pdf")), exitCode == 0);
    if (exitCode == 0)
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    else
        QVERIFY2(f.log().contains("ERROR | Unable to connect to Orvani Vantu server"),
                 qPrintable(f.log()));

    const QList<FakeRequest> requests = f.service().requests();
    QVERIFY(!requests.isEmpty());
    for (const FakeRequest &request : requests) {
        QVERIFY2(request.target != "/api/Logon", "no password logon in the token form");
        QCOMPARE(request.target == "/oidc/token", refreshed && &request == &requests.first());
    }
    const QByteArray bearer = requests.last().header("Authorization");
    if (refreshed)
        QVERIFY2(bearer.startsWith("Bearer at-"), bearer.constData());
    else
        QCOMPARE(bearer, QByteArray("Bearer stored-access-token"));
}

// A settings file that can't be read, or isn't INI, would look like one
// without synchs: the run says so, on the terminal too, and fails.
void TestSynchRun::unreadableSettingsFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");

    QTest::newRow("a folder in its place") << "folder" << QStringList{"all"} << "can't be read";
    QTest::newRow("JSON text") << "json" << QStringList{"all"} << "is not an INI file";
    QTest::newRow("binary bytes") << "binary" << QStringList{"all"} << "is not an INI file";
    QTest::newRow("JSON text, one id") << "json" << QStringList{"id", "1"} << "is not an INI file";
    // Qt's options start the program with windows, on a platform that shows none.
    QTest::newRow("JSON text, with Qt's options")
            << "json" << QStringList{"all", "-platform", "offscreen"} << "is not an INI file";
}

void TestSynchRun::unreadableSettingsFile()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);

    const QString settingsFile = f.configPath() + "/TobrinTransfer.conf";
    QVERIFY(QFile::remove(settingsFile));
    if (kind == "folder")
        QVERIFY(QDir().mkpath(settingsFile));
    else if (kind == "json")
        QVERIFY(writeFile(settingsFile,
                          R"({"synch1": {"id": "1", "localPath": "/tmp"}})"
                          "\n"));
    else
        QVERIFY(writeFile(settingsFile, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff=\x01", 19)));
    f.service().clearRequests();

    QByteArray terminal;
    QCOMPARE(f.programHome().runToEnd(arguments, f.programHome().environmentWithoutDisplay(),
                                      &terminal),
             1);
    const QString line =
            "The settings file \"" + QDir::toNativeSeparators(settingsFile) + "\" " + problem;
    QVERIFY2(f.log().contains("ERROR | " + line), qPrintable(f.log()));
    QVERIFY2(QString::fromLocal8Bit(terminal).contains("OrvaniVantuTransfer: " + line),
             terminal.constData());
    QVERIFY2(f.service().targets().isEmpty(), qPrintable(f.service().targets().join('\n')));
    QVERIFY(!QFileInfo::exists(f.down("Plan.pdf")));
}

void TestSynchRun::unreadableListingFailsTheRun()
{
    // A proxy's page in place of the document listing: nothing is known
    // about the folder, so the run fails and is repeated in full next time.
    f.service().scriptBytes("api/rest/Document", 200,
                            "<html><body><h1>502 Bad Gateway</h1></body></html>", -1,
                            "f=" + QString::number(downFolder));
    QCOMPARE(f.run({"id", "1"}), 1);
    const QString text = f.log();
    QVERIFY2(text.contains("ERROR | Error while retreiving the Documents of a Folder (1001), "
                           "Response: The server's answer could not be read: it is not JSON\r\n"),
             qPrintable(text));
    QVERIFY2(!text.contains("No changes detected, nothing synched"), qPrintable(text));
    QCOMPARE(f.lastDone(1), QStringLiteral("2024-01-31T14:05:00"));
    QVERIFY(!QFileInfo::exists(f.down("Plan.pdf")));
}

// A lookup the service fails to answer leaves the run's checks unmade: the
// run names the failure, walks nothing and ends with status 1. A folder of
// another synch that the service doesn't know is no failure.
void TestSynchRun::failedLookupFailsTheRun_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");   // 200: an answer that is no JSON
    QTest::addColumn<QString>("line"); // empty: the run passes

    const QString unchecked = "ERROR | Could not check this entry against ";
    const QString other =
            unchecked + "synch 2: Orvani Vantu Folder (1003) could not be looked up: ";
    QTest::newRow("another synch's folder, 500") << "api/rest/Folder"
                                                 << "r=1003" << 500 << other;
    QTest::newRow("another synch's folder, 503") << "api/rest/Folder"
                                                 << "r=1003" << 503 << other;
    QTest::newRow("another synch's folder, unreadable") << "api/rest/Folder"
                                                        << "r=1003" << 200 << other;
    QTest::newRow("another synch's folder, 499") << "api/rest/Folder"
                                                 << "r=1003" << 499 << "";
    QTest::newRow("own project, 500") << "api/rest/Project"
                                      << "r=101" << 500
                                      << unchecked +
                    "its Orvani Vantu Folder: Orvani Vantu Folder (1001) could not be "
                    "looked up: ";
}

void TestSynchRun::failedLookupFailsTheRun()
{
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, line);
    if (status == 200)
        f.service().scriptBytes(path, 200, "<html><body>Down for maintenance</body></html>", -1,
                                query);
    else
        f.service().scriptAnswer(path, status, R"({"Result":"ERROR","Message":"Server trouble"})",
                                 -1, query);
    const int code = f.run({"id", "1"});
    const QString text = f.log();
    QCOMPARE(code, line.isEmpty() ? 0 : 1);
    QCOMPARE(QFileInfo::exists(f.down("Plan.pdf")), line.isEmpty());
    if (line.isEmpty())
        return;
    QVERIFY2(text.contains(line), qPrintable(text));
    QVERIFY2(!text.contains("not found"), qPrintable(text));
}

// The error line of a failed transfer says which document and which local
// file it was.
void TestSynchRun::failedTransferNamesItsDocument_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("download cut short")
            << "cut" << QStringList{"id", "1"}
            << "ERROR | Connection error, document (revision) download failed: %1; Orvani Vantu "
               "Document \"Plan.pdf\" (5001), Local File \"%2/Plan.pdf\"";
    QTest::newRow("download refused")
            << "refused" << QStringList{"id", "1"}
            << "ERROR | Failed to download Document (5001), response code: 500, response: "
               "{\"Message\":\"Storage offline\",\"Result\":\"ERROR\"}; Orvani Vantu "
               "Document \"Plan.pdf\" (5001), Local File \"%2/Plan.pdf\"";
    QTest::newRow("new document refused")
            << "upload" << QStringList{"id", "2"}
            << "ERROR | Failed to upload Document in Folder (1003), message: Quota exceeded; new "
               "Orvani Vantu Document \"a.txt\", Local File \"%2/a.txt\"";
}

void TestSynchRun::failedTransferNamesItsDocument()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, arguments);
    QFETCH(QString, logLine);

    if (kind == "cut")
        f.service().control(
                "script",
                QJsonObject{{"path", "api/download/Document"},
                            {"query", "a=DOWNLOAD&r=5001"},
                            {"answer",
                             QJsonObject{{"cut", QJsonObject{{"size", 4096}, {"after", 1000}}}}}});
    else if (kind == "refused")
        f.service().scriptAnswer("api/download/Document", 500,
                                 R"({"Result":"ERROR","Message":"Storage offline"})", 1,
                                 "a=DOWNLOAD&r=5001");
    else
        f.service().control(
                "script",
                QJsonObject{{"path", "api/rest/Document"},
                            {"method", "POST"},
                            {"answer", QJsonObject{{"error", "Quota exceeded"}, {"status", 500}}}});

    // A file of the user's at the document's name stays as it was.
    if (kind != "upload")
        QVERIFY(writeFile(f.down("Plan.pdf"), "my plan"));

    QCOMPARE(f.run(arguments), 1);
    const QString text = f.log();
    const QString folder = kind == "upload" ? QFileInfo(f.up()).canonicalFilePath() : f.down();
    // The failure's own words (%1) stand between the fixed parts.
    const QStringList parts = QString(logLine).replace("%2", folder).split("%1");
    int at = 0;
    bool found = false;
    while (!found && (at = text.indexOf(parts.first(), at)) >= 0) {
        const int lineEnd = text.indexOf("\r\n", at);
        const QString line = text.mid(at, lineEnd - at);
        found = line.endsWith(parts.last());
        ++at;
    }
    QVERIFY2(found, qPrintable(logLine + "\nnot in\n" + text));
    // The other documents went on.
    if (kind != "upload") {
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("my plan"));
        QCOMPARE(readFile(f.down("Notes.txt")), QByteArray("notes v1"));
    }
}

// A document's answer may pass its listed size up to twice that size and
// 1 MiB (a WARNING in the program's log names both sizes). One that decodes
// to more (a small gzip body of a few MiB of zeros, or without end) fails
// with its own text: the old file stays, nothing is left beside it, the run
// logs an ERROR and ends with status 1, and the next clean run fetches the
// document.
void TestSynchRun::downloadLargerThanListed_data()
{
    QTest::addColumn<QString>("kind"); // "gzip" (pattern bytes) or "gzipbomb" (zeros)
    QTest::addColumn<int>("listed");   // the document's size in the listing
    QTest::addColumn<qint64>("size");  // decoded bytes; -1: endless
    QTest::addColumn<bool>("fits");
    const int listed = 2087285;
    const qint64 bound = 2 * qint64(listed) + (1 << 20);
    QTest::newRow("at the listed size") << "gzip" << listed << qint64(listed) << true;
    QTest::newRow("a byte past the listed size") << "gzip" << listed << qint64(listed) + 1 << true;
    QTest::newRow("at the bound") << "gzip" << listed << bound << true;
    QTest::newRow("just over the bound") << "gzip" << listed << bound + 1 << false;
    QTest::newRow("endless zeros") << "gzipbomb" << listed << qint64(-1) << false;
    QTest::newRow("300 bytes listed, 310 sent") << "gzip" << 300 << qint64(310) << true;
    QTest::newRow("300 bytes listed, 2 MiB sent") << "gzip" << 300 << qint64(2 << 20) << false;
}

void TestSynchRun::downloadLargerThanListed()
{
    QFETCH(QString, kind);
    QFETCH(int, listed);
    QFETCH(qint64, size);
    QFETCH(bool, fits);
    QCOMPARE(f.run({"id", "1"}), 0);
    const QString firstStamp = f.lastDone(1);
    QFile::remove(f.configPath() + "/synch_log.txt");
    QFile::remove(f.configPath("stdout.txt"));

    const QString revised(listed, QLatin1Char('r'));
    f.service().control("store/revise", {{"document", 5001}, {"content", revised}});
    f.service().scriptFault("api/download/Document", kind, size, -1, "a=DOWNLOAD&r=5001");
    const auto recordedHash = [&] {
        return QSettings(f.down(".property"), QSettings::IniFormat)
                .value("5001/hash")
                .toByteArray();
    };
    const QString warning = QStringLiteral(" took %1 bytes, more than the document's listed size "
                                           "of %2 bytes")
                                    .arg(size)
                                    .arg(listed);
    if (fits) {
        QVERIFY2(f.run({"id", "1"}) == 0, qPrintable(f.log()));
        QCOMPARE(readFile(f.down("Plan.pdf")), FakeService::pattern(size));
        QCOMPARE(recordedHash(), sha1Hex(FakeService::pattern(size)));
        QVERIFY(f.lastDone(1) >= firstStamp);
        const QString appLog = QString::fromUtf8(readFile(f.configPath("stdout.txt")));
        QCOMPARE(appLog.contains(
                         QRegularExpression(" WARNING .*" + QRegularExpression::escape(warning))),
                 size > listed);
        return;
    }
    QCOMPARE(f.run({"id", "1"}), 1);
    const QString line =
            QStringLiteral("ERROR | Failed to download Document (5001), The server's answer could "
                           "not be read: it is larger than %1 bytes, twice the document's listed "
                           "size of %2 bytes and 1 MiB; Orvani Vantu Document \"Plan.pdf\" "
                           "(5001), Local File \"")
                    .arg(2 * qint64(listed) + (1 << 20))
                    .arg(listed) +
            f.down("Plan.pdf") + "\"";
    QVERIFY2(f.log().contains(line), qPrintable(f.log()));
    QVERIFY2(!f.log().contains("Connection error"), qPrintable(f.log()));
    QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("plan v1"));
    QCOMPARE(recordedHash(), sha1Hex("plan v1"));
    QCOMPARE(QDir(f.down()).entryList(QDir::Files | QDir::Hidden),
             QStringList({".property", "Notes.txt", "Plan.pdf"}));
    QCOMPARE(f.lastDone(1), firstStamp);

    QCOMPARE(f.run({"id", "1"}), 0);
    QCOMPARE(readFile(f.down("Plan.pdf")), revised.toLatin1());
    QCOMPARE(recordedHash(), sha1Hex(revised.toLatin1()));
}

// A local write or make that fails names the system's reason after the line
// it always had, so a full disk or a read-only folder never reads as
// something else. The other documents go on.
void TestSynchRun::failedWritesNameTheirReason_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("logLine"); // %1: the synch's local folder

    QTest::newRow("download on a full disk")
            << "download"
            << "ERROR | Failed to download Document (5001), Local File \"%1/Plan.pdf\" could not "
               "be "
               "created or overwritten; Orvani Vantu Document \"Plan.pdf\" (5001), Local File "
               "\"%1/Plan.pdf\": File too large\r\n";
    QTest::newRow("state file on a full disk")
            << "state"
            << "ERROR | The synch state file \"%1/.property\" could not be written: File too "
               "large\r\n";
    QTest::newRow("backup folder a file")
            << "backup"
            << "ERROR | Local File \"%1/Plan.pdf\" could not be backed up to "
               "\"%1/Tobrin_Synchronisation_Backup\", it is left untouched and the document is "
               "skipped: Not a directory\r\n";
    // Nothing is fetched that could not be recorded.
    QTest::newRow("read-only folder") << "readonly"
                                      << "ERROR | The synch state file \"%1/.property.journal\" "
                                         "can't be written, the files of "
                                         "Local Folder \"%1\" are skipped: Permission denied\r\n";
}

void TestSynchRun::failedWritesNameTheirReason()
{
    QFETCH(QString, kind);
    QFETCH(QString, logLine);
    if (kind == "readonly" && ::geteuid() == 0)
        QSKIP("a folder's mode does not stop root; the file size rows stand in for it");
    const qint64 limit = 100000;
    int status = 0;
    if (kind == "download") {
        f.service().control(
                "store/revise",
                {{"document", 5001}, {"content", QString(3 * limit, QLatin1Char('p'))}});
        status = runWithFileSizeLimit({"id", "1"}, limit);
    } else if (kind == "state") {
        QCOMPARE(f.run({"id", "1"}), 0);
        // A state file past the limit can't be written again in whole.
        QFile state(f.down(".property"));
        QVERIFY(state.open(QIODevice::Append));
        state.write("\n[General]\npadding=" + QByteArray(2 * limit, 'x') + "\n");
        state.close();
        f.service().control("store/revise", {{"document", 5002}, {"content", "notes v2"}});
        QFile::remove(f.configPath() + "/synch_log.txt");
        status = runWithFileSizeLimit({"id", "1"}, limit);
        QCOMPARE(readFile(f.down("Notes.txt")), QByteArray("notes v2"));
    } else if (kind == "backup") {
        QVERIFY(writeFile(f.down("Plan.pdf"), "mine"));
        QVERIFY(writeFile(f.down("Tobrin_Synchronisation_Backup"), "in the way"));
        status = f.run({"id", "1"});
        QCOMPARE(readFile(f.down("Plan.pdf")), QByteArray("mine"));
    } else {
        QVERIFY(QFile::setPermissions(f.down(), QFile::ReadOwner | QFile::ExeOwner));
        status = f.run({"id", "1"});
        QFile::setPermissions(f.down(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QCOMPARE(status, 1);
    const QString text = f.log();
    QVERIFY2(text.contains(logLine.arg(f.down())),
             qPrintable(logLine.arg(f.down()) + "\nnot in\n" + text));
    if (kind != "readonly" && kind != "state")
        QCOMPARE(readFile(f.down("Notes.txt")), QByteArray("notes v1"));
}

// The state record of a document the service took can't be written (the
// journal is past the file size limit by then): the run says so and ends
// with status 1, never as if it were recorded.
void TestSynchRun::uploadRecordThatCannotBeWritten()
{
    QCOMPARE(f.run({"id", "2"}), 0);
    QVERIFY(writeFile(f.up("big.txt"), QByteArray(2 * 1024 * 1024, 'b')));
    f.service().control("holdbody",
                        {{"path", "api/servlet.gupld"}, {"after", 1024 * 1024}, {"gate", "up"}});
    QProcess run;
    {
        // Taken over by the child when it starts.
        const FileSizeLimit limit(1024 * 1024);
        QVERIFY(f.startRun(run, {"id", "2"}));
    }
    const auto release = qScopeGuard([&] {
        f.service().control("release", QJsonObject{{"gate", "up"}});
        run.waitForFinished(hangMs);
    });
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("up"), 1, hangMs);
    QFile journal(f.up(".property.journal"));
    QVERIFY(journal.open(QIODevice::Append));
    QVERIFY(journal.write(QByteArray(2 * 1024 * 1024, '\n')) > 0);
    journal.close();
    f.service().control("release", QJsonObject{{"gate", "up"}});
    QVERIFY(run.waitForFinished(hangMs));
    QCOMPARE(run.exitCode(), 1);
    const QString line = "ERROR | The synch state file \"" + f.up(".property.journal") +
            "\" could not be written: File too large";
    QVERIFY2(f.log().contains(line), qPrintable(f.log()));
    QCOMPARE(f.service().documentsIn(upFolder).size(), 2);
}

// A relative local folder would be the folder the program was started in
// (the home folder under a scheduler), and the root holds everything: both
// are refused before anything is walked, and a synch of the root holds no
// other synch back.
void TestSynchRun::localFolderMustBeAbsoluteAndNotRoot_data()
{
    QTest::addColumn<QString>("localPath");
    QTest::addColumn<bool>("rootSynchBeside");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logLine");

    const QString invalid = "ERROR | Synch is no longer valid: Local Folder \"%1\"";
    const QString relative = invalid + " is not an absolute path";
    const QString root = invalid + " is the root folder, which is never synched";
    QTest::newRow(".") << "." << false << 1 << relative;
    QTest::newRow("sub/dir") << "sub/dir" << false << 1 << relative;
    QTest::newRow("/") << "/" << false << 1 << root;
    QTest::newRow("//") << "//" << false << 1 << root;
    QTest::newRow("/./") << "/./" << false << 1 << root;
    QTest::newRow("/tmp/..") << "/tmp/.." << false << 1 << root;
    QTest::newRow("absolute existing folder")
            << "elsewhere" << false << 0 << " INFO | Synch entry is still valid";
    QTest::newRow("absolute existing folder, a synch of the root beside")
            << "elsewhere" << true << 0 << " INFO | Synch entry is still valid";
}

void TestSynchRun::localFolderMustBeAbsoluteAndNotRoot()
{
    QFETCH(QString, localPath);
    QFETCH(bool, rootSynchBeside);
    QFETCH(int, exitCode);
    QFETCH(QString, logLine);

    // The program starts in its home folder, where the relative paths lead;
    // the user has a file there of the name of the remote document.
    const QString home = f.programHome().path();
    QVERIFY(QDir(home).mkpath("sub/dir"));
    QVERIFY(writeFile(home + "/notes.txt", "the user's own notes"));
    QVERIFY(writeFile(home + "/sub/dir/notes.txt", "the user's own notes"));
    // A run that wrongly goes ahead with the root finds an empty remote
    // folder and writes nothing there.
    const bool isRoot = localPath.startsWith('/');
    const int folderId = isRoot ? 1004 : 1005;
    QVERIFY(f.service().store(StoreWorld::world(
            {folder(1004, "Empty", 0, "/Empty"), folder(1005, "Notes", 0, "/Notes")},
            {doc(5101, 1005, "notes.txt", "remote notes")})));
    if (localPath == "elsewhere") {
        localPath = f.localPath("elsewhere");
        QVERIFY(QDir().mkpath(localPath));
    }
    {
        QSettings settings(f.configPath() + "/TobrinTransfer.conf", QSettings::IniFormat);
        const auto synch = [&](int n, const QString &path, int remote) {
            settings.beginGroup("synch" + QString::number(n));
            settings.setValue("id", QString::number(n));
            settings.setValue("localPath", path);
            settings.setValue("folderID", QString::number(remote));
            settings.setValue("direction", "slave");
            settings.setValue("detailsList", false);
            settings.setValue("lastDone", "2024-01-31T14:05:00");
            settings.endGroup();
        };
        synch(4, localPath, folderId);
        if (rootSynchBeside)
            synch(5, "/", 1004);
    }

    QCOMPARE(f.run({"id", "4"}), exitCode);
    const QString text = f.log();
    QVERIFY2(text.contains(logLine.arg(localPath)), qPrintable(logLine + "\nnot in\n" + text));
    QCOMPARE(f.lastDone(4) == "2024-01-31T14:05:00", exitCode != 0);
    if (exitCode == 0) {
        QCOMPARE(readFile(localPath + "/notes.txt"), QByteArray("remote notes"));
        return;
    }
    // Nothing was walked: the user's files stay, no state file, no listing.
    QCOMPARE(readFile(home + "/notes.txt"), QByteArray("the user's own notes"));
    QCOMPARE(readFile(home + "/sub/dir/notes.txt"), QByteArray("the user's own notes"));
    QVERIFY(!QFileInfo::exists(home + "/.property"));
    QVERIFY(!QFileInfo::exists(home + "/sub/dir/.property"));
    for (const QString &request : f.service().targets())
        QVERIFY2(!request.contains("Document?f="), qPrintable(request));
}
