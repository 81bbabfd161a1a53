#include "RestClient.h"

#include "CurlConnectionException.h"
#include "CurlException.h"
#include "IOException.h"
#include "JSONParser.h"
#include "ListingScan.h"
#include "LogText.h"
#include "MultiFactorAuthenticationException.h"
#include "MultiFactorPrompt.h"
#include "RestOperation.h"
#include "base/Globals.h"
#include "base/ReplacementFile.h"
#include "base/SystemReason.h"
#include "crypto/Sha1Digest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QThread>
#include <QUrl>

#include <easylogging++.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

namespace {

const QString tokenDemand = QStringLiteral("Token_Authentication");

// The URL as it may appear in the log: a multi-factor token is masked.
std::string loggable(const std::string &url)
{
    static const std::string key = "token=";
    std::string out = url;
    size_t pos = 0;
    while ((pos = out.find(key, pos)) != std::string::npos) {
        const bool wholeKey = pos == 0 || out[pos - 1] == '?' || out[pos - 1] == '&';
        pos += key.size();
        if (!wholeKey)
            continue;
        const size_t end = out.find('&', pos);
        out.replace(pos, (end == std::string::npos ? out.size() : end) - pos, "*****");
    }
    return out;
}

struct SlistFree
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Whether a token demand may be put to the user: on the GUI thread, or for
// a worker's walk that asks there (RestOperation::asksTokenOnAppThread).
bool interactive()
{
    if (startedWithArguments)
        return false;
    const RestOperation *operation = RestOperation::current();
    return onGuiThread() || (operation && operation->asksTokenOnAppThread());
}

// Every client's handles live in one registry, so that a thread's end and a
// client's end, which may happen at once on two threads, release each handle
// exactly once. Never destroyed: thread-local cleanups run late at exit.
std::mutex &registryMutex()
{
    static std::mutex *mutex = new std::mutex;
    return *mutex;
}

std::atomic<quint64> nextClientId{1};

std::once_flag curlInitialised;

[[noreturn]] void throwWriteFailure(const QString &filePath, const QString &reason)
{
    throw IOException(SystemReason::appended(QStringLiteral("Local File \"") +
                                                     QDir::toNativeSeparators(filePath) +
                                                     QStringLiteral("\" could not be created or "
                                                                    "overwritten"),
                                             reason),
                      filePath, reason);
}

[[noreturn]] void throwCreateFailure(const QString &filePath, const QString &reason)
{
    throw IOException(SystemReason::appended(
                              QStringLiteral("Could not open or write file ") + filePath, reason),
                      QString(), reason);
}

[[noreturn]] void throwCancelled()
{
    throw CurlConnectionException::canceledByUser();
}

// A number of seconds from group "logindialog", from 1 to `most`. A value
// outside (one that would wrap as an int, a negative, no number at all) is
// reported and the default used: a wrapped limit could cut every transfer
// or never cut a stalled one.
int secondsSetting(const QSettings &settings, const QString &key, int fallback, int most)
{
    const QString name = Globals::loginGroup + QLatin1Char('/') + key;
    const QVariant value = settings.value(name);
    if (!value.isValid())
        return fallback;
    // "1,2" comes back as a list.
    const QString text = value.type() == QVariant::StringList
            ? value.toStringList().join(QLatin1Char(','))
            : value.toString();
    bool ok = false;
    const qint64 seconds = text.trimmed().toLongLong(&ok);
    if (ok && seconds >= 1 && seconds <= most)
        return int(seconds);
    LOG(WARNING) << "The setting " << name << "=\"" << LogText::escaped(text)
                 << "\" is not a number of seconds from 1 to " << most << ", " << fallback
                 << " seconds are used";
    return fallback;
}

QString sizeText(qint64 bytes)
{
    const qint64 kib = 1024;
    const qint64 mib = 1024 * kib;
    if (bytes % mib == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mib);
    return bytes % kib == 0 ? QStringLiteral("%1 KiB").arg(bytes / kib)
                            : QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

const QByteArray RestClient::fixedUserAgent = "User-Agent: curl/7.26.0";

std::atomic<qint64> RestClient::answerLimitBytes{RestClient::defaultAnswerLimit};

// The engine's own codes lie above libcurl's, inside the enumeration's range.
static_assert(CURL_LAST + 5 < 128, "the engine's codes must stay valid CURLcode values");

void RestClient::setAnswerLimitForTests(qint64 bytes)
{
    answerLimitBytes = bytes > 0 ? bytes : defaultAnswerLimit;
}

QString RestClient::encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// One thread's libcurl handle for one client. `curl` is null once released.
struct RestClient::Handle
{
    const quint64 clientId;
    RestClient *const client;
    CURL *curl;
};

// The handles the calling thread made, of every client; released when the
// thread ends. Entries of clients that have gone stay (released, never
// matched again, since client ids are not reused) until the next handle.
struct RestClientThreadHandles
{
    std::vector<std::shared_ptr<RestClient::Handle>> handles;

    ~RestClientThreadHandles()
    {
        std::lock_guard<std::mutex> locker(registryMutex());
        for (const auto &handle : handles) {
            if (!handle->curl)
                continue;
            curl_easy_cleanup(handle->curl);
            handle->curl = nullptr;
            auto &owned = handle->client->handles;
            owned.erase(std::remove(owned.begin(), owned.end(), handle), owned.end());
        }
    }
};

namespace {
thread_local RestClientThreadHandles threadHandles;
}

RestClient::RestClient(const QString &serverUrl, const QString &proxyServer,
                       const QString &proxyPort, const QString &proxyUser,
                       const QString &proxyPassword, QObject *parent)
    : QObject(parent), id(nextClientId++)
{
    useProxyServer = !proxyServer.isEmpty();
    this->proxyServer = useProxyServer ? proxyServer.toStdString() : std::string();
    useProxyPort = !proxyPort.isEmpty();
    this->proxyPort = proxyPort.toInt(nullptr, 10);
    useProxyUser = !proxyUser.isEmpty();
    this->proxyUser = useProxyUser ? proxyUser.toStdString() : std::string();
    useProxyPassword = !proxyPassword.isEmpty();
    this->proxyPassword = useProxyPassword ? proxyPassword.toStdString() : std::string();
    if (useProxyUser && useProxyPassword)
        proxyCredentials = this->proxyUser + ":" + this->proxyPassword;

    LOG(INFO) << "!!! usage of proxy with settings: "
              << "\nServer: " << this->proxyServer << "\nPort: " << this->proxyPort
              << "\nUsername: " << this->proxyUser;

    baseUrl = serverBaseUrl(serverUrl).toStdString();

    // Handles are made on several threads; libcurl's global set-up must run first, once.
    std::call_once(curlInitialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    share = curl_share_init();
    if (!share)
        throw CurlException(QStringLiteral("Initialisation of the curlHandle failed"));
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &RestClient::lockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &RestClient::unlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // Connections stay with each thread's handle: this libcurl's shared
    // connection cache is not safe between concurrent threads.

    // A privately signed server is trusted through an extra CA file named in
    // the settings; every client, the sign-in's short-lived ones included.
    const QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    const QString extraCaFile =
            settings.value(Globals::loginGroup + QLatin1Char('/') + Globals::keyCaFile).toString();
    if (!extraCaFile.isEmpty())
        setCaFile(extraCaFile);
    stallSeconds = secondsSetting(settings, Globals::keyStallSeconds, defaultStallSeconds,
                                  maxStallSeconds);
    answerWaitSeconds = secondsSetting(settings, Globals::keyAnswerWaitSeconds,
                                       defaultAnswerWaitSeconds, maxAnswerWaitSeconds);

    // This thread's handle now, so that a client that can't make one is never built.
    try {
        handle();
    } catch (...) {
        curl_share_cleanup(share);
        throw;
    }
}

int RestClient::configuredStallSeconds()
{
    const QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    return secondsSetting(settings, Globals::keyStallSeconds, defaultStallSeconds, maxStallSeconds);
}

QString RestClient::serverBaseUrl(const QString &server)
{
    // Only an explicit "http://" means plain HTTP; a name that merely
    // starts with "http" ("http-demo.example") is a host name.
    QString base = server.trimmed();
    if (!base.startsWith(QLatin1String("http://")) && !base.startsWith(QLatin1String("https://")))
        base.prepend(QLatin1String("https://"));
    if (!base.endsWith(QLatin1Char('/')))
        base.append(QLatin1Char('/'));
    return base;
}

RestClient::~RestClient()
{
    {
        std::lock_guard<std::mutex> locker(registryMutex());
        for (const auto &handle : handles) {
            curl_easy_cleanup(handle->curl);
            handle->curl = nullptr;
        }
        handles.clear();
    }
    curl_share_cleanup(share);
}

CURL *RestClient::handle()
{
    for (const auto &handle : threadHandles.handles) {
        if (handle->clientId == id)
            return handle->curl;
    }
    CURL *curl = curl_easy_init();
    if (!curl)
        throw CurlException(QStringLiteral("Initialisation of the curlHandle failed"));
    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    applyDefaults(curl);
    const auto handle = std::make_shared<Handle>(Handle{id, this, curl});
    std::lock_guard<std::mutex> locker(registryMutex());
    auto &mine = threadHandles.handles;
    mine.erase(std::remove_if(mine.begin(), mine.end(), [](const auto &h) { return !h->curl; }),
               mine.end());
    mine.push_back(handle);
    handles.push_back(handle);
    return curl;
}

void RestClient::lockShare(CURL *, curl_lock_data data, curl_lock_access, void *client)
{
    static_cast<RestClient *>(client)->shareLocks[data].lock();
}

void RestClient::unlockShare(CURL *, curl_lock_data data, void *client)
{
    static_cast<RestClient *>(client)->shareLocks[data].unlock();
}

void RestClient::setCredentials(QString user, QString password)
{
    QMutexLocker locker(&credentialsMutex);
    this->user = user;
    this->password = password;
    accessTokenSet = false;
}

void RestClient::setAccessToken(const QString &token)
{
    QMutexLocker locker(&credentialsMutex);
    bearerHeader = "Authorization: Bearer " + token.toStdString();
    accessTokenSet = true;
}

bool RestClient::hasAccessToken() const
{
    QMutexLocker locker(&credentialsMutex);
    return accessTokenSet;
}

void RestClient::setCaFile(const QString &path)
{
    QMutexLocker locker(&credentialsMutex);
    caFile = QFile::encodeName(path).toStdString();
}

void RestClient::setCancelled(bool value)
{
    if (RestOperation *operation = RestOperation::current())
        operation->setCancelled(value);
    else
        cancelled = value;
}

bool RestClient::isCancelled() const
{
    if (const RestOperation *operation = RestOperation::current())
        return operation->isCancelled();
    return cancelled;
}

void RestClient::setAllCancelled(bool value)
{
    allCancelled = value;
}

void RestClient::setPromptKeeper(PromptKeeper keeper)
{
    promptKeeper = std::move(keeper);
}

// ------------------------------------------------------------ request engine

void RestClient::applyDefaults(CURL *curl)
{
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // An address without a scheme (the discovery document's, say) is never plain HTTP.
    curl_easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "https");
    // Offer every encoding this libcurl can decode, so what reaches the
    // files is always the decoded document.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    // Cookie engine on, in memory: the password session depends on its cookie.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &RestClient::progressCallback);
    // Larger receive buffer: fewer write and progress calls on big downloads.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 100L * 1024L);
    // Several threads transfer at once: libcurl must not set and restore the
    // process's SIGPIPE handling around each of them (it sends with
    // MSG_NOSIGNAL and resolves names on a thread of its own).
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

CURLcode RestClient::transfer(CURL *curl, const Request &request, QByteArray *text)
{
    // The handle keeps its options between requests, so every request sets
    // each one that any request changes. (curl_easy_reset would do this, but
    // it loses the in-memory cookie set-up's list in this libcurl.)
    applyProxy(curl);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    applyMethod(curl, request);
    std::unique_ptr<curl_slist, SlistFree> headers(applyCredentials(curl, request));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    const bool inMemory = request.answer != Answer::Device;
    Progress progress{this, stallSeconds, answerWaitSeconds, text, answerLimitBytes.load()};
    progress.device = request.device;
    progress.sizeBound = request.sizeBound;
    progress.digest = request.digest;
    if (const auto *file = qobject_cast<const QFileDevice *>(request.device))
        progress.fd = file->handle();
    applyAnswer(curl, request, &progress);
    CURLcode code = perform(curl, &progress);
    if (code == CURLE_OK && !writePending(&progress))
        code = CURLE_WRITE_ERROR;
    if (code != CURLE_OK)
        code = engineCode(code, progress, inMemory);
    else
        warnPastListed(request, progress);
    // The list and the form die with the request; don't leave the handle
    // pointing at them.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (request.mime)
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
    return code;
}

void RestClient::applyProxy(CURL *curl) const
{
    if (useProxyServer) {
        char *escaped = curl_easy_escape(curl, proxyServer.c_str(), int(proxyServer.size()));
        curl_easy_setopt(curl, CURLOPT_PROXY, escaped);
        curl_free(escaped);
    }
    if (useProxyPort)
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(proxyPort));
    if (useProxyUser && useProxyPassword) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
        curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, proxyCredentials.c_str());
    }
}

