/*
 * Turns a caught failure of a service call into what its call site does with it: a log line, a
 * text for the user, and what follows. Each constant pairs the call's Words with Rows, one row per
 * Failure kind. A row names the log level, the function that writes the log line, a Then step, and
 * the function that writes the shown text. settle sorts the exception into a caught kind, and
 * apply picks the row, rethrows for Then::Up, logs, fills the Outcome, hands refusals on and shows
 * a warning box for Then::Box. A compile-time check ties the type each row's lines read to the
 * type its kinds are caught as.
 */
#include "transfer/TransferCallFailures.h"

#include "base/Prompts.h"
#include "base/SystemReason.h"
#include "crypto/ZaltCryptException.h"
#include "rest/CurlConnectionException.h"
#include "rest/FailureText.h"
#include "rest/IOException.h"
#include "rest/RestException.h"
#include "synch/SynchPropertyFile.h"

#include <easylogging++.h>

namespace {

using Words = TransferCallFailures::Words;
using Subject = TransferCallFailures::Subject;

// ---- Lines -----------------------------------------------------------------
// Each runs while its failure is being handled, so describeFailure sees it.

QString described(const Words &, const Subject &, const std::exception &)
{
    // The log form of describeFailure's text, usable for any kind; describedShown below returns
    // the user form of the same description.
    return describeFailure(std::current_exception()).log;
}

QString describedShown(const Words &, const Subject &, const std::exception &)
{
    // The user text of the failure being handled; rows without words of their own show this.
    return describeFailure(std::current_exception()).user;
}

QString unreached(const Words &w, const Subject &, const std::exception &)
{
    // The call's unreached words alone, whatever the exception says; the window tables give this
    // line to Canceled as well as to Connection.
    return QString::fromUtf8(w.unreached);
}

QString unreachedDescribed(const Words &w, const Subject &, const std::exception &)
{
    // For subfolders this logs "Connection error while retreiving the subfolders of a folder: "
    // followed by describeFailure's log text.
    return QString::fromUtf8(w.unreached) + QStringLiteral(": ") +
            describeFailure(std::current_exception()).log;
}

QString unableToConnect(const Words &, const Subject &, const std::exception &)
{
    // Fixed text that ignores both words and exception; the window tables show it for Canceled and
    // for Connection.
    return QStringLiteral("Unable to connect to server.");
}

QString refusedWithStatus(const Words &w, const Subject &, const RestException &refusal)
{
    // The refused words must end ready for a number. For example, projectFolders refused with 403
    // logs its refused words, then 403, then ", Response: " and answerText.
    return QString::fromUtf8(w.refused) + QString::number(refusal.response.statusCode) +
            QStringLiteral(", Response: ") + answerText(refusal);
}

QString refusedShown(const Words &w, const Subject &, const RestException &refusal)
{
    // The shown words, then answerText, with no status code. For projectFolders this reads "An
    // error occured while retreiving the folders within a project. Error message: " followed by
    // the answer.
    return QString::fromUtf8(w.shown) + answerText(refusal);
}

QString multiFactorUnanswered(const Words &w, const Subject &, const std::exception &)
{
    // The refused words serve as the prefix, and fixed text follows in place of a status code; no
    // answer is read.
    return QString::fromUtf8(w.refused) + QStringLiteral("multi factor authentication failed");
}

// The remote tree's listings name what they were retreiving.

QString listingUnreached(const Words &, const Subject &s, const std::exception &)
{
    // Only s.what names the listing, so any table that uses the listing lines must set
    // Subject::what; its Words are not read here.
    return QStringLiteral("Network connection error while retreiving the ") + s.what;
}

QString listingUnreachedShown(const Words &, const Subject &, const std::exception &)
{
    // The shown text for a listing that never reached the server; it differs from unableToConnect
    // only by the missing full stop.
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
    // The user wording of listingUnreadable; both append e.what(), so the box carries the
    // exception's own message.
    return QStringLiteral("An error occured while retreiving the ") + s.what +
            QStringLiteral(". ") + QString::fromUtf8(e.what());
}

QString refusalDetails(const RestException &refusal)
{
    // The body is taken raw here, unlike answerText in refusedWithStatus. For example, status 500
    // gives "500, response: " followed by the body as received.
    return QString::number(refusal.response.statusCode) + QStringLiteral(", response: ") +
            refusal.response.body;
}

QString listingRefused(const Words &, const Subject &s, const RestException &refusal)
{
    // The log form; listingRefusedShown below differs only in its opening words.
    return QStringLiteral("Rest exception occured while retreiving the ") + s.what +
            QStringLiteral(". Response code: ") + refusalDetails(refusal);
}

QString listingRefusedShown(const Words &, const Subject &s, const RestException &refusal)
{
    return QStringLiteral("An error occured while retreiving the ") + s.what +
            QStringLiteral(". Response code: ") + refusalDetails(refusal);
}

QString listingSessionLost(const Words &, const Subject &s, const std::exception &)
{
    // Reads nothing from the exception; only s.what tells in which listing the session ended.
    return QStringLiteral("The session ended while retreiving the ") + s.what;
}

QString listingFailed(const Words &, const Subject &s, const std::exception &)
{
    // The fallback log line of treeListing for Setup, File, Encryption and Other: the listing's
    // name, then the log description.
    return QStringLiteral("Error while retreiving the ") + s.what + QStringLiteral(": ") +
            describeFailure(std::current_exception()).log;
}

// ---- The workers' lines: a failed entry's row names its reason.

QString unreachedWithMessage(const Words &w, const Subject &, const CurlConnectionException &e)
{
    // Reads the curl exception's message, so only a kind caught as CurlConnectionException may
    // select this line; the static_assert below checks it.
    return QString::fromUtf8(w.unreached) + QStringLiteral(": ") + e.message;
}

QString connectionShown(const Words &, const Subject &, const CurlConnectionException &e)
{
    // The curl message itself, with no words; the upload and download rows show it so that a
    // failed entry's row names the network reason.
    return e.message;
}

QString shownWords(const Words &w, const Subject &, const std::exception &)
{
    // Only the shown words, whatever the failure; for contact this is "Network connection
    // problem".
    return QString::fromUtf8(w.shown);
}

QString refusedWithCode(const Words &w, const Subject &, const RestException &refusal)
{
    // For example, contact refused with 401 logs "Rest error while retreiving the contact,
    // response code: 401, response: " followed by answerText.
    return QString::fromUtf8(w.refused) + QStringLiteral(", response code: ") +
            QString::number(refusal.response.statusCode) + QStringLiteral(", response: ") +
            answerText(refusal);
}

QString refusedWithBody(const Words &w, const Subject &, const RestException &refusal)
{
    // Like refusedWithStatus, but it appends the raw body, and the code follows the words
    // directly, so formRecord's refused words end in "response code: ".
    return QString::fromUtf8(w.refused) + QString::number(refusal.response.statusCode) +
            QStringLiteral(", response: ") + refusal.response.body;
}

QString errorAnswer(const Words &, const Subject &, const RestException &refusal)
{
    // Fixed "Error: " before answerText; it is the row text that contact and folder refusals give
    // a failed entry.
    return QStringLiteral("Error: ") + answerText(refusal);
}

QString failedDescribed(const Words &w, const Subject &, const std::exception &)
{
    // The failed words, then the log description; contact's failed words end in ": " to take it.
    return QString::fromUtf8(w.failed) + describeFailure(std::current_exception()).log;
}

QString failedWithWhat(const Words &w, const Subject &, const std::exception &e)
{
    // The failed words, then e.what(), with no separator added; formRecord uses it for Setup.
    return QString::fromUtf8(w.failed) + QString::fromUtf8(e.what());
}

QString canceledSubject(const Words &w, const Subject &s, const std::exception &)
{
    // For example, upload's canceled words followed by s.what give "Canceled by user, document not
    // uploaded: " and the subject; the rows log this at Info.
    return QString::fromUtf8(w.canceled) + s.what;
}

QString failedWords(const Words &w, const Subject &, const std::exception &)
{
    // The failed words alone; upload's File row logs "Error, file doesn't exist or can't be read."
    // with no detail.
    return QString::fromUtf8(w.failed);
}

// A refusal as the document's look-up in the drop's destination and the
// download name it; in a dropped folder the look-up names it shorter.
QString errorWithCode(const Words &, const Subject &, const RestException &refusal)
{
    // Fixed words with the status and answerText; it serves as both the log and the shown text of
    // download's refusals, and as the told text of topDocumentLookup.
    return QStringLiteral("An error occured, response code: ") +
            QString::number(refusal.response.statusCode) + QStringLiteral(", response: ") +
            answerText(refusal);
}

QString lookupRefused(const Words &, const Subject &, const RestException &refusal)
{
    // The shorter told text of documentLookup: answerText only, with no status code.
    return QStringLiteral("Rest error occured, response: ") + answerText(refusal);
}

QString downloadUnwritten(const Words &, const Subject &, const IOException &failure)
{
    // The log line: fixed text, then the IOException's message; downloadUnwrittenShown below picks
    // the user's text.
    return QStringLiteral("Rest downloadDocument(Revision)() error, file couldn't be created or "
                          "overwritten: ") +
            failure.message;
}

// A write that failed on the way (disk full) names the file and its reason.
QString downloadUnwrittenShown(const Words &, const Subject &s, const IOException &failure)
{
    // Checked first, with s.what taken as the local path: a path that doesn't fit gets this text,
    // whatever the IOException says.
    if (!SynchPropertyFile::pathFits(s.what))
        return QStringLiteral("The document could not be created, the local path is too long");
    // writtenFile is set when the write began and failed on the way; its message then names the
    // file and the reason.
    if (!failure.writtenFile.isEmpty())
        return failure.message;
    // Otherwise the file couldn't be created at all: a fixed text, with the system reason appended
    // by SystemReason.
    return SystemReason::appended(QStringLiteral("The document could not be created or "
                                                 "overwritten, permission problem?"),
                                  failure.reason);
}

QString encryptionMessage(const Words &, const Subject &, const ZaltCryptException &failure)
{
    // One function writes both the log and the shown text of download's Encryption row.
    return failure.message;
}

QString unreachedWithWhat(const Words &w, const Subject &, const std::exception &e)
{
    // The unreached words, then e.what(), with no separator added; formRecord uses it for Canceled
    // and Connection.
    return QString::fromUtf8(w.unreached) + QString::fromUtf8(e.what());
}

QString refusedBodyOnly(const Words &w, const Subject &, const RestException &refusal)
{
    // The refused words, then the raw body, with no status; logPost's refused words end in ": " to
    // take it.
    return QString::fromUtf8(w.refused) + refusal.response.body;
}

// Each caught kind goes by a row whose lines may read what it is caught as.
constexpr bool windowRowsReadWhatIsCaught()
{
    // Visits every CaughtFailure from 0 up to Count, so the enum's values must run without gaps
    // for each kind to be checked.
    for (std::size_t i = 0; i < std::size_t(CaughtFailure::Count); ++i) {
        // The type that the lines of the Failure this caught kind maps to may read.
        const CaughtAs row =
                TransferCallFailures::caughtAs(TransferCallFailures::failureOf(CaughtFailure(i)));
        // A line that reads a plain std::exception accepts any kind. Any other line must read
        // exactly the type the kind is caught as, or it would read the exception as a type it
        // isn't.
        if (row != CaughtAs::Exception && row != caughtAs(CaughtFailure(i)))
            return false;
    }
    return true;
}
// Stops the build when a change to failureOf or to either caughtAs breaks that match.
static_assert(windowRowsReadWhatIsCaught());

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
        {Failure::Encryption,  Log::Error, &unreachedDescribed,    Then::Box,   &describedShown},
        {Failure::Other,       Log::Error, &unreachedDescribed,    Then::Box,   &describedShown}}};

