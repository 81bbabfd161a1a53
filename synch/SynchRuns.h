#pragma once

#include <QString>

class SynchThread;
struct SynchEntry;

// The re-download flag, true at process start. With false a download synch
// does not fetch a document again whose local file is gone but whose revision
// is unchanged.
void setRedownload(bool enabled);
bool redownloadEnabled();

// One run of a saved synch on the calling thread: log, session, validation,
// walk, "lastDone". True when it ran through without an error line.
bool runSynch(const SynchEntry &entry);

// Runs every saved synch, in list order, on the calling thread. True when
// every one ran without error.
bool runAllSynchs();

// Runs each saved synch whose id equals id. False when none has that id or a
// run met an error.
bool runSynchById(int id);

// The running synch thread; when none runs, a new one is started.
SynchThread *startSynchThread();

// The synch thread last started, or null.
SynchThread *currentSynchThread();

// Aborts a running synch thread, its running synch included, and waits until
// it has ended (the session it uses is about to go).
void stopSynchThread();
