#pragma once

class SynchThread;

// The re-download flag, true at process start. With false a download synch
// does not fetch a document again whose local file is gone but whose revision
// is unchanged.
void setRedownload(bool enabled);
bool redownloadEnabled();

// Runs every saved synch, in list order, on the calling thread. Failures go to
// the synch log; nothing is thrown.
void runAllSynchs();

// Runs, as runAllSynchs does, each saved synch whose id equals id.
void runSynchById(int id);

// The running synch thread; when none runs, a new one is started.
SynchThread *startSynchThread();

// The synch thread last started, or null.
SynchThread *currentSynchThread();

// Asks a running synch thread to stop and waits until it has ended.
void stopSynchThread();
