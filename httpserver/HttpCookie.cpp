/*
 * Builds the value of a Set-Cookie header line from a cookie's fields: the name and value come
 * first, then each attribute that is set, always in the same order. Name, expiry date, domain and
 * path pass through stripLineBreaks, while the value is percent-encoded instead.
 */
#include "HttpCookie.h"

#include "HeaderMap.h"

#include <QUrl>

HttpCookie::HttpCookie() = default;

HttpCookie::HttpCookie(const QString &name, const QString &value, int maxAge,
                       const QDateTime &expiration, const QString &domain, const QString &path,
                       bool secure, bool httpOnly)
    : name(name), value(value), maxAge(maxAge), expiration(expiration), domain(domain), path(path),
      secure(secure), httpOnly(httpOnly)
{ }

HttpCookie::HttpCookie(const HttpCookie &other) = default;
HttpCookie::HttpCookie(HttpCookie &&other) noexcept = default;
HttpCookie &HttpCookie::operator=(const HttpCookie &other) = default;
HttpCookie &HttpCookie::operator=(HttpCookie &&other) noexcept = default;
HttpCookie::~HttpCookie() = default;

QByteArray HttpCookie::toByteArray() const
{
    // The unencoded parts must not be able to end the header line.
    QByteArray out = stripLineBreaks(name.toLatin1());
    out += '=';
    // Percent-encoding escapes every byte other than letters, digits and "-._~", so a ';', '=',
    // blank or line break in the value can't start an attribute or end the line.
    out += QUrl::toPercentEncoding(value);
    if (expiration.isValid())
        out += "; Expires=" + stripLineBreaks(expiration.toString(Qt::RFC2822Date).toUtf8());
    // A zero or negative maxAge writes no Max-Age attribute at all.
    if (maxAge > 0)
        out += "; Max-Age=" + QByteArray::number(maxAge);
    if (!domain.isEmpty())
        out += "; Domain=" + stripLineBreaks(domain.toUtf8());
    if (!path.isEmpty())
        out += "; Path=" + stripLineBreaks(path.toUtf8());
    if (secure)
        out += "; Secure";
    if (httpOnly)
        out += "; HttpOnly";
    return out;
}
