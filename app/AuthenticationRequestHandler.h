#pragma once

#include "httpserver/HttpRequestHandler.h"
#include "httpserver/HttpRequestRouter.h"

#include <QString>

class HttpRequest;
class HttpResponse;
class QRegularExpressionMatch;

// Answers the browser's redirect at the end of a browser sign-in on
// "/code" and reports the authorization code or the error it carries.
class AuthenticationRequestHandler : public HttpRequestHandler
{
    Q_OBJECT

public:
    AuthenticationRequestHandler();
    ~AuthenticationRequestHandler() override;

    void handle(HttpRequest *request, HttpResponse *response) override;
    void handleCode(const QRegularExpressionMatch &match, HttpRequest *request,
                    HttpResponse *response);

signals:
    void receivedCode(QString state, QString code);
    void receivedError(QString state, QString error, QString description);

private:
    HttpRequestRouter router;
};
