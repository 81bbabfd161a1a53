#include "TransferFixture.h"

#include "TestFiles.h"
#include "TestMain.h"

#include "base/Globals.h"
#include "rest/CurlConnectionException.h"
#include "rest/IOException.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/MultiFactorPrompt.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "rest/RestOperation.h"
#include "rest/SessionOwner.h"
#include "rest/UnreadableAnswerException.h"
#include "synch/SynchCallFailures.h"
#include "synch/SynchLog.h"
#include "synch/SynchRemote.h"
#include "synch/SynchSession.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

const QString refusal = QStringLiteral("Refused here");
// The connection's failure when nothing listens at the server's address.
const QString unreached = QStringLiteral("Couldn't connect to server");
const QString notJson = QStringLiteral("The server's answer could not be read: it is not JSON");

// How a call ended: its empty answer, another answer, or the failure that
// went up, by its type.
QString outcomeOf(const std::function<bool()> &callIsEmpty)
{
    try {
        return callIsEmpty() ? QStringLiteral("empty answer") : QStringLiteral("an answer");
    } catch (const MultiFactorAuthenticationException &) {
        return QStringLiteral("goes up: MultiFactorAuthenticationException");
    } catch (const UnreadableAnswerException &) {
        return QStringLiteral("goes up: UnreadableAnswerException");
    } catch (const RestException &) {
        return QStringLiteral("goes up: RestException");
    } catch (const CurlConnectionException &e) {
        return QStringLiteral("goes up: CurlConnectionException ") + e.message;
    } catch (const IOException &) {
        return QStringLiteral("goes up: IOException");
    } catch (const std::exception &e) {
        return QStringLiteral("goes up: ") + QString::fromUtf8(e.what());
    }
}

// A port nothing listens on: one the system just gave out and took back.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// How the calls end, as outcomeOf() tells it.
const QString empty = QStringLiteral("empty answer");
const QString stopped = QStringLiteral("goes up: CurlConnectionException Canceled by user");
const QString noSession =
        QStringLiteral("goes up: CurlConnectionException No session to the service");
const QString unreachedUp = "goes up: CurlConnectionException " + unreached;
const QString refusedUp = QStringLiteral("goes up: RestException");
const QString unreadableUp = QStringLiteral("goes up: UnreadableAnswerException");
const QString noTokenUp = QStringLiteral("goes up: MultiFactorAuthenticationException");

// Runs the call with the arguments every row gives it; whether it gave
// its empty answer.
bool callIsEmpty(const QString &call, const QString &failure, QFile *downloadFile,
                 const QString &downloadPath, int fd, const QString &uploadPath)
{
    // A run's remote: the session the synch finds, taken at its first request.
    SynchRemote remote;
    if (call == "folder")
        return remote.folder(1001).id == 0;
    if (call == "located")
        return remote.located(1001).folder.id == 0;
    if (call == "contentList")
        return !remote.downloadContentList(1001, failure == "no file" ? nullptr : downloadFile,
                                           downloadPath, "The file could not be created", [] {});
    if (call == "folders")
        return !remote.folders(1001).has_value();
    if (call == "documents")
        return !remote.documents(1001).has_value();
    if (call == "revisions")
        return !remote.revisions(1001, 5001).has_value();
    if (call == "contact")
        return remote.contact(101).id == 0;
    if (call == "statuses")
        return remote.documentStatuses(101).isEmpty();
    if (call == "createFolder")
        return remote.createFolder(101, 1001, "New", false).id == 0;
    if (call == "download")
        return !remote.downloadDocument(1001, 5001, failure == "no file" ? nullptr : downloadFile,
                                        downloadPath, "Plan.pdf", 0, "Permission denied");
    return !remote.uploadDocument(1003, "a.txt", "Sent by synch", 1, fd, 4, uploadPath,
                                  failure == "revision" ? 5001 : 0)
                    .has_value();
}

} // namespace

// Each service call of the synch against the real client and the fake
// service, for each way the service can fail it: the ERROR lines the call
// writes to the synch log, and whether the failure goes up or the call
// returns its empty answer. And the one rule of the synch's sign-in that
// only a thread shows: a person is asked only on the main thread.
class TestSynchCalls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void failuresOfEachCall_data();
    void failuresOfEachCall();
    void malformedTableIsRefused_data();
    void malformedTableIsRefused();
    void signInIsAskedOnTheMainThreadOnly_data();
    void signInIsAskedOnTheMainThreadOnly();
    void locatedFolderGoesToTheNextPass_data();
    void locatedFolderGoesToTheNextPass();