void RestClient::applyMethod(CURL *curl, const Request &request)
{
    if (request.mime) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, request.mime);
    } else if (request.hasBody) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST,
                         request.method == "POST" ? nullptr : request.method.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
}

curl_slist *RestClient::applyCredentials(CURL *curl, const Request &request) const
{
    curl_slist *list = nullptr;
    std::string caFileNow;
    {
        QMutexLocker locker(&credentialsMutex);
        if (request.bearer && !bearerHeader.empty())
            list = curl_slist_append(list, bearerHeader.c_str());
        caFileNow = caFile;
    }
    // Replaces libcurl's CA bundle file; the system's CA folder stays in use.
    if (!caFileNow.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFileNow.c_str());
    for (const QByteArray &line : request.headers)
        list = curl_slist_append(list, line.constData());
    return list;
}

void RestClient::applyAnswer(CURL *curl, const Request &request, Progress *progress)
{
    const bool inMemory = request.answer != Answer::Device;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                     inMemory ? &RestClient::writeToBytes : &RestClient::writeToDevice);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, progress);
    // An answer held in memory that announces more than the bound fails
    // before its body is read; one that doesn't is bounded as it arrives.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     inMemory ? curl_off_t(progress->textLimit) : curl_off_t(0));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &RestClient::readHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, progress);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &RestClient::requestStarts);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, progress);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connectTimeout);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeout);
}

