#include "SynchRuns.h"

#include "SynchThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <easylogging++.h>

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
    LOG(INFO) << "Running all saved synchs, re-download " << (redownload ? "on" : "off") << ".";
}

void runSynchById(int id)
{
    LOG(INFO) << "Running saved synch " << id << ", re-download " << (redownload ? "on" : "off")
              << ".";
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
