// Downloads into a file and uploads from one: cancel, refusal, faulty
// bodies, the size bound, the room left, a file that can't be written.
#include "FileSizeLimit.h"
#include "LogLines.h"
#include "RestClientTestSupport.h"
#include "TestFiles.h"
#include "TestRestClient.h"
#include "Waits.h"

#include "rest/CurlConnectionException.h"
#include "rest/FailureText.h"
#include "rest/IOException.h"
#include "rest/RestClient.h"
#include "rest/RestException.h"
#include "rest/UnreadableAnswerException.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

#include <sys/stat.h>

// Cancel from the GUI thread while a worker downloads: "Canceled by user",
// and the file that was there stays as it was.
void TestRestClient::cancelDownload()
{
    const QString file = dir.filePath(QStringLiteral("cancel.bin"));
    QVERIFY(writeFile(file, "old content"));
    fake.scriptSlow(QStringLiteral("api/download/Document"), 400000, 1024, 0.05);
    auto c = client();
    std::atomic<bool> progressed{false};
    connect(
            c.get(), &RestClient::downloadProgress, c.get(),
            [&](double now, double) {
                if (now > 0)
                    progressed = true;
            },
            Qt::DirectConnection);
    QString message;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            c->downloadDocument(5, file, false);
        } catch (const CurlConnectionException &e) {
            message = e.message;
        }
    }));
    worker->start();
    QTRY_VERIFY_WITH_TIMEOUT(progressed, hangMs);
    c->setCancelled(true);
    QVERIFY(worker->wait(hangMs));
    QCOMPARE(message, QStringLiteral("Canceled by user"));
    QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter("cancel"), QStringList{"cancel.bin"});

    // Still set: the next request ends at once; cleared: it goes through.
    try {
        c->getProjects();
        QFAIL("no exception");
    } catch (const CurlConnectionException &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Canceled by user"));
    }
    c->setCancelled(false);
    fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{}");
    QCOMPARE(c->getProjects().statusCode, 200);
}

void TestRestClient::downloadKeepsFileOnFailure()
{
    const QString file = dir.filePath(QStringLiteral("keep.bin"));
    QVERIFY(writeFile(file, "old content"));

    // refused: the status comes back, the error page does not land in the file
    fake.scriptText(QStringLiteral("api/download/Document"), 404,
                    QStringLiteral("no such document"));
    auto c = client();
    QCOMPARE(c->downloadDocument(5, file, false).statusCode, 404);
    QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));

    // unreachable server
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    RestClient unreachable(QStringLiteral("http://127.0.0.1:%1").arg(port), "", "", "", "");
    QVERIFY_EXCEPTION_THROWN(unreachable.downloadDocument(5, file, false), CurlConnectionException);
    QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter("keep"), QStringList{"keep.bin"});

    // a good answer replaces it
    fake.scriptText(QStringLiteral("api/download/Document"), 200, QStringLiteral("new"));
    QCOMPARE(c->downloadDocument(5, file, false).statusCode, 200);
    QCOMPARE(readFile(file, "<missing>"), QByteArray("new"));
}

// A download the service refuses (any status but 200) brings the
// service's page as the answer's body, so the failure text carries it as
// for any refusal; it is bounded as any answer held in memory (lowered to
// 1 MiB here). Neither the file nor an open file gets a byte of it, and
// the file already there stays as it was.
void TestRestClient::refusedDownload_data()
{
    QTest::addColumn<QString>("call"); // "document", "revision", "document revision",
                                       // "list"; "document into", "list into": an open file
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("failure"); // the transfer's failure; empty: none
    const QByteArray message = R"({"Result":"ERROR","Message":"Refused here"})";
    const QByteArray html = "<html><body>Service unavailable</body></html>";
    const int limit = 1024 * 1024;
    const QString tooLarge = QStringLiteral("The server's answer is larger than 1 MiB");
    QTest::newRow("500 with a message") << "document" << 500 << message << QString();
    QTest::newRow("404 with a message, a revision")
            << "revision" << 404 << QByteArray(R"({"message":"No such revision"})") << QString();
    QTest::newRow("not JSON, a document revision")
            << "document revision" << 503 << html << QString();
    QTest::newRow("not UTF-8, the content list")
            << "list" << 500 << QByteArray("refused \xff\xfe here") << QString();
    QTest::newRow("500 with a message, into an open file")
            << "document into" << 500 << message << QString();
    QTest::newRow("not JSON, the content list into an open file")
            << "list into" << 403 << html << QString();
    QTest::newRow("a page at the bound, into an open file")
            << "document into" << 500 << QByteArray(limit, 'x') << QString();
    QTest::newRow("a page past the bound")
            << "document" << 500 << QByteArray(limit + 1, 'x') << tooLarge;
    QTest::newRow("a page past the bound, into an open file")
            << "document into" << 500 << QByteArray(limit + 1, 'x') << tooLarge;
}

