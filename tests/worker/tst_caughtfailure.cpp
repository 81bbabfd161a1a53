/*
 * Checks that tellCaughtFailure sorts each thrown failure into exactly one CaughtFailure kind. It
 * must call its callback once, exposing only the typed view that caughtAs gives that kind. It also
 * checks that the transfer window's and the synch's tables map each kind to the expected row. Each
 * data row throws a failure and captures it once as an exception_ptr. That same pointer then goes
 * to the classifier, to the tree listing's settle, to both failureOf mappings and to a synch
 * located call. Two further tests cover how a stopped run changes the synch rows, and how
 * wellFormed and the synch table's constructor accept a line only in rows whose failure has the
 * type that line reads.
 */
#include "TestMain.h"
#include "crypto/WrongDecryptionKeyException.h"
#include "crypto/ZaltCryptException.h"
#include "rest/CaughtFailure.h"
#include "rest/CurlConnectionException.h"
#include "rest/CurlException.h"
#include "rest/FailureText.h"
#include "rest/IOException.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/RestException.h"
#include "rest/UnreadableAnswerException.h"
#include "synch/SynchCallFailures.h"
#include "transfer/TransferCallFailures.h"

#include <functional>
#include <stdexcept>

using Thrower = std::function<void()>;
using Window = TransferCallFailures::Failure;
using Synch = SynchCallFailures::Failure;
// These declarations let QTest::addColumn and QFETCH carry the custom types as data columns.
Q_DECLARE_METATYPE(Thrower)
Q_DECLARE_METATYPE(CaughtFailure)
Q_DECLARE_METATYPE(Window)
Q_DECLARE_METATYPE(Synch)

