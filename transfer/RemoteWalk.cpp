#include "transfer/RemoteWalk.h"

#include "rest/FailureText.h"

#include <QEventLoop>
#include <QMetaObject>

#include <easylogging++.h>

RemoteWalk::RemoteWalk(std::function<void()> walk, QObject *parent)
    : QThread(parent), walk(std::move(walk))
{
    operation.setAsksTokenOnAppThread(true);
}

RemoteWalk::~RemoteWalk()
{
    if (!isRunning())
        return;
    stepDone.cancel();
    operation.setCancelled(true);
    wait();
}

bool RemoteWalk::runToEnd()
{
    QEventLoop loop;
    connect(this, &QThread::finished, &loop, &QEventLoop::quit);
    start();
    loop.exec();
    if (!isFinished())
        return false; // the application ends; the destructor stops the walk
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

bool RemoteWalk::onCaller(const std::function<void()> &step)
{
    stepDone.arm();
    QMetaObject::invokeMethod(
            this,
            [this, step] {
                try {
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