void TestRestClient::refusedDownload()
{
    QFETCH(QString, call);
    QFETCH(int, status);
    QFETCH(QByteArray, page);
    QFETCH(QString, failure);
    const LoweredAnswerLimit bound;
    const QString path = call.startsWith("list") ? QStringLiteral("api/rest/Folder")
            : call == "document revision"        ? QStringLiteral("api/download/DocumentRevision")
                                                 : QStringLiteral("api/download/Document");
    fake.scriptBytes(path, status, page);
    const QString file = dir.filePath(QStringLiteral("refused.bin"));
    QVERIFY(writeFile(file, "old content"));
    QFile open(file); // written from its end, were anything written
    if (call.endsWith(" into"))
        QVERIFY(open.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
    auto c = client();
    RestResponse response;
    QString message;
    // A refused download hands over no hash, not one of the page.
    QByteArray sha1("stale");
    try {
        if (call == "document into")
            response = c->downloadDocumentInto(5, &open, file, 0, &sha1);
        else if (call == "list into")
            response = c->downloadDocumentListInto(9, &open, file, &sha1);
        else if (call == "revision")
            response = c->downloadRevision(6, file, 0, &sha1);
        else if (call == "document revision")
            response = c->downloadDocumentRevision(6, file, 0, &sha1);
        else if (call == "list")
            response = c->downloadDocumentList(9, file);
        else
            response = c->downloadDocument(5, file, false, 0, &sha1);
    } catch (const CurlConnectionException &e) {
        message = e.message;
    }
    open.close();
    QCOMPARE(message, failure);
    QCOMPARE(sha1, call == "list" ? QByteArray("stale") : QByteArray());
    if (failure.isEmpty()) {
        QCOMPARE(response.statusCode, status);
        QCOMPARE(response.body, QString::fromUtf8(page));
        QCOMPARE(response.textIsUtf8, QString::fromUtf8(page).toUtf8() == page);
        QCOMPARE(describeFailure(std::make_exception_ptr(RestException(response))).log,
                 QStringLiteral("response code: %1, response: ").arg(status) +
                         QString::fromUtf8(page));
    }
    QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("refused"),
             QStringList{"refused.bin"});
    // the handle goes on working
    QCOMPARE(c->getProjects().statusCode, 200);
}

// Faulty bodies: a gzip body is stored decoded; an undecodable, stalled
// or cut body is a failed transfer with its own text, and the old file stays.
void TestRestClient::faultyBodies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // start of the failure text; empty: success
    QTest::newRow("gzip") << "gzip" << QString();
    QTest::newRow("bad gzip") << "badgzip"
                              << "The server's answer could not be decoded: ";
    QTest::newRow("stall") << "stall"
                           << "The transfer stalled: nothing was received or sent for 1 "
                              "seconds";
    QTest::newRow("short body") << "short"
                                << QString::fromUtf8(curl_easy_strerror(CURLE_PARTIAL_FILE));
}

void TestRestClient::faultyBodies()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    setStallSeconds(1);
    const QString file = dir.filePath(QStringLiteral("fault.bin"));
    QVERIFY(writeFile(file, "old content"));
    const qint64 size = 300000;
    fake.scriptFault(QStringLiteral("api/download/Document"), kind, size, 65536);
    auto c = client();
    QString message;
    try {
        QCOMPARE(c->downloadDocument(5, file, false).statusCode, 200);
    } catch (const CurlConnectionException &e) {
        message = e.message;
    }
    setStallSeconds(0);
    QVERIFY(fake.requests().value(0).header("Accept-Encoding").contains("gzip"));
    if (error.isEmpty()) {
        QCOMPARE(message, QString());
        QCOMPARE(readFile(file, "<missing>"), FakeService::pattern(size));
    } else {
        QVERIFY2(message.startsWith(error), qPrintable(message));
        QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter("fault"), QStringList{"fault.bin"});
}