CURLcode RestClient::perform(CURL *curl, Progress *progress)
{
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, progress);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    return code;
}

CURLcode RestClient::engineCode(CURLcode code, const Progress &progress, bool inMemory)
{
    switch (progress.cut) {
    case Cut::Stalled:
        return stalledCode;
    case Cut::NoAnswer:
        return noAnswerCode;
    case Cut::TooLarge:
        return tooLargeCode;
    case Cut::TwoLengths:
        return twoLengthsCode;
    case Cut::OverSize:
        return overSizeCode;
    case Cut::NoRoom:
        return noRoomCode;
    case Cut::None:
        break;
    }
    if (code == CURLE_FILESIZE_EXCEEDED && inMemory)
        return tooLargeCode;
    // libcurl tells a header line over its limit as lack of memory.
    if (code == CURLE_OUT_OF_MEMORY && !progress.headEnded)
        return longHeaderCode;
    return code;
}

QString RestClient::proxyName() const
{
    return QString::fromStdString(proxyServer) +
            (useProxyPort ? QLatin1Char(':') + QString::number(proxyPort) : QString());
}

int RestClient::statusCode(CURL *curl)
{
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        throw CurlConnectionException(QStringLiteral("StatusCode curl request failed"));
    return int(status);
}

void RestClient::throwFor(CURLcode code, const Request &request)
{
    if (code == CURLE_ABORTED_BY_CALLBACK)
        throwCancelled();
    if (code == stalledCode)
        throw CurlConnectionException(
                QStringLiteral("The transfer stalled: nothing was received or sent for %1 seconds")
                        .arg(stallSeconds));
    if (code == noAnswerCode)
        throw CurlConnectionException(QStringLiteral("The server did not answer within %1 seconds")
                                              .arg(answerWaitSeconds));
    if (code == tooLargeCode)
        throw CurlConnectionException(QStringLiteral("The server's answer is larger than ") +
                                      sizeText(answerLimitBytes.load()));
    if (code == twoLengthsCode)
        throw CurlConnectionException(
                QStringLiteral("The server's answer was refused: it states two different lengths "
                               "(Content-Length)"));
    if (code == overSizeCode)
        throwOverSize(request);
    if (code == noRoomCode)
        throwNoRoom(request);
    if (code == longHeaderCode)
        throw CurlConnectionException(
                QStringLiteral("The server's answer has a header line longer than ") +
                sizeText(headerLineLimit));
    // With a proxy set, libcurl connects to the proxy alone: a connection that
    // failed, failed there (a proxy that refuses a tunnel was reached, and
    // fails otherwise).
    if ((code == CURLE_COULDNT_CONNECT && useProxyServer) || code == CURLE_COULDNT_RESOLVE_PROXY)
        throw CurlConnectionException(QString::fromUtf8(curl_easy_strerror(code)), proxyName());
    if (code == CURLE_BAD_CONTENT_ENCODING)
        throw CurlConnectionException(QStringLiteral("The server's answer could not be decoded: ") +
                                      QString::fromUtf8(curl_easy_strerror(code)));
    if (code == CURLE_WRITE_ERROR && request.device) {
        // The local side failed (disk full, a refused write), not the connection.
        throwWriteFailure(request.localFile, request.device->errorString());
    }
    throw CurlConnectionException(QString::fromUtf8(curl_easy_strerror(code)));
}

