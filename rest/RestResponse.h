#pragma once

#include <QByteArray>
#include <QString>

// Outcome of one request: the HTTP status and the answer's text (empty for a
// download's 200 answer, which went into its file). Any status, 200 or not,
// arrives this way.
// Answers asked for raw carry their UTF-8 in bytes and leave body empty.
class RestResponse
{
public:
    RestResponse() = default;
    RestResponse(const int &statusCode, const QString &body)
        : statusCode(statusCode), body(body) { }

    int statusCode = 0;
    QString body;
    QByteArray bytes;
    // False when the answer's bytes were not UTF-8: a body then holds
    // replacement characters where they were, and can't be taken as sent.
    bool textIsUtf8 = true;
};
