/*
 * Keeps routes in the order they were added and hands a request to the first one whose method list
 * holds the request's method and whose pattern matches its decoded path. When a route is added, a
 * pattern that is just an anchored literal path is stored as text and compared directly. Any other
 * pattern is compiled as a regular expression and optimised at once, so matching later does no
 * compiling.
 */
#include "HttpRequestRouter.h"

#include "HttpRequest.h"

#include <algorithm>

HttpRequestRouter::HttpRequestRouter() = default;
HttpRequestRouter::HttpRequestRouter(const HttpRequestRouter &other) = default;
HttpRequestRouter::HttpRequestRouter(HttpRequestRouter &&other) noexcept = default;
HttpRequestRouter &HttpRequestRouter::operator=(const HttpRequestRouter &other) = default;
HttpRequestRouter &HttpRequestRouter::operator=(HttpRequestRouter &&other) noexcept = default;
HttpRequestRouter::~HttpRequestRouter() = default;

// Tries the plain-path reading first and compiles the pattern only when that fails. A plain route
// therefore keeps a default expression that route() never consults, because it checks plain before
// matching.
void HttpRequestRouter::addRoute(std::vector<QString> methods, QString pattern, Handler handler)
{
    Route route;
    route.methods = std::move(methods);
    route.handler = std::move(handler);
    if (!readPlainPath(pattern, &route)) {
        route.expression = QRegularExpression(pattern);
        // optimize() compiles the pattern here rather than on the first request that reaches this
        // route.
        route.expression.optimize();
    }
    routes.push_back(std::move(route));
}

// "^PATH$" or "^PATH/?$" where PATH holds no character an expression reads
// otherwise.
bool HttpRequestRouter::readPlainPath(const QString &pattern, Route *route)
{
    // Both anchors are required; without them the pattern is treated as a general expression.
    if (pattern.size() < 2 || !pattern.startsWith(QLatin1Char('^')) ||
        !pattern.endsWith(QLatin1Char('$')))
        return false;
    // Example: "^/code/?$" leaves "/code/?" here, then "/code" with optionalSlash set. "^$" leaves
    // an empty path, which only an empty requested path matches.
    QString path = pattern.mid(1, pattern.size() - 2);
    const bool optionalSlash = path.endsWith(QLatin1String("/?"));
    if (optionalSlash)
        path.chop(2);
    // Any of these characters would make the pattern mean more than its literal text, so such a
    // pattern stays an expression; "^/a.b$" is compiled. A "/?" at the end is chopped before this
    // check, but a "?" anywhere else rejects the plain reading.
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
    for (const QChar c : qAsConst(path)) {
        if (special.contains(c))
            return false;
    }
    route->plain = true;
    route->path = path;
    route->optionalSlash = optionalSlash;
    return true;
}

// Exact text, or with optionalSlash the path plus one trailing slash. Path "/code" matches "/code"
// and "/code/", but not "/code//", whose size is 7 against the 6 allowed.
bool HttpRequestRouter::Route::matchesPlainly(const QString &requested) const
{
    if (requested == path)
        return true;
    return optionalSlash && requested.size() == path.size() + 1 &&
            requested.endsWith(QLatin1Char('/')) && requested.startsWith(path);
}

void HttpRequestRouter::addRoute(QString method, QString pattern, Handler handler)
{
    addRoute(std::vector<QString>{std::move(method)}, std::move(pattern), std::move(handler));
}

// Reads the method and path once, then walks the routes in insertion order. The method test comes
// first and is an exact, case-sensitive string comparison, so a route for another method never
// runs its pattern.
bool HttpRequestRouter::route(HttpRequest *request, HttpResponse *response) const
{
    const QString method = request->method();
    const QString path = request->uriStr();
    for (const Route &route : routes) {
        if (std::find(route.methods.begin(), route.methods.end(), method) == route.methods.end())
            continue;
        if (route.plain) {
            if (!route.matchesPlainly(path))
                continue;
            // One shared empty match serves every plain route, so those handlers see no captures
            // and hasMatch() is false.
            static const QRegularExpressionMatch noCaptures;
            route.handler(noCaptures, request, response);
            return true;
        }
        // match() searches anywhere in the path, so an unanchored "/api" also accepts "/v2/api/x".
        const QRegularExpressionMatch match = route.expression.match(path);
        if (!match.hasMatch())
            continue;
        route.handler(match, request, response);
        return true;
    }
    // Also reached when a path matches only routes registered for other methods; the caller
    // chooses the reply.
    return false;
}
