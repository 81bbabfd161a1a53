// Downloads that fail or are cancelled keep the old file, and folders that
// can't be made fail their entries.
#include "TestDownloadThread.h"

#include "FileSizeLimit.h"
#include "Harness.h"
#include "TestFiles.h"
#include "TestLogging.h"

#include "base/Globals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <easylogging++.h>

void TestDownloadThread::failedDownloadKeepsOldFile()
{
    QVERIFY(writeFile(f.localPath("a.pdf"), "old a"));
    f.service().scriptAnswer("api/download/Document", 404, R"({"Result":"ERROR"})");
    QList<DownloadItem> items;
    add(items, documentEntry(501, "a.pdf", f.localPath()));
    add(items, documentEntry(502, "b.pdf", f.localPath()));
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(true, false);
    QVERIFY(harness.run());
    const QStringList statuses = harness.statusTexts();
    // The service's page is the status's text; the file got none of it.
    QCOMPARE(statuses.at(0),
             failed(R"(An error occured, response code: 404, response: {"Result":"ERROR"})"));
    QCOMPARE(statuses.at(1), ok());
    QCOMPARE(readFile(f.localPath("a.pdf")), QByteArray("old a"));
    QCOMPARE(QDir(f.localPath()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"a.pdf", "b.pdf"}));
    // No log request for the failed one.
    QCOMPARE(transferRequests().filter("/api/rest/Log").size(), 1);
}

// An entry listed with its size takes up to twice that size and 1 MiB: a
// larger answer fails the entry with its own text (not the connection's),
// the old file stays and the next entry goes on. An entry without a size is
// not bounded.
void TestDownloadThread::answerLargerThanListed_data()
{
    QTest::addColumn<QString>("kind"); // "document", "revision", "document revision"
    QTest::addColumn<int>("listed");   // the listed size; 0: none
    QTest::addColumn<int>("served");   // bytes the answer brings
    QTest::addColumn<bool>("fits");
    const int bound = 2 * 300 + (1 << 20);
    QTest::newRow("document, listed 300, sent 310") << "document" << 300 << 310 << true;
    QTest::newRow("document, at the bound") << "document" << 300 << bound << true;
    QTest::newRow("document, a byte over the bound") << "document" << 300 << bound + 1 << false;
    QTest::newRow("document, sent 2 MiB") << "document" << 300 << (2 << 20) << false;
    QTest::newRow("revision, at the bound") << "revision" << 300 << bound << true;
    QTest::newRow("revision, a byte over the bound") << "revision" << 300 << bound + 1 << false;
    QTest::newRow("document revision, at the bound") << "document revision" << 300 << bound << true;
    QTest::newRow("document revision, a byte over the bound")
            << "document revision" << 300 << bound + 1 << false;
    QTest::newRow("no size listed") << "document" << 0 << (2 << 20) << true;
}

void TestDownloadThread::answerLargerThanListed()
{
    QFETCH(QString, kind);
    QFETCH(int, listed);
    QFETCH(int, served);
    QFETCH(bool, fits);
    QVERIFY(writeFile(f.localPath("a.pdf"), "old a"));
    f.service().scriptChunked(kind == "document revision"
                                      ? QStringLiteral("api/download/DocumentRevision")
                                      : QStringLiteral("api/download/Document"),
                              served);
    QList<DownloadItem> items;
    if (kind == "revision")
        add(items, documentEntry(501, "a.pdf", f.localPath(), -1, 0, "Revision"));
    else
        add(items,
            documentEntry(501, "a.pdf", f.localPath(), -1, kind == "document revision" ? 9 : 0));
    items[0].size = listed;
    add(items, documentEntry(502, "b.pdf", f.localPath()));
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(true, false);
    QVERIFY(harness.run());
    const QStringList statuses = harness.statusTexts();
    if (fits) {
        QCOMPARE(statuses.at(0), ok("Overwritten"));
        QCOMPARE(readFile(f.localPath("a.pdf")), FakeService::pattern(served));
    } else {
        QCOMPARE(statuses.at(0),
                 failed(QString("An error occured, response code: 200, response: The server's "
                                "answer could not be read: it is larger than %1 bytes, twice the "
                                "document's listed size of %2 bytes and 1 MiB")
                                .arg(2 * listed + (1 << 20))
                                .arg(listed)));
        QCOMPARE(readFile(f.localPath("a.pdf")), QByteArray("old a"));
    }
    QCOMPARE(statuses.at(1), ok());
    QCOMPARE(QDir(f.localPath()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"a.pdf", "b.pdf"}));
}

