#pragma once

#include "rest/RestOperation.h"
#include "transfer/QuestionGate.h"

#include <QThread>

#include <exception>
#include <functional>

// A walk of service requests that its caller waits for (a drop's listing, a
// dialog's revisions), run on a thread of its own so the caller's window
// keeps painting and taking its Cancel. The caller's thread runs a local
// event loop until the walk ends. What must happen on the caller's thread
// (a progress label, a box, the question whether to go on) the walk hands
// over as a queued call and waits for: the caller sees the steps in the
// walk's order, each between two requests. The walk's requests have their
// own cancel switch and ask a token prompt on the application's thread.
class RemoteWalk : public QThread
{
    Q_OBJECT

public:
    explicit RemoteWalk(std::function<void()> walk, QObject *parent = nullptr);
    // A walk still running here is one whose caller's loop the application
    // ended: it is cancelled, and ends at its next request or step.
    ~RemoteWalk() override;
    RemoteWalk(const RemoteWalk &) = delete;
    RemoteWalk &operator=(const RemoteWalk &) = delete;

    // Caller's thread: runs the walk and returns once it ended, handling
    // events meanwhile. An exception that left the walk is thrown here.
    // False when the application ended the loop first: the walk still runs
    // and nothing of it may be read.
    bool runToEnd();

    // The walk: runs step on the caller's thread and waits until it
    // returned; false when the caller waits no longer (the walk stops).
    bool onCaller(const std::function<void()> &step);

protected:
    void run() override;

private:
    std::function<void()> walk;
    QuestionGate stepDone;
    RestOperation operation;
    std::exception_ptr failure;
};
