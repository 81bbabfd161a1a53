#pragma once

#include <cstddef>
#include <exception>
#include <functional>

// A caught failure told apart by its kind, once for every table of calls
// that says what a failed call does.
enum class CaughtFailure {
    Canceled,    // CurlConnectionException marked cancelled: the user's cancel
    Connection,  // CurlConnectionException: no connection, a stall, no session
    Setup,       // CurlException: libcurl could not be set up
    MultiFactor, // MultiFactorAuthenticationException: no token was given
    SessionLost, // RestException for a session the service no longer knows
                 // (losesSession): its owner reports it once, on its own
    Unreadable,  // UnreadableAnswerException: an answer that could not be read
    Refused,     // any other RestException
    File,        // IOException: a local file could not be made, written or read
    Encryption,  // ZaltCryptException: a container could not be read or made
    Other,       // anything else
    Count,       // not a failure: how many there are
};

// Rethrows failure and hands its kind and the exception to told while it is
// being handled (so std::current_exception() is it, and told may rethrow
// it). What is no std::exception is handed as Other, through a stand-in
// reading "Unknown exception", as describeFailure names it.
void tellCaughtFailure(
        std::exception_ptr failure,
        const std::function<void(CaughtFailure kind, const std::exception &caught)> &told);