// A write that fails while the document arrives (a full disk; here the file
// size limit) is the local failure it is, naming the file, not a connection error.
void TestDownloadThread::localWriteFailureNamesTheFile()
{
    QVERIFY(writeFile(f.localPath("a.pdf"), "old a"));
    QVERIFY(f.setRemoteFile(501, QByteArray(300000, 'x')));
    const QString logPath = scratch.filePath("write.log");
    logToFile(logPath);
    QList<DownloadItem> items;
    add(items, documentEntry(501, "a.pdf", f.localPath()));
    add(items, documentEntry(502, "b.pdf", f.localPath()));
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(true, false);
    bool ran = false;
    {
        FileSizeLimit limit(100000);
        ran = harness.run();
    }
    el::Loggers::flushAll();
    initTestLogging();
    QVERIFY(ran);
    const QString named = "Local File \"" + f.localPath("a.pdf") +
            "\" could not be created or overwritten: File too large";
    const QStringList statuses = harness.statusTexts();
    QCOMPARE(statuses.at(0), failed(named));
    QCOMPARE(statuses.at(1), ok());
    QCOMPARE(readFile(f.localPath("a.pdf")), QByteArray("old a"));
    QCOMPARE(QDir(f.localPath()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"a.pdf", "b.pdf"}));
    const QString log = QString::fromUtf8(readFile(logPath));
    QVERIFY2(log.contains("file couldn't be created or overwritten: " + named), qPrintable(log));
    QVERIFY2(!log.contains("Connection error"), qPrintable(log));
}