namespace {

// Runs the thrower and keeps whatever it threw, of any type, so one failure can be handed to
// several consumers; a thrower that returns normally yields a null pointer.
std::exception_ptr thrown(const Thrower &thrower)
{
    try {
        thrower();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

Thrower answer(int status)
{
    // The body is always "{}", which is why the 500 and 503 rows expect the told text to end in
    // "response: {}".
    return [status] { throw RestException(RestResponse(status, QStringLiteral("{}"))); };
}

// Which typed views a caught failure has, by caughtAs's names.
QStringList typedViews(const Caught &caught)
{
    // Each non-null typed member adds its name, so a failure exposed under two types gives a
    // two-name list and fails the comparison in eachKindIsToldOnce.
    QStringList views;
    if (caught.setup)
        views << "Setup";
    if (caught.connection)
        views << "Connection";
    if (caught.answer)
        views << "Answer";
    if (caught.file)
        views << "File";
    if (caught.container)
        views << "Container";
    return views;
}

QString viewName(CaughtAs as)
{
    switch (as) {
    case CaughtAs::Setup:
        return "Setup";
    case CaughtAs::Connection:
        return "Connection";
    case CaughtAs::Answer:
        return "Answer";
    case CaughtAs::File:
        return "File";
    case CaughtAs::Container:
        return "Container";
    // A kind caught only as a plain exception has no typed view; the empty name makes the test
    // expect an empty list.
    case CaughtAs::Exception:
        break;
    }
    return QString();
}

// A saved synch's folder looked up: the one synch call whose rows end three
// ways (up, empty, told), which tells the refusal's row from the server's.
QString synchLookup(std::exception_ptr failure)
{
    // Folder id 7 is what appears as "(7)" in the told text expected by the 500, 503 and
    // unreadable rows.
    SynchCallFailures::Subject subject;
    subject.folderId = 7;
    QString told;
    try {
        // The callable rethrows the stored failure, so run sees it just as if the looked-up call
        // had thrown it, and the synch table's row for that failure decides the outcome.
        const bool empty = SynchCallFailures::located.run<bool>(
                subject, [&]() -> bool { std::rethrow_exception(failure); }, true, &told);
        // True with nothing told gives "empty", true with a message gives "told: " plus that
        // message, and a throw out of run gives "up"; a 400 row expects "empty", a 500 row the
        // told text.
        return empty ? (told.isEmpty() ? QStringLiteral("empty") : "told: " + told)
                     : QStringLiteral("an answer");
    } catch (...) {
        return QStringLiteral("up");
    }
}

// Reads only std::exception, so it may stand in any row of the transfer table.
QString anyLine(const TransferCallFailures::Words &, const TransferCallFailures::Subject &,
                const std::exception &)
{
    return QStringLiteral("any");
}

// Reads a RestException's status code, so it fits only rows whose failure is caught as an answer.
QString answerLine(const TransferCallFailures::Words &, const TransferCallFailures::Subject &,
                   const RestException &refusal)
{
    return QString::number(refusal.response.statusCode);
}

// Reads an IOException's message, so it fits only rows whose failure is caught as a file failure.
QString fileLine(const TransferCallFailures::Words &, const TransferCallFailures::Subject &,
                 const IOException &failure)
{
    return failure.message;
}

// The synch table's answer-reading line; filling every row with it makes the table constructor
// refuse the rows.
QString synchAnswerLine(const SynchCallFailures::Subject &, const RestException &refusal)
{
    return QString::number(refusal.response.statusCode);
}

} // namespace

// The one ladder that tells a caught failure's kind, and the rows the
// window's and the synch's tables find for each kind.
class TestCaughtFailure : public QObject
{
    Q_OBJECT

private slots:
    void eachKindIsToldOnce_data();
    void eachKindIsToldOnce();
    void aStoppedRunsConnectionIsAborted_data();
    void aStoppedRunsConnectionIsAborted();
    void lineFitsOnlyRowsOfWhatItReads_data();
    void lineFitsOnlyRowsOfWhatItReads();
};

void TestCaughtFailure::eachKindIsToldOnce_data()
{
    // Each row gives a thrower, its expected kind, its transfer window row, its synch row and what
    // synchLookup returns for it.
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<CaughtFailure>("kind");
    QTest::addColumn<Window>("window");
    QTest::addColumn<Synch>("synch");
    QTest::addColumn<QString>("lookup"); // the synch's located call

    const Thrower cancel = [] { throw CurlConnectionException::canceledByUser(); };
    const Thrower unreached = [] { throw CurlConnectionException(QStringLiteral("down")); };
    const Thrower unreadable = [] {
        throw UnreadableAnswerException(RestResponse(500, QStringLiteral("<html>")),
                                        QStringLiteral("it is not JSON"));
    };
    // Prefix of the synch lookup's message when the server side failed; the failure's own text
    // follows it.
    const QString lookupFailed = "told: Orvani Vantu Folder (7) could not be looked up: ";
    QTest::newRow("cancel") << cancel << CaughtFailure::Canceled << Window::Canceled
                            << Synch::Connection << "up";
    QTest::newRow("connection") << unreached << CaughtFailure::Connection << Window::Connection
                                << Synch::Connection << "up";
    QTest::newRow("set-up") << Thrower([] { throw CurlException(QStringLiteral("no handle")); })
                            << CaughtFailure::Setup << Window::Setup << Synch::Other << "up";
    QTest::newRow("no token") << Thrower([] { throw MultiFactorAuthenticationException(); })
                              << CaughtFailure::MultiFactor << Window::MultiFactor
                              << Synch::MultiFactor << "up";
    QTest::newRow("400") << answer(400) << CaughtFailure::Refused << Window::Refused
                         << Synch::Refused << "empty";
    // A 401 has a kind and a window row of its own, yet the synch table files it with the other
    // 4xx refusals.
    QTest::newRow("401") << answer(401) << CaughtFailure::SessionLost << Window::SessionLost
                         << Synch::Refused << "empty";
    QTest::newRow("499") << answer(499) << CaughtFailure::Refused << Window::Refused
                         << Synch::Refused << "empty";
    // A 5xx is a server error: the window lists it with refusals, while the synch lookup tells the
    // message instead of ending empty.
    QTest::newRow("500") << answer(500) << CaughtFailure::ServerError << Window::Refused
                         << Synch::ServerFailed
                         << lookupFailed + "response code: 500, response: {}";
    QTest::newRow("503") << answer(503) << CaughtFailure::ServerError << Window::Refused
                         << Synch::ServerFailed
                         << lookupFailed + "response code: 503, response: {}";
    // Although the response status is 500, an unreadable answer is classified as Unreadable, not
    // ServerError.
    QTest::newRow("unreadable, though 500")
            << unreadable << CaughtFailure::Unreadable << Window::Unreadable << Synch::Unreadable
            << lookupFailed + "The server's answer could not be read: it is not JSON";
    QTest::newRow("file") << Thrower([] { throw IOException(QStringLiteral("no /x")); })
                          << CaughtFailure::File << Window::File << Synch::File << "up";
    QTest::newRow("container") << Thrower([] { throw ZaltCryptException(QStringLiteral("bad")); })
                               << CaughtFailure::Encryption << Window::Encryption << Synch::Other
                               << "up";
    // A wrong key has its own kind but falls into the window's and the synch's Other rows.
    QTest::newRow("wrong key") << Thrower([] { throw WrongDecryptionKeyException(); })
                               << CaughtFailure::WrongKey << Window::Other << Synch::Other << "up";
    QTest::newRow("other") << Thrower([] { throw std::runtime_error("odd"); })
                           << CaughtFailure::Other << Window::Other << Synch::Other << "up";
    // What is no std::exception has no synch row: it goes up as it came.
    QTest::newRow("no std::exception") << Thrower([] { throw 42; }) << CaughtFailure::Unknown
                                       << Window::Other << Synch::Count << "up";
}

void TestCaughtFailure::eachKindIsToldOnce()
{
    QFETCH(Thrower, thrower);
    QFETCH(CaughtFailure, kind);
    QFETCH(Window, window);
    QFETCH(Synch, synch);
    QFETCH(QString, lookup);

    // Captured once, so every check below sees the same exception object.
    const std::exception_ptr failure = thrown(thrower);
    int told = 0;
    // The callback runs while the failure is being handled, as the pointer comparison inside it
    // checks; told counts its calls.
    tellCaughtFailure(failure, [&](const Caught &caught) {
        ++told;
        QCOMPARE(caught.kind, kind);
        // Handed as the type its kind is caught as, and as no other.
        const QString view = viewName(caughtAs(kind));
        QCOMPARE(typedViews(caught), view.isEmpty() ? QStringList() : QStringList{view});
        QVERIFY(std::current_exception() == failure); // being handled
    });
    // Exactly one call, so no failure is reported under two kinds.
    QCOMPARE(told, 1);

    // Each table finds its row.
    QCOMPARE(TransferCallFailures::failureOf(kind), window);
    // Settling a tree listing for subject "x" with the captured failure must land on the same
    // window row that failureOf gives for the kind.
    const auto outcome = TransferCallFailures::treeListing.settle({QStringLiteral("x")}, failure);
    QCOMPARE(outcome.kind, window);
    // false means the run was not stopped; aStoppedRunsConnectionIsAborted covers the stopped
    // case.
    QCOMPARE(SynchCallFailures::failureOf(kind, false), synch);
    QCOMPARE(synchLookup(failure), lookup);
}

void TestCaughtFailure::aStoppedRunsConnectionIsAborted_data()
{
    QTest::addColumn<CaughtFailure>("kind");
    QTest::addColumn<Synch>("synch");
    QTest::newRow("cancel") << CaughtFailure::Canceled << Synch::Aborted;
    QTest::newRow("connection") << CaughtFailure::Connection << Synch::Aborted;
    QTest::newRow("refused") << CaughtFailure::Refused << Synch::Refused;
    QTest::newRow("server error") << CaughtFailure::ServerError << Synch::ServerFailed;
}

void TestCaughtFailure::aStoppedRunsConnectionIsAborted()
{
    QFETCH(CaughtFailure, kind);
    QFETCH(Synch, synch);
    // With the run stopped, a cancel or a lost connection reads as Aborted, while refusals and
    // server errors keep their own rows.
    QCOMPARE(SynchCallFailures::failureOf(kind, true), synch);
}

// A table built at run time is checked as the constant ones are when
// compiled: a line stands only in the rows of what it reads.
void TestCaughtFailure::lineFitsOnlyRowsOfWhatItReads_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Window>("row");
    QTest::addColumn<bool>("fits");
    QTest::newRow("any, in a connection row") << "any" << Window::Connection << true;
    QTest::newRow("any, in the other row") << "any" << Window::Other << true;
    QTest::newRow("answer, in a refusal row") << "answer" << Window::Refused << true;
    QTest::newRow("answer, in an unreadable row") << "answer" << Window::Unreadable << true;
    QTest::newRow("answer, in a lost session's row") << "answer" << Window::SessionLost << true;
    QTest::newRow("answer, in a connection row") << "answer" << Window::Connection << false;
    QTest::newRow("answer, in a no-token row") << "answer" << Window::MultiFactor << false;
    QTest::newRow("answer, in the other row") << "answer" << Window::Other << false;
    QTest::newRow("file, in a file row") << "file" << Window::File << true;
    QTest::newRow("file, in a container row") << "file" << Window::Encryption << false;
}

void TestCaughtFailure::lineFitsOnlyRowsOfWhatItReads()
{
    QFETCH(QString, line);
    QFETCH(Window, row);
    QFETCH(bool, fits);

    using T = TransferCallFailures;
    // Every row starts valid: anyLine reads only std::exception, so it fits both the line and the
    // shown slot of each row.
    T::Rows rows{};
    for (std::size_t i = 0; i < T::failureCount; ++i)
        rows[i] = T::Row{Window(i), T::Log::Error, &anyLine, T::Then::Told, &anyLine};
    // Picks the line under test by its data name; any name other than "any" or "answer" gives the
    // file line.
    const T::Line placed = line == "any" ? T::Line(&anyLine)
            : line == "answer"           ? T::Line(&answerLine)
                                         : T::Line(&fileLine);
    // First tried in the line slot, then in the shown slot with line reset, so both slots are held
    // to the same rule.
    rows[std::size_t(row)].line = placed;
    QCOMPARE(T::wellFormed(rows), fits);
    rows[std::size_t(row)].line = &anyLine;
    rows[std::size_t(row)].shown = placed;
    QCOMPARE(T::wellFormed(rows), fits);

    // The synch's table alike: an answer's line only where an answer is.
    using S = SynchCallFailures;
    S::Rows synchRows{};
    for (std::size_t i = 0; i < S::failureCount; ++i)
        synchRows[i] = {Synch(i), S::Log::Error, &synchAnswerLine, S::Then::Empty};
    bool refused = false;
    try {
        // The constructor checks its rows and throws std::logic_error when a row's line reads a
        // type that row's failure does not have.
        const S table(nullptr, synchRows);
        Q_UNUSED(table);
    } catch (const std::logic_error &) {
        refused = true;
    }
    QVERIFY(refused); // it stands in the connection's row, too
    // Rows whose failure isn't caught as an answer get a line reading only std::exception, answer
    // rows keep synchAnswerLine, and the table then passes wellFormed.
    for (std::size_t i = 0; i < S::failureCount; ++i) {
        if (S::caughtAs(Synch(i)) != CaughtAs::Answer)
            synchRows[i].line = [](const S::Subject &, const std::exception &) {
                return QString();
            };
    }
    QVERIFY(S::wellFormed(synchRows));
}

OVT_TEST_MAIN(TestCaughtFailure)
#include "tst_caughtfailure.moc"