// A transfer that is slow but keeps moving is never cut, however long it
// takes as a whole.
void TestRestClient::slowTransferGoesOn()
{
    setStallSeconds(1);
    const QString file = dir.filePath(QStringLiteral("slow.bin"));
    fake.scriptSlow(QStringLiteral("api/download/Document"), 5, 1, 0.6);
    const RestResponse response = client()->downloadDocument(5, file, false);
    setStallSeconds(0);
    QCOMPARE(response.statusCode, 200);
    QCOMPARE(readFile(file, "<missing>"), FakeService::pattern(5));
}

// A download whose listing gave the document's size takes up to twice
// that size and 1 MiB of decoded bytes (a service may stamp what it
// sends), with a WARNING naming both sizes when it passed the listed
// size. A larger answer (a gzip body that decodes to far more than was
// sent among them) fails with its own text, never the connection's, and
// the old file stays. An error page isn't the document and keeps its
// status; a document listed without a usable size is not bounded.
void TestRestClient::downloadSizeBound_data()
{
    QTest::addColumn<QString>("call");    // "document", "revision", "document revision"
    QTest::addColumn<QString>("kind");    // "gzip", "chunked", "announced", "gzipbomb", "404"
    QTest::addColumn<double>("listed");   // the listing's size; 0: none given
    QTest::addColumn<qint64>("size");     // decoded bytes the answer brings; -1: endless
    QTest::addColumn<QString>("outcome"); // "fits", "warned" (fits with a WARNING), "over"
    const double s = 2087285;
    const qint64 n = 2087285;
    const qint64 mib = 1 << 20;
    const qint64 bound = 2 * n + mib;
    QTest::newRow("gzip at the listed size") << "document"
                                             << "gzip" << s << n << "fits";
    QTest::newRow("gzip a byte past the listed size") << "document"
                                                      << "gzip" << s << n + 1 << "warned";
    QTest::newRow("gzip just under the bound") << "document"
                                               << "gzip" << s << bound - 1 << "warned";
    QTest::newRow("gzip at the bound") << "document"
                                       << "gzip" << s << bound << "warned";
    QTest::newRow("gzip just over the bound") << "document"
                                              << "gzip" << s << bound + 1 << "over";
    QTest::newRow("chunked under the listed size") << "document"
                                                   << "chunked" << s << n - 1 << "fits";
    QTest::newRow("chunked at the bound") << "document"
                                          << "chunked" << s << bound << "warned";
    QTest::newRow("chunked just over the bound") << "document"
                                                 << "chunked" << s << bound + 1 << "over";
    QTest::newRow("announced just over the bound") << "document"
                                                   << "announced" << s << bound + 1 << "over";
    QTest::newRow("endless gzip of zeros") << "document"
                                           << "gzipbomb" << s << qint64(-1) << "over";
    QTest::newRow("300 listed, 310 sent") << "document"
                                          << "chunked" << 300.0 << qint64(310) << "warned";
    QTest::newRow("300 listed, 2 MiB sent") << "document"
                                            << "chunked" << 300.0 << 2 * mib << "over";
    QTest::newRow("one byte listed, at its bound") << "document"
                                                   << "chunked" << 1.0 << mib + 2 << "warned";
    QTest::newRow("one byte listed, a byte over its bound")
            << "document"
            << "chunked" << 1.0 << mib + 3 << "over";
    QTest::newRow("a fraction listed: no bound") << "document"
                                                 << "gzip" << s + 0.5 << bound + 1 << "fits";
    QTest::newRow("a negative size listed: no bound") << "document"
                                                      << "gzip" << -5.0 << 2 * mib << "fits";
    QTest::newRow("no size listed") << "document"
                                    << "gzip" << 0.0 << bound + 1 << "fits";
    QTest::newRow("revision just over the bound") << "revision"
                                                  << "gzip" << s << bound + 1 << "over";
    QTest::newRow("revision at the bound") << "revision"
                                           << "gzip" << s << bound << "warned";
    QTest::newRow("document revision just over the bound") << "document revision"
                                                           << "gzip" << s << bound + 1 << "over";
    QTest::newRow("document revision at the bound") << "document revision"
                                                    << "gzip" << s << bound << "warned";
    QTest::newRow("error page over the bound") << "document"
                                               << "404" << 4.0 << mib + 9 << "fits";
}