void TestDownloadThread::cancelMidDownloadKeepsOldFile()
{
    QVERIFY(writeFile(f.localPath("a.pdf"), "old a"));
    f.service().scriptSlow("api/download/Document", 4 * 1024 * 1024, 16 * 1024, 0.05);
    QList<DownloadItem> items;
    add(items, documentEntry(501, "a.pdf", f.localPath()));
    add(items, documentEntry(502, "b.pdf", f.localPath()));
    add(items, documentEntry(503, "c.pdf", f.localPath()));
    items[2].status = ModelItemStatus(Utils::NONE, ""); // cancelled even so
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(true, false);
    harness.cancelOnProgress = true;
    const QString logPath = scratch.filePath("cancel.log");
    logToFile(logPath);
    const bool ran = harness.run();
    el::Loggers::flushAll();
    initTestLogging();
    QVERIFY(ran);
    QVERIFY(harness.progressReports >= 1);
    // A cancel reads as one in the log too, never as a failed connection.
    const QString log = QString::fromUtf8(readFile(logPath));
    QVERIFY2(log.contains("Canceled by user, document (revision) not downloaded: " +
                          f.localPath("a.pdf")),
             qPrintable(log));
    QVERIFY2(!log.contains("Connection error"), qPrintable(log));
    QVERIFY2(!log.contains("ERROR"), qPrintable(log));
    // The aborted request's entry and every later one, unselected included.
    const QString canceled = failed("Canceled by user");
    QCOMPARE(harness.statusTexts(), QStringList({canceled, canceled, canceled}));
    QCOMPARE(harness.finishedItems, 2);
    QCOMPARE(readFile(f.localPath("a.pdf")), QByteArray("old a"));
    QCOMPARE(QDir(f.localPath()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.pdf"}));
    QCOMPARE(transferRequests().size(), 1);
    // The session works again for later requests.
    f.session()->downloadDocument(allowedFolder, 504, f.localPath("d.pdf"), false);
    QCOMPARE(readFile(f.localPath("d.pdf")), QByteArray("content of Document 504\n"));
}

// A stalled download fails its entry and says why in the log line as in the
// entry's status; the old file stays and the next entry goes on.
void TestDownloadThread::stallLogsItsReason()
{
    QSettings(Globals::settingsFilePath(), QSettings::IniFormat)
            .setValue(Globals::loginGroup + "/" + Globals::keyStallSeconds, 1);
    const auto restore = qScopeGuard([] {
        QSettings(Globals::settingsFilePath(), QSettings::IniFormat)
                .remove(Globals::loginGroup + "/" + Globals::keyStallSeconds);
    });
    init(); // a session that reads the short limit
    QVERIFY(writeFile(f.localPath("a.pdf"), "old a"));
    f.service().scriptFault("api/download/Document", "stall", 4096, 1024);
    QList<DownloadItem> items;
    add(items, documentEntry(501, "a.pdf", f.localPath()));
    add(items, documentEntry(502, "b.pdf", f.localPath()));
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(true, false);
    const QString logPath = scratch.filePath("stall.log");
    logToFile(logPath);
    const bool ran = harness.run();
    el::Loggers::flushAll();
    initTestLogging();
    QVERIFY(ran);
    const QString reason("The transfer stalled: nothing was received or sent for 1 seconds");
    QCOMPARE(harness.statusTexts(), QStringList({failed(reason), ok()}));
    QCOMPARE(readFile(f.localPath("a.pdf")), QByteArray("old a"));
    const QString log = QString::fromUtf8(readFile(logPath));
    QVERIFY2(log.contains("Connection error, document (revision) download failed: " + reason),
             qPrintable(log));
}

// The log request of a finished download goes out beside the run: while
// the service sits on the first one, the next document still arrives. A
// cancel then stops the next download, not the log requests of the
// documents written: the run ends once the held one is answered, and the
// second one went out after it.
void TestDownloadThread::cancelWhileLogRequestHeld()
{
    f.service().control("hold", {{"path", "api/rest/Log"}, {"when", "after"}, {"gate", "log"}});
    f.service().control("hold",
                        {{"path", "api/download/Document"},
                         {"when", "before"},
                         {"gate", "third"},
                         {"skip", 2}});
    const auto release = qScopeGuard([this] {
        f.service().control("release", {{"gate", "log"}});
        f.service().control("release", {{"gate", "third"}});
    });
    QList<DownloadItem> items;
    add(items, documentEntry(501, "a.pdf", f.localPath()));
    add(items, documentEntry(502, "b.pdf", f.localPath()));
    add(items, documentEntry(503, "c.pdf", f.localPath()));
    Harness harness(items, f.session());
    // The first log request and the third download are held, so the
    // second document is down: the cancel comes then, and the log request
    // is answered after it.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (f.service().waitingAt("log") != 1 || f.service().waitingAt("third") != 1)
            return;
        poll.stop();
        harness.thread->cancel();
        f.service().control("release", {{"gate", "log"}});
    });
    poll.start();
    const QString logPath = scratch.filePath("held.log");
    logToFile(logPath);
    const bool ran = harness.run();
    el::Loggers::flushAll();
    initTestLogging();
    QVERIFY(ran);
    QVERIFY(!poll.isActive());
    QCOMPARE(harness.statusTexts(), QStringList({ok(), ok(), failed("Canceled by user")}));
    QCOMPARE(readFile(f.localPath("b.pdf")), QByteArray("content of Document 502\n"));
    QVERIFY(!QFileInfo::exists(f.localPath("c.pdf")));
    QCOMPARE(transferRequests().filter("/api/rest/Log"),
             QStringList({"POST /api/rest/Log p=7&o=501&ot=DOCUMENT&atype=83",
                          "POST /api/rest/Log p=7&o=502&ot=DOCUMENT&atype=83"}));
    const QString log = QString::fromUtf8(readFile(logPath));
    QVERIFY2(!log.contains("download log request"), qPrintable(log));
    QVERIFY2(!log.contains("Download log request"), qPrintable(log));
}

// The log requests left are told once the downloads are over, not while
// they go on: here the first two are answered while the third download is
// held, and nothing is told before it ends; the last word is that none is
// left.
void TestDownloadThread::logRequestsLeftAfterTheDownloads()
{
    f.service().control("hold",
                        {{"path", "api/download/Document"},
                         {"when", "before"},
                         {"gate", "third"},
                         {"skip", 2}});
    const auto release = qScopeGuard([this] {
        f.service().control("release", {{"gate", "third"}});
    });
    QList<DownloadItem> items;
    add(items, documentEntry(501, "a.pdf", f.localPath()));
    add(items, documentEntry(502, "b.pdf", f.localPath()));
    add(items, documentEntry(503, "c.pdf", f.localPath()));
    Harness harness(items, f.session());
    QList<int> told;
    QObject context;
    QObject::connect(harness.thread.get(), &DownloadThread::logRequestsLeft, &context,
                     [&](int count) { told << count; });
    QList<int> toldWhileHeld{-1};
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The second log request went out once the first was answered.
        if (f.service().waitingAt("third") != 1 ||
            transferRequests().filter("/api/rest/Log").size() != 2)
            return;
        poll.stop();
        QCoreApplication::processEvents();
        toldWhileHeld = told;
        f.service().control("release", {{"gate", "third"}});
    });
    poll.start();
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(), QStringList({ok(), ok(), ok()}));
    QCOMPARE(toldWhileHeld, QList<int>());
    QVERIFY(!told.isEmpty());
    QCOMPARE(told.last(), 0);
}