RestResponse RestClient::send(const Request &request)
{
    CURL *curl = handle();
    quint64 seenRound;
    {
        std::lock_guard<std::mutex> locker(promptMutex);
        seenRound = promptRound;
    }
    QByteArray text;
    CURLcode code = transfer(curl, request, &text);
    if (code != CURLE_OK)
        throwFor(code, request);
    int status = statusCode(curl);
    if (request.answer == Answer::Device)
        return deviceAnswer(status, text);
    const bool raw = request.answer == Answer::Bytes;
    // Decoded once, so a character split across libcurl's pieces stays whole;
    // all of it, as a NUL byte is no end of the answer.
    QString body;
    bool utf8 = true;
    const auto decode = [&] {
        utf8 = ListingScan::isUtf8(text);
        if (raw)
            return;
        body = QString::fromUtf8(text.constData(), text.size());
        text = QByteArray(); // a large listing isn't held twice
    };
    decode();
    if (request.answer == Answer::TextNoTokenCheck) {
        RestResponse response(status, body);
        response.textIsUtf8 = utf8;
        return response;
    }

    for (;;) {
        // A 200 answer whose "Result" can't be told is unreadable: it is
        // never taken for one that demands nothing.
        const QString result = status != 200
                ? (raw ? JSONParser::resultOf(text) : JSONParser::parseResult(body))
                : (raw ? JSONParser::demandResult(text) : JSONParser::demandResult(body));
        LOG(INFO) << "req url: " << loggable(request.url) << " | STATUS " << result;
        if (result != tokenDemand)
            break;
        awaitToken(JSONParser::parseMessage(raw ? QString::fromUtf8(text.constData(), text.size())
                                                : body),
                   seenRound);

        // Send the original request again, whole.
        text.clear();
        code = transfer(curl, request, &text);
        if (code != CURLE_OK)
            throwFor(code, request);
        status = statusCode(curl);
        decode();
    }
    RestResponse response(status, body);
    response.bytes = std::move(text);
    response.textIsUtf8 = utf8;
    return response;
}

