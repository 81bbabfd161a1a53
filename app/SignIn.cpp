#include "SignIn.h"

#include "LoginDialog.h"
#include "UpdateAvailableDialog.h"
#include "base/CredentialObfuscator.h"
#include "base/Globals.h"
#include "base/Prompts.h"
#include "base/TokenStorage.h"

#include "rest/FailureText.h"
#include "rest/Rest.h"

#include <QSettings>

#include <easylogging++.h>

#include <memory>

namespace Utils {

QString connectionFailedText()
{
    return QStringLiteral("Unable to connect to server.");
}

QString loginRefusedText()
{
    return QStringLiteral("Unable to login to the server, check your login details and try "
                          "again.");
}

namespace {

// An empty stored secret is kept plain; anything else is obfuscated.
void writeSecret(QSettings &settings, const QString &key, bool remember, const QString &secret,
                 CredentialObfuscator &obfuscator)
{
    if (!remember)
        settings.remove(key);
    else
        settings.setValue(key, secret.isEmpty() ? QString() : obfuscator.obfuscate(secret));
}

QString readSecret(QSettings &settings, const QString &key, CredentialObfuscator &obfuscator)
{
    const QString stored = settings.value(key).toString();
    return stored.isEmpty() ? QString() : obfuscator.reveal(stored);
}

Qt::CheckState presence(QSettings &settings, const QString &key)
{
    return settings.contains(key) ? Qt::Checked : Qt::Unchecked;
}

} // namespace

Rest *login()
{
    if (!Globals::makeConfigFolder()) {
        Prompts::warning("Unable to make directory: " + Globals::configFolder() + ".");
        return nullptr;
    }

    std::unique_ptr<QSettings> settings = Globals::openSettings();
    CredentialObfuscator obfuscator(Globals::obfuscationKey(settings->fileName()));

    settings->beginGroup(Globals::loginGroup);
    const QString server = settings->value(Globals::keyServer, Globals::defaultServer).toString();
    const QString login = settings->value(Globals::keyLogin).toString();
    const Qt::CheckState rememberPassword = presence(*settings, Globals::keyPassword);
    const QString password = readSecret(*settings, Globals::keyPassword, obfuscator);
    const QString proxyServer = settings->value(Globals::keyProxyServer).toString();
    const QString proxyPort = settings->value(Globals::keyProxyPort).toString();
    const QString proxyUsername = settings->value(Globals::keyProxyUsername).toString();
    const Qt::CheckState rememberProxyPassword = presence(*settings, Globals::keyProxyPassword);
    const QString proxyPassword = readSecret(*settings, Globals::keyProxyPassword, obfuscator);
    const QString clientId =
            settings->value(Globals::keyClientId, Globals::defaultClientId).toString();
    const QString scope = settings->value(Globals::keyScope, Globals::defaultScope).toString();
    settings->endGroup();

    LoginDialog dialog(server, login, password, rememberPassword, proxyServer, proxyPort,
                       proxyUsername, proxyPassword, rememberProxyPassword, clientId, scope,
                       nullptr);
    int result = dialog.exec();
    Rest *session = nullptr;

    while (result == QDialog::Accepted && !session) {
        const QString server = dialog.getServer();
        const QString login = dialog.getLogin();
        const QString password = dialog.getPassword();
        const bool rememberPassword = dialog.getRememberPassword() == Qt::Checked;
        const QString proxyServer = dialog.getProxyServer();
        const QString proxyPort = dialog.getProxyPort();
        const QString proxyUsername = dialog.getProxyUsername();
        const QString proxyPassword = dialog.getProxyPassword();
        const QString accessToken = dialog.getAccessToken();
        const QString tokenUrl = dialog.getTokenUrl();
        const QString refreshToken = dialog.getRefreshToken();
        const int expiresIn = dialog.getExpiresIn();
        const int refreshExpiresIn = dialog.getRefreshExpiresIn();
        const bool rememberProxyPassword = dialog.getRememberProxyPassword() == Qt::Checked;
        const QString clientId = dialog.getClientId();
        const QString scope = dialog.getScope();
        const bool openIdLogin = dialog.isOpenIdLogin();

        try {
            if (openIdLogin)
                session = new Rest(server, accessToken, tokenUrl, clientId, refreshToken, expiresIn,
                                   proxyServer, proxyPort, proxyUsername, proxyPassword);
            else
                session = new Rest(server, login, password, proxyServer, proxyPort, proxyUsername,
                                   proxyPassword);
        } catch (const std::exception &) {
            const FailureText failure = describeFailure(std::current_exception());
            switch (failure.kind) {
            case FailureText::Kind::Setup:
                LOG(ERROR) << "Unable to set up the connection: " << failure.log;
                Prompts::warning(failure.user);
                result = QDialog::Rejected;
                continue;
            case FailureText::Kind::Connection:
                LOG(ERROR) << "Unable to connect to the server: " << failure.log;
                // With the cause: a refused certificate reads differently
                // from a server that is down.
                Prompts::warning(connectionFailedText() + QLatin1Char('\n') + failure.user);
                break;
            case FailureText::Kind::Service:
                LOG(ERROR) << "The server refused the log in, " << failure.log;
                Prompts::warning(loginRefusedText());
                break;
            case FailureText::Kind::MultiFactor:
                LOG(ERROR) << failure.log;
                Prompts::warning(failure.user);
                break;
            default:
                throw;
            }
            result = dialog.exec();
            continue;
        }

        settings->beginGroup(Globals::loginGroup);
        settings->setValue(Globals::keyServer, server);
        settings->setValue(Globals::keyLogin, login);
        settings->setValue(Globals::keyProxyServer, proxyServer);
        settings->setValue(Globals::keyProxyPort, proxyPort);
        settings->setValue(Globals::keyProxyUsername, proxyUsername);
        writeSecret(*settings, Globals::keyPassword, rememberPassword, password, obfuscator);
        writeSecret(*settings, Globals::keyProxyPassword, rememberProxyPassword, proxyPassword,
                    obfuscator);
        if (openIdLogin) {
            settings->setValue(Globals::keyTokenUrl, tokenUrl);
            saveTokens(*settings, accessToken, expiresIn, refreshToken, refreshExpiresIn);
        } else {
            settings->remove(Globals::keyTokenUrl);
        }
        settings->setValue(Globals::keyClientId, clientId);
        settings->setValue(Globals::keyScope, scope);
        settings->endGroup();
        Globals::makeSettingsPrivate(*settings);
    }

    if (!session)
        return nullptr;
    if (session->checkNewVersionAvailable(false, dialog.getLogin()))
        showUpdateAvailable();
    return session;
}

} // namespace Utils
