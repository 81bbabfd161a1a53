#include "synch/SynchCallFailures.h"

#include "base/Prompts.h"
#include "base/SystemReason.h"
#include "rest/CurlConnectionException.h"
#include "rest/FailureText.h"
#include "rest/IOException.h"
#include "rest/JSONParser.h"
#include "rest/RestException.h"
#include "synch/SynchLog.h"
#include "synch/SynchSignIn.h"
#include "synch/SynchSignals.h"

#include <easylogging++.h>

namespace {

using SynchLog::quoted;
using SynchCallSubject = SynchCallFailures::Subject;

// What failed, for the end of a listing's error line: the service's own words
// where its answer has them.
QString listingRefusal(const RestException &refusal)
{
    const QString message = answerText(refusal, &JSONParser::parseMessage);
    return QStringLiteral(", Response: ") +
            (message.isEmpty() ? describeFailure(std::current_exception()).log : message);
}

QString listingFailure()
{
    return QStringLiteral(": ") + describeFailure(std::current_exception()).log;
}

// Which document and which local file a failed transfer was about.
QString transferSubject(int documentId, const QString &documentName, const QString &filePath)
{
    QString text = QStringLiteral("Orvani Vantu Document ");
    if (!documentName.isEmpty())
        text += quoted(documentName) + QLatin1Char(' ');
    return text + QLatin1Char('(') + QString::number(documentId) +
            QStringLiteral("), Local File ") + quoted(filePath);
}

// A new document has no id yet: the local file and the name it gets say which.
QString sentSubject(const SynchCallSubject &s)
{
    return s.documentId != 0 ? transferSubject(s.documentId, s.name, s.filePath)
                             : QStringLiteral("new Orvani Vantu Document ") + quoted(s.name) +
                    QStringLiteral(", Local File ") + quoted(s.filePath);
}

QString signInUnreached(const SynchCallSubject &, const CurlConnectionException &e)
{
    return QStringLiteral("Unable to connect to Orvani Vantu server: ") + e.message;
}

QString signInRefused(const SynchCallSubject &, const RestException &refusal)
{
    return QStringLiteral("Unable to connect to Orvani Vantu server: ") +
            signInRefusalCause(refusal);
}

QString folderNotFound(const SynchCallSubject &s)
{
    return QStringLiteral("Folder (") + QString::number(s.folderId) +
            QStringLiteral(") was not found");
}

QString locatedFailed(const SynchCallSubject &s, const std::exception &)
{
    return QStringLiteral("Orvani Vantu Folder (") + QString::number(s.folderId) +
            QStringLiteral(") could not be looked up: ") +
            describeFailure(std::current_exception()).log;
}

QString subfoldersUnreached(const SynchCallSubject &s, const CurlConnectionException &e)
{
    return QStringLiteral("Connection error while retreiving the subfolders of a folder (") +
            QString::number(s.folderId) + QStringLiteral("): ") + e.message;
}

QString subfoldersError(const SynchCallSubject &s)
{
    return QStringLiteral("Error while retreiving the subfolders of a Folder (") +
            QString::number(s.folderId) + QLatin1Char(')');
}

QString subfoldersRefused(const SynchCallSubject &s, const RestException &refusal)
{
    return subfoldersError(s) + listingRefusal(refusal);
}

QString subfoldersUnlisted(const SynchCallSubject &s, const std::exception &)
{
    return subfoldersError(s) + listingFailure();
}

QString documentsUnreached(const SynchCallSubject &s, const CurlConnectionException &e)
{
    return QStringLiteral("Connection error while retreiving the Documents of a Folder (") +
            QString::number(s.folderId) + QStringLiteral("): ") + e.message;
}

QString documentsError(const SynchCallSubject &s)
{
    return QStringLiteral("Error while retreiving the Documents of a Folder (") +
            QString::number(s.folderId) + QLatin1Char(')');
}

QString documentsRefused(const SynchCallSubject &s, const RestException &refusal)
{
    return documentsError(s) + listingRefusal(refusal);
}

QString documentsUnlisted(const SynchCallSubject &s, const std::exception &)
{
    return documentsError(s) + listingFailure();
}

QString revisionsUnreached(const SynchCallSubject &s, const CurlConnectionException &e)
{
    return QStringLiteral("Connection error while retreiving the Revisions of Orvani Vantu "
                          "Document (") +
            QString::number(s.documentId) + QStringLiteral("): ") + e.message;
}

QString revisionsError(const SynchCallSubject &s)
{
    return QStringLiteral("Error while retreiving the Revisions of Orvani Vantu Document (") +
            QString::number(s.documentId) + QLatin1Char(')');
}

QString revisionsRefused(const SynchCallSubject &s, const RestException &refusal)
{
    return revisionsError(s) + listingRefusal(refusal);
}

QString revisionsUnlisted(const SynchCallSubject &s, const std::exception &)
{
    return revisionsError(s) + listingFailure();
}

QString contactUnreached(const SynchCallSubject &, const std::exception &)
{
    return QStringLiteral("Rest connection error while retreiving the contact");
}

QString statusesUnreached(const SynchCallSubject &s, const std::exception &)
{
    return QStringLiteral("Rest connection error while retreiving document statusses for "
                          "project (") +
            QString::number(s.projectId) + QLatin1Char(')');
}

QString creationUnreached(const SynchCallSubject &, const std::exception &)
{
    return QStringLiteral("Network connection problem");
}

QString creationRefused(const SynchCallSubject &s, const RestException &refusal)
{
    return QStringLiteral("Failed to create new Folder in Project (") +
            QString::number(s.projectId) + QStringLiteral(") for parent Folder (") +
            QString::number(s.folderId) + QStringLiteral("), response: ") +
            answerText(refusal, &JSONParser::parseMessage);
}

QString downloadUnreached(const SynchCallSubject &s, const CurlConnectionException &e)
{
    return QStringLiteral("Connection error, document (revision) download failed: ") + e.message +
            QStringLiteral("; ") + transferSubject(s.documentId, s.name, s.filePath);
}

QString downloadUnwritten(const SynchCallSubject &s, const IOException &failure)
{
    return SystemReason::appended(QStringLiteral("Failed to download Document (") +
                                          QString::number(s.documentId) +
                                          QStringLiteral("), Local File ") + quoted(s.filePath) +
                                          QStringLiteral(" could not be created or overwritten; ") +
                                          transferSubject(s.documentId, s.name, s.filePath),
                                  failure.reason);
}

// Any other failure of one document: logged, and the walk goes on.
QString downloadFailed(const SynchCallSubject &s, const std::exception &)
{
    return QStringLiteral("Failed to download Document (") + QString::number(s.documentId) +
            QStringLiteral("), ") + describeFailure(std::current_exception()).log +
            QStringLiteral("; ") + transferSubject(s.documentId, s.name, s.filePath);
}

QString uploadUnreached(const SynchCallSubject &s, const CurlConnectionException &e)
{
    return QStringLiteral("Connection error occured while uploading a document: ") + e.message +
            QStringLiteral("; ") + sentSubject(s);
}

QString uploadUnread(const SynchCallSubject &s, const std::exception &)
{
    return QStringLiteral("Failed to upload Document, file doesn't exist or can't be read: ") +
            quoted(s.filePath) + QStringLiteral("; ") + sentSubject(s);
}

QString uploadRefused(const SynchCallSubject &s, const RestException &refusal)
{
    if (refusal.response.body.contains(QLatin1String("Document exists in recycle bin")))
        return QStringLiteral("Failed to upload Document, Document exists in recycle bin, ask "
                              "your administrator to remove or restore it; ") +
                sentSubject(s);
    if (s.documentId != 0)
        return QStringLiteral("Failed to upload Document Revision in Folder (") +
                QString::number(s.folderId) + QStringLiteral(") for Document (") +
                QString::number(s.documentId) + QStringLiteral("), message: ") +
                answerText(refusal, &JSONParser::parseMessage) + QStringLiteral("; ") +
                sentSubject(s);
    return QStringLiteral("Failed to upload Document in Folder (") + QString::number(s.folderId) +
            QStringLiteral("), message: ") + answerText(refusal, &JSONParser::parseMessage) +
            QStringLiteral("; ") + sentSubject(s);
}

QString contentListFailed(const SynchCallSubject &s, const std::exception &)
{
    return QStringLiteral("Failed to download the Folder Content List of Orvani Vantu Folder (") +
            QString::number(s.folderId) + QStringLiteral("), ") +
            describeFailure(std::current_exception()).log;
}

// A transfer saved as synchs: the application's log, and the box.
QString destinationUnreached(const SynchCallSubject &, const std::exception &)
{
    return QStringLiteral("Connection error while saving transfer as synch");
}

QString destinationUnreachedShown(const SynchCallSubject &, const std::exception &)
{
    return QStringLiteral("Unable to connect to server.");
}

QString destinationRefused(const SynchCallSubject &, const RestException &refusal)
{
    return QStringLiteral("RestException while saving transfer as synch. ResponseCode: ") +
            QString::number(refusal.response.statusCode) + QStringLiteral(", Response: ") +
            answerText(refusal);
}

QString destinationRefusedShown(const SynchCallSubject &, const RestException &refusal)
{
    return QStringLiteral("An error occured while saving transfer as synch. Error message: ") +
            answerText(refusal);
}

QString destinationFailed(const SynchCallSubject &, const std::exception &)
{
    return QStringLiteral("Error while saving transfer as synch: ") +
            describeFailure(std::current_exception()).log;
}

QString destinationFailedShown(const SynchCallSubject &, const std::exception &)
{
    return describeFailure(std::current_exception()).user;
}

// Each caught kind goes by a row whose lines may read what it is caught as,
// whether the run is stopped or not.
constexpr bool synchRowsReadWhatIsCaught()
{
    for (std::size_t i = 0; i < std::size_t(CaughtFailure::Count); ++i) {
        for (const bool stopped : {false, true}) {
            const auto failure = SynchCallFailures::failureOf(CaughtFailure(i), stopped);
            const CaughtAs row = failure == SynchCallFailures::Failure::Count
                    ? CaughtAs::Exception
                    : SynchCallFailures::caughtAs(failure);
            if (row != CaughtAs::Exception && row != caughtAs(CaughtFailure(i)))
                return false;
        }
    }
    return true;
}
static_assert(synchRowsReadWhatIsCaught());

} // namespace

