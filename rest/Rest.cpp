/*
 * Wraps a RestClient in one service session: either signed on with a password, or carrying an
 * OAuth access token that a timer refreshes. Each raw answer becomes model objects or an
 * exception. Most reads go from the client call to readableBytes or readable, which require status
 * 200 and UTF-8 text, then to a JSONParser function. A failed status goes to refuse, which
 * announces a lost session and throws RestException. Successful checks emit resetRestTimer, while
 * transfers pause that timer and restart it on every exit. Folder rights from any folder answer
 * are cached under cacheMutex, and token refreshes are serialised by refreshMutex and a round
 * counter.
 */
#include "Rest.h"

#include "CurlConnectionException.h"
#include "FailureText.h"
#include "JSONParser.h"
#include "JSONWriter.h"
#include "RestClient.h"
#include "RestException.h"
#include "SessionOwner.h"
#include "UnreadableAnswerException.h"
#include "base/Globals.h"
#include "base/TokenStorage.h"
#include "base/UpdateCheck.h"
#include "rest/UploadCopy.h"

#include <easylogging++.h>

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

constexpr int statusOk = 200;
// Ten days in seconds; startTokenTimer clamps to this so the millisecond count still fits an int.
constexpr double maxTokenTimerSeconds = 864000.0;
// A file path longer than this many characters is sent from a copy in a temp folder.
constexpr int maxUploadPathLength = 255;

// Rights with every flag false; this is what getFolderAccess answers for a folder it has not
// cached.
RestFolderAccess noAccess()
{
    return RestFolderAccess(false, false, false, false, false, false, false, false, false, false,
                            false, false, false, false, false, false, false, false);
}

// An all-empty placeholder for a project the service did not list.
RestProject emptyProject()
{
    return RestProject(QString(), 0, QString(), 0, QString(), QString(), QString(), 0, QString(),
                       QString(), 0, 0, false, false, false);
}

RestFolder emptyFolder()
{
    return RestFolder(QString(), 0, QString(), QString(), QString(), 0, 0, QString(), 0, 0, 0, 0,
                      noAccess());
}

// A placeholder returned when an upload's answer names no document.
RestDocument emptyDocument()
{
    return RestDocument(QString(), 0, QString(), 1, 0, QString(), 0, QDateTime(), 1, 0, 0.0, 0, 0,
                        0, 0, QString(), 0, QString());
}

// A bare file name nobody else can predict, for the copy of a file whose name
// can't travel in Latin-1.
QString freshUploadName()
{
    QString name = QStringLiteral("upload_");
    // Four 32-bit random values, each padded to 8 hex digits (0x1f becomes 0000001f), give 32
    // digits after the prefix.
    for (int i = 0; i < 4; ++i)
        name += QString::number(QRandomGenerator::system()->generate(), 16)
                        .rightJustified(8, QLatin1Char('0'));
    return name;
}

// A value inside a form body: "&", "=", "+" or a space in a code or token must
// not split or change the form.
QString formValue(const QString &value)
{
    // Every byte outside letters, digits and -._~ is escaped, so a&b=c goes out as a%26b%3Dc.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool hasCharBeyondLatin1(const QString &text)
{
    // This counts UTF-16 units. Any unit at 256 or above, surrogates included, rules out Latin-1:
    // é (233) passes, Ω (937) does not.
    for (const QChar c : text) {
        if (c.unicode() >= 256)
            return true;
    }
    return false;
}

// The service's own refusal inside a 200 answer: "Result" is "ERROR" in any
// case. A body whose "Result" can't be told throws UnreadableAnswerException.
bool reportsError(const QString &body)
{
    // The comparison ignores case, so Error and error count too.
    return JSONParser::requireResult(body).compare(QLatin1String("ERROR"), Qt::CaseInsensitive) ==
            0;
}

// Whether a change the service was asked for is not known to be done: any
// status but 200, a refusal, or an answer whose "Result" can't be told.
bool notDone(const RestResponse &response)
{
    // A 200 answer that is not UTF-8 can't be checked, so it counts as not done.
    if (response.statusCode != statusOk || !response.textIsUtf8)
        return true;
    try {
        return reportsError(response.body);
    } catch (const UnreadableAnswerException &) {
        return true;
    }
}

} // namespace

