#pragma once

#include <QPointer>

#include <memory>

class Rest;

// What a window, model or dialog keeps of the session between its slots. Its
// only way to the session is a hold: a request whose event loop (a token
// prompt) sees the session closed still finishes on a live one, and a
// handle kept past the close holds nothing. Used on the GUI thread.
class SessionHandle
{
public:
    SessionHandle() = default;
    // Implicit: whoever has the session now (a hold, a fixture) passes it on.
    SessionHandle(Rest *session);
    SessionHandle(const std::shared_ptr<Rest> &held);

    // A hold of the session, or null once it was closed and deleted (or
    // for an empty handle). Take it before the first request; keep it until
    // the last one is back.
    std::shared_ptr<Rest> hold() const;

    // Whether it still names a session; no way to it.
    explicit operator bool() const { return !session.isNull(); }
    bool operator==(const SessionHandle &other) const;
    bool operator!=(const SessionHandle &other) const { return !(*this == other); }

    void reset() { session.clear(); }

private:
    QPointer<Rest> session;
};