// ---- The table -------------------------------------------------------------
// For each call: the line of an answer that names nothing, and for each
// failure its line and whether it goes up or ends in the empty answer; above
// it, what the walk leaves after the empty answer. A stopped run's cancelled
// request always goes up: the run says it was stopped, no call logs it.

// clang-format off

// Empty: false; the run ends there. A stopped run says so itself.
constexpr SynchCallFailures SynchCallFailures::signIn{nullptr, {{
        {Failure::Aborted,       Log::None,  nullptr,               Then::Up},
        {Failure::Connection,    Log::Error, &signInUnreached,      Then::Empty},
        {Failure::Refused,       Log::Error, &signInRefused,        Then::Empty},
        {Failure::ServerFailed,  Log::Error, &signInRefused,        Then::Empty},
        {Failure::Unreadable,    Log::Error, &signInRefused,        Then::Empty},
        {Failure::File,          Log::None,  nullptr,               Then::Up},
        {Failure::MultiFactor,   Log::None,  nullptr,               Then::Up},
        {Failure::Other,         Log::None,  nullptr,               Then::Up}}}};

// The overview shows any failure in its place: nothing is caught.
constexpr SynchCallFailures SynchCallFailures::logon{nullptr, {{
        {Failure::Aborted,       Log::None,  nullptr,               Then::Up},
        {Failure::Connection,    Log::None,  nullptr,               Then::Up},
        {Failure::Refused,       Log::None,  nullptr,               Then::Up},
        {Failure::ServerFailed,  Log::None,  nullptr,               Then::Up},
        {Failure::Unreadable,    Log::None,  nullptr,               Then::Up},
        {Failure::File,          Log::None,  nullptr,               Then::Up},
        {Failure::MultiFactor,   Log::None,  nullptr,               Then::Up},
        {Failure::Other,         Log::None,  nullptr,               Then::Up}}}};