void TestRestClient::downloadSizeBound()
{
    QFETCH(QString, call);
    QFETCH(QString, kind);
    QFETCH(double, listed);
    QFETCH(qint64, size);
    QFETCH(QString, outcome);
    const QString file = dir.filePath(QStringLiteral("sized.bin"));
    QVERIFY(writeFile(file, "old content"));
    const QString path = call == "document revision"
            ? QStringLiteral("api/download/DocumentRevision")
            : QStringLiteral("api/download/Document");
    if (kind == "chunked")
        fake.scriptChunked(path, size);
    else if (kind == "announced")
        fake.scriptLengths(path, {size}, size);
    else if (kind == "404")
        fake.scriptText(path, 404, QString(int(size), QLatin1Char('x')));
    else
        fake.scriptFault(path, kind, size);
    auto c = client();
    LogLines::take();
    RestResponse response;
    QString message;
    QString connection;
    try {
        if (call == "revision")
            response = c->downloadRevision(6, file, listed);
        else if (call == "document revision")
            response = c->downloadDocumentRevision(6, file, listed);
        else
            response = c->downloadDocument(5, file, false, listed);
    } catch (const UnreadableAnswerException &e) {
        message = QString::fromUtf8(e.what());
    } catch (const CurlConnectionException &e) {
        connection = e.message;
    }
    QCOMPARE(connection, QString());
    const QStringList warnings = LogLines::takeWithLevel().filter(
            QStringLiteral("more than the document's listed size"));
    if (outcome != "over") {
        QCOMPARE(message, QString());
        QCOMPARE(response.statusCode, kind == "404" ? 404 : 200);
        QCOMPARE(readFile(file, "<missing>"),
                 kind == "404" ? QByteArray("old content") : FakeService::pattern(size));
        const QString warning = QStringLiteral("WARNING | Local File \"") +
                QDir::toNativeSeparators(file) +
                QStringLiteral("\" took %1 bytes, more than the document's listed size of "
                               "%2 bytes")
                        .arg(size)
                        .arg(qint64(listed));
        QCOMPARE(warnings, outcome == "warned" ? QStringList{warning} : QStringList());
    } else {
        QCOMPARE(message,
                 QStringLiteral("The server's answer could not be read: it is larger than "
                                "%1 bytes, twice the document's listed size of %2 bytes and "
                                "1 MiB")
                         .arg(2 * qint64(listed) + (1 << 20))
                         .arg(qint64(listed)));
        QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
        QCOMPARE(warnings, QStringList());
    }
    // Nothing left beside the file, and the handle goes on working.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter("sized"), QStringList{"sized.bin"});
    QCOMPARE(c->getProjects().statusCode, 200);
}

