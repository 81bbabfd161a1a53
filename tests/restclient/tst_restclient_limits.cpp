// The bounds of an answer held in memory, its lengths and header lines, the
// waits for bytes and for an answer, and those limits as read from the settings.
#include "LogLines.h"
#include "RestClientTestSupport.h"
#include "TestFiles.h"
#include "TestRestClient.h"

#include "base/Globals.h"
#include "rest/CurlConnectionException.h"
#include "rest/RestClient.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

// Answers held in memory stop at the bound, whether they announce their
// length or not; a download into a file is not held in memory and is
// not bounded. The bound is lowered to 1 MiB here.
void TestRestClient::answerBound_data()
{
    QTest::addColumn<QString>("kind");   // "chunked", "announced"
    QTest::addColumn<QString>("answer"); // "bytes", "text", "file"
    QTest::addColumn<qint64>("size");    // -1: endless
    QTest::addColumn<bool>("fits");
    // The rows sit on both sides of this 1 MiB bound: limit - 1 and limit fit, limit + 1 fails. An
    // answer of exactly 1048576 bytes is therefore still kept.
    const qint64 limit = 1024 * 1024;
    QTest::newRow("chunked just under") << "chunked"
                                        << "bytes" << limit - 1 << true;
    QTest::newRow("chunked at") << "chunked"
                                << "bytes" << limit << true;
    QTest::newRow("chunked just over") << "chunked"
                                       << "bytes" << limit + 1 << false;
    QTest::newRow("chunked endless") << "chunked"
                                     << "bytes" << qint64(-1) << false;
    QTest::newRow("chunked endless text") << "chunked"
                                          << "text" << qint64(-1) << false;
    QTest::newRow("announced just under") << "announced"
                                          << "bytes" << limit - 1 << true;
    QTest::newRow("announced at") << "announced"
                                  << "bytes" << limit << true;
    QTest::newRow("announced just over") << "announced"
                                         << "bytes" << limit + 1 << false;
    QTest::newRow("announced just over text") << "announced"
                                              << "text" << limit + 1 << false;
    // This row uses three times the bound, 3 MiB, and still expects success. That shows a download
    // into a file escapes the in-memory bound.
    QTest::newRow("file over the bound") << "chunked"
                                         << "file" << 3 * limit << true;
}

void TestRestClient::answerBound()
{
    QFETCH(QString, kind);
    QFETCH(QString, answer);
    QFETCH(qint64, size);
    QFETCH(bool, fits);
    // This guard is held for the whole test so that every call below runs with the 1 MiB bound.
    // The failure text compared later names 1 MiB for the same reason.
    const LoweredAnswerLimit bound;
    // The scripted path must match the call made below. Downloads use api/download/Document,
    // "text" uses the project listing that getProjects reads, and raw bytes use the document
    // listing.
    const QString path = answer == "file" ? QStringLiteral("api/download/Document")
            : answer == "text"            ? QStringLiteral("api/rest/Project")
                                          : QStringLiteral("api/rest/Document");
    // A chunked body announces no length, so the client only learns its size as bytes arrive. The
    // announced case sends the size as the single length with a body of the same size, so header
    // and body agree.
    if (kind == "chunked")
        fake.scriptChunked(path, size);
    else
        fake.scriptLengths(path, {size}, size);
    const QString file = dir.filePath(QStringLiteral("bound.bin"));
    auto c = client();
    RestResponse response;
    QString message;
    // The exception is caught rather than failing the test at once. Both the refused and the
    // accepted outcome are then checked in one place after the call.
    try {
        if (answer == "file")
            response = c->downloadDocument(5, file, false);
        else if (answer == "text")
            response = c->getProjects();
        else
            response = c->getDocumentListing(QStringLiteral("7"));
    } catch (const CurlConnectionException &e) {
        message = e.message;
    }
    if (!fits) {
        QCOMPARE(message, QStringLiteral("The server's answer is larger than 1 MiB"));
    } else {
        QCOMPARE(message, QString());
        QCOMPARE(response.statusCode, 200);
        // A download is checked by the size of the file it left. An in-memory answer must equal
        // the service's byte pattern of that size, so a cut or padded body would fail.
        if (answer == "file")
            QCOMPARE(QFileInfo(file).size(), size);
        else
            QCOMPARE(response.bytes, FakeService::pattern(size));
    }
    // the handle goes on working
    QCOMPARE(c->getProjects().statusCode, 200);
}

