/*
 * Exercises QuestionGate, where a worker thread arms a question, waits, and is woken by an answer
 * or a cancel from another thread. The tests check that an answer given before the wait is kept
 * and that arm discards an earlier answer. They also check that cancel wakes the waiter and stays
 * in force, and that repeated rounds neither lose nor mix answers. A semaphore released after arm
 * keeps the main thread from answering before the worker has armed.
 */
#include "TestMain.h"
#include "transfer/QuestionGate.h"

#include <QSemaphore>
#include <QThread>

#include <memory>

namespace {

// Runs body on a thread of its own; joined by the destructor.
class Worker
{
public:
    // The thread starts at once; the unique_ptr owns it, and the wait in the destructor keeps it
    // from being destroyed while running.
    explicit Worker(std::function<void()> body) : thread(QThread::create(std::move(body)))
    {
        thread->start();
    }
    // Leaving a test's inner block therefore joins the thread, so values it wrote can be read
    // safely after the block.
    ~Worker() { thread->wait(); }
    void join() { thread->wait(); }

private:
    std::unique_ptr<QThread> thread;
};

} // namespace

class TestQuestionGate : public QObject
{
    Q_OBJECT

private slots:
    void answerBeforeTheWaitIsKept();
    void armForgetsTheLastAnswer();
    void answerWakesTheWaitingWorker();
    void cancelWakesTheWaitingWorkerAndStays();
    void answeredManyTimesInARow();
    void cancelledManyTimesInARow();
};

void TestQuestionGate::answerBeforeTheWaitIsKept()
{
    QuestionGate gate;
    gate.arm();
    gate.answer(42);
    QVariant value;
    // wait returns true at once, since the answer came after arm and before the wait.
    QVERIFY(gate.wait(&value));
    QCOMPARE(value.toInt(), 42);
    QVERIFY(!gate.isCancelled());
}

void TestQuestionGate::armForgetsTheLastAnswer()
{
    QuestionGate gate;
    gate.answer(QStringLiteral("stale"));
    // arm discards the answer given before it, so only the later answer is received.
    gate.arm();
    gate.answer(QStringLiteral("fresh"));
    QVariant value;
    QVERIFY(gate.wait(&value));
    QCOMPARE(value.toString(), QStringLiteral("fresh"));
}

void TestQuestionGate::answerWakesTheWaitingWorker()
{
    QuestionGate gate;
    QSemaphore asked;
    QVariant value;
    bool answered = false;
    {
        Worker worker([&] {
            gate.arm();
            // Released only after arm: an answer given before arm would be erased by it, and the
            // worker would then wait with no answer coming.
            asked.release();
            answered = gate.wait(&value);
        });
        asked.acquire();
        gate.answer(QStringLiteral("yes"));
    }
    QVERIFY(answered);
    QCOMPARE(value.toString(), QStringLiteral("yes"));
}

void TestQuestionGate::cancelWakesTheWaitingWorkerAndStays()
{
    QuestionGate gate;
    QSemaphore asked;
    bool answered = true;
    {
        Worker worker([&] {
            gate.arm();
            asked.release();
            // false means the wait ended by cancel rather than by an answer.
            answered = gate.wait();
        });
        asked.acquire();
        gate.cancel();
    }
    QVERIFY(!answered);
    QVERIFY(gate.isCancelled());
    // Sticky: later questions are answered at once, an answer doesn't undo it.
    gate.arm();
    gate.answer(1);
    QVERIFY(!gate.wait());
}

// The worker asks, the answer may come before or after it waits; each round
// must end with the round's own answer.
void TestQuestionGate::answeredManyTimesInARow()
{
    QuestionGate gate;
    QSemaphore asked;
    QList<int> received;
    Worker worker([&] {
        for (int round = 0; round < 100; ++round) {
            gate.arm();
            asked.release();
            QVariant value;
            // A false wait ends the loop early, which the size check below would catch.
            if (!gate.wait(&value))
                return;
            received << value.toInt();
        }
    });
    for (int round = 0; round < 100; ++round) {
        asked.acquire();
        // Each answer follows the worker's arm for that round, so round n receives the value n.
        gate.answer(round);
    }
    worker.join();
    QCOMPARE(received.size(), 100);
    for (int round = 0; round < 100; ++round)
        QCOMPARE(received.at(round), round);
}

void TestQuestionGate::cancelledManyTimesInARow()
{
    for (int round = 0; round < 100; ++round) {
        QuestionGate gate;
        QSemaphore asked;
        bool answered = true;
        {
            Worker worker([&] {
                gate.arm();
                asked.release();
                answered = gate.wait();
            });
            asked.acquire();
            // Races the worker's wait on purpose: before or during, it must end.
            gate.cancel();
        }
        QVERIFY(!answered);
    }
}

OVT_TEST_MAIN(TestQuestionGate)
#include "tst_questiongate.moc"
