#pragma once

#include <QString>

class Rest;

namespace Utils {

// Signs the user in through LoginDialog and returns the new session (owned by
// the caller), or null when the user cancelled or sign-in can't go on. Stores
// the sign-in values back into the settings and runs the update check.
Rest *login();

// The box text when a session's service can't be reached.
QString connectionFailedText();

// The box text when the service refuses a session's credentials.
QString loginRefusedText();

} // namespace Utils
