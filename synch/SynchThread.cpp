#include "SynchThread.h"

#include <easylogging++.h>

SynchThread::SynchThread(QObject *parent) : QThread(parent) { }

SynchThread::~SynchThread()
{
    stop();
    wait();
}

void SynchThread::stop()
{
    m_stop = true;
}

bool SynchThread::stopRequested() const
{
    return m_stop;
}

void SynchThread::run()
{
    // The saved synchs are loaded and run here, one after the other, checking
    // stopRequested() between them, once synch runs exist.
    LOG(INFO) << "Synch thread started; no synchronisations to run.";
}
