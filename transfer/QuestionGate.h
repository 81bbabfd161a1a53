#pragma once

#include <QMutex>
#include <QVariant>
#include <QWaitCondition>

// Hands one answer from the GUI thread to a worker that waits for it. The
// worker arms the gate, posts its question and waits; the GUI answers from
// any thread. An answer given before the worker waits is kept; a cancel
// answers the present wait and every later one.
class QuestionGate
{
public:
    // Before posting the question: forget the previous answer.
    void arm();
    // Any thread: wakes the waiting worker.
    void answer(const QVariant &value);
    // Any thread, sticky.
    void cancel();
    // Worker: blocks until answered; false when cancelled.
    bool wait(QVariant *value = nullptr);
    bool isCancelled() const;

private:
    mutable QMutex mutex;
    QWaitCondition answered;
    QVariant value;
    bool hasAnswer = false;
    bool cancelled = false;
};
