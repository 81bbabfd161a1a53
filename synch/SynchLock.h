#pragma once

#include <QString>

// Keeps two runs, in this process or another, from working on one synch at
// the same time: an exclusive lock on a file in lockFolder (the configuration
// folder), named after the synch's local folder. The system drops the lock
// when the holder ends, by a kill too, so a lock left by a dead process never
// blocks.
class SynchLock
{
public:
    SynchLock(const QString &lockFolder, const QString &localFolder);
    ~SynchLock();
    SynchLock(const SynchLock &) = delete;
    SynchLock &operator=(const SynchLock &) = delete;

    enum class State { Held, Busy, Failed };
    // Tries once, without waiting.
    State tryLock();
    // tryLock() for the run of synch id: false, with an error line in the
    // synch log, when another run holds it or the lock file can't be used.
    bool takeForRun(const QString &id, const QString &localFolder);
    QString path() const { return m_path; }
    // Why the lock file could not be used (State::Failed).
    QString failure() const { return m_failure; }

private:
    QString m_path;
    QString m_failure;
    int m_fd = -1;
};
