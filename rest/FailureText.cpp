#include "FailureText.h"

#include "CurlConnectionException.h"
#include "CurlException.h"
#include "IOException.h"
#include "RestException.h"
#include "UnreadableAnswerException.h"
#include "crypto/ZaltCryptException.h"
#include "rest/CaughtFailure.h"

namespace {

// The service's answer to a request whose session or token it no longer accepts.
constexpr int statusSessionLost = 401;

} // namespace

bool losesSession(const RestResponse &response)
{
    return response.statusCode == statusSessionLost;
}

namespace {

// The family callers ask about, of each kind the ladder tells.
FailureText::Kind familyOf(CaughtFailure kind)
{
    switch (kind) {
    case CaughtFailure::Setup:
        return FailureText::Kind::Setup;
    case CaughtFailure::Canceled:
    case CaughtFailure::Connection:
        return FailureText::Kind::Connection;
    case CaughtFailure::Unreadable:
    case CaughtFailure::Refused:
    case CaughtFailure::ServerError:
        return FailureText::Kind::Service;
    case CaughtFailure::SessionLost:
        return FailureText::Kind::SessionLost;
    case CaughtFailure::MultiFactor:
        return FailureText::Kind::MultiFactor;
    case CaughtFailure::File:
        return FailureText::Kind::File;
    case CaughtFailure::Encryption:
        return FailureText::Kind::Encryption;
    case CaughtFailure::WrongKey:
        return FailureText::Kind::WrongKey;
    default:
        return FailureText::Kind::Other;
    }
}

// The user's and the log's text; the same one where only one is given.
FailureText failureTexts(const Caught &caught)
{
    const QString what = QString::fromUtf8(caught.exception.what());
    switch (caught.kind) {
    case CaughtFailure::Setup:
        return {QStringLiteral("Unable to correctly initialize the application."),
                caught.setup->message};
    case CaughtFailure::Canceled:
    case CaughtFailure::Connection:
        // Its own text: the transfer's failure, or "Canceled by user".
        return {caught.connection->message, caught.connection->message};
    case CaughtFailure::Unreadable:
        // Its own text says what was wrong with the answer.
        return {what, what};
    case CaughtFailure::SessionLost:
    case CaughtFailure::Refused:
    case CaughtFailure::ServerError:
        return {"An error occured, " + what, what};
    case CaughtFailure::MultiFactor:
        return {QStringLiteral("Multi factor authentication failed, please try again."),
                QStringLiteral("Multi factor authentication was not completed.")};
    case CaughtFailure::File:
        return {caught.file->message, caught.file->message};
    case CaughtFailure::Encryption:
        return {caught.container->message, caught.container->message};
    default:
        return {what, what};
    }
}

} // namespace

FailureText describeFailure(std::exception_ptr failure)
{
    FailureText text;
    tellCaughtFailure(failure, [&](const Caught &caught) {
        text = failureTexts(caught);
        text.kind = familyOf(caught.kind);
    });
    return text;
}

QString answerText(const RestException &failure)
{
    return answerText(failure, nullptr);
}

QString answerText(const RestException &failure, QString (*message)(const QString &body))
{
    // An answer that can't be read holds no message: why it can't stands in.
    if (const auto *unreadable = dynamic_cast<const UnreadableAnswerException *>(&failure))
        return QString::fromUtf8(unreadable->what());
    return message ? message(failure.response.body) : failure.response.body;
}