// Looked up to name and check a folder: nothing is caught.
constexpr SynchCallFailures SynchCallFailures::folder{&folderNotFound, {{
        {Failure::Aborted,       Log::None,  nullptr,               Then::Up},
        {Failure::Connection,    Log::None,  nullptr,               Then::Up},
        {Failure::Refused,       Log::None,  nullptr,               Then::Up},
        {Failure::ServerFailed,  Log::None,  nullptr,               Then::Up},
        {Failure::Unreadable,    Log::None,  nullptr,               Then::Up},
        {Failure::File,          Log::None,  nullptr,               Then::Up},
        {Failure::MultiFactor,   Log::None,  nullptr,               Then::Up},
        {Failure::Other,         Log::None,  nullptr,               Then::Up}}}};

// Empty: not found (folder id 0). No line: another synch's missing folder
// is not this run's failure, and the own one is reported by the validation's
// message. A folder the service refuses to show counts as not found; one it
// failed to answer for is no answer at all: told, and the check that asked
// is not made.
constexpr SynchCallFailures SynchCallFailures::located{nullptr, {{
        {Failure::Aborted,       Log::None,  nullptr,               Then::Up},
        {Failure::Connection,    Log::None,  nullptr,               Then::Up},
        {Failure::Refused,       Log::None,  nullptr,               Then::Empty},
        {Failure::ServerFailed,  Log::None,  &locatedFailed,        Then::Told},
        {Failure::Unreadable,    Log::None,  &locatedFailed,        Then::Told},
        {Failure::File,          Log::None,  nullptr,               Then::Up},
        {Failure::MultiFactor,   Log::None,  nullptr,               Then::Up},
        {Failure::Other,         Log::None,  nullptr,               Then::Up}}}};

