// The service client used from several threads at once, over the fake
// service and real libcurl. Overlap is shown with the fake's held answers: a
// download stops halfway until the test releases its gate, so what has to
// happen "while it runs" happens while it is provably still running.
#include "FakeService.h"
#include "LogLines.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "Waits.h"

#include "base/Globals.h"
#include "rest/MultiFactorPrompt.h"
#include "rest/Rest.h"
#include "rest/RestOperation.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

const QString downloadPath = QStringLiteral("api/download/Document");
const QString projectPath = QStringLiteral("api/rest/Project");

// The bytes of a held answer: byte i is i % 251.
QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(i % 251);
    return data;
}

// For worker threads, where the test macros can't be used.
void requireProjects(Rest &session)
{
    if (session.getProjects().isEmpty())
        throw std::runtime_error("no projects");
}

// Polls until done() holds, for up to a minute; for places where the test
// macros can't return.
bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > hangMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Runs work on a thread of its own; the outcome is "ok" or the exception's text.
class Worker
{
public:
    explicit Worker(std::function<void()> work)
    {
        thread.reset(QThread::create([this, work] {
            try {
                work();
                outcome = QStringLiteral("ok");
            } catch (const std::exception &e) {
                outcome = QString::fromUtf8(e.what());
            }
            done = true;
        }));
        thread->start();
    }
    ~Worker() { thread->wait(); }

    bool finish() { return thread->wait(hangMs); }

    std::unique_ptr<QThread> thread;
    QString outcome;
    std::atomic<bool> done{false};
};

// Records the progress one receiver got, from whatever thread emits it.
struct ProgressLog
{
    void add(double current, double total)
    {
        QMutexLocker locker(&mutex);
        totals << total;
        maxCurrent = qMax(maxCurrent, current);
    }
    QMutex mutex;
    QList<double> totals;
    double maxCurrent = 0;
};

} // namespace

class TestConcurrency : public QObject
{
    Q_OBJECT

private:
    FakeService fake;
    QTemporaryDir dir;
    QTemporaryDir configDir;

    std::unique_ptr<Rest> tokenSession()
    {
        fake.issueTokens(QStringLiteral("at-0"));
        return std::make_unique<Rest>(fake.baseUrl(), QStringLiteral("at-0"),
                                      fake.baseUrl() + QStringLiteral("oidc/token"),
                                      QStringLiteral("client"), QString(), 0, QString(), QString(),
                                      QString(), QString());
    }

    // The next `count` downloads send half of `size` bytes, then wait at `gate`.
    void holdDownloads(const QString &gate, int size, int count = 1)
    {
        fake.control(
                QStringLiteral("script"),
                QJsonObject{{"path", downloadPath},
                            {"count", count},
                            {"answer",
                             QJsonObject{{"held", QJsonObject{{"size", size}, {"gate", gate}}}}}});
    }
    void release(const QString &gate)
    {
        fake.control(QStringLiteral("release"), QJsonObject{{"gate", gate}});
    }
    int openConnections()
    {
        return fake.control(QStringLiteral("connections")).value("open").toInt();
    }
    int requestsTo(const QString &path, const QByteArray &query = QByteArray())
    {
        int n = 0;
        for (const FakeRequest &r : fake.requests()) {
            if (r.target.startsWith("/" + path.toLatin1()) && r.target.contains(query))
                ++n;
        }
        return n;
    }

private slots:
    void initTestCase()
    {
        LogLines::install();
        QVERIFY(fake.start());
        QVERIFY(dir.isValid());
        QVERIFY(configDir.isValid());
        Globals::setConfigFolder(configDir.path());
    }

    void init()
    {
        fake.reset();
        startedWithArguments = false;
    }

    // The GUI thread's small request doesn't wait for a worker's download.
    void smallRequestWhileDownloadRuns()
    {
        holdDownloads(QStringLiteral("small"), 200000);
        auto session = tokenSession();
        const QString file = dir.filePath(QStringLiteral("small.bin"));
        Worker worker([&] { session->downloadDocument(1, 5, file, false); });
        QTRY_COMPARE_WITH_TIMEOUT(fake.waitingAt(QStringLiteral("small")), 1, hangMs);

        QVERIFY(!session->getProjects().isEmpty());
        QVERIFY(!worker.done); // the download was still held halfway

        release(QStringLiteral("small"));
        QVERIFY(worker.finish());
        QCOMPARE(worker.outcome, QStringLiteral("ok"));
        QCOMPARE(readFile(file, "<missing>"), pattern(200000));
    }

    void twoDownloadsAtOnce()
    {
        holdDownloads(QStringLiteral("two"), 300000, 2);
        auto session = tokenSession();
        const QString a = dir.filePath(QStringLiteral("a.bin"));
        const QString b = dir.filePath(QStringLiteral("b.bin"));
        Worker first([&] { session->downloadDocument(1, 5, a, false); });
        Worker second([&] { session->downloadRevision(6, b); });
        // Both transfers are halfway at the same moment.
        QTRY_COMPARE_WITH_TIMEOUT(fake.waitingAt(QStringLiteral("two")), 2, hangMs);
        release(QStringLiteral("two"));
        QVERIFY(first.finish());
        QVERIFY(second.finish());
        QCOMPARE(first.outcome, QStringLiteral("ok"));
        QCOMPARE(second.outcome, QStringLiteral("ok"));
        QCOMPARE(readFile(a, "<missing>"), pattern(300000));
        QCOMPARE(readFile(b, "<missing>"), pattern(300000));
    }