// A run that must end at once (its window goes), or whose session is
// closed, cuts its log requests short too, and says which the service may
// have had and which were not sent.
void TestDownloadThread::abandonedRunSaysWhatWasNotSent_data()
{
    QTest::addColumn<bool>("sessionClosed"); // else the run is abandoned
    QTest::newRow("run abandoned") << false;
    QTest::newRow("session closed") << true;
}

void TestDownloadThread::abandonedRunSaysWhatWasNotSent()
{
    QFETCH(bool, sessionClosed);
    const auto reopen = qScopeGuard([this] { f.session()->setAllCancelled(false); });
    f.service().control("hold", {{"path", "api/rest/Log"}, {"when", "after"}, {"gate", "log"}});
    const auto release = qScopeGuard([this] { f.service().control("release", {{"gate", "log"}}); });
    QList<DownloadItem> items;
    add(items, documentEntry(501, "a.pdf", f.localPath()));
    add(items, documentEntry(502, "b.pdf", f.localPath()));
    Harness harness(items, f.session());
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (f.service().waitingAt("log") == 1 && harness.finishedItems == 2) {
            poll.stop();
            if (sessionClosed)
                f.session()->setAllCancelled(true); // as its owner closes it
            else
                harness.thread->abandon();
        }
    });
    poll.start();
    const QString logPath = scratch.filePath(QTest::currentDataTag() + QString(".log"));
    logToFile(logPath);
    const bool ran = harness.run();
    el::Loggers::flushAll();
    initTestLogging();
    QVERIFY(ran);
    QCOMPARE(harness.statusTexts(), QStringList({ok(), ok()}));
    QCOMPARE(transferRequests().filter("/api/rest/Log").size(), 1);
    const QString log = QString::fromUtf8(readFile(logPath));
    QVERIFY2(log.contains("Canceled by user, download log request cut short (perhaps received) "
                          "for 501"),
             qPrintable(log));
    QVERIFY2(log.contains("Canceled by user, download log request not sent for 502"),
             qPrintable(log));
    QCOMPARE(log.count("Canceled by user, download log request"), 2);
}

// A log request the service refuses is logged with its answer, and the next
// ones go out. One that doesn't reach the service (a stall, a connection
// reset) holds up none after it: those are not sent, each named.
void TestDownloadThread::failedLogRequests_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<int>("count"); // of the log requests that get it, -1: all
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("sent"); // the ids whose log requests arrived
    const QString failed("Download log request failed: ");
    const QString notSent("Download log request not sent for %1: an earlier one did not reach "
                          "the service");
    QTest::newRow("error status") << QJsonObject{{"status", 500},
                                                 {"body", QJsonObject{{"Result", "ERROR"}}}}
                                  << 1 << QStringList{failed + R"({"Result":"ERROR"})"}
                                  << QStringList{"501", "502", "503"};
    QTest::newRow("stalled")
            << QJsonObject{{"stall", QJsonObject{{"size", 100}, {"after", 10}}}} << -1
            << QStringList{failed +
                                   "The transfer stalled: nothing was received or sent for 1 "
                                   "seconds",
                           notSent.arg(502), notSent.arg(503)}
            << QStringList{"501"};
    QTest::newRow("connection reset")
            << QJsonObject{{"reset", QJsonObject()}} << -1
            << QStringList{failed, notSent.arg(502), notSent.arg(503)} << QStringList{"501"};
}