private:
    Rest *passwordSession()
    {
        return new Rest(f.service().baseUrl(), QStringLiteral("ovt-user"),
                        QStringLiteral("ovt-pass"), QString(), QString(), QString(), QString());
    }
    // The synch log's lines without their time: "ERROR | text".
    QStringList logLines() const;
    QString noSessionLine() const;
    // The rows of failuresOfEachCall, by the calls' kinds.
    void lookupRows();
    void listingRows();
    void answerRows();
    void transferRows();
    // The fake's switch for a row's failure of the call.
    void switchFailureOn(const QString &call, const QString &failure);

    TransferFixture f;
};

void TestSynchCalls::initTestCase()
{
    QVERIFY(f.start());
}

void TestSynchCalls::init()
{
    f.service().reset();
    QFile::remove(synchLogPath());
}

void TestSynchCalls::cleanup()
{
    SessionOwner::instance().setSignIn({});
    SessionOwner::instance().close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList TestSynchCalls::logLines() const
{
    QStringList lines;
    for (const QString &line : QString::fromUtf8(readFile(synchLogPath())).split("\r\n")) {
        // "yyyy/MM/dd hh:mm | " before the level
        if (!line.isEmpty())
            lines << line.mid(19).trimmed();
    }
    return lines;
}

QString TestSynchCalls::noSessionLine() const
{
    return "ERROR | No usable sign-in is stored in \"" +
            QDir::toNativeSeparators(f.configPath("TobrinTransfer.conf")) +
            "\" (no sign-in was saved there: sign in once in the window with \"Remember "
            "password\" ticked) and the sign-in dialog can't be shown without a display";
}

// Failures: "stopped run" (the run's operation cancelled), "no session" (none
// held and none to be had; on the main thread, no sign-in to ask), "nothing
// listening" (a session to a closed port), "refused" (status 500 with the
// message "Refused here"), "unreadable" (a page where JSON is due), "no
// token" (a multi-factor token asked for and not given), "names nothing"
// (an empty list where one item is due), "no file" (download: no file could
// be made; upload: no descriptor to read), "recycle bin" and "revision"
// (upload refusals of their own kind).
void TestSynchCalls::failuresOfEachCall_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("outcome");

    lookupRows();
    listingRows();
    answerRows();
    transferRows();
}

void TestSynchCalls::lookupRows()
{
    // Looked up to name and check a folder: every failure goes up.
    QTest::newRow("folder, stopped run") << "folder"
                                         << "stopped run" << QStringList() << stopped;
    QTest::newRow("folder, nothing listening")
            << "folder"
            << "nothing listening" << QStringList() << unreachedUp;
    QTest::newRow("folder, refused") << "folder"
                                     << "refused" << QStringList() << refusedUp;
    QTest::newRow("folder, unreadable") << "folder"
                                        << "unreadable" << QStringList() << unreadableUp;
    QTest::newRow("folder, no token") << "folder"
                                      << "no token" << QStringList() << noTokenUp;
    // An answer that names nothing is no failure, but a line.
    QTest::newRow("folder, names nothing")
            << "folder"
            << "names nothing" << QStringList{"ERROR | Folder (1001) was not found"} << empty;
    // A saved synch's folder looked up for the validation: a refused or
    // unreadable answer is no folder, without a line; the rest goes up.
    QTest::newRow("located, stopped run") << "located"
                                          << "stopped run" << QStringList() << stopped;
    QTest::newRow("located, nothing listening")
            << "located"
            << "nothing listening" << QStringList() << unreachedUp;
    QTest::newRow("located, refused") << "located"
                                      << "refused" << QStringList() << empty;
    QTest::newRow("located, unreadable") << "located"
                                         << "unreadable" << QStringList() << empty;
    QTest::newRow("located, no token") << "located"
                                       << "no token" << QStringList() << noTokenUp;
    QTest::newRow("located, names nothing") << "located"
                                            << "names nothing" << QStringList() << empty;
    // A run's remote without a session takes the synch session at its first
    // request: none to be had is a connection failure of that request.
    QTest::newRow("folder, no session")
            << "folder"
            << "no session" << QStringList{noSessionLine()} << noSession;
}

