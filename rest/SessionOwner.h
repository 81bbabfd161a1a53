#pragma once

#include "SessionHandle.h"

#include <QHash>
#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class Rest;

// The one owner of the signed-in session in the process.
//
// The session is reached only through a hold (hold()): a shared share of it
// that keeps it alive. Worker threads and pool tasks keep theirs until they
// end; windows, models and dialogs keep a SessionHandle, which they reset on
// sessionClosing() after stopping their work, and take a hold from it for
// each slot's requests. A closed session lives on, every transfer of it
// cancelled, until its last hold goes; then it is deleted (which logs it
// off) on its own thread. So nothing can use a session after it was
// deleted, and closing one never waits for a worker.
//
// A session the service no longer knows is lost: the owner hears it from
// the session (Rest::sessionLost), and tells sessionLost() once, for the
// session it has now; whoever shows it asks for renew().
//
// close(), adopt() and renew() are called on the owner's thread (the
// application's main thread); hold() on any thread.
class SessionOwner : public QObject
{
    Q_OBJECT

public:
    // Active: the session works, or none was taken over yet; Lost: the
    // service dropped it (or a renewal found no new one); Renewing: renew()
    // runs.
    enum class State { Active, Lost, Renewing };

    // The process's owner, made on first use on the application's thread.
    static SessionOwner &instance();

    // A hold of the session now; null when there is none.
    std::shared_ptr<Rest> hold() const;
    // A hold of this session: a share of the owner's when the owner has it
    // (also a closed one not yet deleted); for a session the owner never had
    // (whoever made it keeps it alive), a handle that owns nothing.
    std::shared_ptr<Rest> hold(Rest *session) const;
    // The request engine's hold across the one event loop it opens inside a
    // request (the token prompt): were it the session's last, the session is
    // deleted once control is back in the event loop, never under the
    // request. Null for no session.
    std::shared_ptr<void> holdAcrossLoop(Rest *session);

    // Takes over a logged-on session, closing any other one first. Null, or
    // the session it has already, changes nothing.
    void adopt(Rest *session);
    // The same for a session whose life is shared with whoever passes it
    // (a test's fixture): the owner keeps its share until the session closes.
    void adopt(std::shared_ptr<Rest> session);
    // Closes the session: sessionClosing() first, then every transfer of it
    // is cancelled and the owner lets go. Nothing when there is none.
    void close();

    // The sign-in that renew() runs: a new logged-on session, or null.
    void setSignIn(std::function<Rest *()> signIn);
    bool hasSignIn() const;
    // Runs the installed sign-in without closing anything; null without one.
    Rest *signIn();
    // A new sign-in as one call: close(), the installed sign-in, adopt(). False
    // when the sign-in gave no session (or none is installed); the state is
    // then Lost.
    bool renew();

    State state() const;

signals:
    void sessionStarted(const SessionHandle &session);
    // Delivered at once, on the owner's thread, before the session is
    // cancelled and let go: holders stop their work and reset their handle.
    void sessionClosing(const SessionHandle &session);
    // The service dropped the session the owner has: once per session, on
    // the owner's thread.
    void sessionLost();

private:
    explicit SessionOwner(QObject *parent = nullptr);
    void start(std::shared_ptr<Rest> held);
    void setState(State state);
    // A report of session (gone or not) that the service dropped it.
    void lost(const std::weak_ptr<Rest> &session);
    bool isCurrent(const Rest *session) const;
    // The deleter of a session the owner took over.
    static void deleteSession(Rest *session);
    bool inLoop(const Rest *session) const;
    void leaveLoop(const Rest *session);

    mutable QMutex mutex;
    std::shared_ptr<Rest> current;
    State currentState = State::Active;
    // Closed sessions still held by a worker, so a late hold() finds them.
    mutable std::vector<std::weak_ptr<Rest>> closed;
    std::function<Rest *()> signInFunction;
    // Sessions inside an event loop of one of their requests, and how often.
    QHash<const Rest *, int> loopsOpen;
};
