/*
 * Keeps one process-wide prompt handler behind a mutex and runs it. A caller on the application's
 * thread runs it directly. A worker thread instead queues the call to that thread, then waits on a
 * condition variable until the prompt answers or the worker's stop check turns true.
 */
#include "MultiFactorPrompt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace MultiFactorPrompt {

namespace {

// Function-local statics are made on first use, whatever order the other statics start in.
QMutex &handlerMutex()
{
    static QMutex mutex;
    return mutex;
}

Handler &installed()
{
    static Handler handler;
    return handler;
}

} // namespace

void install(Handler handler)
{
    QMutexLocker locker(&handlerMutex());
    installed() = std::move(handler);
}

bool ask(const QString &heading, const QString &message, QString *token)
{
    Handler handler;
    {
        // A copy, so the prompt runs without the lock.
        QMutexLocker locker(&handlerMutex());
        handler = installed();
    }
    // An empty handler gives false without being called; otherwise the answer is the handler's
    // own.
    return handler && handler(heading, message, token);
}

namespace {

// One prompt asked for a worker; shared, so a worker that stopped waiting
// leaves nothing the prompt still writes to.
struct Asked
{
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    bool accepted = false;
    QString token;
};

} // namespace

bool askOnAppThread(const QString &heading, const QString &message, QString *token,
                    const std::function<bool()> &stop)
{
    QCoreApplication *app = QCoreApplication::instance();
    // With no application there is no event loop to queue to. On the application's own thread,
    // queueing and then waiting would block the very loop that must run the prompt.
    if (!app || QThread::currentThread() == app->thread())
        return ask(heading, message, token);
    // The worker and the queued call both own this, so it lives until whichever of them ends last.
    auto asked = std::make_shared<Asked>();
    QMetaObject::invokeMethod(
            app,
            [asked, heading, message] {
                QString given;
                bool accepted = false;
                // Any exception counts as a decline: it must not leave the event loop, and done
                // must still be set.
                try {
                    accepted = ask(heading, message, &given);
                } catch (...) {
                    accepted = false;
                }
                std::lock_guard<std::mutex> locker(asked->mutex);
                asked->accepted = accepted;
                asked->token = given;
                asked->done = true;
                asked->answered.notify_all();
            },
            Qt::QueuedConnection);
    std::unique_lock<std::mutex> locker(asked->mutex);
    // The wait wakes every 100 ms at the latest to check stop; the loop also absorbs spurious
    // wake-ups.
    while (!asked->done) {
        if (stop && stop())
            return false;
        asked->answered.wait_for(locker, std::chrono::milliseconds(100));
    }
    // The token is written only when the prompt was accepted and the caller gave somewhere to put
    // it.
    if (asked->accepted && token)
        *token = asked->token;
    return asked->accepted;
}

} // namespace MultiFactorPrompt
