/*
 * The walk runs in run(), and whatever leaves it is caught and passed to ended(). A step is posted
 * to the caller's thread as a queued call, and the walk waits on the question gate until that step
 * ends.
 */
#include "transfer/RemoteWalk.h"

#include "rest/FailureText.h"

#include <QMetaObject>

#include <easylogging++.h>

RemoteWalk::RemoteWalk(std::function<void()> walk, QObject *parent)
    : QThread(parent), walk(std::move(walk))
{
    operation.setAsksTokenOnAppThread(true);
    // Queued: finished comes from the walk's thread.
    connect(
            this, &QThread::finished, this, [this] { emit ended(failure); }, Qt::QueuedConnection);
}

RemoteWalk::~RemoteWalk()
{
    if (!isRunning())
        return;
    // Cancelling first releases a walk that is blocked in onCaller; without it, wait() could block
    // forever.
    stepDone.cancel();
    operation.setCancelled(true);
    wait();
}

bool RemoteWalk::onCaller(const std::function<void()> &step)
{
    // Armed before posting, so an earlier answer can't end this wait.
    stepDone.arm();
    QMetaObject::invokeMethod(
            this,
            [this, step] {
                try {
                    // A throwing step is logged and still answers the gate, so the walk goes on.
                    step();
                } catch (...) {
                    LOG(ERROR) << "A step of a remote walk failed: "
                               << describeFailure(std::current_exception()).log;
                }
                stepDone.answer(true);
            },
            Qt::QueuedConnection);
    return stepDone.wait();
}

void RemoteWalk::run()
{
    const RestOperation::Scope scope(&operation);
    try {
        walk();
    } catch (...) {
        failure = std::current_exception();
    }
}