void TestSynchCalls::listingRows()
{
    // A listing that failed is a line and no list; a missing token is the
    // run's failure. Each listing's lines name it their own way.
    struct Listing
    {
        QString call;
        QString unreachedLine; // before the connection's failure
        QString unlistedLine;  // before ", Response: " and the answer's failure
    };
    const QList<Listing> listings{
            {"folders", "Connection error while retreiving the subfolders of a folder (1001): ",
             "Error while retreiving the subfolders of a Folder (1001)"},
            {"documents", "Connection error while retreiving the Documents of a Folder (1001): ",
             "Error while retreiving the Documents of a Folder (1001)"},
            {"revisions",
             "Connection error while retreiving the Revisions of Orvani Vantu Document (5001): ",
             "Error while retreiving the Revisions of Orvani Vantu Document (5001)"}};
    for (const Listing &listing : listings) {
        const QByteArray call = listing.call.toUtf8();
        QTest::addRow("%s, stopped run", call.constData())
                << listing.call << "stopped run" << QStringList() << stopped;
        QTest::addRow("%s, nothing listening", call.constData())
                << listing.call << "nothing listening"
                << QStringList{"ERROR | " + listing.unreachedLine + unreached} << empty;
        QTest::addRow("%s, refused", call.constData())
                << listing.call << "refused"
                << QStringList{"ERROR | " + listing.unlistedLine + ", Response: " + refusal}
                << empty;
        QTest::addRow("%s, unreadable", call.constData())
                << listing.call << "unreadable"
                << QStringList{"ERROR | " + listing.unlistedLine + ", Response: " + notJson}
                << empty;
        QTest::addRow("%s, no token", call.constData())
                << listing.call << "no token" << QStringList() << noTokenUp;
    }
}

void TestSynchCalls::answerRows()
{
    // Only an unreached service is taken for no contact (no administrator)
    // and no statuses; the service's refusal goes up.
    QTest::newRow("contact, stopped run") << "contact"
                                          << "stopped run" << QStringList() << stopped;
    QTest::newRow("contact, nothing listening")
            << "contact"
            << "nothing listening"
            << QStringList{"ERROR | Rest connection error while retreiving the contact"} << empty;
    QTest::newRow("contact, refused") << "contact"
                                      << "refused" << QStringList() << refusedUp;
    QTest::newRow("contact, unreadable") << "contact"
                                         << "unreadable" << QStringList() << unreadableUp;
    QTest::newRow("contact, no token") << "contact"
                                       << "no token" << QStringList() << noTokenUp;

    QTest::newRow("statuses, stopped run") << "statuses"
                                           << "stopped run" << QStringList() << stopped;
    QTest::newRow("statuses, nothing listening")
            << "statuses"
            << "nothing listening"
            << QStringList{"ERROR | Rest connection error while retreiving document statusses for "
                           "project (101)"}
            << empty;
    QTest::newRow("statuses, refused") << "statuses"
                                       << "refused" << QStringList() << refusedUp;
    QTest::newRow("statuses, unreadable") << "statuses"
                                          << "unreadable" << QStringList() << unreadableUp;
    QTest::newRow("statuses, no token") << "statuses"
                                        << "no token" << QStringList() << noTokenUp;

    // A subfolder that could not be made is a line and a folder with id 0.
    const QString created = "ERROR | Failed to create new Folder in Project (101) for parent "
                            "Folder (1001), response: ";
    QTest::newRow("createFolder, stopped run") << "createFolder"
                                               << "stopped run" << QStringList() << stopped;
    QTest::newRow("createFolder, nothing listening")
            << "createFolder"
            << "nothing listening" << QStringList{"ERROR | Network connection problem"} << empty;
    QTest::newRow("createFolder, refused") << "createFolder"
                                           << "refused" << QStringList{created + refusal} << empty;
    QTest::newRow("createFolder, unreadable")
            << "createFolder"
            << "unreadable" << QStringList{created + notJson} << empty;
    QTest::newRow("createFolder, no token") << "createFolder"
                                            << "no token" << QStringList() << noTokenUp;
}

