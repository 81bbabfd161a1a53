#pragma once

#include "RestException.h"

#include <QString>

// A status-200 answer that is not what its request expects: not UTF-8, not
// JSON, not an object, or without the list it must hold. Nothing can be
// taken from it, so the request failed; handlers treat it as any other
// RestException (it carries the answer). what() gives the reason, never the
// body: "The server's answer could not be read: it is not JSON".
class UnreadableAnswerException : public RestException
{
public:
    UnreadableAnswerException(const RestResponse &response, const QString &reason)
        : RestException(response, prefix() + reason), reason(reason)
    { }

    static QString prefix() { return QStringLiteral("The server's answer could not be read: "); }

    QString reason;
};
