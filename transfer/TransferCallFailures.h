#pragma once

#include "rest/CaughtFailure.h"
#include "rest/FailureLine.h"

#include <QString>

#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>

class RestException;

// What each service call of the window (its trees, drops, dialogs and
// transfer workers) does when it fails: its log line, and what follows: a
// box, the entry's row, a text handed to the caller, or the failure going up
// to the thread's or slot's boundary. Every call's entry is in
// TransferCallFailures.cpp, side by side; the calls only run through them.
// Where two calls react differently, their entries say so: the differences
// are the window's behaviour, not slips.
struct TransferCallFailures
{
    // What went wrong, as the window tells the caught kinds apart
    // (rest/CaughtFailure.h): a server error as any refusal, a wrong key and
    // what is no std::exception as any other failure.
    enum class Failure {
        Canceled,
        Connection,
        Setup,
        MultiFactor,
        SessionLost,
        Unreadable,
        Refused,
        File,
        Encryption,
        Other,
        Count, // not a failure: how many there are
    };
    static constexpr std::size_t failureCount = std::size_t(Failure::Count);

    // The row a caught kind of failure goes by.
    static constexpr Failure failureOf(CaughtFailure kind)
    {
        switch (kind) {
        case CaughtFailure::Canceled:
            return Failure::Canceled;
        case CaughtFailure::Connection:
            return Failure::Connection;
        case CaughtFailure::Setup:
            return Failure::Setup;
        case CaughtFailure::MultiFactor:
            return Failure::MultiFactor;
        case CaughtFailure::SessionLost:
            return Failure::SessionLost;
        case CaughtFailure::Unreadable:
            return Failure::Unreadable;
        case CaughtFailure::Refused:
        case CaughtFailure::ServerError:
            return Failure::Refused;
        case CaughtFailure::File:
            return Failure::File;
        case CaughtFailure::Encryption:
            return Failure::Encryption;
        default:
            return Failure::Other;
        }
    }
    // What a row's failure is caught as: what its lines may read.
    static constexpr CaughtAs caughtAs(Failure failure)
    {
        switch (failure) {
        case Failure::Canceled:
        case Failure::Connection:
            return CaughtAs::Connection;
        case Failure::Setup:
            return CaughtAs::Setup;
        case Failure::SessionLost:
        case Failure::Unreadable:
        case Failure::Refused:
            return CaughtAs::Answer;
        case Failure::File:
            return CaughtAs::File;
        case Failure::Encryption:
            return CaughtAs::Container;
        default:
            return CaughtAs::Exception;
        }
    }

    enum class Log {
        None,  // no line
        Info,  // an INFO line
        Error, // an ERROR line
    };
    enum class Then {
        Up,       // the failure goes up to the caller's boundary (no line here)
        Quiet,    // the call failed, nothing more: the caller's answer says so
        Box,      // a warning box shows the row's shown text
        Failed,   // the entry's row reads failed, with the shown text
        Canceled, // the entry's row reads "Canceled by user"
        Told,     // the shown text is handed to the caller, who says it where
                  // it is used (a refusal, one box for several failures)
        Handed,   // a refusal handed to the caller's step (given to run), which
                  // reads the service's words (named beside the entry)
    };

    // The fixed words of a call's lines; which line uses which is the line's.
    struct Words
    {
        const char *unreached = nullptr; // the connection's line
        const char *refused = nullptr;   // the refusal's line, before its answer
        const char *shown = nullptr;     // the refusal's box, before its answer
        const char *failed = nullptr;    // the other failures' line
        const char *canceled = nullptr;  // the cancel's line, before the subject
    };
    // What a call was about, as its lines name it.
    struct Subject
    {
        QString what; // the object asked for, or the file sent or written
        // The window's session was closed meanwhile (its close cut the
        // request short): a box row is only logged, the window tells of it.
        bool sessionClosed = false;
    };
    // A line's text, built while the failure is being settled, from the
    // failure read as its last parameter's type.
    using Line = FailureLine<Words, Subject>;
    struct Row
    {
        Failure failure;
        Log log;
        Line line; // null without a line
        Then then;
        Line shown = nullptr; // only, and always, where something is shown or told
    };
    using Rows = std::array<Row, failureCount>; // one for each failure, in Failure's order

