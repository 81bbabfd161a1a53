#pragma once

#include <cstddef>
#include <exception>
#include <functional>

class CurlConnectionException;
class CurlException;
class IOException;
class RestException;
class ZaltCryptException;

// A caught failure told apart by its kind, once for the failure texts and
// every table of calls that says what a failed call does.
enum class CaughtFailure {
    Canceled,    // CurlConnectionException marked cancelled: the user's cancel
    Connection,  // CurlConnectionException: no connection, a stall, no session
    Setup,       // CurlException: libcurl could not be set up
    MultiFactor, // MultiFactorAuthenticationException: no token was given
    SessionLost, // RestException for a session the service no longer knows
                 // (losesSession): its owner reports it once, on its own
    Unreadable,  // UnreadableAnswerException: an answer that could not be read
    Refused,     // any other RestException below status 500
    ServerError, // a RestException of status 500 or more: the service failed
                 // on its side, so its answer says nothing of what was asked
    File,        // IOException: a local file could not be made, written or read
    Encryption,  // ZaltCryptException: a container could not be read or made
    WrongKey,    // WrongDecryptionKeyException: the key does not open a container
    Other,       // any other std::exception
    Unknown,     // no std::exception: nothing can be read from it
    Count,       // not a failure: how many there are
};

// The type a kind of failure is caught as, where that type says more than
// the std::exception every failure is: what a line about it may read.
enum class CaughtAs {
    Exception,  // only the std::exception
    Setup,      // CurlException
    Connection, // CurlConnectionException (Canceled, Connection)
    Answer,     // RestException (SessionLost, Unreadable, Refused, ServerError)
    File,       // IOException
    Container,  // ZaltCryptException (Encryption)
};

constexpr CaughtAs caughtAs(CaughtFailure kind)
{
    switch (kind) {
    case CaughtFailure::Setup:
        return CaughtAs::Setup;
    case CaughtFailure::Canceled:
    case CaughtFailure::Connection:
        return CaughtAs::Connection;
    case CaughtFailure::SessionLost:
    case CaughtFailure::Unreadable:
    case CaughtFailure::Refused:
    case CaughtFailure::ServerError:
        return CaughtAs::Answer;
    case CaughtFailure::File:
        return CaughtAs::File;
    case CaughtFailure::Encryption:
        return CaughtAs::Container;
    default:
        return CaughtAs::Exception;
    }
}

// A failure as it was caught: its kind, the exception, and the exception as
// the type its kind is caught as (caughtAs(kind)); the other types' are null.
struct Caught
{
    Caught(CaughtFailure kind, const std::exception &exception) : kind(kind), exception(exception)
    { }
    Caught(CaughtFailure kind, const CurlException &e);
    Caught(CaughtFailure kind, const CurlConnectionException &e);
    Caught(CaughtFailure kind, const RestException &e);
    Caught(CaughtFailure kind, const IOException &e);
    Caught(CaughtFailure kind, const ZaltCryptException &e);

    CaughtFailure kind;
    const std::exception &exception;
    const CurlException *setup = nullptr;
    const CurlConnectionException *connection = nullptr;
    const RestException *answer = nullptr;
    const IOException *file = nullptr;
    const ZaltCryptException *container = nullptr;
};

// Rethrows failure and hands it, told apart, to told while it is being
// handled (so std::current_exception() is it, and told may rethrow it). What
// is no std::exception (or no failure at all) is handed as Unknown, through
// a stand-in reading "Unknown exception", as describeFailure names it.
void tellCaughtFailure(std::exception_ptr failure, const std::function<void(const Caught &)> &told);