    // A runs the cancelled work, B the work that must go on. "operation": the
    // GUI cancels A's operation; "session": the GUI's Rest::setCancelled
    // reaches A, which has no operation, and not B, which has one; "own": A
    // cancels inside its own operation, which doesn't reach B (no operation).
    void cancelReachesOnlyItsWork_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("aHasOperation");
        QTest::addColumn<bool>("bHasOperation");
        QTest::newRow("operation cancelled from the GUI") << "operation" << true << true;
        QTest::newRow("session cancelled from the GUI") << "session" << false << true;
        QTest::newRow("worker cancels its own operation") << "own" << true << false;
    }

    void cancelReachesOnlyItsWork()
    {
        QFETCH(QString, how);
        QFETCH(bool, aHasOperation);
        QFETCH(bool, bHasOperation);
        holdDownloads(QStringLiteral("cancel"), 400000, 2);
        auto session = tokenSession();
        RestOperation operationA, operationB;
        const QString fileB = dir.filePath(QStringLiteral("b-goes-on.bin"));
        auto run = [](RestOperation *operation, const std::function<void()> &work) {
            std::unique_ptr<RestOperation::Scope> scope;
            if (operation)
                scope = std::make_unique<RestOperation::Scope>(operation);
            work();
        };

        Worker b([&] {
            run(bHasOperation ? &operationB : nullptr,
                [&] { session->downloadDocument(1, 7, fileB, false); });
        });
        QTRY_COMPARE_WITH_TIMEOUT(fake.waitingAt(QStringLiteral("cancel")), 1, hangMs);

        const QString fileA = dir.filePath(QStringLiteral("a-cancelled.bin"));
        Worker a([&] {
            run(aHasOperation ? &operationA : nullptr, [&] {
                if (how == QLatin1String("own"))
                    session->setCancelled(true);
                session->downloadDocument(1, 5, fileA, false);
            });
        });
        if (how != QLatin1String("own")) {
            QTRY_COMPARE_WITH_TIMEOUT(fake.waitingAt(QStringLiteral("cancel")), 2, hangMs);
            if (how == QLatin1String("operation"))
                operationA.setCancelled(true);
            else
                session->setCancelled(true);
        }
        QVERIFY(a.finish());
        QCOMPARE(a.outcome, QStringLiteral("Canceled by user"));
        QVERIFY(!b.done);

        release(QStringLiteral("cancel"));
        QVERIFY(b.finish());
        QCOMPARE(b.outcome, QStringLiteral("ok"));
        QCOMPARE(readFile(fileB, "<missing>"), pattern(400000));
        QVERIFY(!QFile::exists(fileA));
        session->setCancelled(false);
    }

    // Each operation sees only its own transfer's bytes; the session's
    // signals, which other receivers listen to, see none of them.
    void progressNeverCrosses()
    {
        holdDownloads(QStringLiteral("progress"), 300000);
        holdDownloads(QStringLiteral("progress"), 500000);
        auto session = tokenSession();
        QSignalSpy sessionProgress(session.get(), &Rest::downloadProgress);
        RestOperation operations[2];
        ProgressLog logs[2];
        for (int i = 0; i < 2; ++i) {
            connect(
                    &operations[i], &RestOperation::downloadProgress, this,
                    [&logs, i](double current, double total) { logs[i].add(current, total); },
                    Qt::DirectConnection);
        }
        const QString files[2] = {dir.filePath(QStringLiteral("p0.bin")),
                                  dir.filePath(QStringLiteral("p1.bin"))};
        std::unique_ptr<Worker> workers[2];
        for (int i = 0; i < 2; ++i) {
            workers[i] = std::make_unique<Worker>([&, i] {
                RestOperation::Scope scope(&operations[i]);
                session->downloadDocument(1, 5 + i, files[i], false);
            });
            // one at a time, so the sizes are handed out in order
            QTRY_COMPARE_WITH_TIMEOUT(fake.waitingAt(QStringLiteral("progress")), i + 1, hangMs);
        }
        release(QStringLiteral("progress"));
        const int sizes[2] = {300000, 500000};
        for (int i = 0; i < 2; ++i) {
            QVERIFY(workers[i]->finish());
            QCOMPARE(workers[i]->outcome, QStringLiteral("ok"));
            QCOMPARE(readFile(files[i], "<missing>"), pattern(sizes[i]));
            QVERIFY(!logs[i].totals.isEmpty());
            for (double total : logs[i].totals)
                QCOMPARE(total, double(sizes[i]));
            QCOMPARE(logs[i].maxCurrent, double(sizes[i]));
        }
        QCoreApplication::processEvents();
        QCOMPARE(sessionProgress.count(), 0);
    }

    // The logon's cookie, set on the GUI thread, goes with requests of other
    // threads, also of one that starts after the first has ended.
    void passwordCookieFromOtherThreads()
    {
        auto session = std::make_unique<Rest>(fake.baseUrl(), QStringLiteral("ovt-user"),
                                              QStringLiteral("ovt-pass"), QString(), QString(),
                                              QString(), QString());
        for (int round = 0; round < 2; ++round) {
            fake.clearRequests();
            Worker worker([&] { requireProjects(*session); });
            QVERIFY(worker.finish());
            QCOMPARE(worker.outcome, QStringLiteral("ok"));
            const QList<FakeRequest> requests = fake.requests();
            QCOMPARE(requests.size(), 1);
            QVERIFY(requests[0].header("Cookie").startsWith("OVTSESSION="));
            QVERIFY(requests[0].header("Authorization").isNull());
        }
    }

    // The GUI thread's prompt is open while two workers meet the same demand:
    // they wait for its answer, one token goes out, and all three get through.
    void multiFactorPromptOnceForWaitingThreads()
    {
        fake.demandToken(projectPath, QStringLiteral("777"), QStringLiteral("Token?"));
        auto session = tokenSession();
        std::unique_ptr<Worker> workers[2];
        QStringList prompts;
        bool bothMetDemand = false;
        MultiFactorPrompt::install([&](const QString &, const QString &message, QString *token) {
            prompts << message;
            for (auto &worker : workers)
                worker = std::make_unique<Worker>([&] { requireProjects(*session); });
            bothMetDemand = waitFor([&] { return requestsTo(projectPath) == 3; });
            *token = QStringLiteral("777");
            return true;
        });

        QVERIFY(!session->getProjects().isEmpty());
        MultiFactorPrompt::install({});
        QVERIFY(bothMetDemand);
        for (auto &worker : workers) {
            QVERIFY(worker);
            QVERIFY(worker->finish());
            QCOMPARE(worker->outcome, QStringLiteral("ok"));
        }
        QCOMPARE(prompts, QStringList{QStringLiteral("Token?")});
        QCOMPARE(requestsTo(QStringLiteral("api/rest/User"), "a=TOKEN_AUTHENTICATE"), 1);
        QCOMPARE(requestsTo(projectPath), 6);
    }

    // A refresh asked for while another runs takes that one's outcome: one
    // token request, and the new bearer token for every later request.
    void tokenRefreshedOnce()
    {
        fake.control(QStringLiteral("script"),
                     QJsonObject{{"path", "oidc/token"},
                                 {"answer",
                                  QJsonObject{{"held",
                                               QJsonObject{{"gate", "refresh"},
                                                           {"text",
                                                            R"({"access_token":"at-1",)"
                                                            R"("expires_in":300,)"
                                                            R"("refresh_token":"rt-2"})"}}}}}});
        // the scripted answer hands out tokens the service knows
        fake.issueTokens(QStringLiteral("at-1"), QStringLiteral("rt-2"));
        fake.issueTokens(QStringLiteral("at-0"), QStringLiteral("rt-1"));
        auto session = std::make_unique<Rest>(fake.baseUrl(), QStringLiteral("at-0"),
                                              fake.baseUrl() + QStringLiteral("oidc/token"),
                                              QStringLiteral("client"), QStringLiteral("rt-1"), 300,
                                              QString(), QString(), QString(), QString());
        Worker first([&] { session->refreshAccessToken(); });
        QTRY_COMPARE_WITH_TIMEOUT(fake.waitingAt(QStringLiteral("refresh")), 1, hangMs);
        Worker second([&] { session->refreshAccessToken(); });
        QTRY_VERIFY_WITH_TIMEOUT(
                LogLines::seen(QStringLiteral("Waiting for the token refresh in progress")),
                hangMs);
        release(QStringLiteral("refresh"));
        QVERIFY(first.finish());
        QVERIFY(second.finish());
        QCOMPARE(first.outcome, QStringLiteral("ok"));
        QCOMPARE(second.outcome, QStringLiteral("ok"));
        QCOMPARE(requestsTo(QStringLiteral("oidc/token")), 1);

        fake.clearRequests();
        session->getProjects();
        QCOMPARE(fake.requests().value(0).header("Authorization"), QByteArray("Bearer at-1"));
    }

    // A thread's handle, and with it its connection, goes when the thread ends.
    void handleReleasedWithItsThread()
    {
        auto session = tokenSession();
        QTRY_COMPARE_WITH_TIMEOUT(openConnections(), 0, hangMs);
        QSemaphore requested, mayEnd;
        Worker worker([&] {
            session->getProjects();
            requested.release();
            mayEnd.acquire();
        });
        QVERIFY(requested.tryAcquire(1, hangMs));
        QTRY_COMPARE_WITH_TIMEOUT(openConnections(), 1, hangMs); // kept for the next request
        mayEnd.release();
        QVERIFY(worker.finish());
        QTRY_COMPARE_WITH_TIMEOUT(openConnections(), 0, hangMs);
    }
};

OVT_TEST_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
