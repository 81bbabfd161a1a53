/*
 * Sends activity-log posts on a thread of their own, in the order they were given. post() counts
 * each post in pending and queues it. run() pops posts in order; send() checks the stop flags, and
 * sendNow() makes the request and records failures that stop later posts. settled() lowers pending
 * and, once announce() was called, reports the count through left. finish() sets closing, wakes
 * the thread and joins it; without a thread, post() sends inline on the caller.
 */
#include "transfer/DownloadLogPosts.h"

#include "rest/FailureText.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "rest/RestOperation.h"
#include "transfer/TransferCallFailures.h"

#include <QScopeGuard>

#include <easylogging++.h>

#include <system_error>

namespace {

// Only 200 counts as success; any other status code, even another 2xx, is thrown as a
// RestException.
constexpr int statusOk = 200;

} // namespace

DownloadLogPosts::DownloadLogPosts(std::shared_ptr<Rest> session, RestOperation *operation,
                                   Left left)
    : session(std::move(session)), operation(operation), left(std::move(left))
{
    try {
        // If the thread can't be created, it stays unjoinable, and post() uses that to send each
        // post inline.
        thread = std::thread([this] { run(); });
    } catch (const std::system_error &e) {
        LOG(WARNING) << "Download log requests are sent in turn: " << e.what();
    }
}

DownloadLogPosts::~DownloadLogPosts()
{
    finish();
}

void DownloadLogPosts::post(int projectId, int objectId, const QString &objectType)
{
    {
        const std::lock_guard<std::mutex> locker(mutex);
        // Counted in both modes, so the decrement in settled() always has a matching increment.
        ++pending;
        if (thread.joinable())
            posts.push_back({projectId, objectId, objectType});
    }
    if (thread.joinable()) {
        queued.notify_one();
        return;
    }
    // The inline path runs the request under the operation's scope, on the caller's thread.
    const RestOperation::Scope scope(operation);
    send({projectId, objectId, objectType});
}

void DownloadLogPosts::announce()
{
    const std::lock_guard<std::mutex> locker(mutex);
    announcing = true;
    if (left)
        left(pending);
}

void DownloadLogPosts::finish()
{
    {
        const std::lock_guard<std::mutex> locker(mutex);
        closing = true;
    }
    queued.notify_one();
    if (thread.joinable())
        thread.join();
    session.reset();
}

void DownloadLogPosts::run()
{
    const RestOperation::Scope scope(operation);
    try {
        for (;;) {
            Post next;
            {
                std::unique_lock<std::mutex> locker(mutex);
                // The thread wakes for a new post or for closing. After closing, the posts still
                // queued are drained before it returns.
                queued.wait(locker, [this] { return closing || !posts.empty(); });
                if (posts.empty())
                    return;
                next = posts.front();
                posts.pop_front();
            }
            send(next);
        }
    } catch (...) {
        // Nothing leaves the thread; the posts left are not sent.
        LOG(ERROR) << "Download log requests ended early: "
                   << describeFailure(std::current_exception()).log;
    }
}

void DownloadLogPosts::send(const Post &post)
{
    // The guard runs settled() on every exit, including early returns and exceptions, so pending
    // drops exactly once per post.
    const auto settle = qScopeGuard([this] { settled(); });
    const QString id = QString::number(post.objectId);
    if (unreached) {
        LOG(ERROR) << "Download log request not sent for " << id
                   << ": an earlier one did not reach the service";
        return;
    }
    // The session is null after finish() has reset it. A cancelled operation drops the post
    // without trying it.
    if (!session || stopped || operation->isCancelled()) {
        LOG(INFO) << "Canceled by user, download log request not sent for " << id;
        return;
    }
    sendNow(post);
}

void DownloadLogPosts::sendNow(const Post &post)
{
    TransferCallFailures::Subject subject;
    subject.what = QString::number(post.objectId);
    const auto outcome = TransferCallFailures::logPost.run(subject, [&] {
        const RestResponse answer =
                session->logDownload(post.projectId, post.objectId, post.objectType);
        // An error status is a failure of its own, with its line.
        if (answer.statusCode != statusOk)
            throw RestException(answer);
    });
    if (outcome.ok())
        return;
    // A connection that failed or stalled would fail each post after it
    // as long; a cancel (the run's end, a closed session) stops them all.
    unreached = outcome.kind == TransferCallFailures::Failure::Connection;
    stopped = outcome.kind == TransferCallFailures::Failure::Canceled;
}

void DownloadLogPosts::settled()
{
    const std::lock_guard<std::mutex> locker(mutex);
    --pending;
    if (announcing && left)
        left(pending);
}
