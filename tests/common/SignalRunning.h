#pragma once

#include <QProcess>

#include <csignal>
#include <sys/types.h>

// Sends signal to the program only while it still runs. One that ended has
// no id (0), and kill() of 0 would signal the test's own process group: the
// test runner and its shell with it.
inline bool signalRunning(const QProcess &process, int signal)
{
    const qint64 pid = process.processId();
    return process.state() == QProcess::Running && pid > 0 && ::kill(pid_t(pid), signal) == 0;
}
