/*
 * Runs a walk of requests on a RemoteWalk while the owner's thread shows progress. The walk calls
 * step, stopBefore or onCaller to run work on the caller's thread. A single stop flag gathers
 * every reason to end: a closed session, the user's Cancel, or a caller that no longer runs
 * onCaller.
 */
#include "transfer/ListWalk.h"

#include "rest/SessionOwner.h"
#include "transfer/RemoteWalk.h"

ListWalk::ListWalk(const SessionHandle &session, std::function<void(const QString &)> show,
                   std::function<bool()> cancelled)
    : rest(session), show(std::move(show)), cancelled(std::move(cancelled))
{
    // Only this walk's session counts: closing it empties rest, so later checks report a stop, and
    // it sets stop for a walk already running.
    ending = QObject::connect(&SessionOwner::instance(), &SessionOwner::sessionClosing,
                              [this](const SessionHandle &session) {
                                  if (rest == session) {
                                      rest.reset();
                                      stop = true;
                                  }
                              });
}

ListWalk::~ListWalk()
{
    delete walker;
    QObject::disconnect(ending);
}

void ListWalk::start(std::function<void()> walk, std::function<void(std::exception_ptr)> ended)
{
    // With no hold, because the session is already gone, the walk still starts, but stop is set
    // first so its first step reports that it must stop.
    held = rest.hold();
    if (!held)
        stop = true;
    lookWhetherStopped();
    walker = new RemoteWalk(std::move(walk));
    QObject::connect(walker, &RemoteWalk::ended, walker,
                     [this, ended = std::move(ended)](std::exception_ptr failure) {
                         walker->deleteLater();
                         // walker is cleared before ended runs, so an owner deleted inside ended
                         // makes the destructor delete nothing; deleteLater is used because the
                         // walker is still in its own signal.
                         walker = nullptr;
                         ended(failure);
                     });
    walker->start();
}

bool ListWalk::step(const QString &label)
{
    onCaller([this, &label] {
        if (!label.isEmpty() && show)
            show(label);
        lookWhetherStopped();
    });
    return stop;
}

bool ListWalk::stopBefore(const QString &label)
{
    onCaller([this, &label] {
        if (!lookWhetherStopped() && show)
            show(label);
    });
    return stop;
}

void ListWalk::onCaller(const std::function<void()> &call)
{
    if (!walker->onCaller(call))
        stop = true;
}

bool ListWalk::lookWhetherStopped()
{
    if (!rest || (cancelled && cancelled()))
        stop = true;
    return stop;
}