// The Words give unreached, refused and shown, in that order. For example, a connection failure
// logs the first string and shows "Unable to connect to server." in a box.
constexpr TransferCallFailures TransferCallFailures::projectFolders{{
        "Connection error while retreiving the folders of a project",
        "RestException while retreiving the folders of a project. ResponseCode: ",
        "An error occured while retreiving the folders within a project. Error message: "},
        listBuildRows};

// The same rows as projectFolders with other words. A Setup failure logs the unreached words plus
// the log description, and its box shows describeFailure's user text.
constexpr TransferCallFailures TransferCallFailures::subfolders{{
        "Connection error while retreiving the subfolders of a folder",
        "RestException while retreiving the subfolder of a folder. ResponseCode: ",
        "An error occured while retreiving the subfolders of a folder. Error message: "},
        listBuildRows};

// A MultiFactor failure here logs the refused words followed by "multi factor authentication
// failed", and shows nothing.
constexpr TransferCallFailures TransferCallFailures::folderDocuments{{
        "Connection error while retreiving the documents of a folder",
        "RestException while retreiving the documents of a folder. ResponseCode: ",
        "An error occured while retreiving the documents of a folder. Error message: "},
        listBuildRows};

// A refusal with 404 is logged with its code and shows "An error occured while retreiving the
// project statuses. Error message: " followed by answerText.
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
        {Failure::Encryption,  Log::Error, &described,         Then::Box, &describedShown},
        {Failure::Other,       Log::Error, &described,         Then::Box, &describedShown}}};

