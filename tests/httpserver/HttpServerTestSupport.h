/*
 * Helpers that several HTTP server test files share: they build expected answers and raw requests,
 * bring received bytes into the same normal form so the two can be compared as byte arrays, and
 * supply the handler of the test routes. runTool starts an outside program, which gzip and gunzip
 * use to pack and unpack bodies. answer and normalise both sort header lines, so the order in
 * which the server writes headers never matters. TestHandler records every request it gets in
 * handled and seen, then hands it to its router. runFailed is one flag shared across every file
 * that includes this header, and waitMs reads it.
 */
#pragma once

// Helpers several of the HTTP server's test files share: expected answers in
// normal form, requests, and the handler of the test routes.

#include "Waits.h"

#include "httpserver/HttpCookie.h"
#include "httpserver/HttpRequest.h"
#include "httpserver/HttpRequestHandler.h"
#include "httpserver/HttpRequestRouter.h"
#include "httpserver/HttpResponse.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QPointer>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <map>
#include <stdexcept>

// Runs an independent tool over bytes (gzip and openssl).
inline QByteArray runTool(const QString &program, const QStringList &arguments,
                          const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(program, arguments);
    // If the program cannot be started, the result is an empty array, the same as a tool that
    // printed nothing.
    if (!process.waitForStarted(hangMs))
        return QByteArray();
    process.write(input);
    // Closing the write side gives the tool end of input; without it gzip keeps waiting for more
    // and only the timeout ends it.
    process.closeWriteChannel();
    // The result of the wait is not checked, so output read before a timeout is still returned.
    process.waitForFinished(hangMs);
    return process.readAllStandardOutput();
}