Rest::Rest(const QString &serverUrl, const QString &user, const QString &password,
           const QString &proxyServer, const QString &proxyPort, const QString &proxyUser,
           const QString &proxyPassword)
{
    // The unique_ptr owns the client until logon succeeds; if logon throws, the unique_ptr deletes
    // the client while the constructor unwinds.
    std::unique_ptr<RestClient> owned(
            new RestClient(serverUrl, proxyServer, proxyPort, proxyUser, proxyPassword, nullptr));
    client = owned.get();
    client->setCredentials(user, password);
    connectProgress();
    keepAroundPrompt();
    // The destructor doesn't run when logon throws, so the client is released here.
    logon();
    // After a successful logon, ownership passes to the raw pointer, which the destructor deletes.
    owned.release();
}

Rest::Rest(const QString &serverUrl, const QString &accessToken, const QString &tokenUrl,
           const QString &clientId, const QString &refreshToken, int expiresIn,
           const QString &proxyServer, const QString &proxyPort, const QString &proxyUser,
           const QString &proxyPassword)
    : refreshToken(refreshToken), tokenUrl(tokenUrl), clientId(clientId)
{
    // A token session skips logon and uses the access token as it is. Only this constructor
    // creates tokenTimer, which startTokenTimer and the destructor check before use.
    client = new RestClient(serverUrl, proxyServer, proxyPort, proxyUser, proxyPassword, nullptr);
    client->setAccessToken(accessToken);
    connectProgress();
    keepAroundPrompt();
    // The timer is parented to this session, so it belongs to the session's thread and is deleted
    // with it.
    tokenTimer = new QTimer(this);
    connect(tokenTimer, &QTimer::timeout, this, &Rest::refreshAccessToken);
    // Without a refresh token there is nothing to renew, so the timer is never started.
    if (!refreshToken.isEmpty())
        startTokenTimer(expiresIn);
}

Rest::~Rest()
{
    if (tokenTimer)
        tokenTimer->stop();
    // A destructor must not throw: whatever the log-off meets is only logged.
    try {
        const RestResponse response = client->logoff();
        // Success means a 200 whose body starts with this exact confirmation text; anything else
        // is only logged.
        if (response.statusCode == statusOk &&
            response.body.startsWith(QLatin1String("{response: 'Logged off.'}")))
            LOG(INFO) << "Logged off from new API.";
        else
            LOG(ERROR) << "Logg off from new API FAILED.";
    } catch (const CurlConnectionException &) {
    } catch (const std::exception &) {
        LOG(ERROR) << "Logg off from new API FAILED: "
                   << describeFailure(std::current_exception()).log;
    } catch (...) {
        LOG(ERROR) << "Logg off from new API FAILED.";
    }
    // The client is deleted last, after the log-off that still needs it; nothing else owns it.
    delete client;
}

void Rest::keepAroundPrompt()
{
    // A new sign-in in the prompt closes this session; the request that
    // opened it still finishes on it.
    client->setPromptKeeper([this] { return SessionOwner::instance().holdAcrossLoop(this); });
}

void Rest::connectProgress()
{
    // Client signals are forwarded as this session's own, so watchers connect to Rest rather than
    // to the client.
    connect(client, &RestClient::downloadProgress, this, &Rest::onDownloadProgress);
    connect(client, &RestClient::uploadProgress, this, &Rest::onUploadProgress);
}

void Rest::logon()
{
    // A session holding an access token counts as signed on; only a password session sends logon.
    if (client->hasAccessToken())
        return;
    const RestResponse response = client->logon();
    // Anything but 200 with the exact Logged on text throws RestException carrying the answer,
    // which the first constructor lets escape.
    if (response.statusCode != statusOk ||
        !response.body.startsWith(QLatin1String("{response: 'Logged on.'}")))
        throw RestException(response);
    LOG(INFO) << "Logged on to new API.";
}