// With dialogRows every kind opens a box, MultiFactor included; the unreached words appear only in
// the log lines of Canceled and Connection.
constexpr TransferCallFailures TransferCallFailures::documentLists{{
        "Connection error while downloading document lists",
        "RestException while downloading document lists. ResponseCode: ",
        "An error occured while downloading document lists. Error message: "},
        dialogRows};

// The refused words appear only in the log lines of SessionLost, Unreadable and Refused, and the
// shown words only in their boxes.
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
        {Failure::Encryption,  Log::Error, &described,         Then::Box,   &describedShown},
        {Failure::Other,       Log::Error, &described,         Then::Box,   &describedShown}}};

// With actionRows a MultiFactor failure is neither logged nor shown, and a SessionLost one is
// logged through refusedWithStatus without a box.
constexpr TransferCallFailures TransferCallFailures::revisionUpload{{
        "Connection error while uploading changes as revision",
        "RestException while uploading changes as revision. ResponseCode: ",
        "An error occured while uploading changes as revision. Error message: "},
        actionRows};

// The same action rows; apply also skips any Box when subject.sessionClosed is set.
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
        {Failure::Encryption,  Log::Error, &listingFailed,      Then::Told,  &describedShown},
        {Failure::Other,       Log::Error, &listingFailed,      Then::Told,  &describedShown}}}};

