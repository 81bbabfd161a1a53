#include "FailureText.h"

#include "CurlConnectionException.h"
#include "CurlException.h"
#include "IOException.h"
#include "MultiFactorAuthenticationException.h"
#include "RestException.h"
#include "UnreadableAnswerException.h"
#include "crypto/WrongDecryptionKeyException.h"
#include "crypto/ZaltCryptException.h"

namespace {

// The service's answer to a request whose session or token it no longer accepts.
constexpr int statusSessionLost = 401;

} // namespace

bool losesSession(const RestResponse &response)
{
    return response.statusCode == statusSessionLost;
}

FailureText describeFailure(std::exception_ptr failure)
{
    using Kind = FailureText::Kind;
    if (!failure)
        return {QStringLiteral("Unknown exception"), QStringLiteral("Unknown exception"),
                Kind::Other};
    try {
        std::rethrow_exception(failure);
    } catch (const CurlException &e) {
        return {QStringLiteral("Unable to correctly initialize the application."), e.message,
                Kind::Setup};
    } catch (const CurlConnectionException &e) {
        // Its own text: the transfer's failure, or "Canceled by user".
        return {e.message, e.message, Kind::Connection};
    } catch (const UnreadableAnswerException &e) {
        // Its own text says what was wrong with the answer.
        const QString text = QString::fromUtf8(e.what());
        return {text, text, Kind::Service};
    } catch (const RestException &e) {
        const QString text = QString::fromUtf8(e.what());
        return {"An error occured, " + text, text,
                losesSession(e.response) ? Kind::SessionLost : Kind::Service};
    } catch (const MultiFactorAuthenticationException &) {
        return {QStringLiteral("Multi factor authentication failed, please try again."),
                QStringLiteral("Multi factor authentication was not completed."),
                Kind::MultiFactor};
    } catch (const IOException &e) {
        return {e.message, e.message, Kind::File};
    } catch (const ZaltCryptException &e) {
        return {e.message, e.message, Kind::Encryption};
    } catch (const WrongDecryptionKeyException &e) {
        const QString text = QString::fromUtf8(e.what());
        return {text, text, Kind::WrongKey};
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        return {text, text, Kind::Other};
    } catch (...) { }
    return {QStringLiteral("Unknown exception"), QStringLiteral("Unknown exception"), Kind::Other};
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
