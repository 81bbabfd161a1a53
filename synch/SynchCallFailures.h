#pragma once

#include "rest/CaughtFailure.h"
#include "rest/FailureLine.h"

#include <QString>

#include <array>
#include <cstddef>
#include <exception>
#include <stdexcept>

// What each service call of the synch (SynchRemote.h) does when it fails:
// which failure becomes which synch-log line, and what the call returns.
// Every call's entry is in SynchCallFailures.cpp, side by side; the calls
// only run through them.
// Where two calls react differently, their entries say so: the differences
// are the synch's behaviour, not slips.
struct SynchCallFailures
{
    // What went wrong, as the synch tells the caught kinds apart
    // (rest/CaughtFailure.h).
    enum class Failure {
        Aborted,      // the run was stopped, its request cancelled (CurlConnectionException)
        Connection,   // CurlConnectionException: no connection, or no session at all
        Refused,      // RestException: the service refused (a missing right, an unknown
                      // object, a lost session: its owner hears of it anyway)
        ServerFailed, // RestException with a 5xx status: the service failed on its side,
                      // so the answer says nothing about the object asked for
        Unreadable,   // UnreadableAnswerException: an answer that could not be read
        File,         // IOException: the local file could not be made, written or read
        MultiFactor,  // MultiFactorAuthenticationException: no token was given
        Other,        // any other std::exception; what is none always goes up
        Count,        // not a failure: how many there are
    };
    static constexpr std::size_t failureCount = std::size_t(Failure::Count);

    // The row a caught kind of failure goes by while the run is stopped or
    // not; Count: none, it goes up (what is no std::exception).
    static constexpr Failure failureOf(CaughtFailure kind, bool runStopped)
    {
        switch (kind) {
        case CaughtFailure::Canceled:
        case CaughtFailure::Connection:
            return runStopped ? Failure::Aborted : Failure::Connection;
        case CaughtFailure::SessionLost:
        case CaughtFailure::Refused:
            return Failure::Refused;
        case CaughtFailure::ServerError:
            return Failure::ServerFailed;
        case CaughtFailure::Unreadable:
            return Failure::Unreadable;
        case CaughtFailure::File:
            return Failure::File;
        case CaughtFailure::MultiFactor:
            return Failure::MultiFactor;
        case CaughtFailure::Unknown:
            return Failure::Count;
        default:
            return Failure::Other;
        }
    }
    // What a row's failure is caught as: what its lines may read.
    static constexpr CaughtAs caughtAs(Failure failure)
    {
        switch (failure) {
        case Failure::Aborted:
        case Failure::Connection:
            return CaughtAs::Connection;
        case Failure::Refused:
        case Failure::ServerFailed:
        case Failure::Unreadable:
            return CaughtAs::Answer;
        case Failure::File:
            return CaughtAs::File;
        default:
            return CaughtAs::Exception;
        }
    }

    enum class Log {
        None,  // no line
        Error, // an ERROR line
        Box,   // the line in the application's log, and a warning box that
               // shows the row's shown text: a call made for a dialog
    };
    enum class Then {
        Up,    // the failure goes up to the caller
        Empty, // the call returns its empty answer (named beside its entry)
        Told,  // the empty answer, and the row's line handed to the caller, who
               // says it where the answer is used (no line is written here)
    };
    // What a call was about, as its lines name it: its arguments.
    struct Subject
    {
        int folderId = 0;
        int projectId = 0;
        int documentId = 0;
        QString name;     // the document's name, or the sent file's
        QString filePath; // the local file
    };

    // A line's text, built while the failure is being handled, from the
    // failure read as its last parameter's type.
    using Line = FailureLine<Subject>;
    struct Row
    {
        Failure failure;
        Log log;
        Line line; // null without a line
        Then then;
        Line shown = nullptr; // the box's text: only, and always, with Log::Box
    };

    // An answer that names nothing (id 0) is no failure: this line, and the
    // answer is returned as it is. Null: such an answer passes silently.
    using Missing = QString (*)(const Subject &subject);
    using Rows = std::array<Row, failureCount>; // one for each failure, in Failure's order

    // A table that is not well formed is no constant: each table is checked
    // where it is written.
    constexpr SynchCallFailures(Missing missingLine, const Rows &failureRows)
        : missing(missingLine), rows(failureRows)
    {
        if (!wellFormed(rows))
            throw std::logic_error("a row out of Failure's order, or a line that doesn't "
                                   "match its log or reads what its row's failure is not "
                                   "caught as");
    }

    Missing missing;
    Rows rows;

    // Runs request; a failure goes by its row: its line, then up or the
    // empty answer. told gets a Then::Told row's line (a call whose table
    // has one passes it).
    template<typename Answer, typename Request>
    Answer run(const Subject &subject, Request request, Answer empty, QString *told = nullptr) const
    {
        try {
            return request();
        } catch (...) {
            if (!settled(subject, told))
                throw;
        }
        return empty;
    }
    // Writes the line of an answer that names nothing.
    void noteMissing(const Subject &subject) const;

    // Every row where Failure puts it, a line exactly where one is written
    // or told, a box's text exactly where there is a box; a told line is
    // written nowhere; each line reading only what its row's failure is
    // caught as.
    static constexpr bool wellFormed(const Rows &rows)
    {
        for (std::size_t i = 0; i < failureCount; ++i) {
            const Row &row = rows[i];
            const bool told = row.then == Then::Told;
            if (row.failure != Failure(i) || (row.log == Log::None && !told) != !row.line ||
                (told && row.log != Log::None) || (row.log == Log::Box) != bool(row.shown) ||
                !row.line.fits(caughtAs(row.failure)) || !row.shown.fits(caughtAs(row.failure)))
                return false;
        }
        return true;
    }

    // The calls; each is defined constexpr, so checked where it is written.
    static const SynchCallFailures signIn; // the run's
    static const SynchCallFailures logon;  // the overview's
    static const SynchCallFailures folder;
    static const SynchCallFailures located; // a saved synch's folder and its project
    static const SynchCallFailures folders; // the subfolders of a folder
    static const SynchCallFailures documents;
    static const SynchCallFailures revisions;
    static const SynchCallFailures contact;
    static const SynchCallFailures statuses;
    static const SynchCallFailures createFolder;
    static const SynchCallFailures download;
    static const SynchCallFailures upload;
    static const SynchCallFailures contentList;
    static const SynchCallFailures destinationFolders; // a transfer saved as synchs

private:
    // Whether the failure being handled ends in the empty answer; its line
    // is written or told. False: it goes up.
    bool settled(const Subject &subject, QString *told) const;
    bool settle(Failure failure, const Subject &subject, const Caught &caught, QString *told) const;
};
