#pragma once

#include "FormFile.h"
#include "HeaderMap.h"
#include "HttpServerConfig.h"
#include "HttpServerGlobal.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <string_view>
#include <unordered_map>
#include <vector>

class HttpResponse;
class QTcpSocket;
class QTemporaryFile;

// One received request: an incremental parser fed from the socket, and then
// the read-only view that handlers use.
class HTTPSERVER_EXPORT HttpRequest
{
public:
    enum State {
        RequestLine = 0,
        Headers = 1,
        Body = 2,
        MultipartData = 3,
        MultipartHeaders = 4,
        Complete = 5,
        Aborted = 6,
    };

    explicit HttpRequest(HttpServerConfig *config);
    HttpRequest(const HttpRequest &other);
    HttpRequest &operator=(const HttpRequest &) = delete;
    ~HttpRequest();

    // Consumes what the socket holds of this request. True once the request
    // is complete or refused (the refusal is already in the response), false
    // for more bytes. Bytes after the request stay in the socket.
    bool parseRequest(QTcpSocket *socket, HttpResponse *response);
    // The same from bytes already received: returns how many of them belong
    // to this request and sets *complete as above. Until the request is
    // complete all bytes are taken; after it, the rest starts the next one.
    qint64 parse(const char *data, qint64 size, HttpResponse *response, bool *complete);
    // Where the bytes come from, for address() and the log.
    void setPeerAddress(const QHostAddress &address) { peer_ = address; }
    State state() const { return state_; }
    // While the body is being read: its bytes received so far.
    qint64 bodyBytesReceived() const
    {
        if (state_ == Body)
            return buffer.size();
        return state_ == MultipartData || state_ == MultipartHeaders ? requestSize : 0;
    }

    QString parseBodyStr() const;
    QJsonDocument parseJsonBody() const;

    QHostAddress address() const { return address_; }
    QString method() const { return method_; }
    QUrl uri() const { return url(); }
    QString uriStr() const { return path_; }
    QUrlQuery uriQuery() const { return query(); }
    QString parameter(const QString &name) const
    {
        return query().queryItemValue(name, QUrl::PrettyDecoded);
    }
    bool hasParameter(const QString &name) const { return query().hasQueryItem(name); }
    QString fragment() const { return url().fragment(QUrl::PrettyDecoded); }
    bool hasFragment() const { return url().hasFragment(); }
    QString version() const { return version_; }
    QString cookie(const QString &name) const;
    QByteArray body() const { return body_; }
    QString mimeType() const { return mimeType_; }
    QString charset() const { return charset_; }
    void setCharset(const QString &charset) { charset_ = charset; }
    QString formField(const QString &name) const;
    FormFile formFile(const QString &name) const;
    std::unordered_map<QString, QString> formFields() const { return formFields_; }
    std::unordered_map<QString, FormFile> formFiles() const { return formFiles_; }

    // Stores the converted value of a present header; false when it is absent
    // or does not convert.
    template<typename T>
    bool header(const QString &name, T *out) const
    {
        QString value;
        return headerText(name, &value) && convertHeader(value, out);
    }

    template<typename T>
    T headerDefault(const QString &name, T defaultValue, bool *ok = nullptr) const
    {
        QString text;
        if (!headerText(name, &text)) {
            if (ok)
                *ok = false;
            return defaultValue;
        }
        T value{};
        const bool converted = convertHeader(text, &value);
        if (ok)
            *ok = converted;
        return value;
    }

    QString headerDefault(const QString &name, const char *defaultValue, bool *ok = nullptr) const
    {
        return headerDefault<QString>(name, QString::fromUtf8(defaultValue), ok);
    }

private:
    friend class HttpResponse;

    struct FormPart
    {
        QString name;
        QString fileName;
        QTemporaryFile *file = nullptr;
    };

    enum LineResult { NoLine, PartialLine, FullLine, TooLarge };

    struct Input
    {
        const char *data;
        qint64 size;
        qint64 position;
        qint64 left() const { return size - position; }
    };

    // The value of a present header as text (UTF-8).
    bool headerText(const QString &name, QString *out) const;
    const QUrl &url() const;
    const QUrlQuery &query() const;

    static bool convertHeader(const QString &value, short *out);
    static bool convertHeader(const QString &value, unsigned short *out);
    static bool convertHeader(const QString &value, int *out);
    static bool convertHeader(const QString &value, unsigned int *out);
    static bool convertHeader(const QString &value, long *out);
    static bool convertHeader(const QString &value, unsigned long *out);
    static bool convertHeader(const QString &value, float *out);
    static bool convertHeader(const QString &value, double *out);
    static bool convertHeader(const QString &value, QString *out);
    static bool convertHeader(const QString &value, QUrl *out);
    static bool convertHeader(const QString &value, QDateTime *out);

    static const std::vector<QString> &supportedMethods();

    LineResult readLine(Input &in, HttpResponse *response, const QString &what, QByteArray *held,
                        std::string_view *line);
    bool parseRequestLine(Input &in, HttpResponse *response);
    bool parseHeader(Input &in, HttpResponse *response);
    bool acceptableFieldLine(std::string_view line, HttpResponse *response);
    bool acceptableFieldName(std::string_view name, HttpResponse *response);
    void storeCookies(const QString &value);
    bool setTarget(std::string_view target);
    bool parseBody(Input &in);
    bool parseMultiFormBody(Input &in, HttpResponse *response);
    // What one multipart step left: go on, wait for more bytes, or stop.
    enum class MultipartStep { Go, Wait, Done };
    bool parseMultipartBuffer(HttpResponse *response, bool allReceived);
    MultipartStep readPartEnd(HttpResponse *response, bool allReceived);
    MultipartStep findOpeningDelimiter(HttpResponse *response, bool allReceived, int *after);
    MultipartStep findPartEnd(HttpResponse *response, bool allReceived, int *contentSize,
                              int *after);
    MultipartStep holdPartContent(HttpResponse *response);
    MultipartStep readPartHeaders(HttpResponse *response, bool allReceived);
    bool finishPart(HttpResponse *response, int contentLength);
    void endOfHeaders(HttpResponse *response);
    void parseContentType();
    void parsePostFormBody();
    void refuse(HttpResponse *response, int status, const QString &message);
    bool isHeadRequest() const { return method_ == QLatin1String("HEAD"); }

    HttpServerConfig *config;
    QHostAddress peer_;
    QByteArray buffer;
    qint64 requestSize = 0;
    State state_ = RequestLine;
    QHostAddress address_;
    QString method_;
    // The target's decoded path; the whole target is read into a URL when a
    // caller asks for more than the path (so one request is not read from two
    // threads at once).
    QString target_;
    QString path_;
    mutable QUrl uri_;
    mutable QUrlQuery uriQuery_;
    mutable bool uriRead_ = false;
    QString version_;
    HeaderMap headers_;
    std::unordered_map<QString, QString> cookies_;
    qint64 contentLength = 0;
    QByteArray body_;
    QString mimeType_;
    QString charset_;
    QString boundary_;
    QByteArray partEnd_;
    FormPart *currentPart = nullptr;
    std::unordered_map<QString, QString> formFields_;
    std::unordered_map<QString, FormFile> formFiles_;

    // Multipart bookkeeping: where the next delimiter search starts, the text
    // bytes (fields and part headers) held so far, and whether only the
    // epilogue after the closing delimiter is left to discard.
    int searchFrom = 0;
    qint64 multipartTextSize = 0;
    bool epilogue = false;
    // Files are owned by the request that created them, not by copies.
    bool ownsFiles = true;
};
