/*
 * Writes a sign-in's tokens and their expiry times into the caller's settings group, then hands
 * the settings to Globals::makeSettingsPrivate.
 */
#include "base/TokenStorage.h"

#include "base/CredentialObfuscator.h"
#include "base/Globals.h"

#include <QDateTime>
#include <QSettings>

namespace Utils {

void saveTokens(QSettings &settings, QString accessToken, int expiresIn, QString refreshToken,
                int refreshExpiresIn)
{
    CredentialObfuscator obfuscator(Globals::obfuscationKey(settings.fileName()));

    settings.setValue(Globals::keyToken, obfuscator.obfuscate(accessToken));
    if (!refreshToken.isEmpty())
        settings.setValue(Globals::keyRefreshToken, obfuscator.obfuscate(refreshToken));
    else
        settings.remove(Globals::keyRefreshToken);

    // Lifetimes are stored as absolute times, now plus the seconds given: 3600 stores a moment one
    // hour ahead.
    if (expiresIn != 0)
        settings.setValue(Globals::keyTokenExpire, QDateTime::currentDateTime().addSecs(expiresIn));
    else
        settings.remove(Globals::keyTokenExpire);

    if (refreshExpiresIn != 0)
        settings.setValue(Globals::keyRefreshExpire,
                          QDateTime::currentDateTime().addSecs(refreshExpiresIn));
    else
        settings.remove(Globals::keyRefreshExpire);

    Globals::makeSettingsPrivate(settings);
}

} // namespace Utils
