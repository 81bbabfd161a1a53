/*
 * Tests TransferCallFailures, whose tables hold one Row per Failure kind. Each row says what to
 * log, which line and shown text to build, and what happens next (Then). wellFormed() checks a
 * table's rules. The named tables turn a thrown exception into an outcome with settle(). Their
 * run() calls a body and then returns the outcome, hands a RestException to the caller's step, or
 * rethrows. thrown() makes one exception of each kind, so the data rows can pair each with the
 * kind, the Then and the text the tree listing must give.
 */
#include "TestMain.h"
#include "crypto/ZaltCryptException.h"
#include "rest/CurlConnectionException.h"
#include "rest/CurlException.h"
#include "rest/IOException.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/RestException.h"
#include "rest/UnreadableAnswerException.h"
#include "transfer/TransferCallFailures.h"

#include <stdexcept>

using Failure = TransferCallFailures::Failure;
using Log = TransferCallFailures::Log;
using Then = TransferCallFailures::Then;
using Row = TransferCallFailures::Row;

Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(Then)

namespace {

// Any function serves as a line writer here, because the table checks only test whether a pointer
// is set.
QString someLine(const TransferCallFailures::Words &, const TransferCallFailures::Subject &,
                 const std::exception &)
{
    return QStringLiteral("line");
}

// A table every rule holds for: a line with each logged row, a shown text
// with each told one.
TransferCallFailures::Rows goodRows()
{
    // Rows is indexed by Failure. Filling slot i with Failure(i) keeps each row at its own kind's
    // index, which wellFormed() requires (see "rows out of order").
    TransferCallFailures::Rows rows{};
    for (std::size_t i = 0; i < TransferCallFailures::failureCount; ++i)
        rows[i] = Row{Failure(i), Log::Error, &someLine, Then::Told, &someLine};
    return rows;
}

// Returns the exception for a given case, caught right after it is thrown so the tests can settle
// it. Any value past 9 throws an int, which is not a std::exception at all.
std::exception_ptr thrown(int which)
{
    try {
        switch (which) {
        case 0:
            throw CurlConnectionException::canceledByUser();
        case 1:
            throw CurlConnectionException(QStringLiteral("Couldn't connect to server"));
        case 2:
            throw CurlException(QStringLiteral("no handle"));
        case 3:
            throw MultiFactorAuthenticationException();
        case 4:
            // A readable 401 body: the data row expects SessionLost, which stays Quiet.
            throw RestException(RestResponse(401, QStringLiteral("{}")));
        case 5:
            // Also a 401, but the body can't be read. The data row expects Unreadable rather than
            // SessionLost, so the same status can give either kind.
            throw UnreadableAnswerException(RestResponse(401, QStringLiteral("<html>")),
                                            QStringLiteral("it is not JSON"));
        case 6:
            throw RestException(RestResponse(500, QStringLiteral("{\"Message\":\"down\"}")));
        case 7:
            throw IOException(QStringLiteral("Could not create /x"));
        case 8:
            throw ZaltCryptException(QStringLiteral("bad container"));
        case 9:
            throw std::runtime_error("odd");
        default:
            throw 42;
        }
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

class TestTransferCallFailures : public QObject
{
    Q_OBJECT

private slots:
    void malformedTablesAreRefused_data();
    void malformedTablesAreRefused();
    void failuresAreToldApart_data();
    void failuresAreToldApart();
    void handedRefusalReachesTheCallersStep();
    void failureGoingUpIsRethrown();
};

void TestTransferCallFailures::malformedTablesAreRefused_data()
{
    // Each fault number picks one edit of an otherwise good table in the switch below. wellFormed
    // says whether the edited table must still pass.
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("wellFormed");
    QTest::newRow("as written") << 0 << true;
    QTest::newRow("rows out of order") << 1 << false;
    QTest::newRow("a line without a log") << 2 << false;
    QTest::newRow("a log without a line") << 3 << false;
    QTest::newRow("told without a text") << 4 << false;
    QTest::newRow("a text nothing shows") << 5 << false;
    QTest::newRow("a line for what goes up") << 6 << false;
    // A row that goes Up passes only with no log and no line; compare the row above it.
    QTest::newRow("up, said nothing") << 7 << true;
    // Handed is refused for Connection but allowed for Refused (next row). The step that receives
    // a handed failure takes a RestException.
    QTest::newRow("a connection handed on") << 8 << false;
    QTest::newRow("a refusal handed on") << 9 << true;
    QTest::newRow("a box") << 10 << true;
    // Box needs a shown text, just as Told does. Case 10 keeps the good row's text, while case 11
    // builds a row without one.
    QTest::newRow("a box without a text") << 11 << false;
}

void TestTransferCallFailures::malformedTablesAreRefused()
{
    QFETCH(int, fault);
    QFETCH(bool, wellFormed);
    TransferCallFailures::Rows rows = goodRows();
    // These are references into rows, so each case edits the same table that wellFormed() checks
    // at the end.
    Row &connection = rows[std::size_t(Failure::Connection)];
    Row &refused = rows[std::size_t(Failure::Refused)];
    switch (fault) {
    case 1:
        // After the swap, slot 0 holds Failure(1) and slot 1 holds Failure(0), so the order rule
        // fails.
        std::swap(rows[0], rows[1]);
        break;
    case 2:
        connection.log = Log::None;
        break;
    case 3:
        connection.line = nullptr;
        break;
    case 4:
        connection.shown = nullptr;
        break;
    case 5:
        // Quiet with a shown text still set: nothing would show that text, so the table is
        // refused.
        connection.then = Then::Quiet;
        break;
    case 6:
        connection = Row{Failure::Connection, Log::Error, &someLine, Then::Up};
        break;
    case 7:
        connection = Row{Failure::Connection, Log::None, nullptr, Then::Up};
        break;
    case 8:
        connection = Row{Failure::Connection, Log::None, nullptr, Then::Handed};
        break;
    case 9:
        refused = Row{Failure::Refused, Log::None, nullptr, Then::Handed};
        break;
    case 10:
        connection.then = Then::Box;
        break;
    case 11:
        connection = Row{Failure::Connection, Log::Error, &someLine, Then::Box};
        break;
    default:
        break;
    }
    QCOMPARE(TransferCallFailures::wellFormed(rows), wellFormed);
}

void TestTransferCallFailures::failuresAreToldApart_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<Failure>("kind");
    QTest::addColumn<Then>("then");
    QTest::addColumn<QString>("shown");
    // The remote tree's listing: each kind has a row of its own there.
    QTest::newRow("cancel") << 0 << Failure::Canceled << Then::Told
                            << "Unable to connect to server";
    QTest::newRow("connection") << 1 << Failure::Connection << Then::Told
                                << "Unable to connect to server";
    QTest::newRow("set-up") << 2 << Failure::Setup << Then::Told
                            << "Unable to correctly initialize the application.";
    // MultiFactor and SessionLost are Quiet and show nothing, so their expected text is empty.
    QTest::newRow("no token") << 3 << Failure::MultiFactor << Then::Quiet << "";
    QTest::newRow("session lost") << 4 << Failure::SessionLost << Then::Quiet << "";
    QTest::newRow("unreadable, though 401")
            << 5 << Failure::Unreadable << Then::Told
            << "An error occured while retreiving the folders. The server's answer could not be "
               "read: it is not JSON";
    QTest::newRow("refused") << 6 << Failure::Refused << Then::Told
                             << "An error occured while retreiving the folders. Response code: "
                                "500, response: {\"Message\":\"down\"}";
    QTest::newRow("file") << 7 << Failure::File << Then::Told << "Could not create /x";
    QTest::newRow("container") << 8 << Failure::Encryption << Then::Told << "bad container";
    QTest::newRow("other") << 9 << Failure::Other << Then::Told << "odd";
    // The int from case 10 falls to Other, with a fixed text because there is no what() to read.
    QTest::newRow("no std::exception") << 10 << Failure::Other << Then::Told << "Unknown exception";
}

void TestTransferCallFailures::failuresAreToldApart()
{
    QFETCH(int, which);
    QFETCH(Failure, kind);
    QFETCH(Then, then);
    QFETCH(QString, shown);
    TransferCallFailures::Subject subject;
    // This word appears inside the expected Unreadable and Refused texts.
    subject.what = QStringLiteral("folders");
    // settle() never throws here. Every data row, including cancel, comes back with failed set.
    const auto outcome = TransferCallFailures::treeListing.settle(subject, thrown(which));
    QVERIFY(outcome.failed);
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.then, then);
    QCOMPARE(outcome.shown, shown);
}

void TestTransferCallFailures::handedRefusalReachesTheCallersStep()
{
    int handed = 0;
    int status = 0;
    // A 409 is Refused, which the upload table hands on. run() calls the step exactly once with
    // the exception and returns the outcome instead of throwing.
    const auto outcome = TransferCallFailures::upload.run(
            {}, [] { throw RestException(RestResponse(409, QStringLiteral("{}"))); },
            [&](const RestException &refusal) {
                ++handed;
                status = refusal.response.statusCode;
            });
    QCOMPARE(outcome.then, Then::Handed);
    QCOMPARE(handed, 1);
    QCOMPARE(status, 409);
    // A body that doesn't throw gives an ok() outcome, and the step argument can be left out.
    QVERIFY(TransferCallFailures::upload.run({}, [] {}).ok());
}

void TestTransferCallFailures::failureGoingUpIsRethrown()
{
    // The upload's set-up failure goes up to the worker's per-entry boundary.
    bool caught = false;
    try {
        // CurlException is the Setup kind, which the upload table sends Up. run() rethrows the
        // exception itself, so it is caught here by its own type.
        TransferCallFailures::upload.run({}, [] { throw CurlException(QStringLiteral("x")); });
    } catch (const CurlException &) {
        caught = true;
    }
    QVERIFY(caught);
}

OVT_TEST_MAIN(TestTransferCallFailures)
#include "tst_transfercallfailures.moc"
