#pragma once

#include <QString>

class QSettings;

namespace Utils {

// Stores the tokens of a browser sign-in, obfuscated, into the current group of
// settings (the caller has entered "logindialog"). Empty refresh tokens and zero
// lifetimes remove their keys.
void saveTokens(QSettings &settings, QString accessToken, int expiresIn, QString refreshToken,
                int refreshExpiresIn);

// Whether dotted version a is newer than b, part by part as numbers; a part
// that b lacks counts as 0.
bool isNewerVersion(QString a, QString b);

// Whether the version file body names a newer version than this program.
bool versionCheck(QString body);

// Whether the update notice may be shown now (at most weekly, per version).
bool isUpdateCheckDue();

} // namespace Utils
