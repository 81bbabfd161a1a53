#pragma once

#include "HeaderMap.h"
#include "HttpCookie.h"
#include "HttpServerConfig.h"
#include "HttpServerGlobal.h"
#include "HttpStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QObject>
#include <QString>
#include <QUrl>

#include <unordered_map>

class HttpRequest;
class QIODevice;
class QAbstractSocket;

// The answer to one request. A handler fills it in; the connection serialises
// it once and writes it out.
class HTTPSERVER_EXPORT HttpResponse : public QObject
{
    Q_OBJECT

public:
    HttpResponse(HttpServerConfig *config, QObject *parent = nullptr);
    ~HttpResponse() override;

    static QMimeDatabase mimeDatabase;

    void setStatus(HttpStatus status, bool finished);
    void setStatus(HttpStatus status, const QByteArray &body, const QString &mimeType,
                   bool finished);
    void setStatus(HttpStatus status, const QString &body, const QString &mimeType, bool finished);
    void setStatus(HttpStatus status, const QJsonDocument &body, bool finished);
    void setError(HttpStatus status, const QString &message, bool closeConnection, bool finished);
    void setBody(const QByteArray &body);
    void setFinished();
    void redirect(const QString &url, bool permanent);
    void redirect(const QUrl &url, bool permanent);

    void setHeader(const QString &name, const QString &value, bool encode = false);
    void setHeader(const QString &name, int value);
    void setHeader(const QString &name, const QDateTime &value);
    bool header(const QString &name, QString *value) const;
    // Whether the answer closes the connection ("close" in its Connection header).
    bool closesConnection() const;
    void setCookie(const HttpCookie &cookie);
    bool cookie(const QString &name, HttpCookie *cookie) const;

    void sendFile(QIODevice *device, const QString &mimeType, const QString &charset, int length,
                  int compressionLevel, const QString &attachmentName, int cacheTime);
    void sendFile(const QString &path, const QString &mimeType, const QString &charset, int length,
                  int compressionLevel, const QString &attachmentName, int cacheTime);
    void compressBody(int level);

    void setupFromRequest(HttpRequest *request);
    void prepareToSend();
    // Hands the socket what is still unsent; true once all is written (or the
    // socket failed and was closed).
    bool writeChunk(QAbstractSocket *socket);
    bool isSending() const { return !sendBuffer.isEmpty(); }

    HttpStatus status() const { return statusCode; }
    bool isValid() const { return statusCode != HttpStatus::None; }
    QByteArray body() const { return body_; }
    QString version() const { return version_; }

signals:
    void cancelled();
    void finished();

private:
    HttpServerConfig *config;
    QString version_ = QStringLiteral("HTTP/1.1");
    HttpStatus statusCode = HttpStatus::None;
    HeaderMap headers;
    std::unordered_map<QString, HttpCookie> cookies;
    QByteArray body_;
    qint64 writePosition = 0;
    QByteArray sendBuffer;
    // A HEAD answer carries its headers, Content-Length included, but no body.
    bool headRequest = false;
    // Whether the serialised answer closes the connection.
    bool sentClose = false;
};