void Rest::startTokenTimer(int expiresIn)
{
    if (!tokenTimer)
        return;
    // A refresh called on another thread (an unattended synchronisation)
    // re-arms the timer on the session's own thread.
    if (QThread::currentThread() != tokenTimer->thread()) {
        QMetaObject::invokeMethod(
                this, [this, expiresIn] { startTokenTimer(expiresIn); }, Qt::QueuedConnection);
        return;
    }
    // A lifetime of 0 or less stops the timer, and no refresh is scheduled.
    if (expiresIn <= 0) {
        tokenTimer->stop();
        return;
    }
    // The refresh comes at 90% of the lifetime plus one second: expiresIn 300 gives 271 s, so the
    // timer is armed for 271000 ms.
    const double seconds = expiresIn * 0.9 + 1;
    // Beyond ten days the interval is clamped to 864000000 ms, which fits an int; a larger seconds
    // value times 1000 might not.
    if (seconds > maxTokenTimerSeconds)
        tokenTimer->start(864000000);
    else
        tokenTimer->start(static_cast<int>(seconds * 1000));
}

void Rest::setCancelled(bool cancelled)
{
    client->setCancelled(cancelled);
}

void Rest::setAllCancelled(bool cancelled)
{
    client->setAllCancelled(cancelled);
}

void Rest::onUploadProgress(double current, double total)
{
    emit uploadProgress(current, total);
}

void Rest::onDownloadProgress(double current, double total)
{
    emit downloadProgress(current, total);
}

// Runs on timer ticks and, as startTokenTimer notes, from other threads. Only one refresh runs at
// a time per session. A caller that waited while another refresh finished sends none of its own.
void Rest::refreshAccessToken()
{
    // A tick inside a prompt that the running refresh opened on this same
    // thread must not wait for that refresh.
    if (refreshingThread == QThread::currentThread())
        return;
    // The counter is read before taking the lock. Suppose thread A is in round 5 and thread B
    // reads 5, then blocks. When A exits, the counter becomes 6, so B returns at once instead of
    // refreshing a second time.
    const quint64 round = refreshRounds;
    if (refreshingThread)
        LOG(INFO) << "Waiting for the token refresh in progress";
    QMutexLocker locker(&refreshMutex);
    if (refreshRounds != round)
        return; // refreshed by another caller while this one waited
    // Recording the owner lets a tick that re-enters on this thread return early, rather than lock
    // refreshMutex again from the thread that already holds it.
    refreshingThread = QThread::currentThread();
    // Ends the round on every exit, early returns and caught failures included: it clears the
    // owner and bumps the counter that waiting callers compare.
    struct RoundEnd
    {
        Rest *session;
        ~RoundEnd()
        {
            session->refreshingThread = nullptr;
            ++session->refreshRounds;
        }
    } roundEnd{this};
    // With no refresh token the round still counts, so callers that waited do not try again.
    if (refreshToken.isEmpty())
        return;
    try {
        // The form body for the refresh grant; both values are percent-encoded.
        const QString body = QStringLiteral("grant_type=refresh_token&client_id=") +
                formValue(clientId) + QStringLiteral("&refresh_token=") + formValue(refreshToken);
        const RestResponse response = client->requestToken(tokenUrl, body);
        // A refused exchange keeps the current access and refresh tokens; the failure is only
        // logged, never thrown.
        if (response.statusCode != statusOk) {
            LOG(ERROR) << "Failed to exchange refresh token to authentication token, invalid "
                          "status code: "
                       << response.statusCode << " response " << response.body;
            return;
        }
        LOG(INFO) << "Exchanged refresh token to authentication token: <sensitive JSON is hidden>";
        const std::optional<AccessTokenInfo> info = JSONParser::parseAccessTokenInfo(response.body);
        if (!info) {
            // The body may still hold token material, so it stays out of the log.
            LOG(ERROR) << "Failed to exchange refresh token to authentication token, invalid "
                          "response format: <sensitive JSON is hidden>";
            return;
        }
        // The new access token goes into the client before the timer is re-armed with the new
        // lifetime.
        client->setAccessToken(info->accessToken);
        // The refresh token from the answer replaces the stored one for the next round.
        refreshToken = info->refreshToken;
        startTokenTimer(info->expiresIn);

        // The new tokens are also written to the settings' login group, and the settings are then
        // made private.
        const std::unique_ptr<QSettings> settings = Globals::openSettings();
        settings->beginGroup(Globals::loginGroup);
        Utils::saveTokens(*settings, info->accessToken, info->expiresIn, info->refreshToken,
                          info->refreshExpiresIn);
        settings->endGroup();
        Globals::makeSettingsPrivate(*settings);
    } catch (...) {
        // Any exception, including one from the settings, ends as this log line; RoundEnd still
        // closes the round.
        LOG(ERROR) << "Failed to exchange refresh token to authentication token, unknown error.";
    }
}

