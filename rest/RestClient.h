#pragma once

#include "RepositoryLinkSettings.h"
#include "RestFolder.h"
#include "RestResponse.h"
#include "crypto/FreeSpace.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QIODevice;
class Sha1Digest;

// Carries every request to the document service, its OpenID Connect
// endpoints and the version file. Each thread that uses a client gets its own
// libcurl handle, made at its first request and released when the thread
// ends (or with the client), so requests of different threads run side by
// side while one thread's requests go out in order. The handles share the
// cookies (the password session's cookie works from every thread), the DNS
// cache and the TLS sessions through one libcurl share object; each handle
// keeps its own connections alive for its thread's next request.
//
// Cancel and progress belong to the work that sends a request: see
// RestOperation. Without an operation on the calling thread, the client's own
// cancel switch and its progress signals apply.
//
// A multi-factor demand on the GUI thread opens the installed token prompt
// (MultiFactorPrompt), one prompt at a time and with no lock held while it is
// open. A request of another
// thread that meets the demand while the prompt is open waits for its answer
// and is then sent again (or fails with MultiFactorAuthenticationException
// when the prompt was refused); with no prompt open it fails at once.
//
// The client must not be destroyed while a request of any thread runs on it.
//
// Every operation returns the answer as a RestResponse, whatever its HTTP
// status, or throws CurlConnectionException (transfer failed, stalled -- no
// byte moved for the stall limit while bytes were due --, no answer begun
// within the answer wait once the whole request was sent, an answer held in
// memory larger than the answer bound, an answer that states two different
// lengths, an answer with a header line longer than libcurl takes, an answer
// whose content encoding could not be decoded, or cancelled),
// UnreadableAnswerException (a download past its margin over the document's
// listed size), MultiFactorAuthenticationException (a token was wanted and
// not given) or IOException (a local file could not be read or written, also
// while a download was being written, or, for a download without a listed
// size, its file system would fall under its reserve: "Local File "<path>"
// could not be created or overwritten: <reason>").
//
// Text and byte answers are held in memory and bounded (answerLimit()), and
// so is a download's answer of any status but 200: its page is the answer's
// body, and the file gets none of it. A 200 download streams into its file
// and may pass the document's listed size, where the caller knows it from a
// listing, up to twice that size and 1 MiB (with a WARNING naming both
// sizes), and fails only when its file system is full. A download without a
// usable listed size (and the content list) has no such bound: it stops
// before the file system that holds its file falls under a reserve
// (downloadReserve()).
//
// The client does not judge what an answer holds: a text answer whose bytes
// aren't UTF-8 still arrives, marked (RestResponse::textIsUtf8), and the
// session refuses to read it.
//
// Answers are asked for with every content encoding libcurl can decode and
// arrive decoded; files hold the decoded bytes.
class RestClient : public QObject
{
    Q_OBJECT

public:
    // serverUrl as serverBaseUrl() makes it. Throws CurlException when
    // libcurl cannot make a handle.
    RestClient(const QString &serverUrl, const QString &proxyServer, const QString &proxyPort,
               const QString &proxyUser, const QString &proxyPassword, QObject *parent = nullptr);
    ~RestClient() override;

    // The base address of a configured server: "https://" in front unless it
    // starts with "http://" or "https://", and a trailing "/".
    static QString serverBaseUrl(const QString &server);
    // A transfer that moves no byte for this long while bytes are due fails
    // ("logindialog/transferStallSeconds", 1 s up to a day).
    static constexpr int defaultStallSeconds = 60;
    static constexpr int maxStallSeconds = 24 * 60 * 60;
    // That setting as the settings file has it now, or the default.
    static int configuredStallSeconds();
    // Once the whole request is sent, the service may work this long (storing
    // an upload, building an export) before its answer begins
    // ("logindialog/answerWaitSeconds", 1 s up to 7 days).
    static constexpr int defaultAnswerWaitSeconds = 10 * 60;
    static constexpr int maxAnswerWaitSeconds = 7 * 24 * 60 * 60;
    // The limits this client was made with, from the settings or the defaults.
    int stallLimitSeconds() const { return stallSeconds; }
    int answerWaitLimitSeconds() const { return answerWaitSeconds; }

