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

    // Cancels the thread's own request in flight and ends it after the synch
    // it is running; no other work's requests are touched.
    void stop();
    bool stopRequested() const;

protected:
    void run() override;

private:
    std::atomic<bool> m_stop{false};
    RestOperation m_operation;
};