void TestSynchCalls::transferRows()
{
    const QString downloaded = QStringLiteral("Orvani Vantu Document \"Plan.pdf\" (5001), "
                                              "Local File \"") +
            f.localPath("Plan.pdf") + "\"";
    const QString sent =
            "new Orvani Vantu Document \"a.txt\", Local File \"" + f.localPath("a.txt") + "\"";

    // One document's failure is its line and false; the walk goes on. A
    // refused download's answer goes where the file would, so its line
    // shows no body. (A download's answer is never read for a token demand.)
    QTest::newRow("download, stopped run") << "download"
                                           << "stopped run" << QStringList() << stopped;
    QTest::newRow("download, nothing listening")
            << "download"
            << "nothing listening"
            << QStringList{"ERROR | Connection error, document (revision) download failed: " +
                           unreached + "; " + downloaded}
            << "empty answer";
    QTest::newRow("download, refused")
            << "download"
            << "refused"
            << QStringList{"ERROR | Failed to download Document (5001), response code: 500, "
                           "response: {\"Result\":\"ERROR\",\"Message\":\"" +
                           refusal + "\"}; " + downloaded}
            << empty;
    QTest::newRow("download, no file")
            << "download"
            << "no file"
            << QStringList{"ERROR | Failed to download Document (5001), Local File \"" +
                           f.localPath("Plan.pdf") + "\" could not be created or overwritten; " +
                           downloaded + ": Permission denied"}
            << empty;

    // The content list: any failure but the connection's is its line, and
    // the list is not written.
    const QString list = "ERROR | Failed to download the Folder Content List of Orvani Vantu "
                         "Folder (1001), ";
    QTest::newRow("contentList, stopped run") << "contentList"
                                              << "stopped run" << QStringList() << stopped;
    QTest::newRow("contentList, nothing listening")
            << "contentList"
            << "nothing listening" << QStringList() << unreachedUp;
    QTest::newRow("contentList, refused")
            << "contentList"
            << "refused"
            << QStringList{list +
                           "response code: 500, response: {\"Result\":\"ERROR\","
                           "\"Message\":\"" +
                           refusal + "\"}"}
            << empty;
    QTest::newRow("contentList, no file")
            << "contentList"
            << "no file" << QStringList{list + "The file could not be created"} << empty;

    // One document's refusal or unreadable file is its line and no document.
    const QString uploadIn = "ERROR | Failed to upload Document in Folder (1003), message: ";
    QTest::newRow("upload, stopped run") << "upload"
                                         << "stopped run" << QStringList() << stopped;
    QTest::newRow("upload, nothing listening")
            << "upload"
            << "nothing listening"
            << QStringList{"ERROR | Connection error occured while uploading a document: " +
                           unreached + "; " + sent}
            << empty;
    QTest::newRow("upload, refused")
            << "upload"
            << "refused" << QStringList{uploadIn + refusal + "; " + sent} << empty;
    QTest::newRow("upload, revision refused")
            << "upload"
            << "revision"
            << QStringList{"ERROR | Failed to upload Document Revision in Folder (1003) for "
                           "Document (5001), message: " +
                           refusal + "; Orvani Vantu Document \"a.txt\" (5001), Local File \"" +
                           f.localPath("a.txt") + "\""}
            << empty;
    QTest::newRow("upload, recycle bin")
            << "upload"
            << "recycle bin"
            << QStringList{"ERROR | Failed to upload Document, Document exists in recycle bin, "
                           "ask your administrator to remove or restore it; " +
                           sent}
            << empty;
    QTest::newRow("upload, unreadable")
            << "upload"
            << "unreadable"
            << QStringList{uploadIn +
                           "The server's answer could not be read: it is not UTF-8 text; " + sent}
            << empty;
    QTest::newRow("upload, no file")
            << "upload"
            << "no file"
            << QStringList{"ERROR | Failed to upload Document, file doesn't exist or can't be "
                           "read: \"" +
                           f.localPath("a.txt") + "\"; " + sent}
            << empty;
    QTest::newRow("upload, no token") << "upload"
                                      << "no token" << QStringList() << noTokenUp;
}

