#pragma once

#include "HttpServerGlobal.h"

#include <QObject>

class HttpRequest;
class HttpResponse;

// What the server calls for every request that arrived complete and was not
// refused. Give the response a status before returning, or later followed by
// HttpResponse::finished.
class HTTPSERVER_EXPORT HttpRequestHandler : public QObject
{
    Q_OBJECT

public:
    explicit HttpRequestHandler(QObject *parent = nullptr);
    ~HttpRequestHandler() override;

    virtual void handle(HttpRequest *request, HttpResponse *response) = 0;
};