    // An answer held in memory (not a download's document) larger than this
    // fails: far above any real listing, but a body that never ends can't
    // take the process's memory.
    static constexpr qint64 defaultAnswerLimit = qint64(256) * 1024 * 1024;
    static qint64 answerLimit() { return answerLimitBytes; }
    // Tests lower the bound for every client; 0 restores the default.
    static void setAnswerLimitForTests(qint64 bytes);
    // Tests set what every client's downloads find as room on their file
    // system; an empty reader restores volumeRoomOf.
    static void setVolumeRoomReaderForTests(VolumeRoomReader reader);
    // The most decoded bytes a download of a document listed with this size
    // takes (twice the size and 1 MiB); -1 when the size is no byte count.
    static qint64 sizeBoundOf(double listedSize);
    // Room on the file system is looked at again after this many bytes at
    // most.
    static constexpr qint64 roomCheckStep = qint64(4) << 20;

    void setCredentials(QString user, QString password);
    void setAccessToken(const QString &token);
    bool hasAccessToken() const;
    // An extra CA file, for servers whose certificate is signed privately.
    void setCaFile(const QString &path);
    // Sets the cancel switch of the calling thread's RestOperation, or, on a
    // thread without one, the client's own switch, which every thread
    // without an operation shares. While set, every running and later
    // transfer under that switch ends with "Canceled by user".
    void setCancelled(bool value);
    bool isCancelled() const;
    // While set, every transfer of this client ends with "Canceled by user",
    // whatever operation it belongs to (used when the session goes away).
    void setAllCancelled(bool value);
    // What the client keeps while its token prompt (an event loop) is open:
    // its owner's hold of the session, which may be closed in that loop.
    using PromptKeeper = std::function<std::shared_ptr<void>()>;
    void setPromptKeeper(PromptKeeper keeper);

    // Reads. All but getContact and getFormRecord carry their answer as raw
    // UTF-8 in bytes and leave body empty: a large list isn't also held as
    // text.
    RestResponse getProjects();
    RestResponse getProject(int projectId);
    RestResponse getRootFolders(const int &projectId);
    RestResponse getFolders(const int &projectId, const int &parentId);
    RestResponse getFolder(int folderId);
    RestResponse getFolderDocuments(const RestFolder &folder);
    RestResponse getDocuments(QString folderId);
    // The same listing as getDocuments.
    RestResponse getDocumentListing(const QString &folderId);
    RestResponse getRevisions(const int &documentId);
    RestResponse getContact(const int &projectId);
    RestResponse getDocumentStatuses(const int &projectId);
    RestResponse getMails(const int &folderId);
    RestResponse getRepositoryLinks(const int &folderId);
    RestResponse getFormRecord(const int &recordId, const int &formId, const int &objectId);
    RestResponse logoff();

    // Downloads into a file; the file is replaced only by a 200 answer.
    // listedSize is the document's size as its listing gave it (0: none
    // given): a 200 answer whose decoded bytes pass sizeBoundOf() fails,
    // and the file stays as it was.
    // With sha1, the SHA-1 of the bytes the file got, taken as they were
    // written (empty unless it was replaced).
    RestResponse downloadDocument(const int &documentId, QString filePath, bool lock,
                                  double listedSize = 0, QByteArray *sha1 = nullptr);
    RestResponse downloadDocumentRevision(const int &revisionId, QString filePath,
                                          double listedSize = 0, QByteArray *sha1 = nullptr);
    RestResponse downloadRevision(const int &revisionId, QString filePath, double listedSize = 0,
                                  QByteArray *sha1 = nullptr);
    RestResponse downloadDocumentList(const int &folderId, QString filePath);
    // The same into an open file, from where it stands; nothing is renamed
    // or removed. shownPath names it in a failure. With sha1, the SHA-1 of
    // the bytes written (empty unless the answer was a 200).
    RestResponse downloadDocumentInto(const int &documentId, QIODevice *device,
                                      const QString &shownPath, double listedSize = 0,
                                      QByteArray *sha1 = nullptr);
    RestResponse downloadDocumentListInto(const int &folderId, QIODevice *device,
                                          const QString &shownPath, QByteArray *sha1 = nullptr);