void TestSynchCalls::switchFailureOn(const QString &call, const QString &failure)
{
    // The request each call sends first.
    const QMap<QString, QString> paths{
            {"folder", "api/rest/Folder"},       {"located", "api/rest/Folder"},
            {"contentList", "api/rest/Folder"},  {"folders", "api/rest/Folder"},
            {"documents", "api/rest/Document"},  {"revisions", "api/rest/Document"},
            {"contact", "api/rest/Contact"},     {"statuses", "api/rest/DocumentStatus"},
            {"createFolder", "api/rest/Folder"}, {"download", "api/download/Document"},
            {"upload", "api/servlet.gupld"}};
    const QString path = paths.value(call);
    const QJsonObject refused{{"error", refusal}, {"status", 500}};
    FakeService &service = f.service();
    if (failure == "refused" || failure == "revision")
        service.control("script", {{"path", path}, {"count", -1}, {"answer", refused}});
    else if (failure == "recycle bin")
        service.control(
                "script",
                {{"path", path},
                 {"count", -1},
                 {"answer",
                  QJsonObject{{"error", "Document exists in recycle bin"}, {"status", 500}}}});
    else if (failure == "unreadable" && call == "upload")
        // The file goes up; the answer naming its document is no text.
        service.scriptBytes("api/rest/Document", 200, QByteArray("{\"Result\":\"OK\xff\xfe"), -1);
    else if (failure == "unreadable")
        service.scriptText(path, 200, "<html><body>Down for maintenance</body></html>", -1);
    else if (failure == "names nothing")
        service.scriptAnswer(path, 200, R"({"Result":"OK","Items":[]})", -1);
    else if (failure == "no token")
        // An upload's file part asks for no token; its metadata does.
        service.demandToken(call == "upload" ? "api/rest/Document" : path, "777",
                            "Check your phone");
}

void TestSynchCalls::failuresOfEachCall()
{
    QFETCH(QString, call);
    QFETCH(QString, failure);
    QFETCH(QStringList, lines);
    QFETCH(QString, outcome);

    switchFailureOn(call, failure);
    // The session the synch finds: none, one to a closed port, or the
    // fake's.
    SessionOwner &owner = SessionOwner::instance();
    if (failure == "nothing listening") {
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        owner.adopt(new Rest(QStringLiteral("http://127.0.0.1:%1/").arg(port), "at-0", QString(),
                             QString(), QString(), 0, QString(), QString(), QString(), QString()));
    } else if (failure != "no session") {
        owner.adopt(passwordSession());
    }

    QFile downloadFile(f.localPath("Plan.pdf"));
    QVERIFY(downloadFile.open(QIODevice::WriteOnly));
    QVERIFY(f.writeLocal("a.txt", "a v1"));
    const int fd = failure == "no file"
            ? -1
            : ::open(QFile::encodeName(f.localPath("a.txt")).constData(), O_RDONLY);
    const auto closeFd = qScopeGuard([fd] {
        if (fd >= 0)
            ::close(fd);
    });

    RestOperation operation;
    operation.setCancelled(failure == "stopped run");
    QString outcomeSeen;
    {
        const RestOperation::Scope scope(&operation);
        const SynchLogScope log;
        outcomeSeen = outcomeOf([&] {
            return callIsEmpty(call, failure, &downloadFile, f.localPath("Plan.pdf"), fd,
                               f.localPath("a.txt"));
        });
    }
    QCOMPARE(outcomeSeen, outcome);
    QCOMPARE(logLines(), lines);
}

void TestSynchCalls::malformedTableIsRefused_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("refused");

    QTest::newRow("none") << "none" << false;
    QTest::newRow("rows swapped") << "rows swapped" << true;
    QTest::newRow("error line missing") << "error line missing" << true;
    QTest::newRow("line without a log") << "line without a log" << true;
    QTest::newRow("box text missing") << "box text missing" << true;
    QTest::newRow("box text without a box") << "box text without a box" << true;
    QTest::newRow("told line") << "told line" << false;
    QTest::newRow("told without its line") << "told without its line" << true;
    QTest::newRow("told and written") << "told and written" << true;
}

// The tables are checked where they are written: one that is not well
// formed is no constant (and, built at run time, throws).
void TestSynchCalls::malformedTableIsRefused()
{
    QFETCH(QString, fault);
    QFETCH(bool, refused);

    using F = SynchCallFailures;
    const F::Line line = [](const F::Subject &, const std::exception &) { return QString(); };
    F::Rows rows{};
    for (std::size_t i = 0; i < F::failureCount; ++i)
        rows[i] = {F::Failure(i), F::Log::Error, line, F::Then::Empty};
    if (fault == "rows swapped")
        std::swap(rows[1], rows[2]);
    else if (fault == "error line missing")
        rows[3].line = nullptr;
    else if (fault == "line without a log")
        rows[3].log = F::Log::None;
    else if (fault == "box text missing")
        rows[3].log = F::Log::Box;
    else if (fault == "box text without a box")
        rows[3].shown = line;
    else if (fault.startsWith("told"))
        rows[3] = {F::Failure(3), F::Log::None, line, F::Then::Told};
    if (fault == "told without its line")
        rows[3].line = nullptr;
    else if (fault == "told and written")
        rows[3].log = F::Log::Error;

    bool thrown = false;
    try {
        const F table(nullptr, rows);
        Q_UNUSED(table);
    } catch (const std::logic_error &) {
        thrown = true;
    }
    QCOMPARE(thrown, refused);
}

