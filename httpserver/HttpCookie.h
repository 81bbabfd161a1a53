#pragma once

#include "HttpServerGlobal.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One cookie that a response sets with a "Set-Cookie" line.
class HTTPSERVER_EXPORT HttpCookie
{
public:
    HttpCookie();
    HttpCookie(const QString &name, const QString &value, int maxAge, const QDateTime &expiration,
               const QString &domain, const QString &path, bool secure, bool httpOnly);
    HttpCookie(const HttpCookie &other);
    HttpCookie(HttpCookie &&other) noexcept;
    HttpCookie &operator=(const HttpCookie &other);
    HttpCookie &operator=(HttpCookie &&other) noexcept;
    ~HttpCookie();

    // The value of the "Set-Cookie" header line for this cookie.
    QByteArray toByteArray() const;

    QString name;
    QString value;
    int maxAge = 0;
    QDateTime expiration;
    QString domain;
    QString path;
    bool secure = false;
    bool httpOnly = false;
};