// The bound the program runs with, 256 MiB, met cheaply: an answer that
// announces more is refused before its body; one that announces exactly
// that much is read (here it is cut short by the service).
void TestRestClient::answerBoundAtDefault_data()
{
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<QString>("error");
    // The rows take the bound from RestClient itself, so they follow it. The check below pins it
    // to 256 MiB, matching the message in the last row.
    const qint64 bound = RestClient::defaultAnswerLimit;
    // The service sends only 1000 body bytes (see the script below). Every answer the client
    // accepts therefore ends in libcurl's text for a short body, and no 256 MiB ever has to be
    // sent.
    const QString cut = QString::fromUtf8(curl_easy_strerror(CURLE_PARTIAL_FILE));
    QTest::newRow("just under") << bound - 1 << cut;
    QTest::newRow("at") << bound << cut;
    // Announcing one byte past the bound is refused with the client's own text before any body is
    // read, not with the short-body error.
    QTest::newRow("just over") << bound + 1
                               << QStringLiteral("The server's answer is larger than 256 MiB");
}

void TestRestClient::answerBoundAtDefault()
{
    QFETCH(qint64, announced);
    QFETCH(QString, error);
    QCOMPARE(RestClient::answerLimit(), qint64(256) * 1024 * 1024);
    // The first argument is the announced length from the row; the second is the 1000 bytes
    // actually sent.
    fake.scriptLengths(QStringLiteral("api/rest/Project"), {announced}, 1000);
    try {
        client()->getProjects();
        // Every row throws, either the short-body error or the size refusal. Reaching this line
        // means neither came.
        QFAIL("no exception");
    } catch (const CurlConnectionException &e) {
        QCOMPARE(e.message, error);
    }
}

// An answer with two different lengths is refused: either reading of it
// could be the wrong one. The same length twice is one length.
void TestRestClient::twoLengths_data()
{
    QTest::addColumn<QList<qint64>>("lengths");
    // An empty list means a single default spelling. Spellings differing only in letter case are
    // checked for being taken as the same header.
    QTest::addColumn<QStringList>("names"); // each line's spelling; none: "Content-Length"
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("refused");
    const QStringList none;
    // Two different lengths are refused whichever comes first. Neither 5 nor 10 can be trusted
    // over the other.
    QTest::newRow("shorter first") << QList<qint64>{5, 10} << none << false << true;
    QTest::newRow("longer first") << QList<qint64>{10, 5} << none << false << true;
    // Two equal lengths read as one length, and the 10-byte body is taken.
    QTest::newRow("same twice") << QList<qint64>{10, 10} << none << false << false;
    QTest::newRow("into a file") << QList<qint64>{10, 5} << none << true << true;
    QTest::newRow("lower case") << QList<qint64>{5, 10} << QStringList{"content-length"} << false
                                << true;
    QTest::newRow("lower case into a file")
            << QList<qint64>{10, 5} << QStringList{"content-length"} << true << true;
    QTest::newRow("then upper case")
            << QList<qint64>{10, 5} << QStringList{"Content-Length", "CONTENT-LENGTH"} << false
            << true;
    // "Content-Length" and "CONTENT-LENGTH" are one header name. Both carry 10, so the answer is
    // accepted, while 10 and 5 in these spellings are refused.
    QTest::newRow("same in other letters")
            << QList<qint64>{10, 10} << QStringList{"Content-Length", "CONTENT-LENGTH"} << false
            << false;
}

