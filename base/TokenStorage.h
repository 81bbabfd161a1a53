#pragma once

#include <QString>

class QSettings;

namespace Utils {

// Stores the tokens of a browser sign-in, obfuscated, into the current group of
// settings (the caller has entered "logindialog"). Empty refresh tokens and zero
// lifetimes remove their keys.
void saveTokens(QSettings &settings, QString accessToken, int expiresIn, QString refreshToken,
                int refreshExpiresIn);

} // namespace Utils
