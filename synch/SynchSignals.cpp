/*
 * Installs one handler for SIGINT and SIGTERM that only stores into two lock-free atomics, a flag
 * and the first signal's number. Everything else reads those atomics later, outside the handler,
 * to name the signal and write the warning lines to both logs.
 */
#include "synch/SynchSignals.h"

#include "rest/RestOperation.h"
#include "synch/SynchLog.h"

#include <easylogging++.h>

#include <csignal>
#include <signal.h>

namespace {

// A handler may only touch lock-free atomics.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal flag must be lock-free");
static_assert(std::atomic<int>::is_always_lock_free, "the signal number must be lock-free");

std::atomic<bool> caught{false};
std::atomic<int> firstSignal{0};

extern "C" void onSynchSignal(int signal)
{
    int none = 0;
    // Swaps only while the number is still 0, so the first signal stays: SIGINT then SIGTERM
    // leaves SIGINT's number.
    firstSignal.compare_exchange_strong(none, signal);
    caught = true;
}

void catchSignal(int signal)
{
    struct sigaction action = {};
    action.sa_handler = onSynchSignal;
    sigemptyset(&action.sa_mask);
    // Both signals are blocked while the handler runs, so a second one waits until the first has
    // stored its number.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // File reads and writes go on after the handler; libcurl's waits return
    // early either way and look at the cancel.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

void warn(const QString &text)
{
    LOG(WARNING) << text.toStdString();
    writeSynchLog(text, true);
}

} // namespace

void catchSynchSignals()
{
    catchSignal(SIGINT);
    catchSignal(SIGTERM);
}

const std::atomic<bool> &synchSignalCaught()
{
    return caught;
}

bool synchRunStopped()
{
    // A thread without a current operation counts as not stopped.
    const RestOperation *operation = RestOperation::current();
    return operation && operation->isCancelled();
}

int caughtSynchSignal()
{
    // Reads 0 until the handler stores the first number.
    return firstSignal;
}

QString synchSignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    default:
        return QStringLiteral("signal ") + QString::number(signal);
    }
}

void reportSynchInterrupted(const QString &id)
{
    warn(QStringLiteral("Synch (") + id + QStringLiteral(") was interrupted by ") +
         synchSignalName(caughtSynchSignal()) + QStringLiteral(" before its end"));
}

void reportSynchNotRun(const QString &id)
{
    warn(QStringLiteral("Synch (") + id +
         QStringLiteral(") is not run, the program was interrupted by ") +
         synchSignalName(caughtSynchSignal()));
}
