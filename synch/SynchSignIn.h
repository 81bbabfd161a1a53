#pragma once

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QSettings;
class Rest;
class RestException;

// A hold of the session that synchronisations use: the one SessionOwner has
// (the main window's), or else one built here from the stored sign-in; the
// owner's interactive sign-in is the last resort, on the main thread only.
// What is built here goes to the owner. The hold keeps it for as long as the
// caller keeps it: a request in progress keeps its session even when the
// window ends it meanwhile (a new sign-in in a token prompt). Null when every
// way failed.
std::shared_ptr<Rest> holdSynchSession();
// The same for a request that can't go without one: no session is a
// connection failure (CurlConnectionException).
std::shared_ptr<Rest> requireSynchSession();
// Builds a session from the sign-in values stored in the settings and hands
// it to SessionOwner.
bool createUnattendedSession();
// Seconds from now until the date and time stored under key; -1 when 30 or
// fewer are left, 0 when nothing is stored.
int secondsUntil(QSettings &settings, const QString &key,
                 const QDateTime &now = QDateTime::currentDateTime());
// Where the line that ends a run without a usable sign-in goes besides the
// logs: the terminal that started a run without a window. Nowhere else until
// set; set before the runs start.
void setSignInFailureReport(std::function<void(const QString &)> report);
// Why the service refused a sign-in, as the synch log names it: its status
// and message.
QString signInRefusalCause(const RestException &refusal);
