#pragma once

#include <QObject>

#include <atomic>

// One piece of work's own view of the service client: its cancel switch and
// its progress. A worker (a transfer dialog's thread, a synchronisation, a
// background task) installs its operation for its thread with
// RestOperation::Scope. While installed, every request that thread sends,
// through any RestClient or Rest:
//   - ends with "Canceled by user" once this operation is cancelled, and no
//     other cancel reaches it: neither another operation's nor the client's
//     own switch, which threads without an operation share;
//   - reports its progress on this object's signals only, never on the
//     client's or the session's, so no other receiver sees its bytes.
// Rest::setCancelled and RestClient::setCancelled act on the calling
// thread's operation when it has one, else on the client's own switch. To
// cancel a worker from another thread (the GUI's cancel button), call
// setCancelled(true) on the worker's operation object; it is safe from any
// thread. The object must outlive every scope that installs it.
class RestOperation : public QObject
{
    Q_OBJECT

public:
    explicit RestOperation(QObject *parent = nullptr);

    void setCancelled(bool value);
    bool isCancelled() const;
    // The operation also counts as cancelled once *flag is true: a flag a
    // signal handler sets, as it can't reach the operation itself. The flag
    // must outlive the operation; null lets go of it.
    void cancelWith(const std::atomic<bool> *flag);

    // A walk the user waits for, moved off the GUI thread (a drop's listing,
    // a dialog's revisions), keeps the token prompt it had there: a demand
    // for a multi-factor token is asked on the application's thread while
    // the request waits. Other workers' requests fail on such a demand.
    void setAsksTokenOnAppThread(bool value);
    bool asksTokenOnAppThread() const;

    // The operation installed on the calling thread, or null.
    static RestOperation *current();

    // Installs an operation for the calling thread until the scope ends;
    // scopes nest, the innermost one counts.
    class Scope
    {
    public:
        explicit Scope(RestOperation *operation);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        RestOperation *previous;
    };

signals:
    // Emitted on the thread that runs the transfer.
    void uploadProgress(double current, double total);
    void downloadProgress(double current, double total);

private:
    std::atomic<bool> cancelled{false};
    std::atomic<const std::atomic<bool> *> cancelFlag{nullptr};
    std::atomic<bool> asksToken{false};
};
