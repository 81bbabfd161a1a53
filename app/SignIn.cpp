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
    // An unchecked box removes the key, so presence() shows the box unchecked at the next start. A
    // checked box with an empty secret still stores an empty value, so it stays checked.
    if (!remember)
        settings.remove(key);
    else
        settings.setValue(key, secret.isEmpty() ? QString() : obfuscator.obfuscate(secret));
}

QString readSecret(QSettings &settings, const QString &key, CredentialObfuscator &obfuscator)
{
    const QString stored = settings.value(key).toString();
    // An empty stored value is handed back empty without passing through reveal().
    return stored.isEmpty() ? QString() : obfuscator.reveal(stored);
}

Qt::CheckState presence(QSettings &settings, const QString &key)
{
    // Only whether the key exists sets the remember box, never its value. This is why writeSecret
    // removes the key rather than storing an empty one.
    return settings.contains(key) ? Qt::Checked : Qt::Unchecked;
}

// Opens the dialog filled with the stored sign-in values.
LoginDialog makeDialog(QSettings &settings, CredentialObfuscator &obfuscator)
{
    // Every value is read inside the login group. The server, client id and scope fall back to the
    // defaults when they were never stored.
    settings.beginGroup(Globals::loginGroup);
    const QString server = settings.value(Globals::keyServer, Globals::defaultServer).toString();
    const QString login = settings.value(Globals::keyLogin).toString();
    const Qt::CheckState rememberPassword = presence(settings, Globals::keyPassword);
    const QString password = readSecret(settings, Globals::keyPassword, obfuscator);
    const QString proxyServer = settings.value(Globals::keyProxyServer).toString();
    const QString proxyPort = settings.value(Globals::keyProxyPort).toString();
    const QString proxyUsername = settings.value(Globals::keyProxyUsername).toString();
    const Qt::CheckState rememberProxyPassword = presence(settings, Globals::keyProxyPassword);
    const QString proxyPassword = readSecret(settings, Globals::keyProxyPassword, obfuscator);
    const QString clientId =
            settings.value(Globals::keyClientId, Globals::defaultClientId).toString();
    const QString scope = settings.value(Globals::keyScope, Globals::defaultScope).toString();
    settings.endGroup();

    return LoginDialog(server, login, password, rememberPassword, proxyServer, proxyPort,
                       proxyUsername, proxyPassword, rememberProxyPassword, clientId, scope,
                       nullptr);
}

// What the user entered in one round of the dialog.
struct SignInValues
{
    QString server;
    QString login;
    QString password;
    bool rememberPassword;
    QString proxyServer;
    QString proxyPort;
    QString proxyUsername;
    QString proxyPassword;
    QString accessToken;
    QString tokenUrl;
    QString refreshToken;
    int expiresIn;
    int refreshExpiresIn;
    bool rememberProxyPassword;
    QString clientId;
    QString scope;
    bool openIdLogin;
};

SignInValues readDialog(const LoginDialog &dialog)
{
    SignInValues values;
    values.server = dialog.getServer();
    values.login = dialog.getLogin();
    values.password = dialog.getPassword();
    values.rememberPassword = dialog.getRememberPassword() == Qt::Checked;
    values.proxyServer = dialog.getProxyServer();
    values.proxyPort = dialog.getProxyPort();
    values.proxyUsername = dialog.getProxyUsername();
    values.proxyPassword = dialog.getProxyPassword();
    values.accessToken = dialog.getAccessToken();
    values.tokenUrl = dialog.getTokenUrl();
    values.refreshToken = dialog.getRefreshToken();
    values.expiresIn = dialog.getExpiresIn();
    values.refreshExpiresIn = dialog.getRefreshExpiresIn();
    values.rememberProxyPassword = dialog.getRememberProxyPassword() == Qt::Checked;
    values.clientId = dialog.getClientId();
    values.scope = dialog.getScope();
    values.openIdLogin = dialog.isOpenIdLogin();
    return values;
}

Rest *openSession(const SignInValues &v)
{
    // The OpenID flag chooses the token constructor, which takes no login or password. The other
    // constructor ignores the token fields.
    if (v.openIdLogin)
        return new Rest(v.server, v.accessToken, v.tokenUrl, v.clientId, v.refreshToken,
                        v.expiresIn, v.proxyServer, v.proxyPort, v.proxyUsername, v.proxyPassword);
    return new Rest(v.server, v.login, v.password, v.proxyServer, v.proxyPort, v.proxyUsername,
                    v.proxyPassword);
}

