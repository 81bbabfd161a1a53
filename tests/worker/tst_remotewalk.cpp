/*
 * Tests RemoteWalk, which runs a body while the caller's event loop keeps turning and reports its
 * end through ended(), carrying any exception the body threw. The body hands work back with
 * onCaller(); the first test checks that each step runs on the test object's thread, in order, and
 * that onCaller() returns true for each one. ended() arrives once, after every step, on that same
 * thread. A throwing body delivers its exception through ended(). Destroying a running walk
 * cancels it through RestOperation::current() and waits for it, and ended() is not sent.
 */
#include "TestMain.h"
#include "Waits.h"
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
    void walkLeftByItsCallerIsCancelledAndWaitedFor();
};

void TestRemoteWalk::stepsRunOnTheCallersThreadInOrder()
{
    QList<int> steps;
    bool allOnCaller = true;
    std::atomic<int> answered{0};
    // The body captures walk by reference. It only runs after start(), and by then walk is fully
    // built.
    RemoteWalk walk([&] {
        for (int i = 0; i < 3; ++i) {
            if (walk.onCaller([&, i] {
                    allOnCaller = allOnCaller && QThread::currentThread() == thread();
                    steps.append(i);
                }))
                ++answered;
        }
    });
    int ended = 0;
    bool endedOnCaller = false;
    connect(&walk, &RemoteWalk::ended, [&](std::exception_ptr failure) {
        QVERIFY(!failure);
        endedOnCaller = QThread::currentThread() == thread();
        // Every step came before the end.
        QCOMPARE(steps.size(), 3);
        ++ended;
    });
    walk.start();
    // From here on, ended has fired, so the body's three steps have all been handed back and run.
    QVERIFY(QTest::qWaitFor([&] { return ended > 0; }, hangMs));
    QCOMPARE(steps, (QList<int>{0, 1, 2}));
    QCOMPARE(answered.load(), 3);
    QVERIFY(allOnCaller);
    QVERIFY(endedOnCaller);
    // One more event pass delivers any duplicate ended() still queued; the count must stay at 1.
    QCoreApplication::processEvents();
    QCOMPARE(ended, 1);
}

void TestRemoteWalk::failureReachesTheCaller()
{
    RemoteWalk walk([] { throw std::runtime_error("listing refused"); });
    std::exception_ptr failure;
    bool ended = false;
    connect(&walk, &RemoteWalk::ended, [&](std::exception_ptr thrown) {
        failure = thrown;
        ended = true;
    });
    walk.start();
    QVERIFY(QTest::qWaitFor([&] { return ended; }, hangMs));
    QVERIFY_EXCEPTION_THROWN(std::rethrow_exception(failure), std::runtime_error);
}

// The caller lets the walk go while it still runs (its window closed): the
// walk is cancelled and waited for when it goes, never left running, and
// tells no end.
void TestRemoteWalk::walkLeftByItsCallerIsCancelledAndWaitedFor()
{
    std::atomic<bool> waiting{false};
    std::atomic<bool> sawCancel{false};
    auto walk = std::make_unique<RemoteWalk>([&] {
        waiting = true;
        // The body polls the cancel flag of the operation it runs under, and the 2 ms sleep keeps
        // it from spinning hot. Leaving the loop is the only way the body ends.
        while (!RestOperation::current()->isCancelled())
            QThread::msleep(2);
        sawCancel = true;
    });
    bool ended = false;
    connect(walk.get(), &RemoteWalk::ended, [&] { ended = true; });
    walk->start();
    QVERIFY(QTest::qWaitFor([&] { return waiting.load(); }, hangMs));
    QVERIFY(walk->isRunning());
    // reset() destroys the walk while its body is still looping. The destructor must cancel and
    // join before it returns, which is why sawCancel is checked without any wait.
    walk.reset();
    QVERIFY(sawCancel);
    QCoreApplication::processEvents();
    QVERIFY(!ended);
}

OVT_TEST_MAIN(TestRemoteWalk)
#include "tst_remotewalk.moc"