// Nothing is logged here. Every kind but SessionLost is Told with describedShown, so the caller
// gets describeFailure's user text in the outcome and shows it itself.
constexpr TransferCallFailures TransferCallFailures::documentOpen{{}, {{
        {Failure::Canceled,    Log::None, nullptr, Then::Told,  &describedShown},
        {Failure::Connection,  Log::None, nullptr, Then::Told,  &describedShown},
        {Failure::Setup,       Log::None, nullptr, Then::Told,  &describedShown},
        {Failure::MultiFactor, Log::None, nullptr, Then::Told,  &describedShown},
        {Failure::SessionLost, Log::None, nullptr, Then::Quiet},
        {Failure::Unreadable,  Log::None, nullptr, Then::Told,  &describedShown},
        {Failure::Refused,     Log::None, nullptr, Then::Told,  &describedShown},
        {Failure::File,        Log::None, nullptr, Then::Told,  &describedShown},
        {Failure::Encryption,  Log::None, nullptr, Then::Told,  &describedShown},
        {Failure::Other,       Log::None, nullptr, Then::Told,  &describedShown}}}};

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
        {Failure::Encryption,  Log::Error, &unreachedDescribed, Then::Box,   &describedShown},
        {Failure::Other,       Log::Error, &unreachedDescribed, Then::Box,   &describedShown}}}};


