#include "TestMain.h"
#include "rest/RestOperation.h"
#include "transfer/RemoteWalk.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>

class TestRemoteWalk : public QObject
{
    Q_OBJECT

private slots:
    void stepsRunOnTheCallersThreadInOrder();
    void failureReachesTheCaller();
    // Last: it ends the application's loops, as a quit mid-walk does.
    void walkLeftByTheApplicationIsCancelledAndWaitedFor();
};

void TestRemoteWalk::stepsRunOnTheCallersThreadInOrder()
{
    QList<int> steps;
    bool allOnCaller = true;
    std::atomic<int> answered{0};
    RemoteWalk walk([&] {
        for (int i = 0; i < 3; ++i) {
            if (walk.onCaller([&, i] {
                    allOnCaller = allOnCaller && QThread::currentThread() == thread();
                    steps.append(i);
                }))
                ++answered;
        }
    });
    QVERIFY(walk.runToEnd());
    QCOMPARE(steps, (QList<int>{0, 1, 2}));
    QCOMPARE(answered.load(), 3);
    QVERIFY(allOnCaller);
}

void TestRemoteWalk::failureReachesTheCaller()
{
    RemoteWalk walk([] { throw std::runtime_error("listing refused"); });
    QVERIFY_EXCEPTION_THROWN(walk.runToEnd(), std::runtime_error);
}

// The application ends the caller's loop while the walk still runs: the walk
// is cancelled and waited for when it goes, never left running.
void TestRemoteWalk::walkLeftByTheApplicationIsCancelledAndWaitedFor()
{
    std::atomic<bool> sawCancel{false};
    std::unique_ptr<RemoteWalk> walk;
    walk = std::make_unique<RemoteWalk>([&] {
        walk->onCaller([] { QCoreApplication::exit(0); });
        while (!RestOperation::current()->isCancelled())
            QThread::msleep(2);
        sawCancel = true;
    });
    QVERIFY(!walk->runToEnd());
    QVERIFY(walk->isRunning());
    walk.reset();
    QVERIFY(sawCancel);
}

OVT_TEST_MAIN(TestRemoteWalk)
#include "tst_remotewalk.moc"