void TestRestClient::twoLengths()
{
    QFETCH(QList<qint64>, lengths);
    QFETCH(QStringList, names);
    QFETCH(bool, file);
    QFETCH(bool, refused);
    const QString target = dir.filePath(QStringLiteral("lengths.bin"));
    // The target holds known content beforehand. A refused download can then be shown to leave it
    // untouched, for the "into a file" rows.
    QVERIFY(writeFile(target, "old content"));
    QJsonArray values;
    // QJsonArray holds numbers as doubles, hence the conversion of each length.
    for (const qint64 length : lengths)
        values.append(double(length));
    // This scripts exactly one answer (count 1) with the given Content-Length lines, in the given
    // spellings, and a 10-byte body.
    fake.control(
            QStringLiteral("script"),
            {{"path",
              file ? QStringLiteral("api/download/Document") : QStringLiteral("api/rest/Document")},
             {"count", 1},
             {"answer",
              QJsonObject{{"lengths",
                           QJsonObject{{"lengths", values},
                                       {"size", 10},
                                       {"names", QJsonArray::fromStringList(names)}}}}}});
    auto c = client();
    RestResponse response;
    QString message;
    try {
        response = file ? c->downloadDocument(5, target, false)
                        : c->getDocumentListing(QStringLiteral("7"));
    } catch (const CurlConnectionException &e) {
        message = e.message;
    }
    if (refused) {
        QCOMPARE(message,
                 QStringLiteral("The server's answer was refused: it states two "
                                "different lengths (Content-Length)"));
        QCOMPARE(readFile(target, "<missing>"), QByteArray("old content"));
    } else {
        QCOMPARE(message, QString());
        // The accepted body is the service's 10-byte pattern, matching the "size" scripted above.
        QCOMPARE(response.bytes, FakeService::pattern(10));
    }
}

// libcurl takes header lines shorter than 100 KiB (CRLF included) and
// calls a longer one a lack of memory: it is named for what it is.
void TestRestClient::longHeaderLine_data()
{
    // The header line's size counts its CRLF, so the 100 KiB limit applies to the raw line as
    // sent.
    QTest::addColumn<int>("size"); // of the line, CRLF included
    QTest::addColumn<bool>("taken");
    // The rows are 102399 bytes, taken, and 102400, refused. A line must therefore be strictly
    // shorter than 100 KiB.
    QTest::newRow("just under") << 100 * 1024 - 1 << true;
    QTest::newRow("at") << 100 * 1024 << false;
    QTest::newRow("4 MiB") << 4 * 1024 * 1024 << false;
}

void TestRestClient::longHeaderLine()
{
    QFETCH(int, size);
    QFETCH(bool, taken);
    // This scripts one answer to the project listing that carries a single header line of the
    // row's size.
    fake.control(QStringLiteral("script"),
                 {{"path", "api/rest/Project"},
                  {"count", 1},
                  {"answer", QJsonObject{{"headerline", QJsonObject{{"size", size}}}}}});
    auto c = client();
    QString message;
    RestResponse response;
    try {
        response = c->getProjects();
    } catch (const CurlConnectionException &e) {
        message = e.message;
    }
    if (taken) {
        QCOMPARE(message, QString());
        // A taken long header line leaves the body intact; the scripted body is "{}".
        QCOMPARE(response.bytes, QByteArray("{}"));
    } else {
        // A line that is too long is reported under its own text, not as libcurl's lack of memory.
        QCOMPARE(message,
                 QStringLiteral("The server's answer has a header line longer than "
                                "100 KiB"));
    }
    // the handle goes on working
    QCOMPARE(c->getProjects().statusCode, 200);
}

// The stall limit holds while bytes are due; once the whole request is
// sent the service may work (store an upload, build an export) until the
// longer answer wait. Limits here: stall 1 s, answer wait 5 s.
void TestRestClient::answerWait_data()
{
    QTest::addColumn<QString>("call");
    // Zero here picks a body that starts and then stalls, instead of a delayed answer.
    QTest::addColumn<double>("delay");       // before the answer; 0: a body that stalls instead
    QTest::addColumn<QList<int>>("interim"); // interim answers sent at once, unasked
    QTest::addColumn<QString>("error");
    // Both texts embed the limits set in the test: answer wait 5 s and stall 1 s.
    const QString noAnswer = QStringLiteral("The server did not answer within 5 seconds");
    const QString stalled =
            QStringLiteral("The transfer stalled: nothing was received or sent for 1 seconds");
    const QList<int> none;
    // A 2 s pause exceeds the 1 s stall limit but stays within the 5 s answer wait. These rows
    // pass only if the stall limit is off once the request is fully sent.
    QTest::newRow("listing after a pause") << "listing" << 2.0 << none << QString();
    QTest::newRow("metadata after a pause") << "metadata" << 2.0 << none << QString();
    QTest::newRow("upload after a pause") << "upload" << 2.0 << none << QString();
    QTest::newRow("export after a pause") << "export" << 2.0 << none << QString();
    // A 30 s silence outlasts the 5 s answer wait and ends with its message, for a listing as for
    // an upload.
    QTest::newRow("listing silent") << "listing" << 30.0 << none << noAnswer;
    QTest::newRow("upload silent") << "upload" << 30.0 << none << noAnswer;
    // Inside a body bytes are due, so the 1 s stall limit applies, not the answer wait.
    QTest::newRow("stall inside the body") << "export" << 0.0 << none << stalled;
    // An interim answer is no beginning of the answer: the wait goes on.
    QTest::newRow("listing, 100 then a pause") << "listing" << 2.0 << QList<int>{100} << QString();
    QTest::newRow("metadata, 102 then a pause")
            << "metadata" << 2.0 << QList<int>{102} << QString();
    QTest::newRow("upload, 100 then a pause") << "upload" << 2.0 << QList<int>{100} << QString();
    QTest::newRow("export, 103 then a pause") << "export" << 2.0 << QList<int>{103} << QString();
    QTest::newRow("export, 102 and 103 then a pause")
            << "export" << 2.0 << QList<int>{102, 103} << QString();
    // After the interim 100 the service stays silent for 30 s. Because the interim answer is not
    // the answer, the 5 s wait still runs out.
    QTest::newRow("upload, 100 then silent") << "upload" << 30.0 << QList<int>{100} << noAnswer;
}

