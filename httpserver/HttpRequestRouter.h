#pragma once

#include "HttpServerGlobal.h"

#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QString>

#include <functional>
#include <vector>

class HttpRequest;
class HttpResponse;

// Ordered routes by method and path pattern; the first match handles the request.
class HTTPSERVER_EXPORT HttpRequestRouter
{
public:
    using Handler =
            std::function<void(const QRegularExpressionMatch &, HttpRequest *, HttpResponse *)>;

    HttpRequestRouter();
    HttpRequestRouter(const HttpRequestRouter &other);
    HttpRequestRouter(HttpRequestRouter &&other) noexcept;
    HttpRequestRouter &operator=(const HttpRequestRouter &other);
    HttpRequestRouter &operator=(HttpRequestRouter &&other) noexcept;
    ~HttpRequestRouter();

    void addRoute(std::vector<QString> methods, QString pattern, Handler handler);
    void addRoute(QString method, QString pattern, Handler handler);

    // Calls the first route whose method and pattern match; false when none does.
    // The pattern is searched in the decoded path, so anchor it to match it whole.
    // A pattern that is a whole path ("^/hello$", or "^/code/?$" with an
    // optional last slash) is compared as text, and its handler given a match
    // without captures.
    bool route(HttpRequest *request, HttpResponse *response) const;

private:
    struct Route
    {
        std::vector<QString> methods;
        QRegularExpression expression;
        Handler handler;
        // Set for a plain path: the path, and whether a last slash may follow.
        bool plain = false;
        QString path;
        bool optionalSlash = false;

        bool matchesPlainly(const QString &requested) const;
    };

    static bool readPlainPath(const QString &pattern, Route *route);

    std::vector<Route> routes;
};
