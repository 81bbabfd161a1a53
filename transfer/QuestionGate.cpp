/*
 * Keeps one answer and a sticky cancel flag under one mutex, and wakes any waiting worker through
 * the wait condition whenever either is set.
 */
#include "QuestionGate.h"

void QuestionGate::arm()
{
    QMutexLocker locker(&mutex);
    hasAnswer = false;
    value = QVariant();
}

void QuestionGate::answer(const QVariant &answerValue)
{
    QMutexLocker locker(&mutex);
    value = answerValue;
    hasAnswer = true;
    answered.wakeAll();
}

void QuestionGate::cancel()
{
    QMutexLocker locker(&mutex);
    cancelled = true;
    answered.wakeAll();
}

bool QuestionGate::wait(QVariant *result)
{
    QMutexLocker locker(&mutex);
    // The flags guard against spurious wake-ups.
    while (!hasAnswer && !cancelled)
        answered.wait(&mutex);
    if (cancelled)
        return false;
    if (result)
        *result = value;
    // Consumed here, so a second wait blocks until the next answer or a cancel.
    hasAnswer = false;
    return true;
}

bool QuestionGate::isCancelled() const
{
    QMutexLocker locker(&mutex);
    return cancelled;
}