void TestRestClient::answerWait()
{
    QFETCH(QString, call);
    QFETCH(double, delay);
    QFETCH(QList<int>, interim);
    QFETCH(QString, error);
    // The limits are set before the client is made because it reads them then.
    setStallSeconds(1);
    setAnswerWaitSeconds(5);
    const QString file = dir.filePath(QStringLiteral("wait.bin"));
    QVERIFY(writeFile(file, "old content"));
    const QString upload = dir.filePath(QStringLiteral("wait-upload.bin"));
    // The upload sends a 256 KiB file of 'u' bytes, so the wait under test begins only after a
    // body of some size has gone out.
    QVERIFY(writeFile(upload, QByteArray(256 * 1024, 'u')));
    // The path must match the branch chosen below: listing, metadata, upload, or export into a
    // file.
    const QString path = call == "listing" ? QStringLiteral("api/rest/Project")
            : call == "metadata"           ? QStringLiteral("api/rest/Document")
            : call == "upload"             ? QStringLiteral("api/servlet.gupld")
                                           : QStringLiteral("api/rest/Folder");
    QJsonArray interimLines;
    for (const int status : interim)
        interimLines.append(status);
    // A positive delay scripts the 200 answer with text "done" after that pause, preceded by the
    // row's interim status lines. Otherwise the body stalls.
    if (delay > 0)
        fake.control(QStringLiteral("script"),
                     {{"path", path},
                      {"count", 1},
                      {"answer",
                       QJsonObject{{"delayed",
                                    QJsonObject{{"seconds", delay},
                                                {"status", 200},
                                                {"text", "done"},
                                                {"interim", interimLines}}}}}});
    else
        fake.scriptFault(path, QStringLiteral("stall"), 300000, 65536);
    auto c = client();
    // The settings are cleared right after the client is made, so later tests start from defaults.
    // The next check shows the client still holds 5 s.
    setStallSeconds(0);
    setAnswerWaitSeconds(0);
    QCOMPARE(c->answerWaitLimitSeconds(), 5);
    RestResponse response;
    QString message;
    try {
        if (call == "listing")
            response = c->getProjects();
        else if (call == "metadata")
            response = c->uploadDocumentMetaData(9, QStringLiteral("{\"Items\":[]}"));
        else if (call == "upload")
            response = c->uploadDocument(QStringLiteral("wait-upload.bin"), upload);
        else
            response = c->downloadDocumentList(9, file);
    } catch (const CurlConnectionException &e) {
        message = e.message;
    }
    QCOMPARE(message, error);
    if (error.isEmpty()) {
        QCOMPARE(response.statusCode, 200);
        // An export writes "done" into the file; the other calls carry it in the answer.
        QCOMPARE(call == "export" ? QString::fromUtf8(readFile(file, "<missing>"))
                                  : textOf(response),
                 QStringLiteral("done"));
    } else if (call == "export") {
        QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
    }
}

