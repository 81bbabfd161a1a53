#include "transfer/DownloadLogPosts.h"

#include "rest/FailureText.h"
#include "rest/Rest.h"
#include "rest/RestOperation.h"
#include "transfer/TransferCallFailures.h"

#include <easylogging++.h>

#include <system_error>

DownloadLogPosts::DownloadLogPosts(std::shared_ptr<Rest> session, RestOperation *operation)
    : session(std::move(session)), operation(operation)
{
    try {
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
    if (!thread.joinable()) {
        const RestOperation::Scope scope(operation);
        send({projectId, objectId, objectType});
        return;
    }
    {
        const std::lock_guard<std::mutex> locker(mutex);
        posts.push_back({projectId, objectId, objectType});
    }
    queued.notify_one();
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
    if (!session)
        return;
    if (operation->isCancelled()) {
        LOG(INFO) << "Canceled by user, download log request not sent for " << post.objectId;
        return;
    }
    TransferCallFailures::Subject subject;
    subject.what = QString::number(post.objectId);
    TransferCallFailures::logPost.run(
            subject, [&] { session->logDownload(post.projectId, post.objectId, post.objectType); });
}
