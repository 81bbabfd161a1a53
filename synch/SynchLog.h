#pragma once

#include <QString>

#include <memory>

class WarningListener;

// "synch_log.txt" in the configuration folder.
QString synchLogPath();

// Opens the synch log for appending on the calling thread for the lifetime of
// the object. Lines written on other threads don't go into this thread's run,
// and its error count only counts its own lines.
class SynchLogScope
{
public:
    SynchLogScope();
    ~SynchLogScope();
    SynchLogScope(const SynchLogScope &) = delete;
    SynchLogScope &operator=(const SynchLogScope &) = delete;

    // Error lines written on this thread since the scope opened.
    int errors() const;

private:
    bool m_outer = false;
    // The run's warnings, told in its log too.
    std::unique_ptr<WarningListener> m_warnings;
};

// Appends "yyyy/MM/dd hh:mm | " + "ERROR | " or " INFO | " + message + CR LF
// when the calling thread has the log open; nothing otherwise. One writer at
// a time, one write per line.
void writeSynchLog(const QString &message, bool error);

// Writes one line even when no log is open on this thread.
void appendSynchLogLine(const QString &message, bool error);

bool synchLogOpen();

// The synch's own ways of writing a line, one for every file of the synch.
namespace SynchLog {

// A file, folder or name as the log lines show it: between double quotes.
QString quoted(const QString &text);
void info(const QString &message);
void error(const QString &message);

} // namespace SynchLog
