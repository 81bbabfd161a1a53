#include "synch/SynchSignIn.h"

#include "base/CredentialObfuscator.h"
#include "base/Globals.h"
#include "rest/CurlConnectionException.h"
#include "rest/FailureText.h"
#include "rest/JSONParser.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "rest/SessionOwner.h"
#include "synch/SynchLog.h"
#include "synch/SynchSignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QScopeGuard>
#include <QSettings>
#include <QThread>

#include <easylogging++.h>

#include <limits>

namespace {

using SynchLog::quoted;

// One unattended sign-in at a time.
QMutex signInMutex;
// Why the last unattended sign-in could not connect, or what the service or
// the stored values lacked; guarded by signInMutex.
QString lastConnectionFailure;
QString lastUnreachedProxy;
QString lastRefusal;
// Set before the runs start.
std::function<void(const QString &)> signInFailureReport;

bool onMainThread()
{
    return QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The service's answer to a sign-in it did not take: its status and, when it
// gave one, its message.
QString refusalCause(const RestException &e)
{
    const QString message = answerText(e, &JSONParser::parseMessage);
    return QStringLiteral("the service answered with status ") +
            QString::number(e.response.statusCode) +
            (message.isEmpty() ? QString() : QStringLiteral(": ") + message);
}

// What a sign-in could not reach: the server, or the proxy set before it.
QString unreached(const QString &proxy)
{
    return proxy.isEmpty() ? QStringLiteral("the server")
                           : QStringLiteral("the proxy ") + quoted(proxy);
}

// The line that ends a run without a usable sign-in: what was wrong with the
// stored one. Guarded by signInMutex.
QString noSessionText()
{
    const QString file = quoted(QDir::toNativeSeparators(Globals::settingsFilePath()));
    const QString noDialog =
            QStringLiteral(" and the sign-in dialog can't be shown without a display");
    // A stored sign-in that failed on the connection (a refused certificate,
    // say) is named as such; the cause was logged when it happened.
    if (!lastConnectionFailure.isEmpty())
        return QStringLiteral("The sign-in stored in ") + file +
                QStringLiteral(" could not reach ") + unreached(lastUnreachedProxy) +
                QStringLiteral(" (") + lastConnectionFailure + QLatin1Char(')') + noDialog;
    const QString cause = !lastRefusal.isEmpty()
            ? lastRefusal
            : QStringLiteral("no sign-in was saved there: sign in once in the window with "
                             "\"Remember password\" ticked");
    return QStringLiteral("No usable sign-in is stored in ") + file + QStringLiteral(" (") + cause +
            QLatin1Char(')') + noDialog;
}

} // namespace

std::shared_ptr<Rest> holdSynchSession()
{
    SessionOwner &owner = SessionOwner::instance();
    if (std::shared_ptr<Rest> held = owner.hold())
        return held;
    QMutexLocker locker(&signInMutex);
    if (std::shared_ptr<Rest> held = owner.hold())
        return held;
    if (createUnattendedSession())
        return owner.hold();
    // A stopped run neither asks for a sign-in nor blames the stored one.
    if (synchRunStopped())
        return nullptr;
    // A person can only answer on the main thread of a program with a display.
    if (owner.hasSignIn() && onMainThread()) {
        owner.adopt(owner.signIn());
        return owner.hold();
    }
    const QString text = noSessionText();
    LOG(ERROR) << text.toStdString();
    appendSynchLogLine(text, true);
    if (signInFailureReport)
        signInFailureReport(text);
    return nullptr;
}

std::shared_ptr<Rest> requireSynchSession()
{
    std::shared_ptr<Rest> session = holdSynchSession();
    if (!session)
        throw CurlConnectionException(QStringLiteral("No session to the service"));
    return session;
}

void setSignInFailureReport(std::function<void(const QString &)> report)
{
    signInFailureReport = std::move(report);
}

QString signInRefusalCause(const RestException &refusal)
{
    return refusalCause(refusal);
}

int secondsUntil(QSettings &settings, const QString &key, const QDateTime &now)
{
    const QVariant value = settings.value(key);
    if (!value.isValid() || value.toString().isEmpty())
        return 0;
    const qint64 s = now.secsTo(value.toDateTime());
    return s > 30 ? int(qMin<qint64>(s, std::numeric_limits<int>::max())) : -1;
}

namespace {

// What a password form's stored password lacks, for the line of a refused
// sign-in; empty when it has one.
QString passwordProblem(const QString &stored, const QString &password)
{
    if (!password.isEmpty())
        return QString();
    return stored.isEmpty() ? QStringLiteral("it holds no password")
                            : QStringLiteral("the password stored there can't be read back");
}

// Signs in with the values of the sign-in group, entered in settings. made
// gets the session as soon as it exists: a failure after that (a refused
// token, a multi-factor demand) leaves it to the caller. noPassword tells
// why a password form had no password to send.
void signInAsStored(QSettings &settings, CredentialObfuscator &obfuscator, Rest *&made,
                    QString &noPassword)
{
    const auto text = [&](const QString &key) { return settings.value(key).toString(); };
    const QString token = obfuscator.reveal(text(Globals::keyToken));
    if (!token.isEmpty()) {
        const int expiresIn = secondsUntil(settings, Globals::keyTokenExpire);
        const QString storedRefresh = text(Globals::keyRefreshToken);
        made = new Rest(text(Globals::keyServer), token, text(Globals::keyTokenUrl),
                        text(Globals::keyClientId), obfuscator.reveal(storedRefresh), expiresIn,
                        text(Globals::keyProxyServer), text(Globals::keyProxyPort),
                        text(Globals::keyProxyUsername),
                        obfuscator.reveal(text(Globals::keyProxyPassword)));
        if (expiresIn < 0 && !storedRefresh.isEmpty() &&
            secondsUntil(settings, Globals::keyRefreshExpire) >= 0)
            made->refreshAccessToken();
        made->getContact(-1);
    } else {
        const QString stored = text(Globals::keyPassword);
        const QString password = obfuscator.reveal(stored);
        noPassword = passwordProblem(stored, password);
        made = new Rest(text(Globals::keyServer), text(Globals::keyLogin), password,
                        text(Globals::keyProxyServer), text(Globals::keyProxyPort),
                        text(Globals::keyProxyUsername),
                        obfuscator.reveal(text(Globals::keyProxyPassword)));
    }
}

// The synch log's line of a failed unattended sign-in. A server out of reach
// says nothing about the stored credentials: the line names the server (and
// the proxy) instead.
QString failureLine(const QString &server, const QString &settingsFile, const QString &cause)
{
    if (lastConnectionFailure.isEmpty())
        return QStringLiteral("Unable to connect to Orvani Vantu server, all credentials must be "
                              "saved correctly in the ") +
                QDir::toNativeSeparators(settingsFile) + QStringLiteral(" file: ") + cause;
    return QStringLiteral("Unable to connect to Orvani Vantu server ") + quoted(server) +
            (lastUnreachedProxy.isEmpty()
                     ? QString()
                     : QStringLiteral(" through the proxy ") + quoted(lastUnreachedProxy)) +
            QStringLiteral(": ") + cause;
}

} // namespace

bool createUnattendedSession()
{
    lastConnectionFailure.clear();
    lastUnreachedProxy.clear();
    lastRefusal.clear();
    const auto settings = Globals::openSettings();
    if (!settings->childGroups().contains(Globals::loginGroup, Qt::CaseSensitive))
        return false;
    CredentialObfuscator obfuscator(Globals::obfuscationKey(settings->fileName()));
    settings->beginGroup(Globals::loginGroup);
    // The session made here becomes the synch session unless it failed as
    // below; any other failure (a multi-factor demand) leaves it in place, as
    // the caller meets that failure on it.
    Rest *made = nullptr;
    bool failed = false;
    // Why it failed: a server out of reach must not read as wrong credentials.
    QString cause;
    // A sign-in made without "Remember password" keeps none, and a damaged
    // one can't be read back: the service's refusal is then no news about
    // the password.
    QString noPassword;
    const auto adoptUnlessFailed = qScopeGuard([&] {
        if (made && !failed)
            SessionOwner::instance().adopt(made);
    });
    try {
        signInAsStored(*settings, obfuscator, made, noPassword);
    } catch (const CurlConnectionException &e) {
        // A session the service refused is dropped, not logged off.
        failed = true;
        if (!synchRunStopped()) {
            lastConnectionFailure = e.message;
            lastUnreachedProxy = e.proxy;
            cause = e.message;
            const QString text = QStringLiteral("Unable to connect to ") + unreached(e.proxy) +
                    QStringLiteral(": ") + e.message;
            LOG(ERROR) << text;
            appendSynchLogLine(text, true);
        }
    } catch (const RestException &e) {
        failed = true;
        cause = !noPassword.isEmpty() ? noPassword +
                        QStringLiteral(": sign in once in the window with \"Remember password\" "
                                       "ticked")
                                      : signInRefusalCause(e);
        lastRefusal = cause;
    }
    const QString server = settings->value(Globals::keyServer).toString();
    settings->endGroup();
    if (made && !failed)
        return true;
    if (synchRunStopped())
        return false;
    appendSynchLogLine(failureLine(server, settings->fileName(), cause), true);
    return false;
}
