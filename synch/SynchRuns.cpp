#include "SynchRuns.h"

#include "SynchThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <atomic>

namespace {

std::atomic<bool> redownload{true};

// Only touched on the GUI thread.
QPointer<SynchThread> synchThreadInstance;

} // namespace

void setRedownload(bool enabled)
{
    redownload = enabled;
}

bool redownloadEnabled()
{
    return redownload;
}

void runAllSynchs()
{
    // No synch can be saved yet, so there is nothing to run.
}

void runSynchById(int id)
{
    Q_UNUSED(id)
}

SynchThread *startSynchThread()
{
    if (synchThreadInstance && synchThreadInstance->isRunning())
        return synchThreadInstance;
    // A finished thread is replaced, not restarted.
    if (synchThreadInstance)
        synchThreadInstance->deleteLater();
    synchThreadInstance = new SynchThread(QCoreApplication::instance());
    synchThreadInstance->start(QThread::InheritPriority);
    return synchThreadInstance;
}

SynchThread *currentSynchThread()
{
    return synchThreadInstance;
}

void stopSynchThread()
{
    if (!synchThreadInstance)
        return;
    synchThreadInstance->stop();
    synchThreadInstance->wait();
}
