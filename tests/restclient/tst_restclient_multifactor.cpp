// The token prompt: a demand for a token answered, refused or left
// unanswered, and where the prompt runs.
#include "LogLines.h"
#include "RestClientTestSupport.h"
#include "TestRestClient.h"
#include "Waits.h"

#include "app/MultiFactorAuthenticationDialog.h"
#include "base/Globals.h"
#include "rest/CurlConnectionException.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/MultiFactorPrompt.h"
#include "rest/RestClient.h"
#include "rest/UnreadableAnswerException.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

// The token is sent, then the original request again, whole; a request
// made on the GUI thread while the prompt is open goes through.
void TestRestClient::multiFactorAnswered()
{
    fake.demandToken(QStringLiteral("api/rest/Folder"), QStringLiteral("42 42"),
                     QStringLiteral("Check your phone"));
    LogLines::take();
    fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{\"Result\":\"OK\"}");
    auto c = client();
    PromptAnswerer prompt({QStringLiteral("42 42")});
    int nestedStatus = 0;
    prompt.onOpen = [&] { nestedStatus = c->getProjects().statusCode; };

    const QString json = QStringLiteral("{\"FolderType\":\"DOCUMENTS\",\"Name\":\"N\"}");
    const RestResponse response = c->createDirectory(json, 3, 0);

    QCOMPARE(prompt.opened, 1);
    QVERIFY(prompt.texts[0].contains(QLatin1String("Multi Factor Authentication required!")));
    QVERIFY(prompt.texts[0].contains(QLatin1String("Check your phone")));
    QCOMPARE(nestedStatus, 200);
    QCOMPARE(response.statusCode, 200);
    QVERIFY(response.body.contains(QLatin1String("\"Name\":\"N\"")));

    const QList<FakeRequest> r = fake.requests();
    QCOMPARE(r.size(), 4);
    QCOMPARE(r[1].requestLine, QByteArray("GET /api/rest/Project HTTP/1.1"));
    QCOMPARE(r[2].requestLine,
             QByteArray("GET /api/rest/User?a=TOKEN_AUTHENTICATE&token=42%2042 HTTP/1.1"));
    QCOMPARE(r[2].ownHeaders(), QList<QByteArray>{bearer});
    QCOMPARE(r[3].requestLine, r[0].requestLine);
    QCOMPARE(r[3].ownHeaders(), r[0].ownHeaders());
    QCOMPARE(r[3].body, json.toUtf8());

    // the token stays out of the log, also inside a URL
    const QStringList log = LogLines::take();
    QVERIFY(!log.isEmpty());
    for (const QString &line : log) {
        QVERIFY2(!line.contains(QLatin1String("42 42")) && !line.contains(QLatin1String("42%2042")),
                 qPrintable(line));
    }
}

void TestRestClient::multiFactorWrongTokenThenRight()
{
    fake.demandToken(QStringLiteral("api/rest/Project"), QStringLiteral("777"),
                     QStringLiteral("Token?"));
    fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{\"Result\":\"OK\"}");
    PromptAnswerer prompt({QStringLiteral("111"), QStringLiteral("777")});
    const RestResponse response = client()->getProjects();
    QCOMPARE(prompt.opened, 2);
    QCOMPARE(response.statusCode, 200);
    QCOMPARE(textOf(response), QStringLiteral("{\"Result\":\"OK\"}"));
}

// A listing asked for raw is checked for the demand the same way, the
// prompt shows its message and the answer after the token comes raw.
void TestRestClient::multiFactorRawListing()
{
    fake.demandToken(QStringLiteral("api/rest/Document"), QStringLiteral("777"),
                     QString::fromUtf8("Code sent \u00e0 vous"));
    const QByteArray listing = "{\"Result\":\"OK\",\"Items\":[{\"Name\":\"\xc3\xa9\"}]}";
    fake.scriptAnswer(QStringLiteral("api/rest/Document"), 200, listing);
    PromptAnswerer prompt({QStringLiteral("777")});
    const RestResponse response = client()->getDocumentListing(QStringLiteral("12"));
    QCOMPARE(prompt.opened, 1);
    QVERIFY(prompt.texts[0].contains(QString::fromUtf8("Code sent \u00e0 vous")));
    QCOMPARE(response.statusCode, 200);
    QCOMPARE(QJsonDocument::fromJson(response.bytes), QJsonDocument::fromJson(listing));
    QVERIFY(response.bytes.contains("\xc3\xa9"));
    QCOMPARE(response.body, QString());
    const QList<FakeRequest> r = fake.requests();
    QCOMPARE(r.size(), 3);
    QCOMPARE(r[2].requestLine, QByteArray("GET /api/rest/Document?f=12 HTTP/1.1"));
}

void TestRestClient::multiFactorRefused_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("prompts");
    QTest::addColumn<int>("requests");
    QTest::newRow("cancel") << QStringList{QString()} << 1 << 1;
    QTest::newRow("wrong, then cancel") << QStringList{QStringLiteral("1"), QString()} << 2 << 3;
}

void TestRestClient::multiFactorRefused()
{
    QFETCH(QStringList, answers);
    QFETCH(int, prompts);
    QFETCH(int, requests);
    fake.demandToken(QStringLiteral("api/rest/Project"), QStringLiteral("777"), QString());
    PromptAnswerer prompt(answers);
    auto c = client();
    QVERIFY_EXCEPTION_THROWN(c->getProjects(), MultiFactorAuthenticationException);
    QCOMPARE(prompt.opened, prompts);
    QCOMPARE(fake.requests().size(), requests);
    fake.reset();
    fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{}");
    QCOMPARE(c->getProjects().statusCode, 200); // the lock was released
}

