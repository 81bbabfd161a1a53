/*
 * Carries each requested document open from request to desktop launch. ask() files a Request in
 * pending by document id; startListed(), given a fresh listing of a folder, moves that folder's
 * listed requests to running with their listed size, drops its others, and queues openDocumentTask
 * on the global thread pool. The task downloads through the shared session and emits on an
 * OpenTaskChannel, whose finished signal reaches taskFinished queued on this object's thread.
 * stop() swaps in a new channel and clears both sets, so a late result finds its id absent from
 * running and is ignored.
 */
#include "browse/WorkingCopyOpens.h"

#include "base/OpenFile.h"
#include "base/Prompts.h"
#include "browse/OpenTaskChannel.h"
#include "rest/FailureText.h"
#include "rest/Rest.h"
#include "rest/SessionOwner.h"
#include "transfer/TransferCallFailures.h"

#include <QFileInfo>
#include <QtConcurrent>

#include <easylogging++.h>

namespace {

// Touches no member of WorkingCopyOpens: it holds the channel and session by shared pointer and
// the rest by value.
void openDocumentTask(std::shared_ptr<OpenTaskChannel> channel, std::shared_ptr<Rest> rest,
                      int folderId, int documentId, QString path, bool lock, double listedSize)
{
    bool ok = false;
    QString userText;
    QString logText;
    RestOperation::Scope scope(&channel->operation);
    std::exception_ptr failure;
    try {
        // The session writes beside the path and replaces the copy only when
        // the whole document arrived.
        rest->downloadDocument(folderId, documentId, path, lock, listedSize);
        ok = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Told, never shown here: the window says it once the task is done.
        userText = TransferCallFailures::documentOpen.settle({}, failure).shown;
        logText = describeFailure(failure).log;
    }
    // The session goes (and logs off) once no task holds it any more.
    rest.reset();
    emit channel->finished(documentId, path, ok, userText, logText);
}

} // namespace

WorkingCopyOpens::WorkingCopyOpens(QObject *parent) : QObject(parent), channel(newChannel()) { }

WorkingCopyOpens::~WorkingCopyOpens()
{
    channel->detach();
}

void WorkingCopyOpens::ask(int folderId, int documentId, const QString &path, bool lock)
{
    // Ignored while the download runs; while still pending, a second ask overwrites the first,
    // since insert replaces the value of an existing key.
    if (running.contains(documentId))
        return;
    pending.insert(documentId, Request{folderId, documentId, path, lock});
    emit changed(documentId);
}

bool WorkingCopyOpens::isPending(int documentId) const
{
    return pending.contains(documentId) || running.contains(documentId);
}

void WorkingCopyOpens::startListed(int folderId, const QList<Listed> &listed,
                                   std::shared_ptr<Rest> session)
{
    if (pending.isEmpty())
        return;
    QList<Request> toStart;
    for (const Listed &document : listed) {
        auto found = pending.find(document.documentId);
        // Only requests made for this folder start, even if the same document id shows in the
        // listing.
        if (found != pending.end() && found->folderId == folderId) {
            toStart << found.value();
            // The size comes from this listing and goes to the download as listedSize.
            toStart.last().listedSize = document.size;
            pending.erase(found);
        }
    }
    // An open whose document didn't come back (removed meanwhile, or the
    // listing failed) is dropped rather than left pending for good.
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->folderId == folderId) {
            LOG(WARNING) << "Document " << it->documentId << " to open is no longer listed.";
            const int documentId = it->documentId;
            // erase returns the next entry, so the loop advances only in the else branch.
            it = pending.erase(it);
            emit changed(documentId);
        } else {
            ++it;
        }
    }
    // Started after both loops, so pending is settled before start() emits changed.
    for (const Request &request : qAsConst(toStart))
        start(request, session);
}

void WorkingCopyOpens::start(const Request &request, std::shared_ptr<Rest> session)
{
    // Marked before the task is queued, so isPending holds and repeated asks are ignored from here
    // on.
    running.insert(request.documentId);
    // Everything the task needs goes by value: it may outlive this object.
    QtConcurrent::run(QThreadPool::globalInstance(),
                      [channel = channel, session = std::move(session), request] {
                          openDocumentTask(channel, session, request.folderId, request.documentId,
                                           request.path, request.lock, request.listedSize);
                      });
    emit changed(request.documentId);
}

std::shared_ptr<OpenTaskChannel> WorkingCopyOpens::newChannel()
{
    auto made = std::make_shared<OpenTaskChannel>();
    connect(made.get(), &OpenTaskChannel::finished, this, &WorkingCopyOpens::taskFinished,
            Qt::QueuedConnection);
    return made;
}

void WorkingCopyOpens::stop()
{
    channel->detach();
    channel = newChannel();
    // Gathered before clearing so each forgotten document still gets its changed signal.
    const QList<int> documents = pending.keys() + running.values();
    pending.clear();
    running.clear();
    for (int documentId : documents)
        emit changed(documentId);
}

void WorkingCopyOpens::taskFinished(int documentId, const QString &path, bool ok,
                                    const QString &userText, const QString &logText)
{
    if (!running.remove(documentId))
        return; // stopped meanwhile
    emit finished(documentId);
    if (!ok) {
        LOG(ERROR) << "Unable to download the document " << documentId
                   << " to open it: " << logText;
        if (!userText.isEmpty())
            Prompts::warning(userText);
        return;
    }
    Utils::openFileOrTell(path, QFileInfo(path).fileName());
}
