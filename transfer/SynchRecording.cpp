#include "transfer/SynchRecording.h"

#include "rest/FailureText.h"
#include "transfer/RefusedSynchs.h"

#include <QtConcurrent/QtConcurrentRun>

#include <easylogging++.h>

namespace {

// The pool task: nothing leaves it.
QList<TransferSynchs::Refusal> recorded(const TransferSynchs::Plan &plan)
{
    try {
        return TransferSynchs::record(plan);
    } catch (...) {
        const QString failure = describeFailure(std::current_exception()).log;
        LOG(ERROR) << "Saving the transfer as synch: " << failure;
        QList<TransferSynchs::Refusal> refused = plan.refused;
        for (const TransferSynchs::PlannedSynch &synch : plan.synchs)
            refused << TransferSynchs::Refusal{synch.localPath, failure};
        return refused;
    }
}

} // namespace

SynchRecording *SynchRecording::start(TransferSynchs::Plan plan)
{
    // File infos of their own: a copy shares its cache with the window's
    // list, which the pool must not fill while the window reads it.
    for (TransferSynchs::TransferredFile &file : plan.files)
        file.file = QFileInfo(file.file.filePath());
    auto *recording = new SynchRecording;
    connect(&recording->m_watcher, &QFutureWatcherBase::finished, recording,
            &SynchRecording::finish);
    recording->m_watcher.setFuture(
            QtConcurrent::run([plan = std::move(plan)] { return recorded(plan); }));
    return recording;
}

void SynchRecording::finish()
{
    // The window's end first: its box of refusals comes after its buttons
    // are back.
    emit ended();
    try {
        RefusedSynchs::report(m_watcher.result());
    } catch (...) {
        LOG(ERROR) << "Saving the transfer as synch: "
                   << describeFailure(std::current_exception()).log;
    }
    deleteLater();
}
