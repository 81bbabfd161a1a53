#pragma once

#include "RestResponse.h"

#include <QByteArray>
#include <QString>

#include <exception>

// The service answered, but the answer reports a failure; carries the answer.
// Handlers read `response` for the status and body; what() says
// "response code: N, response: body" (the body of a status-200 answer, which
// may hold tokens, as "<hidden>"). An answer that can't be read is the
// subclass UnreadableAnswerException.
class RestException : public std::exception
{
public:
    explicit RestException(const RestResponse &response)
        : response(response),
          m_what(QStringLiteral("response code: %1, response: %2")
                         .arg(response.statusCode)
                         .arg(response.statusCode == 200 ? QStringLiteral("<hidden>")
                                                         : response.body)
                         .toUtf8())
    { }
    RestException(const RestException &) = default;
    ~RestException() override = default;

    const char *what() const noexcept override { return m_what.constData(); }

    RestResponse response;

protected:
    RestException(const RestResponse &response, const QString &what)
        : response(response), m_what(what.toUtf8())
    { }

private:
    QByteArray m_what;
};
