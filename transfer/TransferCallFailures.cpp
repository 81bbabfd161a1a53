#include "transfer/TransferCallFailures.h"

#include "base/Prompts.h"
#include "rest/CurlConnectionException.h"
#include "rest/CurlException.h"
#include "rest/FailureText.h"
#include "rest/IOException.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/RestException.h"
#include "rest/UnreadableAnswerException.h"

#include <easylogging++.h>

#include <stdexcept>

namespace {

using Words = TransferCallFailures::Words;
using Subject = TransferCallFailures::Subject;

// ---- Lines -----------------------------------------------------------------
// Each runs while its failure is being handled, so describeFailure sees it.

QString described(const Words &, const Subject &, const std::exception &)
{
    return describeFailure(std::current_exception()).log;
}

QString describedShown(const Words &, const Subject &, const std::exception &)
{
    return describeFailure(std::current_exception()).user;
}

QString unreached(const Words &w, const Subject &, const std::exception &)
{
    return QString::fromUtf8(w.unreached);
}

QString unreachedDescribed(const Words &w, const Subject &, const std::exception &)
{
    return QString::fromUtf8(w.unreached) + QStringLiteral(": ") +
            describeFailure(std::current_exception()).log;
}

QString unableToConnect(const Words &, const Subject &, const std::exception &)
{
    return QStringLiteral("Unable to connect to server.");
}

QString refusedWithStatus(const Words &w, const Subject &, const std::exception &e)
{
    const auto &refusal = static_cast<const RestException &>(e);
    return QString::fromUtf8(w.refused) + QString::number(refusal.response.statusCode) +
            QStringLiteral(", Response: ") + answerText(refusal);
}

QString refusedShown(const Words &w, const Subject &, const std::exception &e)
{
    return QString::fromUtf8(w.shown) + answerText(static_cast<const RestException &>(e));
}

QString multiFactorUnanswered(const Words &w, const Subject &, const std::exception &)
{
    return QString::fromUtf8(w.refused) + QStringLiteral("multi factor authentication failed");
}

// The remote tree's listings name what they were retreiving.

QString listingUnreached(const Words &, const Subject &s, const std::exception &)
{
    return QStringLiteral("Network connection error while retreiving the ") + s.what;
}

QString listingUnreachedShown(const Words &, const Subject &, const std::exception &)
{
    return QStringLiteral("Unable to connect to server");
}

QString listingUnreadable(const Words &, const Subject &s, const std::exception &e)
{
    // Why, rather than the page the server sent in place of its answer.
    return QStringLiteral("Rest exception occured while retreiving the ") + s.what +
            QStringLiteral(". ") + QString::fromUtf8(e.what());
}

QString listingUnreadableShown(const Words &, const Subject &s, const std::exception &e)
{
    return QStringLiteral("An error occured while retreiving the ") + s.what +
            QStringLiteral(". ") + QString::fromUtf8(e.what());
}

QString refusalDetails(const std::exception &e)
{
    const auto &refusal = static_cast<const RestException &>(e);
    return QString::number(refusal.response.statusCode) + QStringLiteral(", response: ") +
            refusal.response.body;
}

QString listingRefused(const Words &, const Subject &s, const std::exception &e)
{
    return QStringLiteral("Rest exception occured while retreiving the ") + s.what +
            QStringLiteral(". Response code: ") + refusalDetails(e);
}

QString listingRefusedShown(const Words &, const Subject &s, const std::exception &e)
{
    return QStringLiteral("An error occured while retreiving the ") + s.what +
            QStringLiteral(". Response code: ") + refusalDetails(e);
}

QString listingSessionLost(const Words &, const Subject &s, const std::exception &)
{
    return QStringLiteral("The session ended while retreiving the ") + s.what;
}

QString listingFailed(const Words &, const Subject &s, const std::exception &)
{
    return QStringLiteral("Error while retreiving the ") + s.what + QStringLiteral(": ") +
            describeFailure(std::current_exception()).log;
}

} // namespace

// ---- The calls ---------------------------------------------------------------
// clang-format off

using Failure = TransferCallFailures::Failure;
using Log = TransferCallFailures::Log;
using Then = TransferCallFailures::Then;

