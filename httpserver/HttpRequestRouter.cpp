#include "HttpRequestRouter.h"

#include "HttpRequest.h"

#include <algorithm>

HttpRequestRouter::HttpRequestRouter() = default;
HttpRequestRouter::HttpRequestRouter(const HttpRequestRouter &other) = default;
HttpRequestRouter::HttpRequestRouter(HttpRequestRouter &&other) noexcept = default;
HttpRequestRouter &HttpRequestRouter::operator=(const HttpRequestRouter &other) = default;
HttpRequestRouter &HttpRequestRouter::operator=(HttpRequestRouter &&other) noexcept = default;
HttpRequestRouter::~HttpRequestRouter() = default;

void HttpRequestRouter::addRoute(std::vector<QString> methods, QString pattern, Handler handler)
{
    QRegularExpression expression(pattern);
    expression.optimize();
    routes.push_back(Route{std::move(methods), std::move(expression), std::move(handler)});
}

void HttpRequestRouter::addRoute(QString method, QString pattern, Handler handler)
{
    addRoute(std::vector<QString>{std::move(method)}, std::move(pattern), std::move(handler));
}

bool HttpRequestRouter::route(HttpRequest *request, HttpResponse *response) const
{
    const QString method = request->method();
    const QString path = request->uriStr();
    for (const Route &route : routes) {
        if (std::find(route.methods.begin(), route.methods.end(), method) == route.methods.end())
            continue;
        const QRegularExpressionMatch match = route.expression.match(path);
        if (!match.hasMatch())
            continue;
        route.handler(match, request, response);
        return true;
    }
    return false;
}
