#pragma once

#include <QString>

// Outcome of one request: the HTTP status and the answer's text (empty for
// downloads into a file). Any status, 200 or not, arrives this way.
class RestResponse
{
public:
    RestResponse() = default;
    RestResponse(const int &statusCode, const QString &body)
        : statusCode(statusCode), body(body) { }

    int statusCode = 0;
    QString body;
};