// A download without a listed size stops before the file system that
// holds its file falls under its reserve: 5% of its size or 1 GiB,
// whichever is smaller. The file system here is as large as `total` and
// has `room` free before the download; what the download writes takes from
// that. The old file stays; nothing is left beside it. Room that can't be
// measured (a room of -1) bounds nothing. A listed size bounds the download
// itself: its room is never looked at, the reserve is no bound for it.
// An error page is kept in memory, never written: it takes no room.
// The room is looked at every few MiB, not for every piece that arrives.
void TestRestClient::downloadReserve_data()
{
    QTest::addColumn<QString>("kind");  // "gzipbomb", "chunked", "404"
    QTest::addColumn<double>("listed"); // 0: none given
    QTest::addColumn<qint64>("size");   // decoded bytes the answer brings; -1: endless
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("room");
    QTest::addColumn<bool>("fits");
    const qint64 mib = 1 << 20;
    const qint64 gib = qint64(1) << 30;
    // 100 MiB: 5 MiB kept; 40 GiB: 1 GiB kept.
    QTest::newRow("size-less gzip without end")
            << "gzipbomb" << 0.0 << qint64(-1) << 100 * mib << 30 * mib << false;
    QTest::newRow("size-less, leaving a byte more than the reserve")
            << "chunked" << 0.0 << 25 * mib - 1 << 100 * mib << 30 * mib << true;
    QTest::newRow("size-less, leaving the reserve")
            << "chunked" << 0.0 << 25 * mib << 100 * mib << 30 * mib << true;
    QTest::newRow("size-less, a byte into the reserve")
            << "chunked" << 0.0 << 25 * mib + 1 << 100 * mib << 30 * mib << false;
    QTest::newRow("a large volume keeps 1 GiB")
            << "chunked" << 0.0 << 8 * mib + 1 << 40 * gib << gib + 8 * mib << false;
    QTest::newRow("a large volume, room for it")
            << "chunked" << 0.0 << 8 * mib << 40 * gib << gib + 8 * mib << true;
    QTest::newRow("listed larger than the room")
            << "chunked" << double(26 * mib) << 3 * mib << 100 * mib << 30 * mib << true;
    QTest::newRow("listed, into the reserve")
            << "chunked" << double(28 * mib) << 28 * mib << 100 * mib << 30 * mib << true;
    QTest::newRow("listed, on a large volume into its 1 GiB")
            << "chunked" << double(9 * mib) << 9 * mib << 40 * gib << gib + 8 * mib << true;
    QTest::newRow("listed, fits the room")
            << "chunked" << double(25 * mib) << 25 * mib << 100 * mib << 30 * mib << true;
    QTest::newRow("an error page larger than the room")
            << "404" << 0.0 << 8 * mib << 100 * mib << 5 * mib + 4 * mib << true;
    QTest::newRow("room that can't be measured")
            << "chunked" << 0.0 << 8 * mib << qint64(-1) << qint64(-1) << true;
}

void TestRestClient::downloadReserve()
{
    QFETCH(QString, kind);
    QFETCH(double, listed);
    QFETCH(qint64, size);
    QFETCH(qint64, total);
    QFETCH(qint64, room);
    QFETCH(bool, fits);
    const QString file = dir.filePath(QStringLiteral("roomy.bin"));
    QVERIFY(writeFile(file, "old content"));
    const QString path = QStringLiteral("api/download/Document");
    if (kind == "chunked")
        fake.scriptChunked(path, size);
    else if (kind == "404")
        fake.scriptText(path, 404, QString(int(size), QLatin1Char('x')));
    else
        fake.scriptFault(path, kind, size);
    // The least room any look found: never inside the reserve.
    std::atomic<qint64> least{room < 0 ? qint64(1) << 62 : room};
    std::atomic<int> looks{0};
    RestClient::setVolumeRoomReaderForTests([&](int fd) {
        ++looks;
        if (room < 0)
            return VolumeRoom{};
        struct stat written;
        const qint64 used = ::fstat(fd, &written) == 0 ? qint64(written.st_size) : 0;
        least = std::min(least.load(), room - used);
        return VolumeRoom{room - used, total};
    });
    auto c = client();
    QString message;
    try {
        c->downloadDocument(5, file, false, listed);
    } catch (const IOException &e) {
        message = e.message;
    }
    RestClient::setVolumeRoomReaderForTests({});
    QCOMPARE(readFile(file, "<missing>"),
             fits && kind != "404" ? FakeService::pattern(size) : QByteArray("old content"));
    QCOMPARE(message,
             fits ? QString()
                  : QStringLiteral("Local File \"") + QDir::toNativeSeparators(file) +
                             QStringLiteral(
                                     "\" could not be created or overwritten: its file system "
                                     "would have less free space than it keeps (5% of its "
                                     "size or 1 GiB, whichever is smaller)"));
    QVERIFY2(least >= std::min(total / 20, qint64(1) << 30), qPrintable(QString::number(least)));
    if (listed > 0)
        QCOMPARE(looks.load(), 0);
    if (fits)
        QVERIFY2(looks <= size / (4 << 20) + 3, qPrintable(QString::number(looks)));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter("roomy"), QStringList{"roomy.bin"});
}