// Empty: no list, never an empty one; the walk leaves the folder and all
// below it, and the run ends with status 1. A missing token is the run's
// failure, not the folder's.
constexpr SynchCallFailures SynchCallFailures::folders{nullptr, {{
        {Failure::Aborted,       Log::None,  nullptr,               Then::Up},
        {Failure::Connection,    Log::Error, &subfoldersUnreached,  Then::Empty},
        {Failure::Refused,       Log::Error, &subfoldersRefused,    Then::Empty},
        {Failure::ServerFailed,  Log::Error, &subfoldersRefused,    Then::Empty},
        {Failure::Unreadable,    Log::Error, &subfoldersRefused,    Then::Empty},
        {Failure::File,          Log::Error, &subfoldersUnlisted,   Then::Empty},
        {Failure::MultiFactor,   Log::None,  nullptr,               Then::Up},
        {Failure::Other,         Log::Error, &subfoldersUnlisted,   Then::Empty}}}};

// Empty: no list, as for the subfolders.
constexpr SynchCallFailures SynchCallFailures::documents{nullptr, {{
        {Failure::Aborted,       Log::None,  nullptr,               Then::Up},
        {Failure::Connection,    Log::Error, &documentsUnreached,   Then::Empty},
        {Failure::Refused,       Log::Error, &documentsRefused,     Then::Empty},
        {Failure::ServerFailed,  Log::Error, &documentsRefused,     Then::Empty},
        {Failure::Unreadable,    Log::Error, &documentsRefused,     Then::Empty},
        {Failure::File,          Log::Error, &documentsUnlisted,    Then::Empty},
        {Failure::MultiFactor,   Log::None,  nullptr,               Then::Up},
        {Failure::Other,         Log::Error, &documentsUnlisted,    Then::Empty}}}};