void RestClient::awaitToken(const QString &message, quint64 &seen)
{
    std::unique_lock<std::mutex> locker(promptMutex);
    for (;;) {
        if (promptRound != seen) {
            // A prompt was answered since this request went out.
            seen = promptRound;
            if (!promptAccepted)
                throw MultiFactorAuthenticationException();
            return;
        }
        if (!promptOpen)
            break;
        // A request made inside the open prompt's own event loop can't wait
        // for it.
        if (onGuiThread())
            throw MultiFactorAuthenticationException();
        // A cancel also ends the wait for the answer.
        if (isCancelled() || allCancelled)
            throwCancelled();
        promptAnswered.wait_for(locker, std::chrono::milliseconds(100));
    }
    if (!interactive())
        throw MultiFactorAuthenticationException();

    // The prompt runs without any lock held, so requests made meanwhile (a
    // timer on this thread, a worker) don't wait on it.
    promptOpen = true;
    locker.unlock();
    // Let go of last, after the prompt's round is closed.
    const std::shared_ptr<void> kept = promptKeeper ? promptKeeper() : nullptr;
    bool accepted = false;
    struct Close
    {
        RestClient *client;
        const bool &accepted;
        quint64 &seen;
        ~Close()
        {
            std::lock_guard<std::mutex> locker(client->promptMutex);
            client->promptOpen = false;
            client->promptAccepted = accepted;
            seen = ++client->promptRound;
            client->promptAnswered.notify_all();
        }
    } close{this, accepted, seen};

    QString token;
    if (!MultiFactorPrompt::askOnAppThread(QStringLiteral("Multi Factor Authentication required!"),
                                           message, &token, [this] { return isCancelled(); }))
        throw MultiFactorAuthenticationException();
    LOG(INFO) << "!!! token entered";
    provideToken(token);
    accepted = true;
}