// ---- The workers' calls ------------------------------------------------------
// Words: {unreached, refused, shown, failed, canceled}. Then::Failed and
// Then::Canceled rows set the entry's row (a folder's with all below it);
// what goes up reaches the worker's per-entry boundary.

// Empty: no contact, so nothing is sent; every entry gets the reason.
constexpr TransferCallFailures TransferCallFailures::contact{{
        "Rest connection error while retreiving the contact",
        "Rest error while retreiving the contact", "Network connection problem",
        "Error while retreiving the contact: ", "Canceled by user, nothing uploaded"}, {{
        {Failure::Canceled,    Log::Info,  &canceledSubject,      Then::Canceled},
        {Failure::Connection,  Log::Error, &unreachedWithMessage, Then::Failed, &shownWords},
        {Failure::Setup,       Log::Error, &failedDescribed,      Then::Failed, &describedShown},
        {Failure::MultiFactor, Log::Error, &failedDescribed,      Then::Failed, &describedShown},
        {Failure::SessionLost, Log::Error, &refusedWithCode,      Then::Failed, &errorAnswer},
        {Failure::Unreadable,  Log::Error, &refusedWithCode,      Then::Failed, &errorAnswer},
        {Failure::Refused,     Log::Error, &refusedWithCode,      Then::Failed, &errorAnswer},
        {Failure::File,        Log::Error, &failedDescribed,      Then::Failed, &describedShown},
        {Failure::Encryption,  Log::Error, &failedDescribed,      Then::Failed, &describedShown},
        {Failure::Other,       Log::Error, &failedDescribed,      Then::Failed, &describedShown}}}};

// A refusal is handed on: "Name already exists" adopts the existing folder,
// any other goes to folderRefused.
constexpr TransferCallFailures TransferCallFailures::createFolder{{
        "Connection error occured while uploading a folder", nullptr,
        "Network connection problem or canceled by user", nullptr,
        "Canceled by user, folder not created: "}, {{
        {Failure::Canceled,    Log::Info,  &canceledSubject,      Then::Canceled},
        {Failure::Connection,  Log::Error, &unreachedWithMessage, Then::Failed, &shownWords},
        {Failure::Setup,       Log::None,  nullptr,               Then::Up},
        {Failure::MultiFactor, Log::None,  nullptr,               Then::Up},
        {Failure::SessionLost, Log::None,  nullptr,               Then::Handed},
        {Failure::Unreadable,  Log::None,  nullptr,               Then::Handed},
        {Failure::Refused,     Log::None,  nullptr,               Then::Handed},
        {Failure::File,        Log::None,  nullptr,               Then::Up},
        {Failure::Encryption,  Log::None,  nullptr,               Then::Up},
        {Failure::Other,       Log::None,  nullptr,               Then::Up}}}};

// Only refusals come here (from createFolder).
constexpr TransferCallFailures TransferCallFailures::folderRefused{{
        nullptr, "Rest error occured while uploading a folder"}, {{
        {Failure::Canceled,    Log::None,  nullptr,          Then::Up},
        {Failure::Connection,  Log::None,  nullptr,          Then::Up},
        {Failure::Setup,       Log::None,  nullptr,          Then::Up},
        {Failure::MultiFactor, Log::None,  nullptr,          Then::Up},
        {Failure::SessionLost, Log::Error, &refusedWithCode, Then::Failed, &errorAnswer},
        {Failure::Unreadable,  Log::Error, &refusedWithCode, Then::Failed, &errorAnswer},
        {Failure::Refused,     Log::Error, &refusedWithCode, Then::Failed, &errorAnswer},
        {Failure::File,        Log::None,  nullptr,          Then::Up},
        {Failure::Encryption,  Log::None,  nullptr,          Then::Up},
        {Failure::Other,       Log::None,  nullptr,          Then::Up}}}};