// Empty: no list. An interrupted upload is then not taken for done: the file
// is sent again.
constexpr SynchCallFailures SynchCallFailures::revisions{nullptr, {{
        {Failure::Aborted,       Log::None,  nullptr,               Then::Up},
        {Failure::Connection,    Log::Error, &revisionsUnreached,   Then::Empty},
        {Failure::Refused,       Log::Error, &revisionsRefused,     Then::Empty},
        {Failure::ServerFailed,  Log::Error, &revisionsRefused,     Then::Empty},
        {Failure::Unreadable,    Log::Error, &revisionsRefused,     Then::Empty},
        {Failure::File,          Log::Error, &revisionsUnlisted,    Then::Empty},
        {Failure::MultiFactor,   Log::None,  nullptr,               Then::Up},
        {Failure::Other,         Log::Error, &revisionsUnlisted,    Then::Empty}}}};

// Empty: a contact with no administrator right; the folder's rights decide.
constexpr SynchCallFailures SynchCallFailures::contact{nullptr, {{
        {Failure::Aborted,       Log::None,  nullptr,               Then::Up},
        {Failure::Connection,    Log::Error, &contactUnreached,     Then::Empty},
        {Failure::Refused,       Log::None,  nullptr,               Then::Up},
        {Failure::ServerFailed,  Log::None,  nullptr,               Then::Up},
        {Failure::Unreadable,    Log::None,  nullptr,               Then::Up},
        {Failure::File,          Log::None,  nullptr,               Then::Up},
        {Failure::MultiFactor,   Log::None,  nullptr,               Then::Up},
        {Failure::Other,         Log::None,  nullptr,               Then::Up}}}};

// Empty: no statuses. The overview's own catch takes a refusal.
constexpr SynchCallFailures SynchCallFailures::statuses{nullptr, {{
        {Failure::Aborted,       Log::None,  nullptr,               Then::Up},
        {Failure::Connection,    Log::Error, &statusesUnreached,    Then::Empty},
        {Failure::Refused,       Log::None,  nullptr,               Then::Up},
        {Failure::ServerFailed,  Log::None,  nullptr,               Then::Up},
        {Failure::Unreadable,    Log::None,  nullptr,               Then::Up},
        {Failure::File,          Log::None,  nullptr,               Then::Up},
        {Failure::MultiFactor,   Log::None,  nullptr,               Then::Up},
        {Failure::Other,         Log::None,  nullptr,               Then::Up}}}};

// Empty: a folder with id 0; the new subfolder is neither made nor walked.
constexpr SynchCallFailures SynchCallFailures::createFolder{nullptr, {{
        {Failure::Aborted,       Log::None,  nullptr,               Then::Up},
        {Failure::Connection,    Log::Error, &creationUnreached,    Then::Empty},
        {Failure::Refused,       Log::Error, &creationRefused,      Then::Empty},
        {Failure::ServerFailed,  Log::Error, &creationRefused,      Then::Empty},
        {Failure::Unreadable,    Log::Error, &creationRefused,      Then::Empty},
        {Failure::File,          Log::None,  nullptr,               Then::Up},
        {Failure::MultiFactor,   Log::None,  nullptr,               Then::Up},
        {Failure::Other,         Log::None,  nullptr,               Then::Up}}}};

// Empty: false. A file that could not be made beside the target is a File
// failure too. One document's failure, a missing token included, is logged;
// the document is neither transferred nor recorded, and the walk goes on.
constexpr SynchCallFailures SynchCallFailures::download{nullptr, {{
        {Failure::Aborted,       Log::None,  nullptr,               Then::Up},
        {Failure::Connection,    Log::Error, &downloadUnreached,    Then::Empty},
        {Failure::Refused,       Log::Error, &downloadFailed,       Then::Empty},
        {Failure::ServerFailed,  Log::Error, &downloadFailed,       Then::Empty},
        {Failure::Unreadable,    Log::Error, &downloadFailed,       Then::Empty},
        {Failure::File,          Log::Error, &downloadUnwritten,    Then::Empty},
        {Failure::MultiFactor,   Log::Error, &downloadFailed,       Then::Empty},
        {Failure::Other,         Log::Error, &downloadFailed,       Then::Empty}}}};

