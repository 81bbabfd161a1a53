/*
 * Checks that describeFailure turns each kind of captured exception into the expected user text,
 * log text and FailureText::Kind. Each row of a data table pairs a throwing lambda with the
 * expected what(), user and log strings and kind. The test function runs the lambda, captures
 * whatever it throws as a std::exception_ptr and hands that to describeFailure. A separate case
 * passes a null exception_ptr.
 */
#include "TestMain.h"
#include "crypto/WrongDecryptionKeyException.h"
#include "crypto/ZaltCryptException.h"
#include "rest/CurlConnectionException.h"
#include "rest/CurlException.h"
#include "rest/FailureText.h"
#include "rest/IOException.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/RestException.h"
#include "rest/UnreadableAnswerException.h"

#include <functional>
#include <stdexcept>

using Thrower = std::function<void()>;
// Both declarations let QTest carry the lambda wrapper and the enum as data columns.
Q_DECLARE_METATYPE(Thrower)
Q_DECLARE_METATYPE(FailureText::Kind)

class TestFailureText : public QObject
{
    Q_OBJECT

private slots:
    void describesEveryFailure_data();
    void describesEveryFailure();
    void noFailure();
};

void TestFailureText::describesEveryFailure_data()
{
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("log");
    QTest::addColumn<FailureText::Kind>("kind");

    using K = FailureText::Kind;
    // Each row throws one exception type, and its what column is compared only when the thrown
    // value derives from std::exception.
    QTest::newRow("curl set-up") << Thrower([] { throw CurlException("out of memory"); })
                                 << "out of memory"
                                 << "Unable to correctly initialize the application."
                                 << "out of memory" << K::Setup;
    QTest::newRow("connection") << Thrower([] {
        throw CurlConnectionException("Couldn't connect to server");
    }) << "Couldn't connect to server"
                                << "Couldn't connect to server"
                                << "Couldn't connect to server" << K::Connection;
    QTest::newRow("cancelled") << Thrower([] { throw CurlConnectionException("Canceled by user"); })
                               << "Canceled by user"
                               << "Canceled by user"
                               << "Canceled by user" << K::Connection;
    // Service errors quote the status and body in what and log, while the user text adds a fixed
    // prefix in front of them.
    QTest::newRow("service refused")
            << Thrower([] { throw RestException(RestResponse(500, "{\"Result\":\"ERROR\"}")); })
            << "response code: 500, response: {\"Result\":\"ERROR\"}"
            << "An error occured, response code: 500, response: {\"Result\":\"ERROR\"}"
            << "response code: 500, response: {\"Result\":\"ERROR\"}" << K::Service;
    // Only a 401 says the service no longer knows the session.
    for (const int status : {400, 401, 402}) {
        // For status 400 the row is named "status 400", and all three texts contain "response
        // code: 400, response: {}", with the user text prefixed.
        const QString text = QStringLiteral("response code: %1, response: {}").arg(status);
        QTest::addRow("status %d", status)
                << Thrower([status] { throw RestException(RestResponse(status, "{}")); }) << text
                << "An error occured, " + text << text
                << (status == 401 ? K::SessionLost : K::Service);
    }
    // A 200 answer that failed to read may hold tokens.
    QTest::newRow("unreadable 200")
            << Thrower([] { throw RestException(RestResponse(200, "{\"access_token\":\"s\"}")); })
            << "response code: 200, response: <hidden>"
            << "An error occured, response code: 200, response: <hidden>"
            << "response code: 200, response: <hidden>" << K::Service;
    // An answer that can't be read says why, never what it held.
    QTest::newRow("unreadable answer") << Thrower([] {
        throw UnreadableAnswerException(RestResponse(200, "<html>{\"access_token\":\"s\"}</html>"),
                                        "it is not JSON");
    }) << "The server's answer could not be read: it is not JSON"
                                       << "The server's answer could not be read: it is not JSON"
                                       << "The server's answer could not be read: it is not JSON"
                                       << K::Service;
    // Here what() is only "Unknown exception", yet user and log carry their own multi-factor
    // messages, so describeFailure does not just copy what().
    QTest::newRow("multi-factor") << Thrower([] { throw MultiFactorAuthenticationException(); })
                                  << "Unknown exception"
                                  << "Multi factor authentication failed, please try again."
                                  << "Multi factor authentication was not completed."
                                  << K::MultiFactor;
    QTest::newRow("file") << Thrower([] { throw IOException("Unable to open file: /x"); })
                          << "Unable to open file: /x"
                          << "Unable to open file: /x"
                          << "Unable to open file: /x" << K::File;
    QTest::newRow("container") << Thrower([] {
        throw ZaltCryptException("Unable to read the file");
    }) << "Unable to read the file"
                               << "Unable to read the file"
                               << "Unable to read the file" << K::Encryption;
    // The wrong key gives the generic text everywhere and differs from other failures only by its
    // kind.
    QTest::newRow("wrong key") << Thrower([] { throw WrongDecryptionKeyException(); })
                               << "Unknown exception"
                               << "Unknown exception"
                               << "Unknown exception" << K::WrongKey;
    QTest::newRow("standard") << Thrower([] { throw std::runtime_error("disk full"); })
                              << "disk full"
                              << "disk full"
                              << "disk full" << K::Other;
    // An int is not a std::exception, so the empty what value is never compared.
    QTest::newRow("not standard") << Thrower([] { throw 42; }) << QString() << "Unknown exception"
                                  << "Unknown exception" << K::Other;
}

void TestFailureText::describesEveryFailure()
{
    QFETCH(Thrower, thrower);
    QFETCH(QString, what);
    QFETCH(QString, user);
    QFETCH(QString, log);
    QFETCH(FailureText::Kind, kind);

    std::exception_ptr failure;
    try {
        // Running the thrower inside try means both standard and non-standard throws end up
        // captured in failure.
        thrower();
    } catch (const std::exception &e) {
        // The raw message is checked before describeFailure runs, so a mismatch here points at the
        // exception itself and not at the mapping.
        QCOMPARE(QString::fromUtf8(e.what()), what);
        failure = std::current_exception();
    } catch (...) {
        // Non-standard throws such as the int 42 land here without any what() check.
        failure = std::current_exception();
    }
    // This fails the row if the lambda returned without throwing.
    QVERIFY(failure);
    const FailureText text = describeFailure(failure);
    QCOMPARE(text.user, user);
    QCOMPARE(text.log, log);
    QVERIFY(text.kind == kind);
}

void TestFailureText::noFailure()
{
    // A null exception_ptr gets the same user text and kind as a non-standard throw.
    const FailureText text = describeFailure(nullptr);
    QCOMPARE(text.user, QStringLiteral("Unknown exception"));
    QVERIFY(text.kind == FailureText::Kind::Other);
}

OVT_TEST_MAIN(TestFailureText)
#include "tst_failuretext.moc"