    // Writes with a text answer
    RestResponse createDirectory(const QString &json, const int &projectId, const int &parentId);
    RestResponse createRepositoryLink(int formId, int folderId, RepositoryLinkSettings settings);
    RestResponse setFolderAccess(const int &folderId, QString json);
    RestResponse uploadDocumentMetaData(const int &folderId, const QString &json);
    RestResponse logDownload(int projectId, int objectId, QString objectType);
    // partName and the part's file name (fileName, or the file's own name)
    // travel as Latin-1. With sha1, the SHA-1 of the bytes sent, taken as
    // they were read (empty unless all of them went out).
    RestResponse uploadDocument(QString partName, QString filePath, QByteArray *sha1 = nullptr,
                                const QString &fileName = QString());
    // The open file fd, from its start and size bytes long, read where it
    // was opened (never by a name again); fileName travels as Latin-1.
    RestResponse uploadDocumentFrom(QString partName, int fd, qint64 size, QString fileName,
                                    QByteArray *sha1 = nullptr);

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
    enum class Answer { Text, Device, TextNoTokenCheck, Bytes };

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
        long timeout = 0;             // whole transfer, seconds; 0 = none
        QString localFile;            // the file a download writes, for its failure text
        qint64 listed = -1;           // the document's listed size; -1: none usable
        qint64 sizeBound = -1;        // the most decoded bytes a download takes; -1: no bound
        Sha1Digest *digest = nullptr; // takes the bytes a download writes
    };

    // Why the engine itself ended a transfer.
    enum class Cut { None, Stalled, NoAnswer, TooLarge, TwoLengths, OverSize, NoRoom };
    // The longest header line libcurl takes (its CRLF included, less one).
    static constexpr qint64 headerLineLimit = CURL_MAX_HTTP_HEADER;

    // One transfer's state, for the cancel, the two time limits and the
    // checks of the answer.
    struct Progress
    {
        RestClient *client;
        int stallSeconds;
        int answerWaitSeconds;
        QByteArray *text; // the answer held in memory; for a download, a refusal's page
        qint64 textLimit;
        curl_off_t moved = -1;
        std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
        bool requestGoing = false;               // connected, the request is going out
        bool answerBegun = false;                // the final answer's status line arrived
        bool headEnded = false;                  // and its blank line after the headers
        QByteArray contentLength = QByteArray(); // the answer's first Content-Length value
        Cut cut = Cut::None;
        int status = 0;              // of the latest status line
        QIODevice *device = nullptr; // a download's target
        qint64 written = 0;          // bytes written to it
        qint64 sizeBound = -1;       // as Request::sizeBound
        int fd = -1;                 // the target's descriptor; -1: room not measured
        qint64 nextRoomCheck = 0;    // written bytes at which room is measured again
        // As Request::digest.
        Sha1Digest *digest = nullptr;
        // Bytes taken but not yet written: libcurl hands them over in pieces
        // of 16 KiB, and one write per writeBehind bytes costs far fewer calls.
        std::vector<char> pending = std::vector<char>();
    };
    // Not libcurl codes: transfers ended by the engine's own checks.
    static constexpr CURLcode stalledCode = CURL_LAST;
    static constexpr CURLcode noAnswerCode = CURLcode(CURL_LAST + 1);
    static constexpr CURLcode tooLargeCode = CURLcode(CURL_LAST + 2);
    static constexpr CURLcode twoLengthsCode = CURLcode(CURL_LAST + 3);
    static constexpr CURLcode longHeaderCode = CURLcode(CURL_LAST + 4);
    static constexpr CURLcode overSizeCode = CURLcode(CURL_LAST + 5);
    static constexpr CURLcode noRoomCode = CURLcode(CURL_LAST + 6);

    struct Handle;
    friend struct RestClientThreadHandles;

    // Shared by the engine and the endpoints (RestClientEndpoints.cpp).
    static const QByteArray fixedUserAgent;
    // A value put into a URL or a form body.
    static QString encoded(const QString &value);

    Request read(const QString &path) const;
    // A read whose answer arrives as raw bytes.
    Request listing(const QString &path) const;
    Request download(const QString &path, QIODevice *device) const;
    Request write(const QByteArray &method, const QString &path, const QByteArray &contentType,
                  const QByteArray &body) const;
    // With sha1, the SHA-1 of the bytes written into the file (empty unless
    // it was committed).
    RestResponse downloadInto(const QString &path, const QString &filePath, double listedSize = 0,
                              QByteArray *sha1 = nullptr);
    RestResponse downloadInto(const QString &path, QIODevice *device, const QString &shownPath,
                              double listedSize = 0, QByteArray *sha1 = nullptr);
    // The listed size of a document as a byte count; -1 when it is none (0,
    // negative, a fraction, not a number).
    static qint64 listedBytes(double listedSize);
    // A download's bounds: its listed size and the most bytes it takes.
    static void bound(Request &request, double listedSize);

    // Transfers on the calling thread's handle and handles a multi-factor demand.
    RestResponse send(const Request &request);
    // Sets every per-request option on the handle and runs the request.
    CURLcode transfer(CURL *curl, const Request &request, QByteArray *text);
    // The steps of a transfer: the proxy, the method and its body, the CA
    // file and the header lines (the caller frees them), where the answer
    // goes and the time limits, the run itself, and the code of a transfer
    // that the engine's own checks ended.
    void applyProxy(CURL *curl) const;
    static void applyMethod(CURL *curl, const Request &request);
    curl_slist *applyCredentials(CURL *curl, const Request &request) const;
    static void applyAnswer(CURL *curl, const Request &request, Progress *progress);
    static CURLcode perform(CURL *curl, Progress *progress);
    static CURLcode engineCode(CURLcode code, const Progress &progress, bool inMemory);
    // The proxy as set: its server and, when set, its port.
    QString proxyName() const;
    // Returns once a token prompt (this thread's or another's, answered since
    // the request went out at promptRound `seen`) has sent a token; throws
    // MultiFactorAuthenticationException when there is none to wait for or
    // it was refused.
    void awaitToken(const QString &message, quint64 &seen);
    void provideToken(const QString &token);
    // The calling thread's handle, made on first use.
    CURL *handle();
    void applyDefaults(CURL *curl);
    static int statusCode(CURL *curl);
    [[noreturn]] void throwFor(CURLcode code, const Request &request);
    static void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *client);
    static void unlockShare(CURL *, curl_lock_data data, void *client);

    static int progressCallback(void *client, curl_off_t dltotal, curl_off_t dlnow,
                                curl_off_t ultotal, curl_off_t ulnow);
    static size_t writeToBytes(char *data, size_t size, size_t count, void *progress);
    static size_t readHeader(char *data, size_t size, size_t count, void *progress);
    static int requestStarts(void *progress, char *, char *, int, int);
    static size_t writeToDevice(char *data, size_t size, size_t count, void *progress);
    // Writes the bytes taken and not yet written; false when the device
    // took them not all (its error string tells why).
    static bool writePending(Progress *progress);
    // A download's answer: a refusal's page as its body.
    static RestResponse deviceAnswer(int status, const QByteArray &page);
    static bool withinSizeBound(Progress *progress, size_t more);
    // Whether more bytes of a download without a size bound leave the
    // target's file system above its reserve, measured every roomCheckStep
    // bytes at most (one with a bound always has room).
    static bool roomFor(Progress *progress, size_t more);
    // The WARNING of a whole download that passed its listed size.
    static void warnPastListed(const Request &request, const Progress &progress);
    // The failure of a download past its margin, and of one that found no room.
    [[noreturn]] static void throwOverSize(const Request &request);
    [[noreturn]] static void throwNoRoom(const Request &request);

    std::atomic<bool> cancelled{false};
    int stallSeconds = defaultStallSeconds;           // set once, by the constructor
    int answerWaitSeconds = defaultAnswerWaitSeconds; // set once, by the constructor
    static std::atomic<qint64> answerLimitBytes;
    std::atomic<bool> allCancelled{false};
    // Guards the credentials, the bearer line and the CA file, which the
    // session may change while a transfer runs on another thread.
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

    const quint64 id; // never reused, unlike the address
    CURLSH *share = nullptr;
    std::mutex shareLocks[CURL_LOCK_DATA_LAST];
    // This client's handles on every thread; guarded by the handle registry's lock.
    std::vector<std::shared_ptr<Handle>> handles;

    // The token prompt: one at a time; each answer ends a round.
    std::mutex promptMutex;
    std::condition_variable promptAnswered;
    bool promptOpen = false;
    quint64 promptRound = 0;
    bool promptAccepted = false;
    PromptKeeper promptKeeper;
};
