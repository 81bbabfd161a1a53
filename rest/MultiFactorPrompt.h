#pragma once

#include <QString>

#include <functional>

// Where the service client asks the user for a multi-factor token. The client
// has no widgets of its own: the GUI installs the prompt at start-up, and
// without one no token can be given (the request then fails with
// MultiFactorAuthenticationException).
namespace MultiFactorPrompt {

// Shows heading and the server's message, and returns true with the token
// the user gave, or false when the user declined.
using Handler = std::function<bool(const QString &heading, const QString &message, QString *token)>;

// Replaces the prompt; an empty handler removes it.
void install(Handler handler);

// Runs the installed prompt; false when there is none or the user declined.
bool ask(const QString &heading, const QString &message, QString *token);

// ask() on the application's thread, from a worker that waits for the
// answer; on that thread itself, ask(). While it waits it asks stop every
// 100 ms: once that is true it waits no longer and takes it as declined.
bool askOnAppThread(const QString &heading, const QString &message, QString *token,
                    const std::function<bool()> &stop);

} // namespace MultiFactorPrompt
