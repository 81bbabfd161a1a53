#pragma once

#include "PythonHelper.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One request as the fake service received it, byte for byte.
struct FakeRequest
{
    QByteArray method;         // "GET"
    QByteArray target;         // "/api/rest/Folder?p=1&parent=2&nritems=true"
    QByteArray requestLine;    // "GET /api/rest/Folder?... HTTP/1.1"
    QList<QByteArray> headers; // raw header lines in order, without CRLF
    QByteArray body;

    // Value of the first header line with this name (case-insensitive),
    // trimmed; a null QByteArray when there is none.
    QByteArray header(const QByteArray &name) const;
    // The header lines without the ones libcurl adds on its own
    // (Host, Accept, Accept-Encoding, Content-Length, Cookie), for exact
    // comparisons.
    QList<QByteArray> ownHeaders() const;
};

// Runs tests/fake/fake_service.py on 127.0.0.1 with a port the system picks
// and controls it. The service speaks the document service's REST API from
// the world files in tests/fake/world/ plus built-in behaviour:
//   - "api/Logon" accepts the account set with setAccount() (default
//     "ovt-user" / "ovt-pass") and sets a session cookie; "api/Logoff".
//   - "api/rest/...", "api/download/..." and "api/servlet.gupld" want the
//     session cookie or a bearer token the service issued (its token
//     endpoint or issueTokens()), else 401 (scripted answers and token
//     demands don't check this). The token endpoint takes only codes and
//     refresh tokens it issued.
//   - an upload's metadata takes the file part named like its "FileName"
//     (each part once); downloads of unknown ids answer 404.
//   - folder creation, upload (multipart), metadata, downloads, the OpenID
//     Connect discovery document ("oidc/.well-known/openid-configuration")
//     and token endpoint ("oidc/token"), "api/v2/connect/authmethod" and
//     the version file "software/vezevovoruzu/Zalt/versions.json".
// Paths below are given without a leading slash and without the query.
// The control calls use a plain socket, never the client under test, and
// work from any thread. The service is stopped by the destructor.
class FakeService
{
public:
    FakeService();
    ~FakeService();
    FakeService(const FakeService &) = delete;
    FakeService &operator=(const FakeService &) = delete;

    // false when the service did not come up. With a certificate and key
    // (PEM files) it speaks HTTPS and baseUrl() starts with "https://".
    bool start(const QString &tlsCertFile = QString(), const QString &tlsKeyFile = QString());
    // Before start(): the world's routes come from this folder (as with
    // "--world"), e.g. the demo world tests/fake/demo.
    void useWorld(const QString &folder) { m_world = folder; }
    void stop();

    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>/" (or "https://")

    QList<FakeRequest> requests(); // every request since the last clear
    void clearRequests();
    void reset(); // requests, scripts, token demand, account and state

    // Scripted answers: the next `count` requests to `path` (-1: all of
    // them), optionally only with this exact raw query, get this answer,
    // with extra header lines ("Name: value") when given.
    void scriptAnswer(const QString &path, int status, const QByteArray &jsonBody, int count = 1,
                      const QString &query = QString(), const QStringList &headers = QStringList());
    void scriptText(const QString &path, int status, const QString &text, int count = 1);
    // This answer's body as the bytes given, unchecked (HTML, cut JSON, bad UTF-8).
    void scriptBytes(const QString &path, int status, const QByteArray &bytes, int count = 1,
                     const QString &query = QString());
    // 200 {"Result":"ERROR","Message":message}
    void scriptError(const QString &path, const QString &message, int count = 1);
    // 200 with `size` bytes sent in pieces of `chunk` bytes, `delay` seconds apart.
    void scriptSlow(const QString &path, qint64 size, int chunk = 1024, double delay = 0.05);
    // 200 text of `size` bytes "a", sent in 16 KiB pieces; with boundary >= 1
    // the three bytes of U+20AC start at boundary - 1, across that offset.
    void scriptLarge(const QString &path, qint64 size, qint64 boundary = -1);
    // A faulty 200 answer of `size` pattern bytes (see pattern()), once:
    //   "gzip"    the bytes gzip-compressed, with "Content-Encoding: gzip";
    //   "badgzip" "Content-Encoding: gzip" on a body that is no gzip stream;
    //   "stall"   Content-Length `size`, `after` bytes, then silence until
    //             the client hangs up;
    //   "short"   Content-Length `size`, `after` bytes, then the connection closes;
    //   "gzipbomb" chunked, "Content-Encoding: gzip", decoding to `size` zero
    //             bytes (-1: endless) from about a KiB sent per MiB.
    // (Through control("script", ...) also {"reset": {}}: no answer, the
    // connection reset; give it a count of 2 or more, libcurl retries once.)
    void scriptFault(const QString &path, const QString &kind, qint64 size, qint64 after = -1,
                     const QString &query = QString());
    // Answers the request engine bounds or refuses, once each:
    // a 200 chunked body of `size` pattern bytes (-1: endless, until the client hangs up);
    void scriptChunked(const QString &path, qint64 size);
    // a 200 answer with one "Content-Length" line per value and `size` pattern bytes, then a close;
    void scriptLengths(const QString &path, const QList<qint64> &lengths, qint64 size = 0);
    // this answer after `seconds` of silence once the request was read (a service at work).
    void scriptDelayed(const QString &path, double seconds, int status, const QString &text);
    // The bytes the fake's generated bodies hold: byte i is i % 251.
    static QByteArray pattern(qint64 size);
    // Requests to `path` answer {"Result":"Token_Authentication","Message":message}
    // until "api/rest/User?a=TOKEN_AUTHENTICATE&token=<token>" arrives.
    void demandToken(const QString &path, const QString &token, const QString &message);
    void setAccount(const QString &user, const QString &password);
    // The service accepts only the tokens and codes it issued (until the
    // next reset): makes it have issued this access token (a bearer it then
    // accepts) and this refresh token (its token endpoint then takes it),
    // or an authorization code that works once. A session made with a
    // token of the test's own choosing is made after this call.
    void issueTokens(const QString &access, const QString &refresh = QString());
    void issueCode(const QString &code);

    // Generic control call: POST /__fake/<name> with a JSON object; the answer's JSON.
    QJsonObject control(const QString &name, const QJsonObject &data = QJsonObject());

    // Each request since the last clear as "METHOD target".
    QStringList targets();
    // The document store ("store" control call; see StoreWorld.h): replaces
    // it with `world`, false when the fake refused it.
    bool store(const QJsonObject &world);
    // The stored documents of a folder, and one document by id (empty when
    // there is none), as the store holds them now.
    QList<QJsonObject> documentsIn(int folderId);
    QJsonObject storedDocument(int id);
    // How many answers are held at this gate now.
    int waitingAt(const QString &gate);

private:
    void script(const QString &path, const QJsonObject &answer, int count, const QString &query);

    PythonHelper m_helper;
    quint16 m_port = 0;
    bool m_tls = false;
    QString m_world;
};