// Static: asks a server, before any session exists, how to sign on, using a client that lives only
// for this call. Status is checked before text. A refusal throws RestException; a 200 answer that
// is not UTF-8 or can't be parsed throws UnreadableAnswerException.
AuthenticationInfo Rest::getAuthenticationInfo(const QString &serverUrl, const QString &proxyServer,
                                               const QString &proxyPort, const QString &proxyUser,
                                               const QString &proxyPassword)
{
    RestClient shortLived(serverUrl, proxyServer, proxyPort, proxyUser, proxyPassword, nullptr);
    const RestResponse response = shortLived.getAuthenticationInfo();
    if (response.statusCode != statusOk)
        throw RestException(response);
    LOG(INFO) << "Received authentication info: " << response.body;
    requireText(response);
    if (const auto info = JSONParser::parseAuthenticationInfo(response.body))
        return *info;
    throw UnreadableAnswerException(response,
                                    QStringLiteral("it names no sign-in method and address"));
}

DiscoveryInfo Rest::getDiscoveryInfo(const QString &discoveryUrl, const QString &proxyServer,
                                     const QString &proxyPort, const QString &proxyUser,
                                     const QString &proxyPassword)
{
    // No server address is needed: the discovery URL is complete on its own.
    RestClient shortLived(QString(), proxyServer, proxyPort, proxyUser, proxyPassword, nullptr);
    const RestResponse response = shortLived.getDiscoveryInfo(discoveryUrl);
    if (response.statusCode != statusOk)
        throw RestException(response);
    LOG(INFO) << "Received discovery info: " << response.body;
    requireText(response);
    if (const auto info = JSONParser::parseDiscoveryInfo(response.body))
        return *info;
    throw UnreadableAnswerException(
            response, QStringLiteral("it names no authorization and token endpoints"));
}

AccessTokenInfo Rest::exchangeToAccessToken(const QString &tokenUrl, const QString &clientId,
                                            const QString &code, const QString &codeVerifier,
                                            const QString &redirectUri, const QString &proxyServer,
                                            const QString &proxyPort, const QString &proxyUser,
                                            const QString &proxyPassword)
{
    RestClient shortLived(QString(), proxyServer, proxyPort, proxyUser, proxyPassword, nullptr);
    // An authorization-code grant with its PKCE verifier. Each value is percent-encoded, so a code
    // holding & or + stays one field.
    const QString body = QStringLiteral("grant_type=authorization_code&client_id=") +
            formValue(clientId) + QStringLiteral("&code=") + formValue(code) +
            QStringLiteral("&code_verifier=") + formValue(codeVerifier) +
            QStringLiteral("&redirect_uri=") + formValue(redirectUri);
    const RestResponse response = shortLived.requestToken(tokenUrl, body);
    if (response.statusCode != statusOk)
        throw RestException(response);
    LOG(INFO) << "Exchanged authorization code to authentication token: <sensitive JSON is "
                 "hidden>";
    requireText(response);
    if (const auto info = JSONParser::parseAccessTokenInfo(response.body))
        return *info;
    throw UnreadableAnswerException(response, QStringLiteral("it holds no access token"));
}

// Never returns: after the lost-session check it always throws.
void Rest::refuse(const RestResponse &response)
{
    announceIfLost(response);
    throw RestException(response);
}

void Rest::announceIfLost(const RestResponse &response)
{
    if (losesSession(response))
        emit sessionLost();
}

// Returns the same answer so calls can chain; resetRestTimer is emitted only for a 200.
const RestResponse &Rest::requireOk(const RestResponse &response)
{
    if (response.statusCode != statusOk)
        refuse(response);
    emit resetRestTimer();
    return response;
}

void Rest::requireText(const RestResponse &response)
{
    if (!response.textIsUtf8)
        throw UnreadableAnswerException(response, QStringLiteral("it is not UTF-8 text"));
}

// Order matters: a refused answer throws RestException even when its text is not UTF-8, and only a
// 200 reaches the text check.
const QString &Rest::readable(const RestResponse &response)
{
    requireOk(response);
    requireText(response);
    return response.body;
}

QByteArray Rest::readableBytes(RestResponse &&response)
{
    // A refused or unreadable answer carries its text, as any other does.
    if (response.statusCode != statusOk || !response.textIsUtf8)
        response.body = QString::fromUtf8(response.bytes.constData(), response.bytes.size());
    readable(response);
    // On success the raw bytes are returned and the parsers read those; the body is left as the
    // client gave it.
    return response.bytes;
}