    // What became of a call.
    struct Outcome
    {
        bool failed = false;
        Then then = Then::Quiet;
        Failure kind = Failure::Other; // with failed
        QString shown;                 // the shown or told text
        bool ok() const { return !failed; }
    };

    // A table that is not well formed is no constant: each one is checked
    // where it is written.
    constexpr TransferCallFailures(const Words &callWords, const Rows &failureRows)
        : words(callWords), rows(failureRows)
    {
        if (!wellFormed(rows))
            throw std::logic_error("a row out of Failure's order, a line that doesn't match "
                                   "its log or reads what its row's failure is not caught as, "
                                   "or a shown text that doesn't match its then");
    }

    Words words;
    Rows rows;

    // The step a Then::Handed row hands its refusal to.
    using Refusal = std::function<void(const RestException &refusal)>;

    // Runs request; a failure goes by its row.
    template<typename Request>
    Outcome run(const Subject &subject, Request request, const Refusal &handed = nullptr) const
    {
        try {
            request();
            return {};
        } catch (...) {
            return settle(subject, std::current_exception(), handed);
        }
    }
    // The same for a failure caught elsewhere (a walk hands its failure to
    // the window's thread, which settles it there).
    Outcome settle(const Subject &subject, std::exception_ptr failure,
                   const Refusal &handed = nullptr) const;

    // A failure that carries the service's answer.
    static constexpr bool refusal(Failure failure) { return caughtAs(failure) == CaughtAs::Answer; }
    static constexpr bool shows(Then then)
    {
        return then == Then::Box || then == Then::Failed || then == Then::Told;
    }
    // Every row where Failure puts it; a line exactly where one is written;
    // a shown text exactly where one is shown or told; nothing said of a
    // failure that goes up or is handed on; only a refusal handed on; each
    // line reading only what its row's failure is caught as.
    static constexpr bool wellFormed(const Rows &rows)
    {
        for (std::size_t i = 0; i < failureCount; ++i) {
            const Row &row = rows[i];
            const bool passedOn = row.then == Then::Up || row.then == Then::Handed;
            if (row.failure != Failure(i) || (row.log == Log::None) != !row.line ||
                shows(row.then) != bool(row.shown) || (passedOn && row.log != Log::None) ||
                (row.then == Then::Handed && !refusal(row.failure)) ||
                !row.line.fits(caughtAs(row.failure)) || !row.shown.fits(caughtAs(row.failure)))
                return false;
        }
        return true;
    }

    // The calls; each is defined constexpr, so checked where it is written.
    // The drop's list build, reported on the window's thread.
    static const TransferCallFailures projectFolders;
    static const TransferCallFailures subfolders;
    static const TransferCallFailures folderDocuments;
    static const TransferCallFailures projectStatuses;
    // The download dialog's own requests.
    static const TransferCallFailures documentLists;
    static const TransferCallFailures revisionFetch;
    // The remote tree's actions.
    static const TransferCallFailures revisionUpload;
    static const TransferCallFailures latestRevision;
    // The remote tree's listings (Subject::what names the list); the box
    // text is told, one box for an expansion's failures.
    static const TransferCallFailures treeListing;
    // The upload worker's calls (Subject::what: the local path).
    static const TransferCallFailures contact;
    static const TransferCallFailures createFolder; // a refusal: to folderRefused or adopted
    static const TransferCallFailures folderRefused;
    static const TransferCallFailures existingFolders;
    static const TransferCallFailures documentLookup;    // in a dropped folder
    static const TransferCallFailures topDocumentLookup; // in the drop's destination
    static const TransferCallFailures upload;            // a refusal: its reader of the answer
    static const TransferCallFailures formRecord;
    // The download worker's calls (Subject::what: the local path).
    static const TransferCallFailures download;
    static const TransferCallFailures mails;
    static const TransferCallFailures attachments;
    static const TransferCallFailures logPost; // Subject::what: the object's id
    // A working copy's download for opening it, off the window's thread:
    // the box's text told (none for a lost session); the line is the task's.
    static const TransferCallFailures documentOpen;
    // A drop of local files on the remote tree (Subject::what: "project
    // statuses"): its requests, the list build, the dialog's opening.
    static const TransferCallFailures uploadDrop;

private:
    Outcome apply(const Caught &caught, const Subject &subject, std::exception_ptr pointer,
                  const Refusal &handed) const;
};
