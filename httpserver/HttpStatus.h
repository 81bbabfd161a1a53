/*
 * Declares the status codes the server can send as a scoped enum whose values are the numbers on
 * the wire, plus the lookup of their reason phrases.
 */
#pragma once

#include "HttpServerGlobal.h"

#include <QString>

// Numeric HTTP status codes; None means that no status has been set yet.
enum class HttpStatus : int {
    // Zero is no HTTP code; HttpResponse::isValid compares against it to tell whether any status
    // has been set.
    None = 0,

    // Values are the codes themselves, so static_cast<int>(HttpStatus::NotFound) gives 404; a code
    // not named here, such as 418, has no enumerator.
    Continue = 100,
    SwitchingProtocols = 101,
    Processing = 102,

    Ok = 200,
    Created = 201,
    Accepted = 202,
    NonAuthoritativeInformation = 203,
    NoContent = 204,
    ResetContent = 205,
    PartialContent = 206,
    MultiStatus = 207,
    AlreadyReported = 208,
    ImUsed = 226,

    MultipleChoices = 300,
    MovedPermanently = 301,
    Found = 302,
    SeeOther = 303,
    NotModified = 304,
    UseProxy = 305,
    TemporaryRedirect = 307,
    PermanentRedirect = 308,

    BadRequest = 400,
    Unauthorized = 401,
    PaymentRequired = 402,
    Forbidden = 403,
    NotFound = 404,
    MethodNotAllowed = 405,
    NotAcceptable = 406,
    ProxyAuthenticationRequired = 407,
    RequestTimeout = 408,
    Conflict = 409,
    Gone = 410,
    LengthRequired = 411,
    PreconditionFailed = 412,
    PayloadTooLarge = 413,
    UriTooLong = 414,
    UnsupportedMediaType = 415,
    RangeNotSatisfiable = 416,
    ExpectationFailed = 417,
    MisdirectedRequest = 421,
    UnprocessableEntity = 422,
    Locked = 423,
    FailedDependency = 424,
    UpgradeRequired = 426,
    PreconditionRequired = 428,
    TooManyRequests = 429,
    RequestHeaderFieldsTooLarge = 431,
    UnavailableForLegalReasons = 451,

    InternalServerError = 500,
    NotImplemented = 501,
    BadGateway = 502,
    // HttpServer sends this status when it refuses a connection at its limit.
    ServiceUnavailable = 503,
    GatewayTimeout = 504,
    HttpVersionNotSupported = 505,
    VariantAlsoNegotiates = 506,
    InsufficientStorage = 507,
    LoopDetected = 508,
    NotExtended = 510,
    NetworkAuthenticationRequired = 511,
};

// Reason phrase of a status code, empty for a code the server does not know.
HTTPSERVER_EXPORT QString getHttpStatusStr(HttpStatus status);
