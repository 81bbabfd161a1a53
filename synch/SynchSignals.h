#pragma once

#include <QString>

#include <atomic>

// SIGINT and SIGTERM for the synchronisations run without a window. A signal
// doesn't end the process where it stands: it stops the runs the way the
// window's stop does. The current step finishes or is undone, the run says
// so in its logs, lets go of its lock, and the program ends with a failure.
// Further signals change nothing, so the undo is never cut short.

// Installs the handlers. Only the command-line runs call it; the window keeps
// the system's default.
void catchSynchSignals();

// True once a signal came; it stays true. What the handler sets: an
// operation that follows it (RestOperation::cancelWith) counts as cancelled.
const std::atomic<bool> &synchSignalCaught();

// Whether the calling thread's run was stopped: from the window (logout,
// closing) or by a signal to a run without a window, either way by a cancel
// of the run's operation. The walk then ends at the next file or folder
// instead of meeting one cancelled request per file, and a cancelled request
// is no connection failure.
bool synchRunStopped();

// The first signal that came, or 0.
int caughtSynchSignal();

// "SIGINT", "SIGTERM", or "signal <n>".
QString synchSignalName(int signal);

// The lines of a run that a signal ended: "Synch (id) was interrupted by
// SIGINT before its end", and for a synch not yet begun "Synch (id) is not
// run, the program was interrupted by SIGINT". Each is a warning in the
// application log and an error line in the synch log, which has no warning
// level: the synch is not done.
void reportSynchInterrupted(const QString &id);
void reportSynchNotRun(const QString &id);
