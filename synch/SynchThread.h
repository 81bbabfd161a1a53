#pragma once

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

    // Asks the thread to end after the synch it is running.
    void stop();
    bool stopRequested() const;

protected:
    void run() override;

private:
    std::atomic<bool> m_stop{false};
};