inline QByteArray gzip(const QByteArray &data)
{
    // -n leaves the original name and time stamp out of the gzip header, so equal input gives
    // equal output.
    return runTool(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n")}, data);
}

inline QByteArray gunzip(const QByteArray &data)
{
    return runTool(QStringLiteral("gzip"), {QStringLiteral("-d"), QStringLiteral("-c")}, data);
}

// Set once a test failed: the run has failed then, and a fault that keeps
// every answer away (a server that never replies) fails each later row at a
// short bound instead of adding hangMs per row up to the run's time limit.
inline bool runFailed = false;

// The bound of a wait on the server's answer.
inline int waitMs()
{
    // After a failure each wait is bounded by 1000 ms instead of hangMs.
    return runFailed ? 1000 : hangMs;
}

// How an expected answer ends: KeepAlive adds keep-alive headers, Close adds "Connection: close",
// Head has keep-alive headers but no body, and None adds no connection header.
enum Ending { KeepAlive, Close, Head, None };

// An expected answer in the test's normal form: status line, header lines in
// sorted order, blank line, body.
inline QByteArray answer(const QByteArray &status, QByteArrayList headers, const QByteArray &body,
                         Ending ending = KeepAlive, int keepAlive = 5)
{
    // Content-Length is always the full body size, even for Head, where the body itself is left
    // out.
    headers << "Content-Length: " + QByteArray::number(body.size());
    if (ending == KeepAlive || ending == Head)
        headers << "Connection: keep-alive"
                << "Keep-Alive: timeout=" + QByteArray::number(keepAlive);
    else if (ending == Close)
        headers << "Connection: close";
    // Example: answer("200 OK", {"Content-Type: text/plain"}, "hi") sorts to Connection,
    // Content-Length: 2, Content-Type, Keep-Alive: timeout=5, then the blank line and "hi".
    std::sort(headers.begin(), headers.end());
    return "HTTP/1.1 " + status + "\r\n" + headers.join("\r\n") + "\r\n\r\n" +
            (ending == Head ? QByteArray() : body);
}

inline QByteArray json(const QByteArray &message)
{
    // Four-space indentation and a final newline, so the server's JSON must match this layout byte
    // for byte.
    return "{\n    \"message\": \"" + message + "\"\n}\n";
}

inline QByteArray jsonError(const QByteArray &status, const QByteArray &message, Ending ending)
{
    return answer(status, {"Content-Type: application/json"}, json(message), ending);
}

inline QByteArray text(const QByteArray &body, Ending ending = KeepAlive, int keepAlive = 5)
{
    return answer("200 OK", {"Content-Type: text/plain"}, body, ending, keepAlive);
}

inline bool isHeadAnswer(const QByteArray &expected)
{
    const int end = expected.indexOf("\r\n\r\n");
    const int length = expected.indexOf("Content-Length: ");
    // True when the expected answer stops right after its blank line yet announces a length whose
    // first digit is not '0', i.e. a HEAD answer.
    return end + 4 == expected.size() && length >= 0 && expected.at(length + 16) != '0';
}

// Splits received bytes into answers in normal form; a gzip body is unpacked
// and its length shown as "gzip". Whatever does not parse is left in rest.
inline QByteArrayList normalise(QByteArray data, const QByteArrayList &expected, QByteArray *rest)
{
    QByteArrayList out;
    while (!data.isEmpty()) {
        const int end = data.indexOf("\r\n\r\n");
        // A header block that has not fully arrived stays in rest.
        if (end < 0)
            break;
        // Splitting on '\n' and trimming also strips each line's '\r'.
        QByteArrayList lines = data.left(end).split('\n');
        for (QByteArray &line : lines)
            line = line.trimmed();
        const QByteArray status = lines.takeFirst();
        int length = 0;
        bool gzipped = false;
        for (QByteArray &line : lines) {
            if (line.startsWith("Content-Length: "))
                length = line.mid(16).toInt();
            gzipped = gzipped || line == "Content-Encoding: gzip";
        }
        // Received answers are paired with expected ones by position; when the expected one at
        // this index is a HEAD answer, no body bytes follow, so its announced length is ignored.
        if (out.size() < expected.size() && isHeadAnswer(expected.at(out.size())))
            length = 0;
        // A body that has not fully arrived yet is left in rest for a later read together with its
        // headers.
        if (data.size() < end + 4 + length)
            break;
        QByteArray body = data.mid(end + 4, length);
        if (gzipped) {
            body = gunzip(body);
            // The packed size is replaced, so an expected answer need not carry the compressed
            // length.
            for (QByteArray &line : lines) {
                if (line.startsWith("Content-Length: "))
                    line = "Content-Length: gzip";
            }
        }
        std::sort(lines.begin(), lines.end());
        out << status + "\r\n" + lines.join("\r\n") + "\r\n\r\n" + body;
        // Dropping the consumed answer lets the loop go on to any answer that followed it on the
        // same connection.
        data.remove(0, end + 4 + length);
    }
    *rest = data;
    return out;
}

// Parts use the fixed boundary XyZ that multipartType announces; end can be swapped to send a
// changed or missing closing boundary.
inline QByteArray multipart(const QList<QPair<QByteArray, QByteArray>> &parts,
                            const QByteArray &end = "--XyZ--\r\n")
{
    QByteArray body;
    for (const auto &part : parts)
        body += "--XyZ\r\n" + part.first + "\r\n\r\n" + part.second + "\r\n";
    return body + end;
}

inline QByteArray post(const QByteArray &path, const QByteArrayList &headers,
                       const QByteArray &body)
{
    // The header entries are joined with nothing, so each must end in its own "\r\n", as
    // multipartType does.
    return "POST " + path + " HTTP/1.1\r\n" + headers.join("") +
            "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

inline const QByteArray multipartType = "Content-Type: multipart/form-data; boundary=XyZ\r\n";

// More than the socket buffers of both ends take on loopback.
inline const int hugeAnswer = 32 * 1024 * 1024;

// Answers the test routes; every answer tells what the server saw.
class TestHandler : public HttpRequestHandler
{
public:
    TestHandler()
    {
        using Match = const QRegularExpressionMatch &;
        router.addRoute({"GET", "HEAD"}, "^/hello$", [](Match, HttpRequest *, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, QByteArray("hello"), "text/plain", true);
        });
        router.addRoute("GET", "^/code/?$", [](Match, HttpRequest *q, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, "code=" + q->parameter("code").toUtf8(), "text/plain",
                         true);
        });
        router.addRoute("GET", "^/huge$", [](Match, HttpRequest *, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, QByteArray(hugeAnswer, 'b'), "application/octet-stream",
                         true);
        });
        router.addRoute("GET", "^/a b$", [](Match, HttpRequest *, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, QByteArray("spaced"), "text/plain", true);
        });
        // Both patterns match "/dup" (the second has no anchors), so whether "one" or "two" comes
        // back shows which route the router chooses.
        router.addRoute("GET", "^/dup$", [](Match, HttpRequest *, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, QByteArray("one"), "text/plain", true);
        });
        router.addRoute("GET", "/dup", [](Match, HttpRequest *, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, QByteArray("two"), "text/plain", true);
        });
        router.addRoute({"POST", "PUT"}, "^/echo$", [](Match, HttpRequest *q, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok,
                         (q->mimeType() + "|" + q->charset()).toUtf8() + "|" + q->body(),
                         "text/plain", true);
        });
        router.addRoute("POST", "^/json$", [](Match, HttpRequest *q, HttpResponse *r) {
            r->setStatus(HttpStatus::Ok, q->parseJsonBody().toJson(QJsonDocument::Compact),
                         "text/plain", true);
        });
        router.addRoute("POST", "^/form$", [](Match, HttpRequest *q, HttpResponse *r) {
            const auto fields = q->formFields();
            const auto files = q->formFiles();
            QByteArray dump;
            // Copying into std::map dumps fields and files in key order, whatever order the
            // request gives them in.
            for (const auto &field : std::map<QString, QString>(fields.begin(), fields.end()))
                dump += "field " + field.first.toUtf8() + "=" + field.second.toUtf8() + "\n";
            for (const auto &file : std::map<QString, FormFile>(files.begin(), files.end())) {
                QTemporaryFile *f = file.second.file;
                // The position is taken before reading, so the dump shows whether the file was
                // handed over at its start; readAll reads from there on.
                const qint64 position = f->pos();
                const QByteArray content = f->readAll();
                dump += "file " + file.first.toUtf8() + "=" + file.second.fileName.toUtf8() +
                        " pos=" + QByteArray::number(position) + " [" + content + "]\n";
            }
            dump += "body=" + q->body();
            r->setStatus(HttpStatus::Ok, dump, "text/plain", true);
        });
        router.addRoute("GET", "^/async/(\\d+)$", [](Match m, HttpRequest *, HttpResponse *r) {
            // The handler returns without answering; QPointer makes the timer skip the answer if
            // the response object is gone by then. Example: /async/200 answers "late" after 200
            // ms.
            QPointer<HttpResponse> response(r);
            QTimer::singleShot(m.captured(1).toInt(), [response] {
                if (response)
                    response->setStatus(HttpStatus::Ok, QByteArray("late"), "text/plain", true);
            });
        });
        // Never answers, leaving the response open.
        router.addRoute("GET", "^/never$", [](Match, HttpRequest *, HttpResponse *) {});
        router.addRoute("GET", "^/throw$", [](Match, HttpRequest *, HttpResponse *) {
            throw std::runtime_error("x");
        });
        router.addRoute("GET", "^/gzip$", [](Match, HttpRequest *, HttpResponse *r) {
            // "gzip " repeated 2000 times is 10000 bytes before packing.
            r->setStatus(HttpStatus::Ok, QByteArray("gzip ").repeated(2000), "text/plain", false);
            r->compressBody(6);
        });
        router.addRoute("GET", "^/cookie$", [](Match, HttpRequest *q, HttpResponse *r) {
            r->setCookie(HttpCookie("id", "a b", 60, QDateTime(), "", "/", true, true));
            // CR LF inside the name and domain show what the server writes for such values.
            r->setCookie(HttpCookie("x\r\nEvil", "1", 0, QDateTime(), "d\r\n", "", false, false));
            r->setStatus(HttpStatus::Ok, ("a=" + q->cookie("a") + ";b=" + q->cookie("b")).toUtf8(),
                         "text/plain", true);
        });
        router.addRoute("GET", "^/accept$", [](Match, HttpRequest *q, HttpResponse *r) {
            QString accept;
            // A lowercase name shows whether header lookup ignores case.
            q->header(QStringLiteral("accept"), &accept);
            r->setStatus(HttpStatus::Ok, accept.toUtf8(), "text/plain", true);
        });
        router.addRoute("GET", "^/type$", [](Match, HttpRequest *q, HttpResponse *r) {
            // The Accept header becomes the content type, "none" when it is absent.
            r->setStatus(HttpStatus::Ok, QByteArray("t"), q->headerDefault("Accept", "none"), true);
        });
        router.addRoute("GET", "^/header$", [](Match, HttpRequest *, HttpResponse *r) {
            // A value containing CR LF shows what the server writes for it.
            r->setHeader("X-Test", "a\r\nInjected: 1");
            r->setStatus(HttpStatus::Ok, QByteArray(), "text/plain", true);
        });
        router.addRoute("GET", "^/redirect$", [](Match, HttpRequest *, HttpResponse *r) {
            r->redirect(QString("/next"), false);
        });
        router.addRoute("GET", "^/big$", [](Match, HttpRequest *, HttpResponse *r) {
            // 256 KiB, i.e. 262144 bytes.
            r->setStatus(HttpStatus::Ok, QByteArray(256 * 1024, 'b'), "text/plain", true);
        });
        router.addRoute("GET", "^/close$", [](Match, HttpRequest *, HttpResponse *r) {
            // "Close" is capitalised, showing whether the server reads the header without regard
            // to case.
            r->setHeader("Connection", "Close");
            r->setStatus(HttpStatus::Ok, QByteArray("bye"), "text/plain", true);
        });
    }

    void handle(HttpRequest *request, HttpResponse *response) override
    {
        // Counted and recorded before routing, so requests that match no route show up too; those
        // get 404.
        ++handled;
        seen << request->uriStr();
        if (!router.route(request, response))
            response->setError(HttpStatus::NotFound, "Not found", false, true);
    }

    int handled = 0;  // requests handed to the handler
    QStringList seen; // their paths

private:
    HttpRequestRouter router;
};
