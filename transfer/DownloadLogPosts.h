#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class Rest;
class RestOperation;

// The download worker's activity-log posts, sent in the order given on a
// thread of their own, so that the next document's download doesn't wait
// for the last one's post. A post that fails is only logged. Made and
// ended on the worker's thread, within its hold of the session. Without a
// thread of its own (none could be made) each post is sent at once.
class DownloadLogPosts
{
public:
    // operation: the posts' own cancel switch, which the user's cancel of
    // the run sets; the posts not yet sent are dropped then. It must
    // outlive this object.
    DownloadLogPosts(std::shared_ptr<Rest> session, RestOperation *operation);
    // Waits for the posts given so far (finish()).
    ~DownloadLogPosts();
    DownloadLogPosts(const DownloadLogPosts &) = delete;
    DownloadLogPosts &operator=(const DownloadLogPosts &) = delete;

    void post(int projectId, int objectId, const QString &objectType);
    // Returns once every post given was sent, failed or dropped by the
    // cancel; the thread has ended then.
    void finish();

private:
    struct Post
    {
        int projectId = 0;
        int objectId = 0;
        QString objectType;
    };

    void run();
    void send(const Post &post);

    std::shared_ptr<Rest> session;
    RestOperation *operation;
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<Post> posts;
    bool closing = false;
    std::thread thread;
};
