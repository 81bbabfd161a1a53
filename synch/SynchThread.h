#pragma once

#include "rest/RestOperation.h"

#include <QThread>

#include <atomic>

// Runs the saved synchronisations in turn, off the GUI thread, until they are
// done or a stop is requested.
class SynchThread : public QThread
{
    Q_OBJECT

public:
    explicit SynchThread(QObject *parent = nullptr);
    ~SynchThread() override;

    // No further synch starts; the running one goes on to its end.
    void stop();
    // Also cancels the thread's own request in flight, so the running synch
    // ends early; no other work's requests are touched.
    void abort();
    bool stopRequested() const;

protected:
    void run() override;

private:
    std::atomic<bool> m_stop{false};
    RestOperation m_operation;
};
