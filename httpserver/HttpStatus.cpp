/*
 * Maps each HttpStatus enumerator to the reason phrase written after the number in a status line.
 * It does this through one table built at start-up and a lookup that returns empty text for any
 * status the table lacks.
 */
#include "HttpStatus.h"

#include <map>

namespace {

// The table is keyed by the enum itself; std::map orders the keys with operator< on the scoped
// enum, which compares the underlying ints. It holds every enumerator except None, so None, or an
// int such as 418 cast into HttpStatus, has no row. It sits in an unnamed namespace, so only this
// file sees it, and it is built once during static initialisation.
const std::map<HttpStatus, QString> statusTexts = {
        {HttpStatus::Continue, QStringLiteral("Continue")},
        {HttpStatus::SwitchingProtocols, QStringLiteral("Switching Protocols")},
        {HttpStatus::Processing, QStringLiteral("Processing")},
        {HttpStatus::Ok, QStringLiteral("OK")},
        {HttpStatus::Created, QStringLiteral("Created")},
        {HttpStatus::Accepted, QStringLiteral("Accepted")},
        {HttpStatus::NonAuthoritativeInformation, QStringLiteral("Non-Authoritative Information")},
        {HttpStatus::NoContent, QStringLiteral("No Content")},
        {HttpStatus::ResetContent, QStringLiteral("Reset Content")},
        {HttpStatus::PartialContent, QStringLiteral("Partial Content")},
        {HttpStatus::MultiStatus, QStringLiteral("Multi-Status")},
        {HttpStatus::AlreadyReported, QStringLiteral("Already Reported")},
        {HttpStatus::ImUsed, QStringLiteral("IM Used")},
        {HttpStatus::MultipleChoices, QStringLiteral("Multiple Choices")},
        {HttpStatus::MovedPermanently, QStringLiteral("Moved Permanently")},
        {HttpStatus::Found, QStringLiteral("Found")},
        {HttpStatus::SeeOther, QStringLiteral("See Other")},
        {HttpStatus::NotModified, QStringLiteral("Not Modified")},
        {HttpStatus::UseProxy, QStringLiteral("Use Proxy")},
        {HttpStatus::TemporaryRedirect, QStringLiteral("Temporary Redirect")},
        {HttpStatus::PermanentRedirect, QStringLiteral("Permanent Redirect")},
        {HttpStatus::BadRequest, QStringLiteral("Bad Request")},
        {HttpStatus::Unauthorized, QStringLiteral("Unauthorized")},
        {HttpStatus::PaymentRequired, QStringLiteral("Payment Required")},
        {HttpStatus::Forbidden, QStringLiteral("Forbidden")},
        {HttpStatus::NotFound, QStringLiteral("Not Found")},
        {HttpStatus::MethodNotAllowed, QStringLiteral("Method Not Allowed")},
        {HttpStatus::NotAcceptable, QStringLiteral("Not Acceptable")},
        {HttpStatus::ProxyAuthenticationRequired, QStringLiteral("Proxy Authentication Required")},
        {HttpStatus::RequestTimeout, QStringLiteral("Request Timeout")},
        {HttpStatus::Conflict, QStringLiteral("Conflict")},
        {HttpStatus::Gone, QStringLiteral("Gone")},
        {HttpStatus::LengthRequired, QStringLiteral("Length Required")},
        {HttpStatus::PreconditionFailed, QStringLiteral("Precondition Failed")},
        {HttpStatus::PayloadTooLarge, QStringLiteral("Payload Too Large")},
        {HttpStatus::UriTooLong, QStringLiteral("URI Too Long")},
        {HttpStatus::UnsupportedMediaType, QStringLiteral("Unsupported Media Type")},
        {HttpStatus::RangeNotSatisfiable, QStringLiteral("Range Not Satisfiable")},
        {HttpStatus::ExpectationFailed, QStringLiteral("Expectation Failed")},
        {HttpStatus::MisdirectedRequest, QStringLiteral("Misdirected Request")},
        {HttpStatus::UnprocessableEntity, QStringLiteral("Unprocessable Entity")},
        {HttpStatus::Locked, QStringLiteral("Locked")},
        {HttpStatus::FailedDependency, QStringLiteral("Failed Dependency")},
        {HttpStatus::UpgradeRequired, QStringLiteral("Upgrade Required")},
        {HttpStatus::PreconditionRequired, QStringLiteral("Precondition Required")},
        {HttpStatus::TooManyRequests, QStringLiteral("Too Many Requests")},
        {HttpStatus::RequestHeaderFieldsTooLarge,
         QStringLiteral("Request Header Fields Too Large")},
        {HttpStatus::UnavailableForLegalReasons, QStringLiteral("Unavailable For Legal Reasons")},
        {HttpStatus::InternalServerError, QStringLiteral("Internal Server Error")},
        {HttpStatus::NotImplemented, QStringLiteral("Not implemented")},
        {HttpStatus::BadGateway, QStringLiteral("Bad Gateway")},
        {HttpStatus::ServiceUnavailable, QStringLiteral("Service Unavailable")},
        {HttpStatus::GatewayTimeout, QStringLiteral("Gateway Timeout")},
        {HttpStatus::HttpVersionNotSupported, QStringLiteral("HTTP Version Not Supported")},
        {HttpStatus::VariantAlsoNegotiates, QStringLiteral("Variant Also Negotiates")},
        {HttpStatus::InsufficientStorage, QStringLiteral("Insufficient Storage")},
        {HttpStatus::LoopDetected, QStringLiteral("Loop Detected")},
        {HttpStatus::NotExtended, QStringLiteral("Not Extended")},
        {HttpStatus::NetworkAuthenticationRequired,
         QStringLiteral("Network Authentication Required")},
};

} // namespace

// Looking the status up in a table rather than switching over it means a new status needs only a
// new enumerator and a new row. Any status without a row yields a null QString, which isEmpty
// reports as empty.
QString getHttpStatusStr(HttpStatus status)
{
    // find is used because operator[] is unavailable on a const map and at would throw for a
    // missing status.
    const auto it = statusTexts.find(status);
    // Worked case: HttpStatus::NotFound finds its row and returns "Not Found", while
    // HttpStatus::None finds none and returns empty text.
    return it == statusTexts.end() ? QString() : it->second;
}
