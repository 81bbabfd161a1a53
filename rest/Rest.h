#pragma once

#include "AccessTokenInfo.h"
#include "AuthenticationInfo.h"
#include "DiscoveryInfo.h"
#include "RepositoryLinkSettings.h"
#include "RestContact.h"
#include "RestDocument.h"
#include "RestDocumentStatus.h"
#include "RestDocumentSummary.h"
#include "RestFolder.h"
#include "RestFolderAccess.h"
#include "RestForm.h"
#include "RestFormRecord.h"
#include "RestMail.h"
#include "RestProject.h"
#include "RestRepositoryLink.h"
#include "RestResponse.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <atomic>

class MetaDataModel;
class QThread;
class QTimer;
class RestClient;

// The signed-in session with the service. Owns the request engine; every call
// after sign-in goes through one of its operations, which throw RestException
// when the service refuses, and its subclass UnreadableAnswerException when a
// status-200 answer whose content the operation returns is not what it
// expects (not UTF-8, not JSON, no "Items" list, no sign-in record): such an
// answer is a failed request, never an empty result. The client's own
// exceptions (see RestClient) pass through unchanged.
class Rest : public QObject
{
    Q_OBJECT

public:
    // Password form: logs on at once and throws when that fails.
    Rest(const QString &serverUrl, const QString &user, const QString &password,
         const QString &proxyServer, const QString &proxyPort, const QString &proxyUser,
         const QString &proxyPassword);
    // Token form: carries a bearer token and keeps it fresh; sends nothing.
    Rest(const QString &serverUrl, const QString &accessToken, const QString &tokenUrl,
         const QString &clientId, const QString &refreshToken, int expiresIn,
         const QString &proxyServer, const QString &proxyPort, const QString &proxyUser,
         const QString &proxyPassword);
    ~Rest() override;

    void logon();
    void startTokenTimer(int expiresIn);
    // Cancel switch of the calling context: the calling thread's
    // RestOperation when it has one, else the switch that every thread
    // without an operation shares (see RestOperation). A worker that must not
    // be reached by other cancels installs an operation of its own; a
    // dialog cancels that worker through its operation object.
    void setCancelled(bool cancelled);
    // Ends every transfer of this session, whatever operation it belongs to,
    // until cleared; for stopping all work before the session goes away.
    void setAllCancelled(bool cancelled);

    // Sign-in steps that run before any session exists.
    static AuthenticationInfo getAuthenticationInfo(const QString &serverUrl,
                                                    const QString &proxyServer,
                                                    const QString &proxyPort,
                                                    const QString &proxyUser,
                                                    const QString &proxyPassword);
    static DiscoveryInfo getDiscoveryInfo(const QString &discoveryUrl, const QString &proxyServer,
                                          const QString &proxyPort, const QString &proxyUser,
                                          const QString &proxyPassword);
    static AccessTokenInfo exchangeToAccessToken(const QString &tokenUrl, const QString &clientId,
                                                 const QString &code, const QString &codeVerifier,
                                                 const QString &redirectUri,
                                                 const QString &proxyServer,
                                                 const QString &proxyPort, const QString &proxyUser,
                                                 const QString &proxyPassword);

    QList<RestProject> getProjects();
    RestProject getProject(int projectId);
    QList<RestFolder> getRootFolders(const int &projectId);
    QList<RestFolder> getFolders(const int &projectId, const int &parentId);
    RestFolder getFolder(int folderId);
    QList<RestDocument> getFolderDocuments(const RestFolder &folder);
    QList<RestDocument> getDocuments(QString folderId);
    // The same documents, as the summaries a synch compares.
    QVector<RestDocumentSummary> getDocumentSummaries(const QString &folderId);
    QList<RestDocument> getRevisions(const int &folderId, const int &documentId);
    QList<RestDocumentStatus> getDocumentStatuses(const int &projectId);
    QList<RestMail> getMails(const int &folderId);
    RestContact getContact(const int &projectId);
    QList<RestForm> getMetaDataForms(const RestFolder &folder);
    QList<RestRepositoryLink> getRepositoryLinks(int folderId);
    RestFormRecord getFormRecord(int recordId, int formId, int objectId);

