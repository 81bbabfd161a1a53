/*
 * Writes timestamped INFO and ERROR lines to one synch log in the configuration folder. A
 * SynchLogScope opens the file in thread-local state, and scopes nested on that thread reuse it.
 * writeSynchLog writes only while a scope is open on the calling thread. appendSynchLogLine opens
 * the file for a single line when no scope is open. One process-wide mutex serialises the writes
 * of every thread.
 */
#include "synch/SynchLog.h"

#include "base/Globals.h"
#include "base/WarningListener.h"
#include "rest/LogText.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace {

// Shared by the files of all threads, so lines from concurrent runs never interleave within a
// line.
QMutex writerMutex;

struct ThreadLog
{
    std::unique_ptr<QFile> file;
    int errors = 0;
};

// Each thread has its own; a null file means no scope is open on this thread.
thread_local ThreadLog threadLog;

QByteArray line(const QString &message, bool error)
{
    QByteArray bytes = QDateTime::currentDateTime().toString("yyyy/MM/dd hh:mm | ").toUtf8();
    bytes += error ? "ERROR | " : " INFO | ";
    bytes += LogText::escapedUtf8(message.toUtf8());
    bytes += "\r\n";
    return bytes;
}

void writeLine(QFile &file, const QByteArray &bytes)
{
    QMutexLocker locker(&writerMutex);
    file.write(bytes);
    file.flush();
}

} // namespace

QString synchLogPath()
{
    return Globals::configFolder() + QStringLiteral("/synch_log.txt");
}

SynchLogScope::SynchLogScope()
{
    // A nested scope keeps the outer scope's file and error count, and leaves closing the file to
    // that outer scope.
    if (threadLog.file)
        return;
    m_outer = true;
    threadLog.errors = 0;
    Globals::makeConfigFolder();
    // Its lines name the user's files and folders: private, like the other logs.
    Globals::makePrivateFile(synchLogPath());
    threadLog.file = std::make_unique<QFile>(synchLogPath());
    // A log that can't be opened loses the lines; the run goes on.
    if (!threadLog.file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        threadLog.file->close();
    // An info line: what was met is told, and the run goes on.
    m_warnings = std::make_unique<WarningListener>(
            [](const QString &text) { writeSynchLog(text, false); });
}

SynchLogScope::~SynchLogScope()
{
    m_warnings.reset();
    if (m_outer)
        threadLog.file.reset();
}

int SynchLogScope::errors() const
{
    return threadLog.errors;
}

void writeSynchLog(const QString &message, bool error)
{
    if (!threadLog.file)
        return;
    // Counted even when the file could not be opened, so errors() still reports the run's error
    // lines.
    if (error)
        ++threadLog.errors;
    if (threadLog.file->isOpen())
        writeLine(*threadLog.file, line(message, error));
}

void appendSynchLogLine(const QString &message, bool error)
{
    if (threadLog.file) {
        writeSynchLog(message, error);
        return;
    }
    // With no scope on this thread, the file is opened for this one line and closed when it goes
    // out of scope.
    Globals::makeConfigFolder();
    Globals::makePrivateFile(synchLogPath());
    QFile file(synchLogPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        writeLine(file, line(message, error));
}

bool synchLogOpen()
{
    return threadLog.file != nullptr;
}

namespace SynchLog {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

void info(const QString &message)
{
    writeSynchLog(message, false);
}

void error(const QString &message)
{
    writeSynchLog(message, true);
}

} // namespace SynchLog