// The listing that finds the folder a refused creation says exists.
constexpr TransferCallFailures TransferCallFailures::existingFolders{{
        "Connection error occured while retreiving folders",
        "Rest error occured while retreiving folders",
        "Network connection problem or canceled by user", nullptr,
        "Canceled by user, folder not created: "}, {{
        {Failure::Canceled,    Log::Info,  &canceledSubject,      Then::Canceled},
        {Failure::Connection,  Log::Error, &unreachedWithMessage, Then::Failed, &shownWords},
        {Failure::Setup,       Log::None,  nullptr,               Then::Up},
        {Failure::MultiFactor, Log::None,  nullptr,               Then::Up},
        {Failure::SessionLost, Log::Error, &refusedWithCode,      Then::Failed, &errorAnswer},
        {Failure::Unreadable,  Log::Error, &refusedWithCode,      Then::Failed, &errorAnswer},
        {Failure::Refused,     Log::Error, &refusedWithCode,      Then::Failed, &errorAnswer},
        {Failure::File,        Log::None,  nullptr,               Then::Up},
        {Failure::Encryption,  Log::None,  nullptr,               Then::Up},
        {Failure::Other,       Log::None,  nullptr,               Then::Up}}}};

// Told: the document's refusal, which its caller logs and shows (or reads
// as the cancel it was).
constexpr TransferCallFailures TransferCallFailures::documentLookup{{}, {{
        {Failure::Canceled,    Log::None, nullptr, Then::Told, &connectionShown},
        {Failure::Connection,  Log::None, nullptr, Then::Told, &connectionShown},
        {Failure::Setup,       Log::None, nullptr, Then::Up},
        {Failure::MultiFactor, Log::None, nullptr, Then::Up},
        {Failure::SessionLost, Log::None, nullptr, Then::Told, &lookupRefused},
        {Failure::Unreadable,  Log::None, nullptr, Then::Told, &lookupRefused},
        {Failure::Refused,     Log::None, nullptr, Then::Told, &lookupRefused},
        {Failure::File,        Log::None, nullptr, Then::Up},
        {Failure::Encryption,  Log::None, nullptr, Then::Up},
        {Failure::Other,       Log::None, nullptr, Then::Up}}}};

// Like documentLookup, except that refusals are told through errorWithCode, which adds the status
// code; Setup, MultiFactor, File, Encryption and Other go up as the original exception.
constexpr TransferCallFailures TransferCallFailures::topDocumentLookup{{}, {{
        {Failure::Canceled,    Log::None, nullptr, Then::Told, &connectionShown},
        {Failure::Connection,  Log::None, nullptr, Then::Told, &connectionShown},
        {Failure::Setup,       Log::None, nullptr, Then::Up},
        {Failure::MultiFactor, Log::None, nullptr, Then::Up},
        {Failure::SessionLost, Log::None, nullptr, Then::Told, &errorWithCode},
        {Failure::Unreadable,  Log::None, nullptr, Then::Told, &errorWithCode},
        {Failure::Refused,     Log::None, nullptr, Then::Told, &errorWithCode},
        {Failure::File,        Log::None, nullptr, Then::Up},
        {Failure::Encryption,  Log::None, nullptr, Then::Up},
        {Failure::Other,       Log::None, nullptr, Then::Up}}}};

// A refusal is handed to the upload's reader of the answer (a document in
// the recycle bin, the service's error message).
constexpr TransferCallFailures TransferCallFailures::upload{{
        "Connection error occured while uploading a document", nullptr,
        "The document doesn't exist or can't be read",
        "Error, file doesn't exist or can't be read.",
        "Canceled by user, document not uploaded: "}, {{
        {Failure::Canceled,    Log::Info,  &canceledSubject,      Then::Canceled},
        {Failure::Connection,  Log::Error, &unreachedWithMessage, Then::Failed, &connectionShown},
        {Failure::Setup,       Log::None,  nullptr,               Then::Up},
        {Failure::MultiFactor, Log::None,  nullptr,               Then::Up},
        {Failure::SessionLost, Log::None,  nullptr,               Then::Handed},
        {Failure::Unreadable,  Log::None,  nullptr,               Then::Handed},
        {Failure::Refused,     Log::None,  nullptr,               Then::Handed},
        {Failure::File,        Log::Error, &failedWords,          Then::Failed, &shownWords},
        {Failure::Encryption,  Log::None,  nullptr,               Then::Up},
        {Failure::Other,       Log::None,  nullptr,               Then::Up}}}};