QList<RestProject> Rest::getProjects()
{
    return JSONParser::parseProjects(readableBytes(client->getProjects()));
}

RestProject Rest::getProject(int projectId)
{
    const QList<RestProject> projects =
            JSONParser::parseProjects(readableBytes(client->getProject(projectId)));
    // The service answers with a list; an empty one becomes the placeholder project rather than an
    // exception.
    return projects.isEmpty() ? emptyProject() : projects.first();
}

QList<RestFolder> Rest::getRootFolders(const int &projectId)
{
    const QList<RestFolder> folders =
            JSONParser::parseFolders(readableBytes(client->getRootFolders(projectId)));
    // Each listed folder's rights are cached for getFolderAccess, replacing any older entry for
    // the same id.
    for (const RestFolder &folder : folders)
        cacheFolderAccess(folder);
    return folders;
}

QList<RestFolder> Rest::getFolders(const int &projectId, const int &parentId)
{
    const QList<RestFolder> folders =
            JSONParser::parseFolders(readableBytes(client->getFolders(projectId, parentId)));
    for (const RestFolder &folder : folders)
        cacheFolderAccess(folder);
    return folders;
}

RestFolder Rest::getFolder(int folderId)
{
    const QList<RestFolder> folders =
            JSONParser::parseFolders(readableBytes(client->getFolder(folderId)));
    // An unknown folder gives the placeholder and leaves the cache as it was.
    if (folders.isEmpty())
        return emptyFolder();
    cacheFolderAccess(folders.first());
    return folders.first();
}

QList<RestDocument> Rest::getFolderDocuments(const RestFolder &folder)
{
    // Only these folder types hold documents; any other has nothing to ask for.
    const QString type = folder.getType();
    if (type != QLatin1String("documents") && type != QLatin1String("drawings") &&
        type != QLatin1String("binder"))
        return {};
    return JSONParser::parseFolderDocuments(readableBytes(client->getFolderDocuments(folder)),
                                            &folder);
}

QList<RestDocument> Rest::getDocuments(QString folderId)
{
    RestResponse response = client->getDocuments(folderId);
    const QByteArray bytes = readableBytes(std::move(response));
    // A 200 answer can still hold Result Error, in any case; the exception then carries the bytes
    // as text.
    if (JSONParser::resultOf(bytes).compare(QLatin1String("Error"), Qt::CaseInsensitive) == 0) {
        response.body = QString::fromUtf8(bytes.constData(), bytes.size());
        throw RestException(response);
    }
    return JSONParser::parseDocuments(bytes);
}

QVector<RestDocumentSummary> Rest::getDocumentSummaries(const QString &folderId)
{
    // Unlike the other reads there is no UTF-8 check here: the listing is parsed from the raw
    // bytes.
    RestResponse response = client->getDocumentListing(folderId);
    // A failure is reported with its text, as any other answer's.
    if (response.statusCode != statusOk)
        response.body = QString::fromUtf8(response.bytes.constData(), response.bytes.size());
    requireOk(response);
    QVector<RestDocumentSummary> documents;
    // A listing the parser rejects throws RestException with the answer's text, not
    // UnreadableAnswerException.
    if (!JSONParser::parseDocumentSummaries(response.bytes, &documents)) {
        response.body = QString::fromUtf8(response.bytes.constData(), response.bytes.size());
        throw RestException(response);
    }
    return documents;
}

QList<RestDocument> Rest::getRevisions(const int &folderId, const int &documentId)
{
    // Only documentId goes to the client; folderId is used by the parser alone.
    return JSONParser::parseRevisions(readableBytes(client->getRevisions(documentId)), folderId,
                                      documentId);
}

QList<RestDocumentStatus> Rest::getDocumentStatuses(const int &projectId)
{
    return JSONParser::parseDocumentStatuses(readableBytes(client->getDocumentStatuses(projectId)));
}

QList<RestMail> Rest::getMails(const int &folderId)
{
    return JSONParser::parseMails(readableBytes(client->getMails(folderId)));
}