// The limits as read from the settings: a number of seconds in range is
// taken; anything else (out of range, one that would wrap as an int, no
// number) is reported with the key and the default is used.
void TestRestClient::limitSettings_data()
{
    QTest::addColumn<QString>("key");
    // A null value removes the key. An empty string, as in the "stall empty" row, is a key that is
    // present and warned about.
    QTest::addColumn<QString>("value"); // null: no key
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("warned");
    const QString stall = QStringLiteral("transferStallSeconds");
    const QString wait = QStringLiteral("answerWaitSeconds");
    // When the key is absent the defaults apply, 60 s for the stall and 600 s for the answer wait,
    // with no warning.
    QTest::newRow("stall absent") << stall << QString() << 60 << false;
    // Zero is out of range. The rows show the accepted ranges are 1 to 86400 seconds (one day) for
    // the stall and 1 to 604800 (seven days) for the wait, both ends included.
    QTest::newRow("stall 0") << stall << "0" << 60 << true;
    QTest::newRow("stall 1") << stall << "1" << 1 << false;
    QTest::newRow("stall 2") << stall << "2" << 2 << false;
    QTest::newRow("stall 86399") << stall << "86399" << 86399 << false;
    QTest::newRow("stall 86400") << stall << "86400" << 86400 << false;
    QTest::newRow("stall 86401") << stall << "86401" << 60 << true;
    // 4294967299 is 2^32 + 3, which a 32-bit int would read as 3. It must fall back to the default
    // instead.
    QTest::newRow("stall wraps to 3") << stall << "4294967299" << 60 << true;
    QTest::newRow("stall 99999999999") << stall << "99999999999" << 60 << true;
    // 9223372036854775808 is 2^63, one past the largest qint64, so it overflows even a 64-bit
    // parse.
    QTest::newRow("stall past 64 bits") << stall << "9223372036854775808" << 60 << true;
    QTest::newRow("stall negative") << stall << "-5" << 60 << true;
    QTest::newRow("stall no number") << stall << "sixty" << 60 << true;
    QTest::newRow("stall empty") << stall << "" << 60 << true;
    QTest::newRow("wait absent") << wait << QString() << 600 << false;
    QTest::newRow("wait 0") << wait << "0" << 600 << true;
    QTest::newRow("wait 1") << wait << "1" << 1 << false;
    QTest::newRow("wait 2") << wait << "2" << 2 << false;
    QTest::newRow("wait 604799") << wait << "604799" << 604799 << false;
    QTest::newRow("wait 604800") << wait << "604800" << 604800 << false;
    QTest::newRow("wait 604801") << wait << "604801" << 600 << true;
    QTest::newRow("wait wraps to 3") << wait << "4294967299" << 600 << true;
    QTest::newRow("wait negative") << wait << "-1" << 600 << true;
    QTest::newRow("wait no number") << wait << "ten minutes" << 600 << true;
}

void TestRestClient::limitSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, seconds);
    QFETCH(bool, warned);
    const QString name = QStringLiteral("logindialog/") + key;
    {
        QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
        if (value.isNull())
            settings.remove(name);
        else
            settings.setValue(name, value);
    }
    // This drains earlier log lines so that only warnings raised while the client is built are
    // counted.
    LogLines::take();
    const auto c = client();
    {
        QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
        // The key is removed once the client exists; the client has already read its value. This
        // keeps the key from leaking into later tests.
        settings.remove(name);
    }
    const bool stall = key == QLatin1String("transferStallSeconds");
    QCOMPARE(stall ? c->stallLimitSeconds() : c->answerWaitLimitSeconds(), seconds);
    // the other limit keeps its default
    QCOMPARE(stall ? c->answerWaitLimitSeconds() : c->stallLimitSeconds(), stall ? 600 : 60);
    const QStringList warnings =
            LogLines::takeWithLevel().filter(QStringLiteral("is not a number of seconds"));
    // Exactly one warning appears for a rejected value and none for an accepted or absent one.
    QCOMPARE(warnings.size(), warned ? 1 : 0);
    if (warned) {
        // The warning names the full key with its group and is logged at WARNING level.
        QVERIFY2(warnings[0].contains(name), qPrintable(warnings[0]));
        QVERIFY2(warnings[0].startsWith(QLatin1String("WARNING | ")), qPrintable(warnings[0]));
    }
}