// Logs and shows a failed sign-in; true when the dialog is offered again.
// Called from a catch block: an unknown failure is rethrown as it was.
bool reportFailure(const FailureText &failure)
{
    // Setup failures return false, so login() treats the round as rejected. Connection, service,
    // lost-session and multi-factor failures return true, and the dialog reopens with the user's
    // entries still in it.
    switch (failure.kind) {
    case FailureText::Kind::Setup:
        LOG(ERROR) << "Unable to set up the connection: " << failure.log;
        Prompts::warning(failure.user);
        return false;
    case FailureText::Kind::Connection:
        LOG(ERROR) << "Unable to connect to the server: " << failure.log;
        // With the cause: a refused certificate reads differently
        // from a server that is down.
        Prompts::warning(connectionFailedText() + QLatin1Char('\n') + failure.user);
        return true;
    case FailureText::Kind::Service:
    case FailureText::Kind::SessionLost:
        LOG(ERROR) << "The server refused the log in, " << failure.log;
        Prompts::warning(loginRefusedText());
        return true;
    case FailureText::Kind::MultiFactor:
        LOG(ERROR) << failure.log;
        Prompts::warning(failure.user);
        return true;
    default:
        // Any other kind rethrows the exception login() is handling, so it leaves login()
        // unchanged.
        throw;
    }
}

void saveSignIn(QSettings &settings, const SignInValues &v, CredentialObfuscator &obfuscator)
{
    settings.beginGroup(Globals::loginGroup);
    settings.setValue(Globals::keyServer, v.server);
    settings.setValue(Globals::keyLogin, v.login);
    settings.setValue(Globals::keyProxyServer, v.proxyServer);
    settings.setValue(Globals::keyProxyPort, v.proxyPort);
    settings.setValue(Globals::keyProxyUsername, v.proxyUsername);
    writeSecret(settings, Globals::keyPassword, v.rememberPassword, v.password, obfuscator);
    writeSecret(settings, Globals::keyProxyPassword, v.rememberProxyPassword, v.proxyPassword,
                obfuscator);
    // The token URL and tokens are stored only for an OpenID sign-in. A password sign-in removes
    // the token URL.
    if (v.openIdLogin) {
        settings.setValue(Globals::keyTokenUrl, v.tokenUrl);
        saveTokens(settings, v.accessToken, v.expiresIn, v.refreshToken, v.refreshExpiresIn);
    } else {
        settings.remove(Globals::keyTokenUrl);
    }
    settings.setValue(Globals::keyClientId, v.clientId);
    settings.setValue(Globals::keyScope, v.scope);
    settings.endGroup();
    // Runs after endGroup, once every value of the round has been written.
    Globals::makeSettingsPrivate(settings);
}

} // namespace

Rest *login()
{
    // Without the folder no settings can be kept, so the warning shows and no dialog opens.
    if (!Globals::makeConfigFolder()) {
        Prompts::warning("Unable to make directory: " + Globals::configFolder() + ".");
        return nullptr;
    }

    std::unique_ptr<QSettings> settings = Globals::openSettings();
    CredentialObfuscator obfuscator(Globals::obfuscationKey(settings->fileName()));

    LoginDialog dialog = makeDialog(*settings, obfuscator);
    int result = dialog.exec();
    Rest *session = nullptr;

    // Ends when the dialog is rejected or a session exists. A failed round skips saving through
    // continue. A successful round saves once and then stops the loop. For example, a connection
    // failure reopens the dialog; if the user then cancels, result becomes Rejected and login()
    // returns null.
    while (result == QDialog::Accepted && !session) {
        const SignInValues values = readDialog(dialog);
        try {
            session = openSession(values);
        } catch (const std::exception &) {
            // describeFailure receives the exception being handled, not the caught std::exception
            // reference.
            if (reportFailure(describeFailure(std::current_exception())))
                result = dialog.exec();
            else
                result = QDialog::Rejected;
            continue;
        }
        saveSignIn(*settings, values, obfuscator);
    }

    if (!session)
        return nullptr;
    // Checks with the login from the last accepted round, which is the one that opened the
    // session.
    if (session->checkNewVersionAvailable(false, dialog.getLogin()))
        showUpdateAvailable();
    return session;
}

} // namespace Utils
