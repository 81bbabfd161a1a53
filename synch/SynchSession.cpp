#include "synch/SynchSession.h"

#include "base/CredentialObfuscator.h"
#include "base/Globals.h"
#include "base/SystemReason.h"
#include "rest/CurlConnectionException.h"
#include "rest/CurlException.h"
#include "rest/FailureText.h"
#include "rest/IOException.h"
#include "rest/JSONParser.h"
#include "rest/JSONWriter.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "rest/RestOperation.h"
#include "rest/SessionOwner.h"
#include "rest/UnreadableAnswerException.h"
#include "synch/SynchLog.h"
#include "synch/SynchRecords.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QSettings>
#include <QThread>

#include <easylogging++.h>

namespace {

using SynchLog::quoted;

// One unattended sign-in at a time.
QMutex signInMutex;
// Why the last unattended sign-in could not connect, or what the service or
// the stored values lacked; guarded by signInMutex.
QString lastConnectionFailure;
QString lastRefusal;
// Set before the runs start.
std::function<void(const QString &)> signInFailureReport;

QString responseMessage(const RestException &e)
{
    // An answer that can't be read holds no message: why it can't stands in.
    if (dynamic_cast<const UnreadableAnswerException *>(&e))
        return QString::fromUtf8(e.what());
    return JSONParser::parseMessage(e.response.body);
}

std::shared_ptr<Rest> requireSession()
{
    std::shared_ptr<Rest> session = holdSynchSession();
    if (!session)
        throw CurlConnectionException(QStringLiteral("No session to the service"));
    return session;
}

// Whether the calling thread's run was stopped: from the window (logout,
// closing), or by a signal to a run without a window.
bool runAborted()
{
    const RestOperation *operation = RestOperation::current();
    return operation && operation->isCancelled();
}

// A stopped run ends at its next request: the cancelled request goes up to
// the run, which says so, instead of being logged as a connection failure.
void passOnAbort()
{
    if (runAborted())
        throw;
}

bool onMainThread()
{
    return QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The service's answer to a sign-in it did not take: its status and, when it
// gave one, its message.
QString refusalCause(const RestException &e)
{
    const QString message = responseMessage(e);
    return QStringLiteral("the service answered with status ") +
            QString::number(e.response.statusCode) +
            (message.isEmpty() ? QString() : QStringLiteral(": ") + message);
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
                QStringLiteral(" could not reach the server (") + lastConnectionFailure +
                QLatin1Char(')') + noDialog;
    const QString cause = !lastRefusal.isEmpty()
            ? lastRefusal
            : QStringLiteral("no sign-in was saved there: sign in once in the window with "
                             "\"Remember password\" ticked");
    return QStringLiteral("No usable sign-in is stored in ") + file + QStringLiteral(" (") + cause +
            QLatin1Char(')') + noDialog;
}

// Whole path components: "/data/project2" is not inside "/data/project".
bool isInside(const QString &path, const QString &folder)
{
    const QString p = QDir::cleanPath(path);
    const QString f = QDir::cleanPath(folder);
    if (p == f)
        return true;
    return p.startsWith(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
}

// The folder a path leads to, links followed and ".." taken away: "/.." or
// a link to "/" is the root, and a link to another synch's folder is that
// folder. A path that leads nowhere keeps its cleaned spelling.
QString resolvedFolder(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Why a synch can't have path as its local folder; empty when it can. A
// relative path would be whatever folder the program was started in, and
// the root holds everything else.
QString localFolderRefusal(const QString &path)
{
    // Qt counts ":/..." resource paths as absolute; they are no folder of the user's.
    if (!QDir::isAbsolutePath(path) || path.startsWith(QLatin1Char(':')))
        return QStringLiteral(" is not an absolute path");
    if (QDir(resolvedFolder(path)).isRoot())
        return QStringLiteral(" is the root folder, which is never synched");
    return QString();
}

// A synch that can never run (the root as its folder) holds no other.
bool canHoldOthers(const SynchEntry &other)
{
    return !other.localPath.isEmpty() && !other.folderID.isEmpty() &&
            localFolderRefusal(other.localPath).isEmpty();
}

QString nestedText(const QString &where, const QString &otherId)
{
    return QStringLiteral("This entry synchs a ") + where +
            QStringLiteral(" subfolder of an already existing synch. This is not allowed. "
                           "Check synch ") +
            otherId + QLatin1Char('.');
}

// Whether one folder holds the other: inside only, or either way round.
bool nested(const QString &path, const QString &folder, bool eitherWay)
{
    return isInside(path, folder) || (eitherWay && isInside(folder, path));
}

// Why a synch of the resolved local folder and remotePath may not be beside
// other, whose folders would hold it (or, eitherWay, lie in it); empty when
// they don't. The other's remote folder is only looked up when the local
// folders don't already say no.
QString nestingRefusal(const QString &resolved, const QString &remotePath, const SynchEntry &other,
                       SynchValidationPass &pass, bool eitherWay)
{
    if (nested(resolved, resolvedFolder(other.localPath), eitherWay))
        return nestedText(QStringLiteral("local"), other.id);
    const SynchValidationPass::Remote &theirs = pass.remote(other.folderID);
    if (theirs.folder.id != 0 && !remotePath.isEmpty() &&
        nested(remotePath, theirs.path, eitherWay))
        return nestedText(QStringLiteral("Orvani Vantu"), other.id);
    return QString();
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
    if (runAborted())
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

void setSignInFailureReport(std::function<void(const QString &)> report)
{
    signInFailureReport = std::move(report);
}

QString signInFailureCause(const std::exception &failure)
{
    if (const auto *connection = dynamic_cast<const CurlConnectionException *>(&failure))
        return connection->message;
    if (const auto *refusal = dynamic_cast<const RestException *>(&failure))
        return refusalCause(*refusal);
    return QString::fromUtf8(failure.what());
}

int secondsUntil(QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid() || value.toString().isEmpty())
        return 0;
    const qint64 s = QDateTime::currentDateTime().secsTo(value.toDateTime());
    return s > 30 ? int(qMin<qint64>(s, std::numeric_limits<int>::max())) : -1;
}

bool createUnattendedSession()
{
    lastConnectionFailure.clear();
    lastRefusal.clear();
    const auto settings = Globals::openSettings();
    if (!settings->childGroups().contains(Globals::loginGroup, Qt::CaseSensitive))
        return false;
    CredentialObfuscator obfuscator(Globals::obfuscationKey(settings->fileName()));
    settings->beginGroup(Globals::loginGroup);
    const auto text = [&](const QString &key) { return settings->value(key).toString(); };
    // The session made here becomes the synch session unless it failed as
    // below; any other failure (a multi-factor demand) leaves it in place, as
    // the caller meets that failure on it.
    Rest *made = nullptr;
    bool failed = false;
    // Why it failed: a server out of reach must not read as wrong credentials.
    QString cause;
    // A sign-in made without "Remember password" keeps none: the service's
    // refusal is then no news about the password.
    bool noPassword = false;
    const auto adoptUnlessFailed = qScopeGuard([&] {
        if (made && !failed)
            SessionOwner::instance().adopt(made);
    });
    try {
        const QString token = obfuscator.reveal(text(Globals::keyToken));
        if (!token.isEmpty()) {
            const int expiresIn = secondsUntil(*settings, Globals::keyTokenExpire);
            const QString storedRefresh = text(Globals::keyRefreshToken);
            made = new Rest(text(Globals::keyServer), token, text(Globals::keyTokenUrl),
                            text(Globals::keyClientId), obfuscator.reveal(storedRefresh), expiresIn,
                            text(Globals::keyProxyServer), text(Globals::keyProxyPort),
                            text(Globals::keyProxyUsername),
                            obfuscator.reveal(text(Globals::keyProxyPassword)));
            if (expiresIn < 0 && !storedRefresh.isEmpty() &&
                secondsUntil(*settings, Globals::keyRefreshExpire) >= 0)
                made->refreshAccessToken();
            made->getContact(-1);
        } else {
            const QString password = obfuscator.reveal(text(Globals::keyPassword));
            noPassword = password.isEmpty();
            made = new Rest(text(Globals::keyServer), text(Globals::keyLogin), password,
                            text(Globals::keyProxyServer), text(Globals::keyProxyPort),
                            text(Globals::keyProxyUsername),
                            obfuscator.reveal(text(Globals::keyProxyPassword)));
        }
    } catch (const CurlConnectionException &e) {
        // A session the service refused is dropped, not logged off.
        failed = true;
        if (!runAborted()) {
            lastConnectionFailure = e.message;
            cause = e.message;
            const QString text = QStringLiteral("Unable to connect to the server: ") + e.message;
            LOG(ERROR) << text;
            appendSynchLogLine(text, true);
        }
    } catch (const RestException &e) {
        failed = true;
        cause = noPassword ? QStringLiteral("it holds no password: sign in once in the window "
                                            "with \"Remember password\" ticked")
                           : signInFailureCause(e);
        lastRefusal = cause;
    }
    settings->endGroup();
    if (made && !failed)
        return true;
    if (runAborted())
        return false;
    appendSynchLogLine(QStringLiteral("Unable to connect to Orvani Vantu server, all credentials "
                                      "must be saved correctly in the ") +
                               QDir::toNativeSeparators(settings->fileName()) +
                               QStringLiteral(" file: ") + cause,
                       true);
    return false;
}

void logonSynchSession()
{
    requireSession()->logon();
}

const SynchValidationPass::Remote &SynchValidationPass::remote(const QString &folderID)
{
    auto it = m_remotes.find(folderID);
    if (it != m_remotes.end())
        return it.value();
    Remote remote;
    try {
        // No log lines here: another synch's missing folder is not this run's
        // failure, and the own one is reported by the validation's message.
        const std::shared_ptr<Rest> session = m_session ? m_session : requireSession();
        remote.folder = session->getFolder(folderID.toInt());
        if (remote.folder.id != 0) {
            remote.project = session->getProject(remote.folder.getProjectId());
            remote.path = remote.project.name + QLatin1Char('/') + remote.folder.getPath();
        }
    } catch (const RestException &) {
        // A folder the service refuses to show counts as not found.
        remote = Remote();
    }
    return m_remotes.insert(folderID, remote).value();
}

bool validateSynch(const SynchEntry &entry, QString &message, SynchValidationPass *pass,
                   QString *localFolder)
{
    SynchValidationPass ownPass;
    if (!pass)
        pass = &ownPass;
    const QString invalid = QStringLiteral("Synch is no longer valid: ");

    if (entry.localPath.isEmpty() || entry.folderID.isEmpty()) {
        message =
                invalid + QStringLiteral("the local folder or the Orvani Vantu folder is not set");
        return false;
    }
    if (!entry.isUpload() && !entry.isDownload()) {
        message = invalid + QStringLiteral("unknown direction ") + quoted(entry.direction);
        return false;
    }
    const QString refusal = localFolderRefusal(entry.localPath);
    if (!refusal.isEmpty()) {
        message = invalid + QStringLiteral("Local Folder ") + quoted(entry.localPath) + refusal;
        return false;
    }
    const QString resolved = resolvedFolder(entry.localPath);
    const QFileInfo local(resolved);
    if (!local.exists() || !local.isDir()) {
        message = invalid + QStringLiteral("Local Folder ") + quoted(entry.localPath) +
                QStringLiteral(" no longer exists");
        return false;
    }
    if (!local.isReadable()) {
        message = invalid + QStringLiteral("Local Folder ") + quoted(entry.localPath) +
                QStringLiteral(" is not readable");
        return false;
    }
    const SynchValidationPass::Remote own = pass->remote(entry.folderID);
    if (own.folder.id == 0) {
        message = invalid + QStringLiteral("Orvani Vantu Folder (") + entry.folderID +
                QStringLiteral(") not found");
        return false;
    }
    const RestFolderAccess rights = synchGetFolderAccess(entry.folderID.toInt());
    const QString insufficient = invalid +
            QStringLiteral("insufficient access to Orvani Vantu Folder ") +
            quoted(own.folder.name) + QStringLiteral(" (") + entry.folderID;
    if (entry.isDownload()) {
        if (!rights.canView || !rights.canDownload) {
            message = insufficient + QStringLiteral("), view and download access required");
            return false;
        }
    } else if (!rights.canView || !rights.canAdd || !rights.canAddRevision) {
        message = insufficient + QStringLiteral("), view, add and add revision access required");
        return false;
    }

    for (const SynchEntry &other : loadedSynchs()) {
        if (other.id == entry.id || !canHoldOthers(other))
            continue;
        message = nestingRefusal(resolved, own.path, other, *pass, false);
        if (!message.isEmpty())
            return false;
    }
    message = QStringLiteral("Synch entry is still valid");
    if (localFolder)
        *localFolder = resolved;
    return true;
}

QString synchOverlapRefusal(const QString &localPath, const QString &folderID,
                            const std::shared_ptr<Rest> &session)
{
    SynchValidationPass pass(session);
    return synchOverlapRefusalAt(localPath, pass.remote(folderID).path, pass);
}

QString synchOverlapRefusalAt(const QString &localPath, const QString &remotePath,
                              SynchValidationPass &pass)
{
    const QString resolved = resolvedFolder(localPath);
    for (const SynchEntry &other : getSynchs()) {
        if (!canHoldOthers(other))
            continue;
        const QString refusal = nestingRefusal(resolved, remotePath, other, pass, true);
        if (!refusal.isEmpty())
            return refusal;
    }
    return QString();
}

QStringList synchedLocalFolders()
{
    QStringList folders;
    for (const SynchEntry &synch : getSynchs()) {
        if (canHoldOthers(synch))
            folders << resolvedFolder(synch.localPath);
    }
    return folders;
}

bool insideSynchedFolder(const QString &path, const QStringList &synchedFolders)
{
    const QString resolved = resolvedFolder(path);
    for (const QString &folder : synchedFolders) {
        if (isInside(resolved, folder))
            return true;
    }
    return false;
}

RestFolder synchGetFolder(int folderId)
{
    const RestFolder folder = requireSession()->getFolder(folderId);
    if (folder.id == 0)
        writeSynchLog(QStringLiteral("Folder (") + QString::number(folderId) +
                              QStringLiteral(") was not found"),
                      true);
    return folder;
}

RestFolder synchGetFolder(const QString &folderId)
{
    return synchGetFolder(folderId.toInt());
}

RestProject synchGetProject(int projectId)
{
    const RestProject project = requireSession()->getProject(projectId);
    if (project.id == 0)
        writeSynchLog(QStringLiteral("Project (") + QString::number(projectId) +
                              QStringLiteral(") was not found"),
                      true);
    return project;
}

RestFolderAccess synchGetFolderAccess(int folderId)
{
    try {
        return requireSession()->getFolderAccess(folderId);
    } catch (const RestException &) {
    } catch (const CurlConnectionException &) {
        passOnAbort();
    }
    return RestFolderAccess();
}

namespace {

// What failed, for the end of a listing's error line: the service's own words
// where its answer has them.
QString listingFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const RestException &e) {
        const QString message = responseMessage(e);
        return QStringLiteral(", Response: ") +
                (message.isEmpty() ? describeFailure(failure).log : message);
    } catch (...) { }
    return QStringLiteral(": ") + describeFailure(failure).log;
}

} // namespace

std::optional<QList<RestFolder>> synchGetFolders(int folderId)
{
    const QString folder = QStringLiteral("(") + QString::number(folderId) + QLatin1Char(')');
    try {
        return requireSession()->getFolders(0, folderId);
    } catch (const CurlConnectionException &e) {
        passOnAbort();
        writeSynchLog(
                QStringLiteral("Connection error while retreiving the subfolders of a folder ") +
                        folder + QStringLiteral(": ") + e.message,
                true);
    } catch (const MultiFactorAuthenticationException &) {
        // The run's failure, not the folder's.
        throw;
    } catch (const std::exception &) {
        writeSynchLog(QStringLiteral("Error while retreiving the subfolders of a Folder ") +
                              folder + listingFailure(std::current_exception()),
                      true);
    }
    return std::nullopt;
}

std::optional<QVector<RestDocumentSummary>> synchGetDocuments(const QString &folderId)
{
    try {
        return requireSession()->getDocumentSummaries(folderId);
    } catch (const CurlConnectionException &e) {
        passOnAbort();
        writeSynchLog(
                QStringLiteral("Connection error while retreiving the Documents of a Folder (") +
                        folderId + QStringLiteral("): ") + e.message,
                true);
    } catch (const MultiFactorAuthenticationException &) {
        // The run's failure, not the folder's.
        throw;
    } catch (const std::exception &) {
        writeSynchLog(QStringLiteral("Error while retreiving the Documents of a Folder (") +
                              folderId + QLatin1Char(')') +
                              listingFailure(std::current_exception()),
                      true);
    }
    return std::nullopt;
}

std::optional<QList<RestDocument>> synchGetRevisions(int folderId, int documentId)
{
    try {
        return requireSession()->getRevisions(folderId, documentId);
    } catch (const CurlConnectionException &e) {
        passOnAbort();
        writeSynchLog(QStringLiteral("Connection error while retreiving the Revisions of Orvani "
                                     "Vantu Document (") +
                              QString::number(documentId) + QStringLiteral("): ") + e.message,
                      true);
    } catch (const MultiFactorAuthenticationException &) {
        throw;
    } catch (const std::exception &) {
        writeSynchLog(QStringLiteral("Error while retreiving the Revisions of Orvani Vantu "
                                     "Document (") +
                              QString::number(documentId) + QLatin1Char(')') +
                              listingFailure(std::current_exception()),
                      true);
    }
    return std::nullopt;
}

RestContact synchGetContact(int id)
{
    try {
        return requireSession()->getContact(id);
    } catch (const CurlConnectionException &) {
        passOnAbort();
        writeSynchLog(QStringLiteral("Rest connection error while retreiving the contact"), true);
    }
    return RestContact();
}

QList<RestDocumentStatus> synchGetDocumentStatuses(int projectId)
{
    try {
        return requireSession()->getDocumentStatuses(projectId);
    } catch (const CurlConnectionException &) {
        passOnAbort();
        writeSynchLog(QStringLiteral("Rest connection error while retreiving document statusses "
                                     "for project (") +
                              QString::number(projectId) + QLatin1Char(')'),
                      true);
    }
    return {};
}

RestFolder synchCreateFolder(int projectId, int parentId, const QString &name, bool flag)
{
    try {
        return requireSession()->createDirectory(
                JSONWriter::newFolderToJson(name, QStringLiteral("documents")), projectId, parentId,
                flag);
    } catch (const CurlConnectionException &) {
        passOnAbort();
        writeSynchLog(QStringLiteral("Network connection problem"), true);
    } catch (const RestException &e) {
        writeSynchLog(QStringLiteral("Failed to create new Folder in Project (") +
                              QString::number(projectId) + QStringLiteral(") for parent Folder (") +
                              QString::number(parentId) + QStringLiteral("), response: ") +
                              responseMessage(e),
                      true);
    }
    return RestFolder();
}

namespace {

// Which document and which local file a failed transfer was about.
QString transferSubject(int documentId, const QString &documentName, const QString &filePath)
{
    QString text = QStringLiteral("Orvani Vantu Document ");
    if (!documentName.isEmpty())
        text += quoted(documentName) + QLatin1Char(' ');
    return text + QLatin1Char('(') + QString::number(documentId) +
            QStringLiteral("), Local File ") + quoted(filePath);
}

} // namespace

bool synchDownloadDocument(int, int documentId, QIODevice *device, const QString &filePath,
                           const QString &documentName, double listedSize,
                           const QString &unmadeReason)
{
    try {
        // No file beside the target could be made.
        if (!device)
            throw IOException(QStringLiteral("Could not open or write file ") + filePath, QString(),
                              unmadeReason);
        requireSession()->downloadDocumentInto(documentId, device, filePath, listedSize);
        return true;
    } catch (const CurlConnectionException &e) {
        passOnAbort();
        writeSynchLog(QStringLiteral("Connection error, document (revision) download failed: ") +
                              e.message + QStringLiteral("; ") +
                              transferSubject(documentId, documentName, filePath),
                      true);
    } catch (const IOException &e) {
        writeSynchLog(
                SystemReason::appended(QStringLiteral("Failed to download Document (") +
                                               QString::number(documentId) +
                                               QStringLiteral("), Local File ") + quoted(filePath) +
                                               QStringLiteral(" could not be created or "
                                                              "overwritten; ") +
                                               transferSubject(documentId, documentName, filePath),
                                       e.reason),
                true);
    } catch (const std::exception &) {
        // Any other failure of one document: logged, and the walk goes on.
        writeSynchLog(QStringLiteral("Failed to download Document (") +
                              QString::number(documentId) + QStringLiteral("), ") +
                              describeFailure(std::current_exception()).log + QStringLiteral("; ") +
                              transferSubject(documentId, documentName, filePath),
                      true);
    }
    return false;
}

std::optional<RestDocument> synchUploadDocument(int folderId, const QString &fileName,
                                                const QString &description, int statusId, int fd,
                                                qint64 size, const QString &filePath,
                                                int documentId)
{
    // A new document has no id yet: the local file and the name it gets say which.
    const QString subject = documentId != 0 ? transferSubject(documentId, fileName, filePath)
                                            : QStringLiteral("new Orvani Vantu Document ") +
                    quoted(fileName) + QStringLiteral(", Local File ") + quoted(filePath);
    try {
        return requireSession()->uploadDocumentFrom(folderId, fileName, description, statusId, fd,
                                                    size, documentId);
    } catch (const CurlConnectionException &e) {
        passOnAbort();
        writeSynchLog(QStringLiteral("Connection error occured while uploading a document: ") +
                              e.message + QStringLiteral("; ") + subject,
                      true);
    } catch (const IOException &) {
        writeSynchLog(QStringLiteral("Failed to upload Document, file doesn't exist or can't be "
                                     "read: ") +
                              quoted(filePath) + QStringLiteral("; ") + subject,
                      true);
    } catch (const RestException &e) {
        if (e.response.body.contains(QLatin1String("Document exists in recycle bin")))
            writeSynchLog(QStringLiteral("Failed to upload Document, Document exists in recycle "
                                         "bin, ask your administrator to remove or restore it; ") +
                                  subject,
                          true);
        else if (documentId != 0)
            writeSynchLog(QStringLiteral("Failed to upload Document Revision in Folder (") +
                                  QString::number(folderId) + QStringLiteral(") for Document (") +
                                  QString::number(documentId) + QStringLiteral("), message: ") +
                                  responseMessage(e) + QStringLiteral("; ") + subject,
                          true);
        else
            writeSynchLog(QStringLiteral("Failed to upload Document in Folder (") +
                                  QString::number(folderId) + QStringLiteral("), message: ") +
                                  responseMessage(e) + QStringLiteral("; ") + subject,
                          true);
    }
    return std::nullopt;
}
