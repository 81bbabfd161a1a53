#include "rest/SessionOwner.h"

#include "rest/Rest.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

// The last hold of a session the owner took over went: the session is
// deleted, and so logged off, on its own thread, and not under its own
// request.
void SessionOwner::deleteSession(Rest *session)
{
    // The close cancelled its transfers; the log-off must still get through.
    session->setAllCancelled(false);
    if (QThread::currentThread() == session->thread() && !instance().inLoop(session))
        delete session;
    else
        session->deleteLater();
}

SessionOwner &SessionOwner::instance()
{
    // Never destroyed: a session still open when the program ends is left
    // as it is, not logged off from a static destructor.
    static SessionOwner *owner = [] {
        auto *made = new SessionOwner;
        if (QCoreApplication::instance())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *owner;
}

SessionOwner::SessionOwner(QObject *parent) : QObject(parent) { }

bool SessionOwner::isCurrent(const Rest *session) const
{
    QMutexLocker locker(&mutex);
    return current.get() == session;
}

std::shared_ptr<Rest> SessionOwner::hold() const
{
    QMutexLocker locker(&mutex);
    return current;
}

std::shared_ptr<Rest> SessionOwner::hold(Rest *session) const
{
    if (!session)
        return nullptr;
    QMutexLocker locker(&mutex);
    if (current.get() == session)
        return current;
    for (const std::weak_ptr<Rest> &gone : closed) {
        std::shared_ptr<Rest> held = gone.lock();
        if (held.get() == session)
            return held;
    }
    return std::shared_ptr<Rest>(session, [](Rest *) {});
}

std::shared_ptr<void> SessionOwner::holdAcrossLoop(Rest *session)
{
    std::shared_ptr<Rest> held = hold(session);
    if (!held)
        return nullptr;
    {
        QMutexLocker locker(&mutex);
        ++loopsOpen[session];
    }
    // The hold goes first, while the loop still counts, then the count.
    return std::shared_ptr<void>(session, [this, held = std::move(held)](Rest *left) mutable {
        held.reset();
        leaveLoop(left);
    });
}

bool SessionOwner::inLoop(const Rest *session) const
{
    QMutexLocker locker(&mutex);
    return loopsOpen.contains(session);
}

void SessionOwner::leaveLoop(const Rest *session)
{
    QMutexLocker locker(&mutex);
    auto it = loopsOpen.find(session);
    if (it != loopsOpen.end() && --it.value() == 0)
        loopsOpen.erase(it);
}

void SessionOwner::adopt(Rest *session)
{
    if (!session || isCurrent(session))
        return;
    // Made on another thread (an unattended sign-in of a synch run): it is
    // deleted, and its timer runs, on the owner's thread.
    if (session->thread() != thread() && session->thread() == QThread::currentThread())
        session->moveToThread(thread());
    start(std::shared_ptr<Rest>(session, &deleteSession));
}

void SessionOwner::adopt(std::shared_ptr<Rest> session)
{
    if (!session || isCurrent(session.get()))
        return;
    Rest *raw = session.get();
    // The owner's share ends like a worker's; whoever lent it keeps the rest.
    // Let go at once: kept in the deleter, the lent share would live as long
    // as the owner's weak references to the session, and so would it.
    start(std::shared_ptr<Rest>(raw, [lent = std::move(session)](Rest *left) mutable {
        left->setAllCancelled(false);
        lent.reset();
    }));
}

void SessionOwner::start(std::shared_ptr<Rest> held)
{
    close();
    Rest *session = held.get();
    // Queued: the report comes from inside a request, on any thread.
    connect(
            session, &Rest::sessionLost, this,
            [this, reported = std::weak_ptr<Rest>(held)] { lost(reported); }, Qt::QueuedConnection);
    {
        QMutexLocker locker(&mutex);
        current = std::move(held);
        currentState = State::Active;
    }
    emit sessionStarted(SessionHandle(session));
}

void SessionOwner::lost(const std::weak_ptr<Rest> &session)
{
    {
        QMutexLocker locker(&mutex);
        // A late report of a session closed since (a new sign-in), and the
        // requests after the first that met the loss, change nothing.
        if (!current || session.lock() != current || currentState != State::Active)
            return;
        currentState = State::Lost;
    }
    emit sessionLost();
}

SessionOwner::State SessionOwner::state() const
{
    QMutexLocker locker(&mutex);
    return currentState;
}

void SessionOwner::close()
{
    std::shared_ptr<Rest> closing;
    {
        QMutexLocker locker(&mutex);
        closing = std::move(current);
        current.reset();
        closed.erase(std::remove_if(closed.begin(), closed.end(),
                                    [](const std::weak_ptr<Rest> &w) { return w.expired(); }),
                     closed.end());
        if (closing)
            closed.push_back(closing);
    }
    if (!closing)
        return;
    emit sessionClosing(SessionHandle(closing.get()));
    // Whatever still runs on it stops at its next byte.
    closing->setAllCancelled(true);
    // Deleted here unless a worker still holds it; then when the last one lets go.
    closing.reset();
}

void SessionOwner::setSignIn(std::function<Rest *()> signIn)
{
    QMutexLocker locker(&mutex);
    signInFunction = std::move(signIn);
}

bool SessionOwner::hasSignIn() const
{
    QMutexLocker locker(&mutex);
    return bool(signInFunction);
}

Rest *SessionOwner::signIn()
{
    std::function<Rest *()> signIn;
    {
        QMutexLocker locker(&mutex);
        signIn = signInFunction;
    }
    return signIn ? signIn() : nullptr;
}

bool SessionOwner::renew()
{
    setState(State::Renewing);
    close();
    Rest *session = signIn();
    if (!session) {
        setState(State::Lost);
        return false;
    }
    adopt(session);
    return true;
}

void SessionOwner::setState(State state)
{
    QMutexLocker locker(&mutex);
    currentState = state;
}