void RestClient::provideToken(const QString &token)
{
    Request request =
            read(QStringLiteral("api/rest/User?a=TOKEN_AUTHENTICATE&token=") + encoded(token));
    // The repeated request's own answer decides; this one is only sent.
    request.answer = Answer::TextNoTokenCheck;
    CURL *curl = handle();
    QByteArray text;
    const CURLcode code = transfer(curl, request, &text);
    if (code != CURLE_OK) {
        LOG(ERROR) << loggable(request.url) << " !!! ERROR Curl code error: " << int(code);
        // A cancel keeps libcurl's own text here; a stall gets its own.
        if (code == CURLE_ABORTED_BY_CALLBACK)
            throw CurlConnectionException(QString::fromUtf8(curl_easy_strerror(code)));
        throwFor(code, request);
    }
    statusCode(curl);
}

// ------------------------------------------------------------ request shapes

RestClient::Request RestClient::read(const QString &path) const
{
    Request request;
    request.url = baseUrl + path.toStdString();
    return request;
}

RestClient::Request RestClient::listing(const QString &path) const
{
    Request request = read(path);
    request.answer = Answer::Bytes;
    return request;
}

RestClient::Request RestClient::download(const QString &path, QIODevice *device) const
{
    Request request = read(path);
    request.headers << fixedUserAgent;
    request.answer = Answer::Device;
    request.device = device;
    return request;
}

RestClient::Request RestClient::write(const QByteArray &method, const QString &path,
                                      const QByteArray &contentType, const QByteArray &body) const
{
    Request request = read(path);
    request.method = method;
    request.hasBody = true;
    request.body = body;
    request.headers << contentType;
    return request;
}

RestResponse RestClient::downloadInto(const QString &path, const QString &filePath,
                                      double listedSize, QByteArray *sha1)
{
    if (sha1)
        sha1->clear();
    // The answer goes to a temporary file beside the target, which replaces
    // the target only after a 200 answer; a failed or cancelled transfer
    // leaves the old file as it was.
    ReplacementFile file(filePath);
    if (!file.open())
        throwCreateFailure(filePath, file.errorString());
    Request request = download(path, &file.file());
    request.localFile = filePath;
    bound(request, listedSize);
    // Only a hash that will be recorded is taken: the digest costs a pass
    // over every byte.
    std::optional<Sha1Digest> digest;
    if (sha1)
        request.digest = &digest.emplace();
    const RestResponse response = send(request);
    if (response.statusCode != 200) {
        file.cancel();
        return response;
    }
    if (!file.commit())
        throwWriteFailure(filePath, file.errorString());
    if (sha1)
        *sha1 = digest->result();
    return response;
}