// Empty: no document; the file is not recorded, and the walk goes on.
constexpr SynchCallFailures SynchCallFailures::upload{nullptr, {{
        {Failure::Aborted,       Log::None,  nullptr,               Then::Up},
        {Failure::Connection,    Log::Error, &uploadUnreached,      Then::Empty},
        {Failure::Refused,       Log::Error, &uploadRefused,        Then::Empty},
        {Failure::ServerFailed,  Log::Error, &uploadRefused,        Then::Empty},
        {Failure::Unreadable,    Log::Error, &uploadRefused,        Then::Empty},
        {Failure::File,          Log::Error, &uploadUnread,         Then::Empty},
        {Failure::MultiFactor,   Log::None,  nullptr,               Then::Up},
        {Failure::Other,         Log::None,  nullptr,               Then::Up}}}};

// Empty: false; the list is not written and the user's file stays. An
// unreached service ends the run.
constexpr SynchCallFailures SynchCallFailures::contentList{nullptr, {{
        {Failure::Aborted,       Log::None,  nullptr,               Then::Up},
        {Failure::Connection,    Log::None,  nullptr,               Then::Up},
        {Failure::Refused,       Log::Error, &contentListFailed,    Then::Empty},
        {Failure::ServerFailed,  Log::Error, &contentListFailed,    Then::Empty},
        {Failure::Unreadable,    Log::Error, &contentListFailed,    Then::Empty},
        {Failure::File,          Log::Error, &contentListFailed,    Then::Empty},
        {Failure::MultiFactor,   Log::Error, &contentListFailed,    Then::Empty},
        {Failure::Other,         Log::Error, &contentListFailed,    Then::Empty}}}};

// Empty: no list; no synch is saved. Asked for a dialog, not in a run: a
// cancelled request is told as an unreached service.
constexpr SynchCallFailures SynchCallFailures::destinationFolders{nullptr, {{
        {Failure::Aborted,       Log::Box,   &destinationUnreached, Then::Empty, &destinationUnreachedShown},
        {Failure::Connection,    Log::Box,   &destinationUnreached, Then::Empty, &destinationUnreachedShown},
        {Failure::Refused,       Log::Box,   &destinationRefused,   Then::Empty, &destinationRefusedShown},
        {Failure::ServerFailed,  Log::Box,   &destinationRefused,   Then::Empty, &destinationRefusedShown},
        {Failure::Unreadable,    Log::Box,   &destinationRefused,   Then::Empty, &destinationRefusedShown},
        {Failure::File,          Log::Box,   &destinationFailed,    Then::Empty, &destinationFailedShown},
        {Failure::MultiFactor,   Log::Box,   &destinationFailed,    Then::Empty, &destinationFailedShown},
        {Failure::Other,         Log::Box,   &destinationFailed,    Then::Empty, &destinationFailedShown}}}};

// clang-format on

// ---- The use ---------------------------------------------------------------

void SynchCallFailures::noteMissing(const Subject &subject) const
{
    if (missing)
        writeSynchLog(missing(subject), true);
}

bool SynchCallFailures::settled(const Subject &subject, QString *told) const
{
    bool settledHere = false;
    tellCaughtFailure(std::current_exception(), [&](const Caught &caught) {
        const Failure failure = failureOf(caught.kind, synchRunStopped());
        if (failure != Failure::Count) // else it goes up, as it came
            settledHere = settle(failure, subject, caught, told);
    });
    return settledHere;
}

bool SynchCallFailures::settle(Failure failure, const Subject &subject, const Caught &caught,
                               QString *told) const
{
    const Row &row = rows[std::size_t(failure)];
    if (row.then == Then::Told && told)
        *told = row.line(subject, caught);
    if (row.log == Log::Error)
        writeSynchLog(row.line(subject, caught), true);
    if (row.log == Log::Box) {
        LOG(ERROR) << row.line(subject, caught);
        Prompts::warning(row.shown(subject, caught));
    }
    return row.then != Then::Up;
}
