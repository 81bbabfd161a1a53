#include "SynchSession.h"

#include <atomic>

namespace {

// Read by the synch thread, written on the GUI thread.
std::atomic<Rest *> currentSession{nullptr};

} // namespace

Rest *synchSession()
{
    return currentSession.load();
}

void setSynchSession(Rest *session)
{
    if (session)
        currentSession.store(session);
}

void releaseSynchSession(Rest *session)
{
    Rest *expected = session;
    currentSession.compare_exchange_strong(expected, nullptr);
}
