/*
 * Ties a handle to the session through a guarded pointer that turns null once the session is
 * deleted, and gets holds from the owner.
 */
#include "SessionHandle.h"

#include "Rest.h"
#include "SessionOwner.h"

SessionHandle::SessionHandle(Rest *session) : session(session) { }

// Keeps only the raw pointer, so the handle adds no share to the session's life.
SessionHandle::SessionHandle(const std::shared_ptr<Rest> &held) : session(held.get()) { }

std::shared_ptr<Rest> SessionHandle::hold() const
{
    return SessionOwner::instance().hold(session.data());
}

bool SessionHandle::operator==(const SessionHandle &other) const
{
    // Two handles are equal when they name the same session, and also once both have gone null.
    return session == other.session;
}