// A fetch of the drop's list build: logged and shown, the walk goes on
// without what it fetched; an unanswered token prompt only logged.
constexpr TransferCallFailures::Rows listBuildRows{{
        {Failure::Canceled,    Log::Error, &unreached,             Then::Box,   &unableToConnect},
        {Failure::Connection,  Log::Error, &unreached,             Then::Box,   &unableToConnect},
        {Failure::Setup,       Log::Error, &unreachedDescribed,    Then::Box,   &describedShown},
        {Failure::MultiFactor, Log::Error, &multiFactorUnanswered, Then::Quiet},
        {Failure::SessionLost, Log::Error, &refusedWithStatus,     Then::Box,   &refusedShown},
        {Failure::Unreadable,  Log::Error, &refusedWithStatus,     Then::Box,   &refusedShown},
        {Failure::Refused,     Log::Error, &refusedWithStatus,     Then::Box,   &refusedShown},
        {Failure::File,        Log::Error, &unreachedDescribed,    Then::Box,   &describedShown},
        {Failure::Other,       Log::Error, &unreachedDescribed,    Then::Box,   &describedShown}}};

constexpr TransferCallFailures TransferCallFailures::projectFolders{{
        "Connection error while retreiving the folders of a project",
        "RestException while retreiving the folders of a project. ResponseCode: ",
        "An error occured while retreiving the folders within a project. Error message: "},
        listBuildRows};

constexpr TransferCallFailures TransferCallFailures::subfolders{{
        "Connection error while retreiving the subfolders of a folder",
        "RestException while retreiving the subfolder of a folder. ResponseCode: ",
        "An error occured while retreiving the subfolders of a folder. Error message: "},
        listBuildRows};

constexpr TransferCallFailures TransferCallFailures::folderDocuments{{
        "Connection error while retreiving the documents of a folder",
        "RestException while retreiving the documents of a folder. ResponseCode: ",
        "An error occured while retreiving the documents of a folder. Error message: "},
        listBuildRows};

constexpr TransferCallFailures TransferCallFailures::projectStatuses{{
        "Connection error while retreiving the project statuses",
        "RestException while retreiving the project statuses. ResponseCode: ",
        "An error occured while retreiving the project statuses. Error message: "},
        listBuildRows};

// A request of the download dialog: logged and shown; a missing token
// prompt's answer too.
constexpr TransferCallFailures::Rows dialogRows{{
        {Failure::Canceled,    Log::Error, &unreached,         Then::Box, &unableToConnect},
        {Failure::Connection,  Log::Error, &unreached,         Then::Box, &unableToConnect},
        {Failure::Setup,       Log::Error, &described,         Then::Box, &describedShown},
        {Failure::MultiFactor, Log::Error, &described,         Then::Box, &describedShown},
        {Failure::SessionLost, Log::Error, &refusedWithStatus, Then::Box, &refusedShown},
        {Failure::Unreadable,  Log::Error, &refusedWithStatus, Then::Box, &refusedShown},
        {Failure::Refused,     Log::Error, &refusedWithStatus, Then::Box, &refusedShown},
        {Failure::File,        Log::Error, &described,         Then::Box, &describedShown},
        {Failure::Other,       Log::Error, &described,         Then::Box, &describedShown}}};

constexpr TransferCallFailures TransferCallFailures::documentLists{{
        "Connection error while downloading document lists",
        "RestException while downloading document lists. ResponseCode: ",
        "An error occured while downloading document lists. Error message: "},
        dialogRows};

constexpr TransferCallFailures TransferCallFailures::revisionFetch{{
        "Connection error while fetching revisions",
        "RestException while fetching revisions. ResponseCode: ",
        "An error occured while fetching revisions. Error message: "},
        dialogRows};

// An action of the remote tree: a declined token prompt ends it silently,
// a lost session is only logged (the window reports it once).
constexpr TransferCallFailures::Rows actionRows{{
        {Failure::Canceled,    Log::Error, &unreached,         Then::Box,   &unableToConnect},
        {Failure::Connection,  Log::Error, &unreached,         Then::Box,   &unableToConnect},
        {Failure::Setup,       Log::Error, &described,         Then::Box,   &describedShown},
        {Failure::MultiFactor, Log::None,  nullptr,            Then::Quiet},
        {Failure::SessionLost, Log::Error, &refusedWithStatus, Then::Quiet},
        {Failure::Unreadable,  Log::Error, &refusedWithStatus, Then::Box,   &refusedShown},
        {Failure::Refused,     Log::Error, &refusedWithStatus, Then::Box,   &refusedShown},
        {Failure::File,        Log::Error, &described,         Then::Box,   &describedShown},
        {Failure::Other,       Log::Error, &described,         Then::Box,   &describedShown}}};

constexpr TransferCallFailures TransferCallFailures::revisionUpload{{
        "Connection error while uploading changes as revision",
        "RestException while uploading changes as revision. ResponseCode: ",
        "An error occured while uploading changes as revision. Error message: "},
        actionRows};

