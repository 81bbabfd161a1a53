#include "SignIn.h"

#include "AppUtils.h"
#include "CredentialObfuscator.h"
#include "Globals.h"
#include "LoginDialog.h"
#include "UpdateAvailableDialog.h"

#include "rest/CurlConnectionException.h"
#include "rest/CurlException.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/Rest.h"
#include "rest/RestException.h"

#include <QIcon>
#include <QMessageBox>
#include <QSettings>

#include <easylogging++.h>

#include <memory>

namespace Utils {

void showWarning(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box.setWindowIcon(QIcon(QStringLiteral(":/images/icons/favicon.png")));
    box.exec();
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
        showWarning("Unable to make directory: " + Globals::configFolder() + ".");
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
        } catch (const CurlException &e) {
            LOG(ERROR) << "Unable to set up the connection: " << e.message;
            showWarning(QStringLiteral("Unable to correctly initialize the application."));
            result = QDialog::Rejected;
            continue;
        } catch (const CurlConnectionException &e) {
            LOG(ERROR) << "Unable to connect to the server: " << e.message;
            showWarning(QStringLiteral("Unable to connect to server."));
            result = dialog.exec();
            continue;
        } catch (const RestException &e) {
            LOG(ERROR) << "The server refused the log in, response code: " << e.response.statusCode;
            showWarning(QStringLiteral("Unable to login to the server, check your "
                                       "login details and try again."));
            result = dialog.exec();
            continue;
        } catch (const MultiFactorAuthenticationException &) {
            LOG(ERROR) << "Multi factor authentication was not completed.";
            showWarning(QStringLiteral("Multi factor authentication failed, please try again."));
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