RestContact Rest::getContact(const int &projectId)
{
    const RestResponse response = client->getContact(projectId);
    if (response.statusCode != statusOk)
        refuse(response);
    LOG(INFO) << "!!! contact request returned: " << response.body;
    emit resetRestTimer();
    requireText(response);
    // The same checks as readable, with the raw body logged between them; an answer that yields no
    // contact throws RestException rather than UnreadableAnswerException.
    const std::optional<RestContact> contact = JSONParser::parseContact(response.body);
    if (!contact)
        throw RestException(response);
    return *contact;
}

QList<RestForm> Rest::getMetaDataForms(const RestFolder &folder)
{
    QList<RestForm> forms = JSONParser::parseMetaDataFormsFromRepositoryLinks(
            readableBytes(client->getRepositoryLinks(folder.id)));
    // Each form is stamped with the id of the folder that was asked for.
    for (RestForm &form : forms)
        form.setFolderId(folder.id);
    return forms;
}

QList<RestRepositoryLink> Rest::getRepositoryLinks(int folderId)
{
    return JSONParser::parseRepositoryLinks(readableBytes(client->getRepositoryLinks(folderId)));
}

RestFormRecord Rest::getFormRecord(int recordId, int formId, int objectId)
{
    LOG(INFO) << recordId << " " << formId << " " << objectId;
    const RestResponse response = client->getFormRecord(recordId, formId, objectId);
    if (response.statusCode != statusOk)
        refuse(response);
    LOG(INFO) << response.body;
    requireText(response);
    // As in getContact, an answer that yields no record throws RestException.
    const std::optional<RestFormRecord> record = JSONParser::parseFormRecord(response.body);
    if (!record)
        throw RestException(response);
    return *record;
}

void Rest::downloadDocumentList(const int &folderId, QString filePath)
{
    // The client writes the list to filePath; only the status is checked, and the keep-alive timer
    // is not paused.
    requireOk(client->downloadDocumentList(folderId, filePath));
}

// Pauses the keep-alive timer for one transfer and restarts it on every exit. A non-200 answer
// throws only after the timer is back on. A successful transfer does not emit resetRestTimer.
template<typename Transfer>
void Rest::runDownload(Transfer transfer)
{
    emit disableRestTimer();
    RestResponse response;
    try {
        // The lambdas capture by reference, which is sound because transfer runs here, before the
        // caller returns.
        response = transfer();
    } catch (...) {
        // A failed or cancelled transfer must not leave the keep-alive timer stopped.
        emit enableRestTimer();
        throw;
    }
    emit enableRestTimer();
    if (response.statusCode != statusOk)
        refuse(response);
}

void Rest::downloadDocument(const int &, const int &documentId, QString filePath, bool lock,
                            double listedSize, QByteArray *sha1)
{
    // The unnamed first argument is not used; only the document id goes to the client.
    runDownload(
            [&] { return client->downloadDocument(documentId, filePath, lock, listedSize, sha1); });
}

void Rest::downloadDocumentRevision(const int &, const int &, const int &revisionId,
                                    QString filePath, double listedSize, QByteArray *sha1)
{
    // Only the revision id is sent; the two unnamed ids are ignored.
    runDownload([&] {
        return client->downloadDocumentRevision(revisionId, filePath, listedSize, sha1);
    });
}

void Rest::downloadRevision(const int &revisionId, QString filePath, double listedSize,
                            QByteArray *sha1)
{
    runDownload([&] { return client->downloadRevision(revisionId, filePath, listedSize, sha1); });
}

void Rest::downloadDocumentInto(int documentId, QIODevice *device, const QString &shownPath,
                                double listedSize, QByteArray *sha1)
{
    runDownload([&] {
        return client->downloadDocumentInto(documentId, device, shownPath, listedSize, sha1);
    });
}

void Rest::downloadDocumentListInto(int folderId, QIODevice *device, const QString &shownPath,
                                    QByteArray *sha1)
{
    // Goes straight through requireOk, without the keep-alive pause the document downloads make.
    requireOk(client->downloadDocumentListInto(folderId, device, shownPath, sha1));
}

void Rest::createRepositoryLink(int folderId, RepositoryLinkSettings settings)
{
    // The form id is taken from the settings and passed on its own as well as inside them.
    const RestResponse response =
            client->createRepositoryLink(settings.getFormId(), folderId, settings);
    // A refusal is not thrown; beyond a sessionLost signal when the answer loses the session, the
    // caller hears nothing of it.
    if (response.statusCode == statusOk)
        emit resetRestTimer();
    else
        announceIfLost(response);
}