// A file that can't be written while the document arrives (here: the
// file size limit, as a full disk would) is a local failure naming the file,
// whether the write that fails is one on the way or the last one, after the
// answer ended; a document as large as the limit is whole.
void TestRestClient::downloadWriteFails_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("intoOpenFile");
    QTest::addColumn<bool>("fails");
    QTest::newRow("cut on the way") << 400000 << false << true;
    QTest::newRow("cut at the last write") << 150000 << false << true;
    QTest::newRow("one byte over the limit") << 100001 << false << true;
    QTest::newRow("as large as the limit") << 100000 << false << false;
    QTest::newRow("into an open file, cut at the last write") << 150000 << true << true;
    QTest::newRow("into an open file, as large as the limit") << 100000 << true << false;
}

void TestRestClient::downloadWriteFails()
{
    QFETCH(int, size);
    QFETCH(bool, intoOpenFile);
    QFETCH(bool, fails);
    const QString file = dir.filePath(QStringLiteral("full.bin"));
    QVERIFY(writeFile(file, "old content"));
    const QByteArray body(size, 'x');
    fake.scriptBytes(QStringLiteral("api/download/Document"), 200, body);
    auto c = client();
    QString message;
    QFile open(file);
    if (intoOpenFile)
        QVERIFY(open.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
    {
        FileSizeLimit limit(100000);
        try {
            if (intoOpenFile)
                c->downloadDocumentInto(5, &open, file);
            else
                c->downloadDocument(5, file, false);
        } catch (const IOException &e) {
            message = e.message;
        } catch (const CurlConnectionException &e) {
            message = QStringLiteral("connection: ") + e.message;
        }
    }
    open.close();
    if (!fails) {
        QCOMPARE(message, QString());
        QCOMPARE(readFile(file, "<missing>"), body);
        return;
    }
    // The system's reason closes the line.
    QCOMPARE(message,
             QStringLiteral("Local File \"") + file +
                     QStringLiteral("\" could not be created or overwritten: File too large"));
    if (!intoOpenFile)
        QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter("full"), QStringList{"full.bin"});
}

// A download comes down into a new file beside its target that only its
// owner may read, whatever the umask; it takes its final mode (the replaced
// file's, or a new file's) only at the rename. The room seam sees the file
// mid-download.
void TestRestClient::downloadIsPrivateOnItsWay_data()
{
    QTest::addColumn<int>("mode"); // of the file replaced; -1: none there
    QTest::newRow("new") << -1;
    QTest::newRow("0644") << 0644;
    QTest::newRow("0600") << 0600;
}

void TestRestClient::downloadIsPrivateOnItsWay()
{
    QFETCH(int, mode);
    const QString file = dir.filePath(QStringLiteral("private.bin"));
    QFile::remove(file);
    if (mode >= 0) {
        QVERIFY(writeFile(file, "old content"));
        QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
    }
    const mode_t mask = ::umask(022);
    const auto maskBack = qScopeGuard([&] { ::umask(mask); });
    fake.scriptChunked(QStringLiteral("api/download/Document"), 100000);
    QList<int> modes;
    RestClient::setVolumeRoomReaderForTests([&](int fd) {
        struct stat onItsWay;
        if (::fstat(fd, &onItsWay) == 0)
            modes << int(onItsWay.st_mode & 07777);
        return VolumeRoom{};
    });
    const auto readerBack = qScopeGuard([] { RestClient::setVolumeRoomReaderForTests({}); });
    client()->downloadDocument(5, file, false);
    QVERIFY(!modes.isEmpty());
    QCOMPARE(modes.first(), 0600);
    QCOMPARE(readFile(file, "<missing>"), FakeService::pattern(100000));
    struct stat placed;
    QVERIFY(::stat(QFile::encodeName(file).constData(), &placed) == 0);
    QCOMPARE(int(placed.st_mode & 07777), mode >= 0 ? mode : 0644);
}

