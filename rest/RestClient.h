#pragma once

#include "RepositoryLinkSettings.h"
#include "RestFolder.h"
#include "RestResponse.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <string>

class QIODevice;

// Carries every request to the document service, its OpenID Connect
// endpoints and the version file over one libcurl handle. Requests from any
// thread are serialised by one mutex; cookies and connections live as long
// as the client.
//
// Every operation returns the answer as a RestResponse, whatever its HTTP
// status, or throws CurlConnectionException (transfer failed or cancelled),
// MultiFactorAuthenticationException (a token was wanted and not given) or
// IOException (a local file could not be read or written).
class RestClient : public QObject
{
    Q_OBJECT

public:
    // serverUrl gets "https://" in front unless it starts with "http", and a
    // trailing "/". Throws CurlException when libcurl cannot make a handle.
    RestClient(const QString &serverUrl, const QString &proxyServer, const QString &proxyPort,
               const QString &proxyUser, const QString &proxyPassword, QObject *parent = nullptr);
    ~RestClient() override;

    void setCredentials(QString user, QString password);
    void setAccessToken(const QString &token);
    bool hasAccessToken() const;
    // An extra CA file, for servers whose certificate is signed privately.
    void setCaFile(const QString &path);
    // While set, every running and later transfer ends with "Canceled by user".
    void setCancelled(bool value);
    bool isCancelled() const;

    // Reads with a text answer
    RestResponse getProjects();
    RestResponse getProject(int projectId);
    RestResponse getRootFolders(const int &projectId);
    RestResponse getFolders(const int &projectId, const int &parentId);
    RestResponse getFolder(int folderId);
    RestResponse getFolderDocuments(const RestFolder &folder);
    RestResponse getDocuments(QString folderId);
    RestResponse getRevisions(const int &documentId);
    RestResponse getContact(const int &projectId);
    RestResponse getDocumentStatuses(const int &projectId);
    RestResponse getMails(const int &folderId);
    RestResponse getRepositoryLinks(const int &folderId);
    RestResponse getFormRecord(const int &recordId, const int &formId, const int &objectId);
    RestResponse logoff();

    // Downloads into a file; the file is replaced only by a 200 answer.
    RestResponse downloadDocument(const int &documentId, QString filePath, bool lock);
    RestResponse downloadDocumentRevision(const int &revisionId, QString filePath);
    RestResponse downloadRevision(const int &revisionId, QString filePath);
    RestResponse downloadDocumentList(const int &folderId, QString filePath);

    // Writes with a text answer
    RestResponse createDirectory(const QString &json, const int &projectId, const int &parentId);
    RestResponse createRepositoryLink(int formId, int folderId, RepositoryLinkSettings settings);
    RestResponse setFolderAccess(const int &folderId, QString json);
    RestResponse uploadDocumentMetaData(const int &folderId, const QString &json);
    RestResponse logDownload(int projectId, int objectId, QString objectType);
    // partName and the file path travel as Latin-1.
    RestResponse uploadDocument(QString partName, QString filePath);

    // Sign-in and other requests
    RestResponse logon();
    RestResponse getAuthenticationInfo();
    RestResponse getDiscoveryInfo(QString url);
    // body is a finished form body; its values must be percent-encoded.
    RestResponse requestToken(QString url, QString body);
    // versionFileUrl is the whole address of the version file.
    RestResponse getVersions(const QString &versionFileUrl, QString user);

signals:
    void uploadProgress(double amount, double total);
    void downloadProgress(double amount, double total);

private:
    enum class Answer { Text, Device, TextNoTokenCheck };

    // Everything a request puts on the handle, so it can be sent again
    // unchanged after a multi-factor token.
    struct Request
    {
        std::string url;
        QByteArray method = "GET"; // GET, POST or PUT
        bool hasBody = false;
        QByteArray body;
        bool bearer = true; // the bearer line first, when one is set
        QList<QByteArray> headers;
        curl_mime *mime = nullptr;
        Answer answer = Answer::Text;
        QIODevice *device = nullptr;
        long connectTimeout = 0;
        long timeout = 0; // whole transfer, seconds; 0 = none
    };

    Request read(const QString &path) const;
    Request download(const QString &path, QIODevice *device) const;
    Request write(const QByteArray &method, const QString &path, const QByteArray &contentType,
                  const QByteArray &body) const;
    RestResponse downloadInto(const QString &path, const QString &filePath);

    // Locks, transfers, handles a multi-factor demand and unlocks.
    RestResponse send(const Request &request);
    // With the mutex held: set every per-request option and run the request.
    CURLcode transfer(const Request &request, QByteArray *text);
    void provideToken(const QString &token);
    void applyDefaults();
    int statusCode();
    [[noreturn]] static void throwFor(CURLcode code);

    static int progressCallback(void *client, curl_off_t dltotal, curl_off_t dlnow,
                                curl_off_t ultotal, curl_off_t ulnow);
    static size_t writeToBytes(char *data, size_t size, size_t count, void *bytes);
    static size_t writeToDevice(char *data, size_t size, size_t count, void *device);

    std::atomic<bool> cancelled{false};
    // Guards the credentials and the bearer line, which the session may
    // change while a transfer runs on another thread.
    mutable QMutex credentialsMutex;
    QString user;
    QString password;
    std::string bearerHeader;
    bool accessTokenSet = false;
    std::string proxyServer;
    std::string proxyUser;
    std::string proxyPassword;
    std::string proxyCredentials;
    int proxyPort = 0;
    bool useProxyServer = false;
    bool useProxyPort = false;
    bool useProxyUser = false;
    bool useProxyPassword = false;
    std::string baseUrl;
    std::string caFile;
    CURL *curl = nullptr;
    QMutex mutex;
};
