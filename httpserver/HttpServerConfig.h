/*
 * Holds plain public fields with in-class defaults, so a default-constructed config listens on all
 * IPv4 addresses at port 80 without TLS.
 */
#pragma once

#include "HttpServerGlobal.h"
#include "HttpStatus.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <map>

// Settings of one server; the server keeps its own copy and every connection,
// request and response reads that copy.
class HTTPSERVER_EXPORT HttpServerConfig
{
public:
    HttpServerConfig();
    HttpServerConfig(const HttpServerConfig &other);
    HttpServerConfig(HttpServerConfig &&other) noexcept;
    HttpServerConfig &operator=(const HttpServerConfig &other);
    HttpServerConfig &operator=(HttpServerConfig &&other) noexcept;
    ~HttpServerConfig();

    QHostAddress host = QHostAddress(QHostAddress::AnyIPv4);
    quint16 port = 80;
    // Checked in incomingConnection: at this count the server frees an idle connection or refuses
    // the new one with a 503.
    int maxConnections = 100;
    int maxPendingConnections = 100;
    int maxRequestSize = 16384;
    int maxMultipartSize = 1048576;
    int requestTimeout = 10;
    int keepAliveTimeout = 5;
    int responseTimeout = 10;
    QString defaultContentType = QStringLiteral("application/octet-stream");
    QString defaultCharset = QStringLiteral("utf-8");
    int verbosity = 0;
    // TLS starts only when both this and sslCertificatePath are non-empty and both files load.
    QString sslKeyPath;
    QByteArray sslKeyPassPhrase;
    QString sslCertificatePath;
    std::map<HttpStatus, QString> errorDocuments;
    int errorDocumentCacheTime = 86400;
};