void TestDownloadThread::failedLogRequests()
{
    QFETCH(QJsonObject, answer);
    QFETCH(int, count);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, sent);
    QSettings(Globals::settingsFilePath(), QSettings::IniFormat)
            .setValue(Globals::loginGroup + "/" + Globals::keyStallSeconds, 1);
    const auto restore = qScopeGuard([] {
        QSettings(Globals::settingsFilePath(), QSettings::IniFormat)
                .remove(Globals::loginGroup + "/" + Globals::keyStallSeconds);
    });
    init(); // a session that reads the short limit
    f.service().control("script", {{"path", "api/rest/Log"}, {"count", count}, {"answer", answer}});
    QList<DownloadItem> items;
    for (int id : {501, 502, 503})
        add(items, documentEntry(id, QString::number(id) + ".pdf", f.localPath()));
    Harness harness(items, f.session());
    const QString logPath = scratch.filePath(QTest::currentDataTag() + QString(".log"));
    logToFile(logPath);
    const bool ran = harness.run();
    el::Loggers::flushAll();
    initTestLogging();
    QVERIFY(ran);
    QCOMPARE(harness.statusTexts(), QStringList({ok(), ok(), ok()}));
    const QString log = QString::fromUtf8(readFile(logPath));
    for (const QString &line : lines)
        QVERIFY2(log.contains(line), qPrintable(line + "\n" + log));
    QCOMPARE(log.count("Download log request"), lines.size());
    QStringList arrived;
    for (const QString &request : transferRequests().filter("/api/rest/Log")) {
        const QString id = request.section("&o=", 1).section('&', 0, 0);
        if (!arrived.contains(id))
            arrived << id;
    }
    QCOMPARE(arrived, sent);
}

void TestDownloadThread::cancelWhileQuestionPending_data()
{
    QTest::addColumn<bool>("container");
    QTest::newRow("overwrite question") << false;
    QTest::newRow("key question") << true;
}

void TestDownloadThread::cancelWhileQuestionPending()
{
    QFETCH(bool, container);
    QList<DownloadItem> items;
    if (container) {
        const QByteArray bytes = ourContainer("secret");
        QVERIFY(!bytes.isEmpty());
        QVERIFY(f.setRemoteFile(501, bytes));
        add(items, documentEntry(501, "a.txt.zlt", f.localPath()));
    } else {
        QVERIFY(writeFile(f.localPath("a.txt"), "old a"));
        add(items, documentEntry(501, "a.txt", f.localPath()));
    }
    add(items, documentEntry(502, "b.pdf", f.localPath()));
    Harness harness(items, f.session());
    harness.cancelOnQuestion = true;
    QVERIFY(harness.run());
    QCOMPARE(harness.questions.size(), 1);
    const QStringList statuses = harness.statusTexts();
    QCOMPARE(statuses.at(0), failed(container ? "User canceled key input" : "Canceled by user"));
    QCOMPARE(statuses.at(1), failed("Canceled by user"));
    if (!container)
        QCOMPARE(readFile(f.localPath("a.txt")), QByteArray("old a"));
    QVERIFY(!QFileInfo::exists(f.localPath("b.pdf")));
}

void TestDownloadThread::folderThatCannotBeMade()
{
    QVERIFY(writeFile(f.localPath("blocker"), "a file where a folder should go"));
    QList<DownloadItem> items;
    add(items, folderEntry("Folder", 30, "blocker", f.localPath()));
    add(items, folderEntry("Folder", 31, "inner", f.localPath("blocker"), 0));
    add(items, documentEntry(501, "a.pdf", f.localPath("blocker/inner"), 1));
    add(items, documentEntry(502, "b.pdf", f.localPath("blocker"), 0));
    add(items, documentEntry(503, "c.pdf", f.localPath()));
    Harness harness(items, f.session());
    QVERIFY(harness.run());
    const QString parentFailed = failed("Parent directory creation failed");
    QCOMPARE(harness.statusTexts(),
             QStringList({failed("Could not create folder, permissions problem?"), parentFailed,
                          parentFailed, parentFailed, ok()}));
    QCOMPARE(harness.finishedItems, 2);
    QCOMPARE(transferRequests(),
             QStringList({"GET /api/download/Document?a=DOWNLOAD&r=503",
                          "POST /api/rest/Log p=7&o=503&ot=DOCUMENT&atype=83"}));
}

void TestDownloadThread::pathsPastTheLimitSayso()
{
    // A folder as deep as the system allows, where one more name doesn't fit.
    const QString name(250, 'd');
    QString deep = f.localPath();
    while (QFile::encodeName(deep + "/" + name + "/" + name).size() < 4096)
        deep += "/" + name;
    deep += "/" + name;
    QVERIFY(QDir().mkpath(deep));
    QList<DownloadItem> items;
    add(items, folderEntry("Folder", 40, name, deep));
    add(items, documentEntry(504, name, deep));
    Harness harness(items, f.session());
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(),
             QStringList({failed("Could not create folder, the local path is too long"),
                          failed("The document could not be created, the local path is too "
                                 "long")}));
}
