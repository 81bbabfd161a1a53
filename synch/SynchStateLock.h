#pragma once

#include "base/FolderHandle.h"

#include <QString>

#include <memory>

class QLockFile;
class SynchStateAccess;

// The lock the writers of one folder's state take turns on
// (".property.lock" beside the state file): taken without waiting for good.
// All waits of one folder's run share the stall setting's bound: the read
// and the save of its state together wait no longer.
class SynchStateLock
{
public:
    SynchStateLock(const FolderHandle &folder, SynchStateAccess &access);
    ~SynchStateLock();
    SynchStateLock(const SynchStateLock &) = delete;
    SynchStateLock &operator=(const SynchStateLock &) = delete;

    static const QString name;

    // Takes the lock, tried until the bound has passed or the run is
    // stopped: what take() returns goes to release(). -1 (and the access's
    // write failure says why) when it can't be taken, or when the folder is
    // no longer where it was found, before a try or once taken
    // (folderMoved()).
    int take();
    void release(int fd);
    // Whether a take found the folder moved or replaced: nothing is written
    // there, the lock file neither.
    bool folderMoved() const { return m_moved; }

private:
    // One open of the lock file that holds the lock, or -1 and again set
    // when another holds it and it should be tried again.
    int tryOnce(bool *again);
    // The wait ran out: the failure says for how long; -1.
    int held();
    // Whether the folder still stands where it was found: a wait may be
    // long. Otherwise fd (when taken) is let go and the failure says why.
    bool stillInPlace(int fd = -1);
    // fd (when taken) let go, the folder marked as moved; -1.
    int movedAway(int fd);

    FolderHandle m_dir;
    SynchStateAccess &m_access;
    // The bound on all waits, and what they took so far.
    qint64 m_boundMs = -1;
    qint64 m_waitedMs = 0;
    bool m_moved = false;
#ifdef Q_OS_WIN
    std::unique_ptr<QLockFile> m_windowsLock;
#endif
};