RestResponse Rest::logDownload(int projectId, int objectId, QString objectType)
{
    // The answer is returned whatever its status, so the caller decides what to do; a lost session
    // is still announced.
    const RestResponse response = client->logDownload(projectId, objectId, objectType);
    if (response.statusCode == statusOk)
        emit resetRestTimer();
    else
        announceIfLost(response);
    return response;
}

// Creates a folder from ready-made JSON and returns it as the service describes it. A 200 with
// Result ERROR, or an answer naming no folder, is logged and throws RestException.
RestFolder Rest::createDirectory(const QString &json, const int &projectId, const int &parentId,
                                 bool)
{
    const RestResponse response = client->createDirectory(json, projectId, parentId);
    readable(response);
    if (reportsError(response.body)) {
        LOG(ERROR) << "!!! - Create Directory failed with message: "
                   << JSONParser::parseMessage(response.body);
        throw RestException(response);
    }
    const QList<RestFolder> folders = JSONParser::parseFolders(response.body);
    if (folders.isEmpty()) {
        LOG(ERROR) << "!!! - Create Directory answered without a folder";
        throw RestException(response);
    }
    const RestFolder folder = folders.first();
    cacheFolderAccess(folder);
    // A subfolder is returned as first answered; only a top folder (parentId 0) goes on to get
    // rights and be read again.
    if (parentId != 0)
        return folder;

    // A new top folder: the project's administrator role gets every right on it.
    const RestProject project = getProject(folder.getProjectId());
    // The folder exists by now: failing here would make a retry create it a
    // second time, so a refused change, or one whose answer can't be told, is
    // only logged.
    RestResponse rights;
    try {
        // An unreadable answer carries its response, so notDone judges it like any other.
        rights = client->setFolderAccess(folder.id, JSONWriter::fullFolderAccessToJson(project));
    } catch (const UnreadableAnswerException &e) {
        rights = e.response;
    }
    if (notDone(rights)) {
        LOG(WARNING) << "Full rights on new folder " << folder.id << " were refused: status "
                     << rights.statusCode << ", answer: " << rights.body;
    }
    // Read again so that the returned folder, and its cached rights, reflect the new access.
    return getFolder(folder.id);
}

RestFolderAccess Rest::getFolderAccess(const int &folderId)
{
    LOG(INFO) << "Folder access requested for folderID: " << folderId;
    // Answers from the cache alone, never by a request: a folder not seen in any answer reads as
    // having no rights at all.
    QMutexLocker locker(&cacheMutex);
    const auto it = folderAccessCache.constFind(folderId);
    if (it == folderAccessCache.constEnd()) {
        LOG(INFO) << "Folder access NOT found in cach map";
        return noAccess();
    }
    LOG(INFO) << "Folder access found in cach map";
    return it.value();
}

void Rest::cacheFolderAccess(RestFolder folder)
{
    QMutexLocker locker(&cacheMutex);
    folderAccessCache.insert(folder.id, folder.getAccess());
}