// Quiet: the entry keeps the metadata it has.
constexpr TransferCallFailures TransferCallFailures::formRecord{{
        "Connection error, getting item metadata failed.",
        "An error occured while getting item metadata, response code: ", nullptr,
        "Curl error, getting item metadata failed. "}, {{
        {Failure::Canceled,    Log::Error, &unreachedWithWhat, Then::Quiet},
        {Failure::Connection,  Log::Error, &unreachedWithWhat, Then::Quiet},
        {Failure::Setup,       Log::Error, &failedWithWhat,          Then::Quiet},
        {Failure::MultiFactor, Log::None,  nullptr,                  Then::Up},
        {Failure::SessionLost, Log::Error, &refusedWithBody,         Then::Quiet},
        {Failure::Unreadable,  Log::Error, &refusedWithBody,         Then::Quiet},
        {Failure::Refused,     Log::Error, &refusedWithBody,         Then::Quiet},
        {Failure::File,        Log::None,  nullptr,                  Then::Up},
        {Failure::Encryption,  Log::None,  nullptr,                  Then::Up},
        {Failure::Other,       Log::None,  nullptr,                  Then::Up}}}};

// The document and its container's decryption (which then forgets its key
// unless it is kept).
constexpr TransferCallFailures TransferCallFailures::download{{
        "Connection error, document (revision) download failed", nullptr, nullptr, nullptr,
        "Canceled by user, document (revision) not downloaded: "}, {{
        {Failure::Canceled,    Log::Info,  &canceledSubject,      Then::Canceled},
        {Failure::Connection,  Log::Error, &unreachedWithMessage, Then::Failed, &connectionShown},
        {Failure::Setup,       Log::None,  nullptr,               Then::Up},
        {Failure::MultiFactor, Log::None,  nullptr,               Then::Up},
        {Failure::SessionLost, Log::Error, &errorWithCode,     Then::Failed, &errorWithCode},
        {Failure::Unreadable,  Log::Error, &errorWithCode,     Then::Failed, &errorWithCode},
        {Failure::Refused,     Log::Error, &errorWithCode,     Then::Failed, &errorWithCode},
        {Failure::File,        Log::Error, &downloadUnwritten,    Then::Failed, &downloadUnwrittenShown},
        {Failure::Encryption,  Log::Error, &encryptionMessage,    Then::Failed, &encryptionMessage},
        {Failure::Other,       Log::None,  nullptr,               Then::Up}}}};

// Quiet: the mail folder is reported incomplete.
constexpr TransferCallFailures TransferCallFailures::mails{{}, {{
        {Failure::Canceled,    Log::None, nullptr, Then::Quiet},
        {Failure::Connection,  Log::None, nullptr, Then::Quiet},
        {Failure::Setup,       Log::None, nullptr, Then::Up},
        {Failure::MultiFactor, Log::None, nullptr, Then::Up},
        {Failure::SessionLost, Log::None, nullptr, Then::Quiet},
        {Failure::Unreadable,  Log::None, nullptr, Then::Quiet},
        {Failure::Refused,     Log::None, nullptr, Then::Quiet},
        {Failure::File,        Log::None, nullptr, Then::Up},
        {Failure::Encryption,  Log::None, nullptr, Then::Up},
        {Failure::Other,       Log::None, nullptr, Then::Up}}}};

// Quiet: the mail's page is not written.
constexpr TransferCallFailures TransferCallFailures::attachments{{}, {{
        {Failure::Canceled,    Log::None, nullptr, Then::Quiet},
        {Failure::Connection,  Log::None, nullptr, Then::Quiet},
        {Failure::Setup,       Log::None, nullptr, Then::Up},
        {Failure::MultiFactor, Log::None, nullptr, Then::Up},
        {Failure::SessionLost, Log::None, nullptr, Then::Quiet},
        {Failure::Unreadable,  Log::None, nullptr, Then::Quiet},
        {Failure::Refused,     Log::None, nullptr, Then::Quiet},
        {Failure::File,        Log::None, nullptr, Then::Quiet},
        {Failure::Encryption,  Log::None, nullptr, Then::Up},
        {Failure::Other,       Log::None, nullptr, Then::Up}}}};