// A cancel that ends the token request itself reports libcurl's text.
void TestRestClient::multiFactorTokenRequestCancelled()
{
    fake.demandToken(QStringLiteral("api/rest/Project"), QStringLiteral("777"), QString());
    auto c = client();
    PromptAnswerer prompt({QStringLiteral("777")});
    prompt.onOpen = [&] { c->setCancelled(true); };
    try {
        c->getProjects();
        QFAIL("no CurlConnectionException");
    } catch (const CurlConnectionException &e) {
        QCOMPARE(e.message, QString::fromUtf8(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK)));
    }
    c->setCancelled(false);
    QCOMPARE(prompt.opened, 1);
    QCOMPARE(fake.requests().size(), 1); // the aborted token request never arrived
}

void TestRestClient::multiFactorWithoutPrompt()
{
    fake.demandToken(QStringLiteral("api/rest/Project"), QStringLiteral("777"), QString());
    PromptAnswerer prompt({QStringLiteral("777")});
    auto c = client();

    // a worker thread never prompts
    bool workerGotException = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            c->getProjects();
        } catch (const MultiFactorAuthenticationException &) {
            workerGotException = true;
        }
    }));
    worker->start();
    QVERIFY(worker->wait(hangMs));
    QVERIFY(workerGotException);

    // nor does a run started with arguments
    startedWithArguments = true;
    QVERIFY_EXCEPTION_THROWN(c->getProjects(), MultiFactorAuthenticationException);
    startedWithArguments = false;

    QCOMPARE(prompt.opened, 0);
    QCOMPARE(fake.requests().size(), 2);
}

// A 200 answer whose "Result" can't be told (it reads as an object only
// leniently) is unreadable: never taken for one that demands nothing, and
// no prompt opens. One that is no JSON object by any reading (a logon's
// text, a page) is the caller's to judge; so is any other status.
void TestRestClient::undecidableDemand_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("outcome"); // "answered", or the reason it can't be read

    const QByteArray demand = R"({"Result":"Token_Authentication","Message":"a","Message":"b"})";
    const QString twice = QStringLiteral("it has the key \"Message\" twice");
    QTest::newRow("demand with a key twice") << false << 200 << demand << twice;
    QTest::newRow("demand with a key twice, raw listing") << true << 200 << demand << twice;
    QTest::newRow("Result twice") << false << 200
                                  << QByteArray(R"({"Result":"Error","Result":"OK"})")
                                  << "it has the key \"Result\" twice";
    QTest::newRow("a number JSON doesn't have")
            << true << 200 << QByteArray(R"({"Result":"Token_Authentication","x":.5})")
            << "it is not JSON";
    QTest::newRow("demand with a key twice, status 500") << false << 500 << demand << "answered";
    QTest::newRow("a logon's text")
            << false << 200 << QByteArray("{response: 'Logged on.'}") << "answered";
    QTest::newRow("a page") << true << 200 << QByteArray("<html>Down</html>") << "answered";
    QTest::newRow("empty") << false << 200 << QByteArray() << "answered";
    QTest::newRow("an array") << true << 200 << QByteArray("[1,2]") << "answered";
}

void TestRestClient::undecidableDemand()
{
    QFETCH(bool, raw);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, outcome);
    const QString path =
            raw ? QStringLiteral("api/rest/Document") : QStringLiteral("api/rest/Project");
    fake.scriptBytes(path, status, answer);
    PromptAnswerer prompt({QStringLiteral("777")});
    auto c = client();
    QString found = QStringLiteral("answered");
    try {
        const RestResponse response =
                raw ? c->getDocumentListing(QStringLiteral("12")) : c->getProjects();
        QCOMPARE(response.statusCode, status);
        QCOMPARE(textOf(response).toUtf8(), answer);
    } catch (const UnreadableAnswerException &e) {
        found = e.reason;
        QCOMPARE(e.response.statusCode, 200);
        QCOMPARE(e.response.body.toUtf8(), answer);
    }
    QCOMPARE(found, outcome);
    QCOMPARE(prompt.opened, 0);
    QCOMPARE(fake.requests().size(), 1);
}

// A worker's walk asks the token prompt on the application's thread and
// waits for the answer; on that thread the prompt runs at once; a
// worker told to stop waits no longer and takes it as declined.
void TestRestClient::tokenPromptOnTheApplicationsThread()
{
    const auto restore = qScopeGuard([] { MultiFactorAuthenticationDialog::installAsPrompt(); });
    QThread *askedOn = nullptr;
    MultiFactorPrompt::install([&](const QString &, const QString &message, QString *token) {
        askedOn = QThread::currentThread();
        *token = message + "-token";
        return true;
    });
    QString token;
    QVERIFY(MultiFactorPrompt::askOnAppThread("h", "here", &token, [] { return true; }));
    QCOMPARE(token, QString("here-token"));
    QCOMPARE(askedOn, QThread::currentThread());

    askedOn = nullptr;
    std::atomic<bool> done{false};
    bool answered = false;
    std::thread worker([&] {
        answered = MultiFactorPrompt::askOnAppThread("h", "there", &token, [] { return false; });
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, hangMs);
    worker.join();
    QVERIFY(answered);
    QCOMPARE(token, QString("there-token"));
    QCOMPARE(askedOn, QThread::currentThread());

    std::thread stopped([&] {
        answered = MultiFactorPrompt::askOnAppThread("h", "late", &token, [] { return true; });
    });
    stopped.join();
    QVERIFY(!answered);
    QCOMPARE(token, QString("there-token"));
    // The prompt posted for it still runs, answering nobody.
    QCoreApplication::processEvents();
}