void TestRestClient::downloadIntoMissingFolder()
{
    const QString file = dir.filePath(QStringLiteral("missing/x.bin"));
    try {
        client()->downloadRevision(6, file);
        QFAIL("no exception");
    } catch (const IOException &e) {
        QCOMPARE(e.message,
                 QStringLiteral("Could not open or write file ") + file +
                         QStringLiteral(": No such file or directory"));
        QCOMPARE(e.reason, QStringLiteral("No such file or directory"));
    }
    QVERIFY(fake.requests().isEmpty());
}

void TestRestClient::upload()
{
    const QString file = dir.filePath(QStringLiteral("report.txt"));
    QByteArray content(100000, 'x');
    content[10] = '\0';
    content[11] = '\xff';
    QVERIFY(writeFile(file, content));
    auto c = client();
    QSignalSpy up(c.get(), &RestClient::uploadProgress);
    QSignalSpy down(c.get(), &RestClient::downloadProgress);

    const RestResponse response = c->uploadDocument(QStringLiteral("upl\u00e9"), file);
    QCOMPARE(response.statusCode, 200);
    QCOMPARE(response.body, QStringLiteral("<response><file>ok</file></response>"));
    QVERIFY(up.count() > 0);
    QCOMPARE(down.count(), 0);

    const QList<FakeRequest> r = fake.requests();
    QCOMPARE(r.size(), 1);
    QCOMPARE(r[0].requestLine, QByteArray("POST /api/servlet.gupld HTTP/1.1"));
    const QList<QByteArray> headers = r[0].ownHeaders();
    QCOMPARE(headers.size(), 2);
    QCOMPARE(headers[0], bearer);
    QVERIFY(headers[1].startsWith("Content-Type: multipart/form-data; boundary="));
    QVERIFY(r[0].header("Expect").isNull());
    const QByteArray expectedPart = "Content-Disposition: form-data; name=\"upl\xe9\"; "
                                    "filename=\"report.txt\"\r\nContent-Type: text/plain\r\n\r\n" +
            content + "\r\n";
    QVERIFY(r[0].body.contains(expectedPart));
}

// A download's digest is of the bytes the file got, an upload's of the bytes
// sent, each taken as they went; a refused download gives none.
void TestRestClient::digestsOfTheBytesMoved()
{
    QByteArray content(300000, 'y');
    content[7] = '\0';
    content[299999] = '\xfe';
    const QByteArray expected = QCryptographicHash::hash(content, QCryptographicHash::Sha1);
    const QString file = dir.filePath(QStringLiteral("moved.bin"));
    auto c = client();

    fake.scriptBytes(QStringLiteral("api/download/Document"), 200, content);
    QByteArray sha1 = "stale";
    QCOMPARE(c->downloadDocument(5, file, false, 0, &sha1).statusCode, 200);
    QCOMPARE(readFile(file, "<missing>"), content);
    QCOMPARE(sha1.toHex(), expected.toHex());

    // Into an open file, as a synch run writes it.
    fake.scriptBytes(QStringLiteral("api/download/Document"), 200, content);
    const QString intoPath = dir.filePath(QStringLiteral("into.bin"));
    QFile into(intoPath);
    QVERIFY(into.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    sha1 = "stale";
    QCOMPARE(c->downloadDocumentInto(5, &into, intoPath, 0, &sha1).statusCode, 200);
    into.close();
    QCOMPARE(readFile(intoPath, "<missing>"), content);
    QCOMPARE(sha1.toHex(), expected.toHex());

    fake.scriptText(QStringLiteral("api/download/Document"), 404, QStringLiteral("gone"));
    QCOMPARE(c->downloadDocument(5, file, false, 0, &sha1).statusCode, 404);
    QVERIFY(sha1.isEmpty());

    sha1 = "stale";
    QCOMPARE(c->uploadDocument(QStringLiteral("f"), file, &sha1).statusCode, 200);
    QCOMPARE(sha1.toHex(), expected.toHex());
}

void TestRestClient::uploadUnreadable()
{
    try {
        client()->uploadDocument(QStringLiteral("f"), dir.filePath(QStringLiteral("nope.txt")));
        QFAIL("no exception");
    } catch (const IOException &e) {
        QCOMPARE(e.message, QStringLiteral("Could not read file to upload"));
    }
    QVERIFY(fake.requests().isEmpty());
}
