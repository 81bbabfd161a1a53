#include "synch/SynchRuns.h"

#include "base/FolderHandle.h"
#include "rest/CurlConnectionException.h"
#include "rest/FailureText.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/Rest.h"
#include "rest/RestOperation.h"
#include "rest/SessionOwner.h"
#include "synch/SynchLock.h"
#include "synch/SynchLog.h"
#include "synch/SynchRecords.h"
#include "synch/SynchSession.h"
#include "synch/SynchSignals.h"
#include "synch/SynchThread.h"
#include "synch/SynchWalk.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <easylogging++.h>

#include <atomic>

namespace {

using SynchLog::error;
using SynchLog::info;
using SynchLog::quoted;

std::atomic<bool> redownload{true};

// Only touched on the GUI thread.
QPointer<SynchThread> synchThreadInstance;

} // namespace

void setRedownload(bool enabled)
{
    redownload = enabled;
}

bool redownloadEnabled()
{
    return redownload;
}

namespace {

// A run that ended early says why: a signal to a run without a window, or
// the window's stop. Either way it counts as an error, so the synch is not
// stamped as done.
void reportStopped(const QString &id)
{
    if (caughtSynchSignal() != 0)
        reportSynchInterrupted(id);
    else
        error(QStringLiteral("Synch (") + id + QStringLiteral(") was stopped before its end"));
}

// The line that says which way the run goes, between which folders; a
// record that names no folder shows none.
void reportDirection(const SynchEntry &entry, const RestFolder &folder)
{
    const QString folderId = entry.folderIdText();
    if (entry.isDownload())
        info(QStringLiteral("From Orvani Vantu Folder ") + quoted(folder.name) +
             QStringLiteral(" (") + folderId + QStringLiteral(") to Local Folder ") +
             quoted(entry.localPath));
    else
        info(QStringLiteral("From Local Folder ") + quoted(entry.localPath) +
             QStringLiteral(" to Orvani Vantu Folder ") + quoted(folder.name) +
             QStringLiteral(" (") + folderId + QLatin1Char(')'));
}

// The walk of a synch that passed validation, in the folder it resolved to,
// held open from here on: a link put in its place or anywhere below it
// meanwhile leads nothing elsewhere.
void walkSynch(const SynchEntry &entry, SynchRemote &remote, const RestFolder &folder,
               const QString &root, const SynchLogScope &log)
{
    SynchWalk walk(remote, FolderHandle::open(root), root, log);
    // Validation passed: the record names its folder.
    const SynchWalk::RemoteFolder top{folder, entry.folderID.value_or(0)};
    if (entry.isDownload())
        walk.download(top, entry.detailsList);
    else
        walk.upload(top, entry.defaultStatus, entry.defaultDescription);
}

// The end of a run: a stop is said, and a walk that went through without an
// error line stamps the synch as done.
void endRun(const SynchEntry &entry, const SynchLogScope &log, bool walked)
{
    if (synchRunStopped())
        reportStopped(entry.id);
    if (!walked)
        return;
    if (log.errors() == 0)
        setSynchLastDone(entry);
    else
        error(QStringLiteral("Synch (") + entry.id + QStringLiteral(") ended with ") +
              QString::number(log.errors()) +
              QStringLiteral(" error(s); it will be repeated next time"));
}

} // namespace

bool runSynch(const SynchEntry &entry)
{
    SynchLogScope log;
    if (caughtSynchSignal() != 0) {
        reportSynchNotRun(entry.id);
        return false;
    }
    // Two runs of one synch would send each new file twice.
    SynchLock lock(QFileInfo(synchLogPath()).absolutePath(), entry.localPath);
    if (!lock.takeForRun(entry.id, entry.localPath))
        return false;
    bool valid = false;
    bool walked = false;
    try {
        std::shared_ptr<Rest> session = holdSynchSession();
        if (!session) {
            endRun(entry, log, false);
            return false;
        }
        // The run's session and what it fetched, from its sign-in to its
        // walk's end. The sign-in is the run's own (the window's logs on
        // anew in the password form).
        SynchRemote remote(std::move(session));
        if (!remote.signIn()) {
            endRun(entry, log, false);
            return false;
        }
        info(QStringLiteral("Starting Synch (") + entry.id + QLatin1Char(')'));
        // A record that names no number names no folder to ask for.
        const RestFolder folder = entry.folderID ? remote.folder(*entry.folderID) : RestFolder();
        reportDirection(entry, folder);
        QString message;
        // The walk goes where validation looked: a link changed meanwhile
        // doesn't take it elsewhere.
        QString root;
        valid = validateSynch(entry, message, remote, &root);
        writeSynchLog(message, !valid);
        if (valid) {
            walkSynch(entry, remote, folder, root, log);
            walked = true;
        }
    } catch (const MultiFactorAuthenticationException &) {
        error(QStringLiteral("Synch failed, Multi Factor Authentication Required for Project"));
    } catch (const CurlConnectionException &) {
        // A stop cancels the request in flight; that is no connection failure.
        if (!synchRunStopped())
            error(QStringLiteral("Unable to connect to Orvani Vantu server"));
    } catch (const std::exception &) {
        error(QStringLiteral("An exception has occured: ") +
              describeFailure(std::current_exception()).log);
    }
    endRun(entry, log, walked);
    return valid && log.errors() == 0;
}

bool runAllSynchs()
{
    // The runs' requests answer to their own cancel only.
    RestOperation operation;
    // Without a window, SIGINT and SIGTERM stop the runs as a cancel does.
    operation.cancelWith(&synchSignalCaught());
    RestOperation::Scope scope(&operation);
    LOG(INFO) << "Running all saved synchs, re-download " << (redownload ? "on" : "off") << ".";
    bool ok = true;
    for (const SynchEntry &entry : getSynchs()) {
        if (!runSynch(entry))
            ok = false;
    }
    return ok;
}

bool runSynchById(int id)
{
    RestOperation operation;
    operation.cancelWith(&synchSignalCaught());
    RestOperation::Scope scope(&operation);
    LOG(INFO) << "Running saved synch " << id << ", re-download " << (redownload ? "on" : "off")
              << ".";
    bool found = false;
    bool ok = true;
    for (const SynchEntry &entry : getSynchs()) {
        bool isNumber = false;
        if (entry.id.toInt(&isNumber, 10) != id || !isNumber)
            continue;
        found = true;
        if (!runSynch(entry))
            ok = false;
    }
    if (!found) {
        // The scheduler's user reads the synch log, not the program's own.
        const QString text = QStringLiteral("No saved synch has the id ") + QString::number(id);
        LOG(ERROR) << text.toStdString();
        appendSynchLogLine(text, true);
    }
    return found && ok;
}

SynchThread *startSynchThread()
{
    if (synchThreadInstance && synchThreadInstance->isRunning())
        return synchThreadInstance;
    // A finished thread is replaced, not restarted.
    if (synchThreadInstance)
        synchThreadInstance->deleteLater();
    synchThreadInstance = new SynchThread(QCoreApplication::instance());
    // The runs work on the owner's session: they end, and are waited for,
    // before that session goes, so their log says they were stopped.
    QObject::connect(&SessionOwner::instance(), &SessionOwner::sessionClosing, synchThreadInstance,
                     [] { stopSynchThread(); });
    synchThreadInstance->start(QThread::InheritPriority);
    return synchThreadInstance;
}

SynchThread *currentSynchThread()
{
    return synchThreadInstance;
}

void stopSynchThread()
{
    if (!synchThreadInstance)
        return;
    synchThreadInstance->abort();
    synchThreadInstance->wait();
}
