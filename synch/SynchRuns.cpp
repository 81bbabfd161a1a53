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
#include "synch/SynchThread.h"
#include "synch/SynchWalk.h"
#include "synch/SynchWalkSteps.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <easylogging++.h>

#include <atomic>

namespace {

std::atomic<bool> redownload{true};

// Only touched on the GUI thread.
QPointer<SynchThread> synchThreadInstance;

const QChar quote = QLatin1Char('"');

QString quoted(const QString &text)
{
    return quote + text + quote;
}

void info(const QString &message)
{
    writeSynchLog(message, false);
}

void error(const QString &message)
{
    writeSynchLog(message, true);
}

} // namespace

void setRedownload(bool enabled)
{
    redownload = enabled;
}

bool redownloadEnabled()
{
    return redownload;
}

bool runSynch(const SynchEntry &entry)
{
    SynchLogScope log;
    // Two runs of one synch would send each new file twice.
    SynchLock lock(QFileInfo(synchLogPath()).absolutePath(), entry.localPath);
    switch (lock.tryLock()) {
    case SynchLock::State::Held:
        break;
    case SynchLock::State::Busy:
        error(QStringLiteral("Synch (") + entry.id + QStringLiteral(") of Local Folder ") +
              quoted(entry.localPath) + QStringLiteral(" is already running, it is skipped"));
        return false;
    case SynchLock::State::Failed:
        error(QStringLiteral("Synch (") + entry.id + QStringLiteral(") is skipped: its lock file ") +
              quoted(lock.path()) + QStringLiteral(" can't be used: ") + lock.failure());
        return false;
    }
    bool valid = false;
    try {
        const std::shared_ptr<Rest> session = holdSynchSession();
        if (!session)
            return false;
        session->logon();
        info(QStringLiteral("Starting Synch (") + entry.id + QLatin1Char(')'));
        const RestFolder folder = synchGetFolder(entry.folderID);
        if (entry.isDownload())
            info(QStringLiteral("From Orvani Vantu Folder ") + quoted(folder.name) +
                 QStringLiteral(" (") + entry.folderID + QStringLiteral(") to Local Folder ") +
                 quoted(entry.localPath));
        else
            info(QStringLiteral("From Local Folder ") + quoted(entry.localPath) +
                 QStringLiteral(" to Orvani Vantu Folder ") + quoted(folder.name) +
                 QStringLiteral(" (") + entry.folderID + QLatin1Char(')'));

        QString message;
        SynchValidationPass pass;
        // The walk goes where validation looked: a link changed meanwhile
        // doesn't take it elsewhere.
        QString root;
        valid = validateSynch(entry, message, &pass, &root);
        writeSynchLog(message, !valid);
        if (valid) {
            // Held open from here on: a link put in its place or anywhere
            // below it meanwhile leads nothing elsewhere.
            SynchWalk walk(FolderHandle::open(root), root, log);
            if (entry.isDownload())
                walk.download(entry.folderID, entry.detailsList);
            else
                walk.upload(entry.folderID, entry.defaultStatus, entry.defaultDescription);
            if (SynchWalkSteps::stopped())
                error(QStringLiteral("Synch (") + entry.id +
                      QStringLiteral(") was stopped before its end"));
            if (log.errors() == 0)
                setSynchLastDone(entry);
            else
                error(QStringLiteral("Synch (") + entry.id + QStringLiteral(") ended with ") +
                      QString::number(log.errors()) +
                      QStringLiteral(" error(s); it will be repeated next time"));
        }
    } catch (const MultiFactorAuthenticationException &) {
        error(QStringLiteral("Synch failed, Multi Factor Authentication Required for Project"));
    } catch (const CurlConnectionException &) {
        // A stop from the window cancels the request in flight; that is no
        // connection failure.
        if (SynchWalkSteps::stopped())
            error(QStringLiteral("Synch (") + entry.id +
                  QStringLiteral(") was stopped before its end"));
        else
            error(QStringLiteral("Unable to connect to Orvani Vantu server"));
    } catch (const std::exception &) {
        error(QStringLiteral("An exception has occured: ") +
              describeFailure(std::current_exception()).log);
    }
    return valid && log.errors() == 0;
}

bool runAllSynchs()
{
    // The runs' requests answer to their own cancel only.
    RestOperation operation;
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
    if (!found)
        LOG(ERROR) << "No saved synch has the id " << id;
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
    QObject::connect(&SessionOwner::instance(), &SessionOwner::sessionEnding, synchThreadInstance,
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
