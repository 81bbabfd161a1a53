#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class Rest;
class RestOperation;

// The download worker's activity-log posts, sent in the order given on a
// thread of their own, so that the next document's download doesn't wait
// for the last one's post. A post that fails is only logged; once one did
// not reach the service (no connection, a stall) or was cut short by a
// cancel, the posts after it are not sent, each named in a line. Made and
// ended on the worker's thread, within its hold of the session. Without a
// thread of its own (none could be made) each post is sent at once.
class DownloadLogPosts
{
public:
    // Told how many posts are still to go, after announce() and after each
    // post; called on either thread, one call at a time, in order.
    using Left = std::function<void(int count)>;

    // operation: the posts' own cancel switch, set only when the run must
    // end at once (its window goes); a user's cancel of the downloads
    // leaves it, so each document written is still logged. It must outlive
    // this object.
    DownloadLogPosts(std::shared_ptr<Rest> session, RestOperation *operation, Left left = nullptr);
    // Waits for the posts given so far (finish()).
    ~DownloadLogPosts();
    DownloadLogPosts(const DownloadLogPosts &) = delete;
    DownloadLogPosts &operator=(const DownloadLogPosts &) = delete;

    void post(int projectId, int objectId, const QString &objectType);
    // From now on tells `left` the posts still to go, at once and after each.
    void announce();
    // Returns once every post given was sent, failed or dropped; the thread
    // has ended then.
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
    // Notes a failure that stops the posts after this one.
    void sendNow(const Post &post);
    void settled();

    std::shared_ptr<Rest> session;
    RestOperation *operation;
    Left left;
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<Post> posts;
    int pending = 0; // queued or going out
    bool announcing = false;
    bool closing = false;
    // Set on the posts' thread: an earlier post did not reach the service,
    // or a cancel cut it short.
    bool unreached = false;
    bool stopped = false;
    std::thread thread;
};
