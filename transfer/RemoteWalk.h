#pragma once

#include "rest/RestOperation.h"
#include "transfer/QuestionGate.h"

#include <QThread>

#include <exception>
#include <functional>

// A walk of service requests that its caller waits for (a drop's listing, a
// dialog's revisions), run on a thread of its own so the caller's window
// keeps painting and taking its Cancel. The caller starts it and goes back
// to its event loop; ended() tells it, on its own thread, that the walk is
// over. What must happen on the caller's thread (a progress label, a box,
// the question whether to go on) the walk hands over as a queued call and
// waits for: the caller sees the steps in the walk's order, each between two
// requests. The walk's requests have their own cancel switch and ask a token
// prompt on the application's thread.
class RemoteWalk : public QThread
{
    Q_OBJECT

public:
    explicit RemoteWalk(std::function<void()> walk, QObject *parent = nullptr);
    // A walk still running here is one whose caller went: it is cancelled,
    // and ends at its next request or step.
    ~RemoteWalk() override;
    RemoteWalk(const RemoteWalk &) = delete;
    RemoteWalk &operator=(const RemoteWalk &) = delete;

    // The walk: runs step on the caller's thread and waits until it
    // returned; false when the caller waits no longer (the walk stops).
    bool onCaller(const std::function<void()> &step);

signals:
    // The caller's thread, once the walk's thread has ended: the exception
    // that left the walk, or none. A handler that lets the walk go does so
    // with deleteLater().
    void ended(std::exception_ptr failure);

protected:
    void run() override;

private:
    std::function<void()> walk;
    QuestionGate stepDone;
    RestOperation operation;
    std::exception_ptr failure;
};
