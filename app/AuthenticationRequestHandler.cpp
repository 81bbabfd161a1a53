/*
 * Serves the local redirect endpoint of a browser sign-in. The constructor registers one GET
 * route, and handle answers any request the router does not match with a 404. handleCode turns the
 * redirect's query into a result page for the browser plus a receivedCode or receivedError signal.
 * A request without a state gets the failure page and no signal.
 */
#include "AuthenticationRequestHandler.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"
#include "httpserver/HttpStatus.h"

#include <QRegularExpressionMatch>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString successPage = QStringLiteral(":/html/login/success.html");
const QString failPage = QStringLiteral(":/html/login/fail.html");

void sendPage(HttpResponse *response, const QString &page)
{
    // The page is a Qt resource path, sent as the response body, and the status is set after it.
    response->sendFile(page, QString(), QString(), -1, -2, QString(), 0);
    response->setStatus(HttpStatus::Ok, true);
}

// Error texts come form-encoded: "+" stands for a space.
QString formDecoded(const QUrlQuery &query, const QString &key)
{
    // The raw, still percent-encoded value is taken, so a literal "+" sent as "%2B" survives while
    // a bare "+" becomes a space. Example: "access+denied%21" becomes "access denied!".
    QByteArray raw = query.queryItemValue(key, QUrl::FullyEncoded).toUtf8();
    raw.replace('+', ' ');
    return QUrl::fromPercentEncoding(raw);
}

} // namespace

AuthenticationRequestHandler::AuthenticationRequestHandler() : HttpRequestHandler(nullptr)
{
    // The pattern matches "/code" and "/code/" only, and only for GET.
    router.addRoute(QStringLiteral("GET"), QStringLiteral("^/code/?$"),
                    [this](const QRegularExpressionMatch &match, HttpRequest *request,
                           HttpResponse *response) { handleCode(match, request, response); });
}

AuthenticationRequestHandler::~AuthenticationRequestHandler() = default;

void AuthenticationRequestHandler::handle(HttpRequest *request, HttpResponse *response)
{
    if (!router.route(request, response))
        response->setError(HttpStatus::NotFound, QStringLiteral("Not found"), false, true);
}

void AuthenticationRequestHandler::handleCode(const QRegularExpressionMatch &, HttpRequest *request,
                                              HttpResponse *response)
{
    // Set before any branch, so every answer from this route closes its connection.
    response->setHeader(QStringLiteral("Connection"), QStringLiteral("close"), false);

    const QUrlQuery query = request->uriQuery();
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::PrettyDecoded);
    // The state is checked before the code, so a code that comes without a state is never
    // reported.
    if (state.isEmpty()) {
        // Not a redirect of ours; the dialog keeps waiting.
        sendPage(response, failPage);
        return;
    }

    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::PrettyDecoded);
    if (!code.isEmpty()) {
        // The success page is queued before receivedCode is emitted.
        sendPage(response, successPage);
        emit receivedCode(state, code);
        return;
    }

    sendPage(response, failPage);
    // With a state but no code, the error and its description are both form-decoded; either may be
    // empty when the query lacks it.
    emit receivedError(state, formDecoded(query, QStringLiteral("error")),
                       formDecoded(query, QStringLiteral("error_description")));
}
