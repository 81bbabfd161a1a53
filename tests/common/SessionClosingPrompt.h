#pragma once

#include "rest/MultiFactorPrompt.h"
#include "rest/Rest.h"
#include "rest/SessionOwner.h"

#include <QPointer>

// A token prompt that closes the owner's session the first time it is asked,
// as a new sign-in from inside the prompt would, and notes whether the
// session was still there in it (a request holds its session until it is
// back). It declines the token, and is uninstalled when it goes.
class SessionClosingPrompt
{
public:
    explicit SessionClosingPrompt(Rest *session) : watched(session)
    {
        MultiFactorPrompt::install([this](const QString &, const QString &, QString *) {
            if (!asked) {
                asked = true;
                SessionOwner::instance().close();
                heldInPrompt = !watched.isNull();
            }
            return false;
        });
    }
    ~SessionClosingPrompt() { MultiFactorPrompt::install({}); }
    SessionClosingPrompt(const SessionClosingPrompt &) = delete;
    SessionClosingPrompt &operator=(const SessionClosingPrompt &) = delete;

    bool asked = false;
    bool heldInPrompt = false;
    // Null once the session was deleted.
    QPointer<Rest> watched;
};
