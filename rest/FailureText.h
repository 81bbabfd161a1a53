#pragma once

#include <QString>

#include <exception>

class RestException;
class RestResponse;

// What a caught failure means to the user and to the log. Every place that
// shows a box, marks an item FAILED or writes a synch-log line takes its texts
// from here instead of repeating its own catch ladder.
struct FailureText
{
    // Which family the failure belongs to, for callers whose next step
    // depends on it (a set-up failure ends the sign-in, a refused one retries):
    // the kinds rest/CaughtFailure.h tells, grouped.
    enum class Kind {
        Setup,       // CurlException: libcurl could not be set up
        Connection,  // CurlConnectionException: no connection, or cancelled
        Service,     // RestException: the service refused, or its answer
                     // could not be read (UnreadableAnswerException)
        SessionLost, // RestException: the service no longer knows the
                     // session (see losesSession); its owner reacts once
        MultiFactor, // MultiFactorAuthenticationException: no token given
        File,        // IOException: a local file could not be read or written
        Encryption,  // ZaltCryptException
        WrongKey,    // WrongDecryptionKeyException
        Other,       // any other exception
    };

    QString user;
    QString log;
    Kind kind = Kind::Other;
};

// The texts of the exception in failure: the user's text is what an item's
// FAILED status or a synch-log line shows; boxes of a whole session (sign-in,
// keep-alive) pick their own text by kind. The service's answer is in both
// texts ("response code: 500, response: ..."), except the body of a status-200
// answer, which may hold tokens and appears as "<hidden>"; an answer that could
// not be read is named by its reason ("The server's answer could not be read:
// it is not JSON").
FailureText describeFailure(std::exception_ptr failure);

// Whether the answer says the service no longer knows the session the
// request was made on: the one test of it.
bool losesSession(const RestResponse &response);

// What a box or an entry's status shows of a refused answer: its body, or for
// an answer that could not be read, why (never the page sent in its place).
QString answerText(const RestException &failure);
// The same with the service's message that message reads from the body in
// place of the whole body (JSONParser::parseMessage, parseErrorMessage).
QString answerText(const RestException &failure, QString (*message)(const QString &body));