void TestSynchCalls::signInIsAskedOnTheMainThreadOnly_data()
{
    QTest::addColumn<bool>("mainThread");
    QTest::addColumn<bool>("asked");

    QTest::newRow("main thread") << true << true;
    QTest::newRow("worker thread") << false << false;
}

// No session held and no sign-in stored: the owner's sign-in (a dialog a
// person answers) is the last resort, and only on the main thread.
void TestSynchCalls::signInIsAskedOnTheMainThreadOnly()
{
    QFETCH(bool, mainThread);
    QFETCH(bool, asked);

    SessionOwner &owner = SessionOwner::instance();
    std::atomic<int> signIns{0};
    owner.setSignIn([&]() -> Rest * {
        ++signIns;
        return passwordSession();
    });
    bool held = false;
    const auto hold = [&] { held = holdSynchSession() != nullptr; };
    if (mainThread) {
        hold();
    } else {
        std::unique_ptr<QThread> worker(QThread::create(hold));
        worker->start();
        QVERIFY(worker->wait(30000));
    }
    QCOMPARE(signIns.load(), asked ? 1 : 0);
    QCOMPARE(held, asked);
    QCOMPARE(logLines(), asked ? QStringList() : QStringList{noSessionLine()});
}

OVT_TEST_MAIN(TestSynchCalls)
// What one pass of a transfer's synch checks located is handed to the next,
// which then asks nothing for it; a lookup that failed or found nothing is
// not, and the next pass asks again.
void TestSynchCalls::locatedFolderGoesToTheNextPass_data()
{
    QTest::addColumn<int>("folderId");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("kept");
    QTest::newRow("found") << 1001 << "folder" << true;
    QTest::newRow("found, the least id") << 1 << "folder" << true;
    QTest::newRow("names nothing") << 1001 << "nothing" << false;
    QTest::newRow("refused") << 1001 << "refused" << false;
    QTest::newRow("failed, beside a record") << 1001 << "failed record" << false;
}

void TestSynchCalls::locatedFolderGoesToTheNextPass()
{
    QFETCH(int, folderId);
    QFETCH(QString, answer);
    QFETCH(bool, kept);
    const QByteArray query = "r=" + QByteArray::number(folderId);
    if (answer == "folder")
        f.service().scriptAnswer("api/rest/Folder", 200,
                                 R"({"Result":"OK","Items":[{"ObjectType":"FOLDER","ID":)" +
                                         QByteArray::number(folderId) +
                                         R"(,"Name":"Kept","Path":"Kept","ProjectID":101}]})",
                                 -1, query);
    else if (answer == "nothing")
        f.service().scriptAnswer("api/rest/Folder", 200, R"({"Result":"OK","Items":[]})", -1,
                                 query);
    else
        f.service().scriptAnswer("api/rest/Folder", 500, R"({"Result":"ERROR"})", -1, query);
    SessionOwner::instance().adopt(passwordSession());
    const std::shared_ptr<Rest> session = SessionOwner::instance().hold();

    SynchRemote first(session);
    SynchRemote::Located found = first.located(folderId);
    QCOMPARE(found.folder.id == folderId, answer == "folder");
    QCOMPARE(bool(first.foundLocated(folderId)), kept);
    QVERIFY(!first.foundLocated(folderId + 1)); // never asked
    if (answer == "failed record")
        found.folder.id = folderId;
    SynchRemote second(session);
    second.holdLocated(found);
    f.service().clearRequests();
    const SynchRemote::Located again = second.located(folderId);
    int asked = 0;
    for (const FakeRequest &request : f.service().requests())
        asked += request.target == "/api/rest/Folder?" + query;
    QCOMPARE(asked, kept ? 0 : 1);
    QCOMPARE(again.path, kept ? QString("Harbour Bridge/Kept") : QString());
}

#include "tst_synchcalls.moc"
