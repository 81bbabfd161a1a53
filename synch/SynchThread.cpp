/*
 * Runs each saved synch in turn, with the thread's own RestOperation in scope; stop is only seen
 * between synchs, while abort also cancels that operation so the running one ends early.
 */
#include "synch/SynchThread.h"

#include "rest/FailureText.h"
#include "synch/SynchRecords.h"
#include "synch/SynchRuns.h"

#include <easylogging++.h>

SynchThread::SynchThread(QObject *parent) : QThread(parent) { }

SynchThread::~SynchThread()
{
    // Aborted before waiting, so destruction doesn't block until a long synch finishes.
    abort();
    wait();
}

void SynchThread::stop()
{
    m_stop = true;
}

void SynchThread::abort()
{
    m_stop = true;
    m_operation.setCancelled(true);
}

bool SynchThread::stopRequested() const
{
    return m_stop;
}

void SynchThread::run()
{
    RestOperation::Scope scope(&m_operation);
    try {
        const QList<SynchEntry> list = getSynchs();
        for (int i = 0; i < list.size() && !m_stop; ++i)
            runSynch(list.at(i));
    } catch (const std::exception &) {
        LOG(ERROR) << "Synch thread ended by an exception: "
                   << describeFailure(std::current_exception()).log.toStdString();
    }
}