RestDocument Rest::uploadDocument(const int &folderId, const QString &name,
                                  const QString &description, const int &statusId,
                                  const QString &filePath, MetaDataModel *model,
                                  QVector<QVariant> values, const int &documentId,
                                  const bool revision, QByteArray *sha1)
{
    // The timer stays paused for the whole upload; Cleanup restarts it.
    emit disableRestTimer();
    QString uploadPath = filePath;
    QString uploadName = name;

    // On every way out, exceptions and cancel included: drop the copy, restart the timer.
    struct Cleanup
    {
        Rest *session;
        // Cleanup holds references, so it must be destroyed before the strings it reads; that
        // holds because it is declared after uploadPath.
        const QString &source;
        QString &copy;
        ~Cleanup()
        {
            // The copy is removed only when uploadPath no longer names the caller's own file.
            if (copy != source)
                Utils::removeUploadCopy(copy);
            emit session->enableRestTimer();
        }
    } cleanup{this, filePath, uploadPath};

    LOG(INFO) << "uploading file " << filePath;
    // A path of, say, 300 characters is first copied to the temp folder and sent from there.
    if (filePath.size() > maxUploadPathLength) {
        LOG(WARNING) << "!!! file path exceeds system limit";
        uploadPath = Utils::copyToTempFolder(filePath, name);
    }
    // The test is on the upload name. For example, Ω-plan.pdf goes out as upload_ plus 32 hex
    // digits plus .pdf, while name still travels in the metadata.
    if (hasCharBeyondLatin1(uploadName)) {
        LOG(WARNING) << "!!! not valid latin1";
        const QString suffix = QFileInfo(uploadPath).suffix();
        uploadName = freshUploadName() + QLatin1Char('.') + suffix;
        // A long-path copy made above is dropped first, so the new copy is made from the caller's
        // file.
        if (uploadPath != filePath) {
            Utils::removeUploadCopy(uploadPath);
            uploadPath = filePath;
        }
        uploadPath = Utils::copyToRootPath(filePath, uploadName);
        LOG(INFO) << "!!! new location: " << uploadPath;
    }

    // A copy sent in its place has the same bytes. The part's file name is
    // the upload name, also for a file of the program's under a short name
    // (an encrypted container).
    const RestResponse fileResponse =
            client->uploadDocument(uploadName, uploadPath, sha1, uploadName);
    // A refused file part stops the upload here: no metadata is sent, and Cleanup still drops any
    // copy.
    if (fileResponse.statusCode != statusOk) {
        LOG(ERROR) << "Request to upload document failed";
        refuse(fileResponse);
    }

    // Both names are passed on: name as given, and uploadName matching the file just stored.
    return sendUploadMetaData(folderId, name, uploadName, description, statusId, model, values,
                              documentId, revision);
}

RestDocument Rest::uploadDocumentFrom(int folderId, const QString &name, const QString &description,
                                      int statusId, int fd, qint64 size, int documentId,
                                      QByteArray *sha1)
{
    emit disableRestTimer();
    struct Cleanup
    {
        Rest *session;
        ~Cleanup() { emit session->enableRestTimer(); }
    } cleanup{this};
    // No copy: the name travels on its own, a fresh one when it can't go
    // as Latin-1.
    QString uploadName = name;
    // The same renaming as uploadDocument, but the file behind fd is never copied.
    if (hasCharBeyondLatin1(uploadName))
        uploadName = freshUploadName() + QLatin1Char('.') + QFileInfo(name).suffix();
    LOG(INFO) << "uploading open file " << name << " as " << uploadName;
    const RestResponse fileResponse =
            client->uploadDocumentFrom(uploadName, fd, size, uploadName, sha1);
    if (fileResponse.statusCode != statusOk) {
        LOG(ERROR) << "Request to upload document failed";
        refuse(fileResponse);
    }
    // No form model or values are sent, and the upload is never a revision.
    return sendUploadMetaData(folderId, name, uploadName, description, statusId, nullptr,
                              QVector<QVariant>(), documentId, false);
}

RestDocument Rest::sendUploadMetaData(int folderId, const QString &name, const QString &uploadName,
                                      const QString &description, int statusId,
                                      MetaDataModel *model, QVector<QVariant> values,
                                      int documentId, bool revision)
{
    const QString metaData = JSONWriter::uploadMetaDataToJson(
            name, uploadName, description, statusId, folderId, model, values, documentId, revision);
    const RestResponse response = client->uploadDocumentMetaData(folderId, metaData);
    // There are three outcomes: a non-200 throws via refuse, a 200 with Result ERROR throws
    // RestException, and anything else counts as stored.
    if (response.statusCode != statusOk)
        refuse(response);
    LOG(INFO) << response.body;
    requireText(response);
    if (reportsError(response.body))
        throw RestException(response);
    // An answer that names no document is no failure: the file was stored.
    return JSONParser::parseUploadedDocument(response.body).value_or(emptyDocument());
}

bool Rest::checkNewVersionAvailable(bool force, QString user)
{
    // Every std::exception is logged and read as no update available.
    try {
        const RestResponse response = client->getVersions(Globals::versionFileUrl(), user);
        // Without force, an update check that is not due returns false whatever the answer
        // received.
        if (!force && !Utils::isUpdateCheckDue())
            return false;
        if (response.statusCode != statusOk)
            throw RestException(response);
        return Utils::versionCheck(response.body);
    } catch (const std::exception &) {
        LOG(ERROR) << "Failed to do version check: "
                   << describeFailure(std::current_exception()).log;
        return false;
    }
}
