#pragma once

#include "rest/SessionHandle.h"

#include <QMetaObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class RemoteWalk;
class Rest;

// A walk of requests that the window waits for behind a progress window (a
// drop's list, the download window's revisions), as its owner drives it:
// started on the GUI thread, run on a RemoteWalk, its end told back on the
// GUI thread. At each step the walk shows its place in the caller's progress
// window and asks whether to go on; the user's Cancel or a session closed
// meanwhile stops it instead of the session being used.
class ListWalk
{
public:
    // show: the step at hand, cancelled: the user's Cancel; each on the
    // caller's thread, each may be left empty.
    ListWalk(const SessionHandle &session, std::function<void(const QString &label)> show,
             std::function<bool()> cancelled);
    // A walk still running is stopped and waited for.
    ~ListWalk();
    ListWalk(const ListWalk &) = delete;
    ListWalk &operator=(const ListWalk &) = delete;

    // Caller's thread: holds the session (its last hold goes with this
    // object, on the caller's thread) and runs walk. ended follows once, on
    // the caller's thread, with the exception that left walk or none; the
    // owner may be deleted in it.
    void start(std::function<void()> walk, std::function<void(std::exception_ptr)> ended);

    // The walk: shows label (none when empty) and lets the window take its
    // Cancel; true when the walk must stop.
    bool step(const QString &label = QString());
    // The walk: lets the window take its Cancel first and shows label only
    // when the walk goes on; true when it must stop.
    bool stopBefore(const QString &label);
    // The walk: runs call on the caller's thread and waits for it; a caller
    // that waits no longer stops the walk.
    void onCaller(const std::function<void()> &call);
    bool stopped() const { return stop; }
    // The walk's way to the service: its hold of the session.
    const std::shared_ptr<Rest> &service() const { return held; }

    // Caller's thread: notes whether the user or the session ended the
    // walk; true when one did.
    bool lookWhetherStopped();
    // Empty once the session was closed.
    const SessionHandle &session() const { return rest; }

private:
    SessionHandle rest;
    std::shared_ptr<Rest> held;
    std::function<void(const QString &)> show;
    std::function<bool()> cancelled;
    // Set on the caller's thread, read by the walk.
    std::atomic<bool> stop{false};
    QMetaObject::Connection ending;
    RemoteWalk *walker = nullptr;
};