    void downloadDocumentList(const int &folderId, QString filePath);
    // listedSize: the document's size as its listing gave it, which the
    // download may not pass (0: none given, no bound); see RestClient.
    // With sha1, the SHA-1 of the bytes written, taken as they were.
    void downloadDocument(const int &folderId, const int &documentId, QString filePath, bool lock,
                          double listedSize = 0, QByteArray *sha1 = nullptr);
    void downloadDocumentRevision(const int &folderId, const int &documentId, const int &revisionId,
                                  QString filePath, double listedSize = 0,
                                  QByteArray *sha1 = nullptr);
    void downloadRevision(const int &revisionId, QString filePath, double listedSize = 0,
                          QByteArray *sha1 = nullptr);
    // Into an open file, which the caller renames into place when whole;
    // sha1 as above.
    void downloadDocumentInto(int documentId, QIODevice *device, const QString &shownPath,
                              double listedSize = 0, QByteArray *sha1 = nullptr);
    void downloadDocumentListInto(int folderId, QIODevice *device, const QString &shownPath,
                                  QByteArray *sha1 = nullptr);

    void createRepositoryLink(int folderId, RepositoryLinkSettings settings);
    // Throws only when no answer came; an error status is the caller's to
    // report.
    RestResponse logDownload(int projectId, int objectId, QString objectType);

    RestFolder createDirectory(const QString &json, const int &projectId, const int &parentId,
                               bool unused);
    RestFolderAccess getFolderAccess(const int &folderId);
    void cacheFolderAccess(RestFolder folder);

    RestDocument uploadDocument(const int &folderId, const QString &name,
                                const QString &description, const int &statusId,
                                const QString &filePath, MetaDataModel *model,
                                QVector<QVariant> values, const int &documentId,
                                const bool revision, QByteArray *sha1 = nullptr);
    // The open file fd (size bytes from its start) as name: what was checked
    // is what is sent, never the file at a name looked up again. With sha1,
    // the SHA-1 of the bytes sent, taken as they were read (empty unless all
    // of them went out).
    RestDocument uploadDocumentFrom(int folderId, const QString &name, const QString &description,
                                    int statusId, int fd, qint64 size, int documentId,
                                    QByteArray *sha1 = nullptr);

    // Whether the version file names a newer version. Unless forced, only
    // when the reminder is due, so the caller shows the notice on true.
    bool checkNewVersionAvailable(bool force, QString user);

signals:
    void resetRestTimer();
    void enableRestTimer();
    void disableRestTimer();
    // The service answered a request of this session that it no longer knows
    // the session (losesSession). Emitted on the thread of the request; the
    // session's owner reacts.
    void sessionLost();
    // Progress of the transfers of threads without a RestOperation; a thread
    // with one gets its progress on the operation's signals instead.
    void uploadProgress(double current, double total);
    void downloadProgress(double current, double total);

public slots:
    void refreshAccessToken();
    void onUploadProgress(double current, double total);
    void onDownloadProgress(double current, double total);

private:
    void connectProgress();
    // The request engine holds this session while its token prompt is open.
    void keepAroundPrompt();
    // Throws RestException unless the status is 200, else emits resetRestTimer.
    const RestResponse &requireOk(const RestResponse &response);
    // Throws UnreadableAnswerException for a text answer that wasn't UTF-8.
    static void requireText(const RestResponse &response);
    // requireOk and requireText; the body for a reader.
    const QString &readable(const RestResponse &response);
    // The same for an answer asked for as UTF-8 bytes: those, not a text copy.
    QByteArray readableBytes(RestResponse &&response);
    // Throws RestException for an answer other than 200, after
    // announceIfLost.
    [[noreturn]] void refuse(const RestResponse &response);
    // Emits sessionLost when the answer says the session is lost.
    void announceIfLost(const RestResponse &response);
    template<typename Transfer>
    void runDownload(Transfer transfer);
    // The upload's second request: the document's metadata.
    RestDocument sendUploadMetaData(int folderId, const QString &name, const QString &uploadName,
                                    const QString &description, int statusId, MetaDataModel *model,
                                    QVector<QVariant> values, int documentId, bool revision);

    RestClient *client = nullptr;
    QMap<int, RestFolderAccess> folderAccessCache;
    QTimer *tokenTimer = nullptr;
    QString refreshToken;
    QString tokenUrl;
    QString clientId;
    // Worker threads and the GUI read and fill the rights cache at once.
    mutable QMutex cacheMutex;
    // One refresh at a time; callers that waited for a running one take its
    // outcome instead of refreshing again. Guards refreshToken too.
    QMutex refreshMutex;
    std::atomic<quint64> refreshRounds{0};
    std::atomic<QThread *> refreshingThread{nullptr};
};