// Quiet: a download's log request is only logged.
constexpr TransferCallFailures TransferCallFailures::logPost{{
        "Download log request failed", "Download log request failed: ", nullptr,
        "Download log request failed: ",
        "Canceled by user, download log request cut short (perhaps received) for "}, {{
        {Failure::Canceled,    Log::Info,  &canceledSubject,      Then::Quiet},
        {Failure::Connection,  Log::Error, &unreachedWithMessage, Then::Quiet},
        {Failure::Setup,       Log::Error, &failedDescribed,      Then::Quiet},
        {Failure::MultiFactor, Log::Error, &failedDescribed,      Then::Quiet},
        {Failure::SessionLost, Log::Error, &refusedBodyOnly,      Then::Quiet},
        {Failure::Unreadable,  Log::Error, &refusedBodyOnly,      Then::Quiet},
        {Failure::Refused,     Log::Error, &refusedBodyOnly,      Then::Quiet},
        {Failure::File,        Log::Error, &failedDescribed,      Then::Quiet},
        {Failure::Encryption,  Log::Error, &failedDescribed,      Then::Quiet},
        {Failure::Other,       Log::Error, &failedDescribed,      Then::Quiet}}}};

// clang-format on

// ---- The use ---------------------------------------------------------------

TransferCallFailures::Outcome TransferCallFailures::settle(const Subject &subject,
                                                           std::exception_ptr failure,
                                                           const Refusal &handed) const
{
    // Returned as constructed if the callback never runs.
    Outcome outcome;
    // tellCaughtFailure sorts the exception into a caught kind. apply runs inside the callback, so
    // the line functions' std::current_exception still returns this failure.
    tellCaughtFailure(failure, [&](const Caught &caught) {
        outcome = apply(caught, subject, failure, handed);
    });
    return outcome;
}

// The row of the failure decides everything, in this order: rethrow, log, fill the outcome, hand
// the refusal on, show a box.
TransferCallFailures::Outcome TransferCallFailures::apply(const Caught &caught,
                                                          const Subject &subject,
                                                          std::exception_ptr pointer,
                                                          const Refusal &handed) const
{
    // Several caught kinds may map to one Failure, and the tables are keyed by Failure.
    const Failure failure = failureOf(caught.kind);
    // A lookup by position: row n of each table must be the row of the Failure with value n, so
    // every table lists its rows in the enum's order.
    const Row &row = rows[std::size_t(failure)];
    // Nothing is logged or shown here; the original exception goes on to the caller's own handler.
    if (row.then == Then::Up)
        std::rethrow_exception(pointer);
    // Log::None writes nothing, which is why its rows may leave the line function null.
    if (row.log == Log::Error)
        LOG(ERROR) << row.line(words, subject, caught);
    else if (row.log == Log::Info)
        LOG(INFO) << row.line(words, subject, caught);
    // Every row that gets this far reports a failure; callers act on then and kind.
    Outcome outcome;
    outcome.failed = true;
    outcome.then = row.then;
    outcome.kind = failure;
    // Rows without a shown function, such as the Canceled and Quiet rows, leave shown empty.
    if (row.shown)
        outcome.shown = row.shown(words, subject, caught);
    // Without a handler nothing is handed on, but the outcome still says Handed.
    if (row.then == Then::Handed && handed)
        handed(*caught.answer); // only a refusal is handed on: wellFormed checks it
    // With the session closed the box is skipped, though outcome.shown is still filled; Told,
    // Failed and Canceled rows leave any showing to the caller.
    if (row.then == Then::Box && !subject.sessionClosed)
        Prompts::warning(outcome.shown);
    return outcome;
}