constexpr TransferCallFailures TransferCallFailures::latestRevision{{
        "Connection error while downloading the latest revision from the server",
        "RestException while downloading the latest revision from the server. ResponseCode: ",
        "An error occured while downloading the latest revision from the server. Error message: "},
        actionRows};

// Told: the expansion shows its failures in one box; a declined token
// prompt and a lost session tell nothing.
constexpr TransferCallFailures TransferCallFailures::treeListing{{}, {{
        {Failure::Canceled,    Log::Error, &listingUnreached,   Then::Told,  &listingUnreachedShown},
        {Failure::Connection,  Log::Error, &listingUnreached,   Then::Told,  &listingUnreachedShown},
        {Failure::Setup,       Log::Error, &listingFailed,      Then::Told,  &describedShown},
        {Failure::MultiFactor, Log::None,  nullptr,             Then::Quiet},
        {Failure::SessionLost, Log::Error, &listingSessionLost, Then::Quiet},
        {Failure::Unreadable,  Log::Error, &listingUnreadable,  Then::Told,  &listingUnreadableShown},
        {Failure::Refused,     Log::Error, &listingRefused,     Then::Told,  &listingRefusedShown},
        {Failure::File,        Log::Error, &listingFailed,      Then::Told,  &describedShown},
        {Failure::Other,       Log::Error, &listingFailed,      Then::Told,  &describedShown}}}};

// Subject::what is "project statuses". Unlike the listings, a lost session
// is shown as a refusal.
constexpr TransferCallFailures TransferCallFailures::uploadDrop{{"Upload drop failed"}, {{
        {Failure::Canceled,    Log::Error, &listingUnreached,   Then::Box,   &listingUnreachedShown},
        {Failure::Connection,  Log::Error, &listingUnreached,   Then::Box,   &listingUnreachedShown},
        {Failure::Setup,       Log::Error, &unreachedDescribed, Then::Box,   &describedShown},
        {Failure::MultiFactor, Log::None,  nullptr,             Then::Quiet},
        {Failure::SessionLost, Log::Error, &listingRefused,     Then::Box,   &listingRefusedShown},
        {Failure::Unreadable,  Log::Error, &listingUnreadable,  Then::Box,   &listingUnreadableShown},
        {Failure::Refused,     Log::Error, &listingRefused,     Then::Box,   &listingRefusedShown},
        {Failure::File,        Log::Error, &unreachedDescribed, Then::Box,   &describedShown},
        {Failure::Other,       Log::Error, &unreachedDescribed, Then::Box,   &describedShown}}}};

// clang-format on

// ---- The use ---------------------------------------------------------------

TransferCallFailures::Outcome TransferCallFailures::settle(const Subject &subject,
                                                           std::exception_ptr failure) const
{
    try {
        std::rethrow_exception(failure);
    } catch (const CurlConnectionException &e) {
        return apply(e.cancelled ? Failure::Canceled : Failure::Connection, subject, e, failure);
    } catch (const CurlException &e) {
        return apply(Failure::Setup, subject, e, failure);
    } catch (const MultiFactorAuthenticationException &e) {
        return apply(Failure::MultiFactor, subject, e, failure);
    } catch (const UnreadableAnswerException &e) {
        return apply(Failure::Unreadable, subject, e, failure);
    } catch (const RestException &e) {
        return apply(losesSession(e.response) ? Failure::SessionLost : Failure::Refused, subject, e,
                     failure);
    } catch (const IOException &e) {
        return apply(Failure::File, subject, e, failure);
    } catch (const std::exception &e) {
        return apply(Failure::Other, subject, e, failure);
    } catch (...) {
        // Its lines describe it as describeFailure does ("Unknown exception").
        static const std::runtime_error unknown("Unknown exception");
        return apply(Failure::Other, subject, unknown, failure);
    }
}

TransferCallFailures::Outcome TransferCallFailures::apply(Failure failure, const Subject &subject,
                                                          const std::exception &caught,
                                                          std::exception_ptr pointer) const
{
    const Row &row = rows[std::size_t(failure)];
    if (row.then == Then::Up)
        std::rethrow_exception(pointer);
    if (row.log == Log::Error)
        LOG(ERROR) << row.line(words, subject, caught);
    else if (row.log == Log::Info)
        LOG(INFO) << row.line(words, subject, caught);
    Outcome outcome;
    outcome.failed = true;
    outcome.then = row.then;
    outcome.kind = failure;
    if (row.shown)
        outcome.shown = row.shown(words, subject, caught);
    if (row.then == Then::Handed)
        outcome.failure = pointer;
    if (row.then == Then::Box && !subject.sessionClosed)
        Prompts::warning(outcome.shown);
    return outcome;
}
