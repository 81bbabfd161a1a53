// The download worker against the fake service over loopback: the three
// download forms with their log requests, rights, overwrite answers,
// failures and cancels that keep the old file, the container questions with
// containers of ours and of the openssl tool, and folders that can't be made.
#include "FileSizeLimit.h"
#include "StatusSpy.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TransferEntries.h"
#include "TransferFixture.h"
#include "Waits.h"

#include "base/Globals.h"
#include "crypto/ZaltConstants.h"
#include "crypto/ZaltCrypt.h"
#include "rest/Rest.h"
#include "transfer/DownloadColumns.h"
#include "transfer/DownloadModel.h"
#include "transfer/DownloadThread.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <easylogging++.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList qtMessages;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    qtMessages << message;
}

constexpr int allowedFolder = 20;
constexpr int refusedFolder = 21;
const QString keyText = QStringLiteral("correct horse");

DownloadItem folderEntry(const QString &type, int id, const QString &name, const QString &localDir,
                         int parentIndex = -1)
{
    return TransferEntries::queued(type, id, name, localDir)
            .withFolderType("documents")
            .withPath(name)
            .withParentIndex(parentIndex);
}

DownloadItem documentEntry(int id, const QString &name, const QString &localDir,
                           int parentIndex = -1, int revisionId = 0,
                           const QString &type = "Document", int folderId = allowedFolder)
{
    return TransferEntries::queued(type, id, name, localDir)
            .withPath("P/F")
            .withFolderId(folderId)
            .withRevisionId(revisionId)
            .withProjectId(7)
            .withLastRevisionId(3)
            .withParentIndex(parentIndex);
}

using TransferEntries::add;

// What a dialog does around the worker: starts it, answers its questions
// from scripts, records what it reports and waits for its end.
class Harness : public QObject
{
public:
    Harness(QList<DownloadItem> list, Rest *session) : items(std::move(list))
    {
        model = std::make_unique<DownloadModel>(&items);
        thread = std::make_unique<DownloadThread>(model.get(), &items, session);
        connect(thread.get(), &DownloadThread::documentAlreadyExists, this,
                [this](const QString &path) {
                    questions << "overwrite " + QFileInfo(path).fileName();
                    if (cancelOnQuestion || overwriteAnswers.isEmpty()) {
                        thread->cancel();
                        return;
                    }
                    const auto answer = overwriteAnswers.takeFirst();
                    thread->setOverwriteAnswer(answer.first, answer.second);
                });
        auto keyQuestion = [this](const QString &kind, const QString &fileName) {
            questions << kind + " " + fileName;
            if (cancelOnQuestion || keyAnswers.isEmpty()) {
                thread->cancel();
                return;
            }
            const auto answer = keyAnswers.takeFirst();
            thread->onKeyProvided(answer.first, answer.second);
        };
        connect(thread.get(), &DownloadThread::encryptedFileDetected, this,
                [keyQuestion](int, const QString &name) { keyQuestion("key", name); });
        connect(thread.get(), &DownloadThread::wrongDecryptionKeyDetected, this,
                [keyQuestion](int, const QString &name) { keyQuestion("wrong key", name); });
        connect(thread.get(), &DownloadThread::fileNameChanged, this,
                [this](const QString &from, const QString &to) { renamed << from + " -> " + to; });
        connect(thread.get(), &DownloadThread::uploadItemFinished, this,
                [this] { ++finishedItems; });
        connect(thread.get(), &DownloadThread::progress, this, [this](double, double) {
            ++progressReports;
            if (cancelOnProgress)
                thread->cancel();
        });
    }

    bool run()
    {
        QSignalSpy finished(thread.get(), &QThread::finished);
        thread->startDownload();
        if (!heard(finished))
            return false;
        QCoreApplication::processEvents(); // the queued status updates
        return true;
    }

    QStringList statusTexts() const
    {
        QStringList texts;
        for (const ModelItemStatus &s : thread->itemStatuses())
            texts << QString::number(s.status) + " " + s.message;
        return texts;
    }

    QList<DownloadItem> items;
    std::unique_ptr<DownloadModel> model;
    std::unique_ptr<DownloadThread> thread;
    QList<QPair<bool, bool>> overwriteAnswers;
    QList<QPair<QString, bool>> keyAnswers; // a null key is Cancel
    bool cancelOnQuestion = false;
    bool cancelOnProgress = false;
    QStringList questions;
    QStringList renamed;
    int finishedItems = 0;
    int progressReports = 0;
};

QString ok(const QString &message = "Successful")
{
    return "1 " + message;
}

QString failed(const QString &message)
{
    return "3 " + message;
}

// Runs the openssl command line tool, an implementation independent of ours.
bool runOpenssl(const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty())
        return false;
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(hangMs) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0;
}

} // namespace

class TestDownloadThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void decryptedFileName_data();
    void decryptedFileName();
    void threeFormsWithLogRequests();
    void rightsRefusedWithoutRequest();
    void overwriteAnswers_data();
    void overwriteAnswers();
    void overwrittenFileKeepsItsMode_data();
    void overwrittenFileKeepsItsMode();
    void failedDownloadKeepsOldFile();
    void answerLargerThanListed_data();
    void answerLargerThanListed();
    void localWriteFailureNamesTheFile();
    void cancelMidDownloadKeepsOldFile();
    void cancelWhileQuestionPending_data();
    void cancelWhileQuestionPending();
    void containers_data();
    void containers();
    void decryptedTargetRefusedKeepsContainer();
    void damagedContainerKeepsOldTarget();
    void undecryptedContainerOverOwnFileStays();
    void damagedOpensslContainers_data();
    void damagedOpensslContainers();
    void folderThatCannotBeMade();
    void pathsPastTheLimitSayso();
    void startWithoutPreparationDoesNothing();
    void keysStayOutOfTheLog();
    void progressIsThrottled();

private:
    QByteArray ourContainer(const QByteArray &content);
    QByteArray opensslContainer(const QByteArray &content);
    // Download and log requests as "METHOD target [body]".
    QStringList transferRequests();

    // Its local folder takes the downloads.
    TransferFixture f;
    // Working copies, apart from the downloads.
    QTemporaryDir scratch;
};

void TestDownloadThread::initTestCase()
{
    QVERIFY(f.start());
    QVERIFY(scratch.isValid());
    Globals::setTempDocsFolder(scratch.path());
}

void TestDownloadThread::init()
{
    f.service().reset();
    QVERIFY(f.tokenSession());
    RestFolderAccess access;
    access.canDownload = true;
    RestFolder allowed;
    allowed.id = allowedFolder;
    allowed.setAccess(access);
    f.session()->cacheFolderAccess(allowed);
    RestFolder refused;
    refused.id = refusedFolder;
    refused.setAccess(RestFolderAccess());
    f.session()->cacheFolderAccess(refused);
    // The documents the tests download; the service has nothing else.
    for (int id : {501, 502, 503, 504, 777})
        QVERIFY(f.setRemoteFile(id, "content of Document " + QByteArray::number(id) + "\n"));
    QVERIFY(f.setRemoteFile(9, "content of DocumentRevision 9\n"));
}

void TestDownloadThread::cleanup()
{
    f.endSession();
    QDir(f.localPath()).removeRecursively();
    QDir().mkpath(f.localPath());
}

QStringList TestDownloadThread::transferRequests()
{
    QStringList lines;
    for (const FakeRequest &request : f.service().requests()) {
        if (!request.target.startsWith("/api/download/") &&
            !request.target.startsWith("/api/rest/Log"))
            continue;
        QString line = request.method + " " + request.target;
        if (!request.body.isEmpty())
            line += " " + QString::fromUtf8(request.body);
        lines << line;
    }
    return lines;
}

QByteArray TestDownloadThread::ourContainer(const QByteArray &content)
{
    const QString source = scratch.filePath("plain.bin");
    if (!writeFile(source, content))
        return QByteArray();
    ZaltCrypt crypt(scratch.filePath("encrypted"));
    QDir().mkpath(scratch.filePath("encrypted"));
    std::unique_ptr<QFileInfo> container(crypt.encrypt(source, keyText));
    return container ? readFile(container->absoluteFilePath()) : QByteArray();
}

QByteArray TestDownloadThread::opensslContainer(const QByteArray &content)
{
    QByteArray plain = QByteArray(encryptedFileMarker) + content + '1';
    plain.append(QByteArray((16 - plain.size() % 16) % 16, '\0'));
    const QByteArray iv("0123456789abcdef");
    const QByteArray key =
            QCryptographicHash::hash(keyText.toUtf8(), QCryptographicHash::Sha256).toHex();
    if (!writeFile(scratch.filePath("plain.bin"), plain) ||
        !runOpenssl({"enc", "-aes-256-cbc", "-nopad", "-K", key, "-iv", iv.toHex(), "-in",
                     scratch.filePath("plain.bin"), "-out", scratch.filePath("cipher.bin")}))
        return QByteArray();
    return iv + encryptedFileTag + readFile(scratch.filePath("cipher.bin"));
}

void TestDownloadThread::decryptedFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("revision");
    QTest::addColumn<QString>("expected");
    QTest::newRow("document") << "/d/report.docx.zlt" << false << "/d/report.docx";
    QTest::newRow("revision") << "/d/report.docx (rev 3).zlt" << true << "/d/report (rev 3).docx";
    QTest::newRow("revision without dot") << "/d/README(rev 1).zlt" << true << "/d/README(rev 1)";
    QTest::newRow("revision without mark") << "/d/plan.pdf.zlt" << true << "/d/plan.pdf";
    QTest::newRow("dotted folder")
            << "/d/v1.2 (rev 9)/README (rev 1).zlt" << true << "/d/v1.2 (rev 9)/README (rev 1)";
    QTest::newRow("dotted folder, document") << "/d/a.zlt/x.zlt" << false << "/d/a.zlt/x";
    QTest::newRow("zlt inside the name") << "/d/a.zlt.b.zlt" << false << "/d/a.zlt.b";
}

void TestDownloadThread::decryptedFileName()
{
    QFETCH(QString, path);
    QFETCH(bool, revision);
    QFETCH(QString, expected);
    QCOMPARE(DownloadThread::decryptedFileName(path, revision), expected);
}

void TestDownloadThread::threeFormsWithLogRequests()
{
    QList<DownloadItem> items;
    add(items, folderEntry("Project", 7, "Alpha", f.localPath()));
    add(items, folderEntry("Folder", 20, "a:b", f.localPath("Alpha"), 0));
    add(items, documentEntry(501, "  Plan: A.pdf  ", f.localPath("Alpha/a b"), 1));
    add(items, documentEntry(502, "Plan.pdf", f.localPath("Alpha/a b"), 1, 9));
    add(items, documentEntry(777, "     Old.pdf", f.localPath("Alpha/a b"), 1, 0, "Revision"));
    add(items, documentEntry(503, "unselected.pdf", f.localPath("Alpha/a b"), 1));
    items[5].status = ModelItemStatus(Utils::NONE, "");
    QVERIFY(QDir().mkpath(f.localPath("Alpha")));

    Harness harness(items, f.session());
    StatusSpy statuses(harness.thread.get());
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(),
             QStringList({ok("Folder already existed"), ok(), ok(), ok(), ok(), "0 "}));
    // The dialog's queued updates end the same; the unselected entry gets none.
    QCOMPARE(statuses.latest(), harness.statusTexts().mid(0, 5));
    QCOMPARE(harness.finishedItems, 5);
    QCOMPARE(harness.renamed, QStringList({"a:b -> a b", "Plan: A.pdf -> Plan  A.pdf"}));
    QCOMPARE(readFile(f.localPath("Alpha/a b/Plan  A.pdf")),
             QByteArray("content of Document 501\n"));
    QCOMPARE(readFile(f.localPath("Alpha/a b/Plan.pdf")),
             QByteArray("content of DocumentRevision 9\n"));
    QCOMPARE(readFile(f.localPath("Alpha/a b/Old.pdf")), QByteArray("content of Document 777\n"));
    QVERIFY(!QFileInfo::exists(f.localPath("Alpha/a b/unselected.pdf")));
    QCOMPARE(transferRequests(),
             QStringList({"GET /api/download/Document?a=DOWNLOAD&r=501",
                          "POST /api/rest/Log p=7&o=501&ot=DOCUMENT&atype=83",
                          "GET /api/download/DocumentRevision?a=DOWNLOAD&r=9",
                          "POST /api/rest/Log p=7&o=502&ot=DOCUMENT&atype=83",
                          "GET /api/download/Document?a=DOWNLOAD&revision=777",
                          "POST /api/rest/Log p=7&o=777&ot=REVISION&atype=83"}));
    // The statuses reached the model on the GUI thread.
    QCOMPARE(harness.model->index(2, DownloadColumns::Progress).data(Qt::ToolTipRole).toString(),
             QString("Successful"));
    QCOMPARE(harness.items.at(0).status, ModelItemStatus(Utils::SUCCESS, "Folder already existed"));
    QCOMPARE(harness.items.at(5).status, ModelItemStatus(Utils::NONE, ""));
    QCOMPARE(harness.thread->itemFiles(),
             QVector<QString>({f.localPath("Alpha"), f.localPath("Alpha/a b"),
                               f.localPath("Alpha/a b/Plan  A.pdf"),
                               f.localPath("Alpha/a b/Plan.pdf"), f.localPath("Alpha/a b/Old.pdf"),
                               QString()}));
}

void TestDownloadThread::rightsRefusedWithoutRequest()
{
    QList<DownloadItem> items;
    add(items, documentEntry(501, "a.pdf", f.localPath(), -1, 0, "Document", refusedFolder));
    add(items,
        documentEntry(502, "b.pdf", f.localPath(), -1, 0, "Document", 999)); // unknown folder
    Harness harness(items, f.session());
    QVERIFY(harness.run());
    const QString refused = failed("You don't have permission to download this file");
    QCOMPARE(harness.statusTexts(), QStringList({refused, refused}));
    QVERIFY(f.service().requests().isEmpty());
    QVERIFY(QDir(f.localPath()).isEmpty());
}

void TestDownloadThread::overwriteAnswers_data()
{
    QTest::addColumn<QList<bool>>("answers"); // pairs: overwrite, apply to all
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("contents");
    const QString skipped = failed("File existed already, skipped by user");
    QTest::newRow("no, yes") << QList<bool>{false, false, true, false}
                             << QStringList{"overwrite a.pdf", "overwrite b.pdf"}
                             << QStringList{skipped, ok("Overwritten"), ok()}
                             << QStringList{"old a", "content of Document 502\n",
                                            "content of Document 503\n"};
    QTest::newRow("no to all") << QList<bool>{false, true} << QStringList{"overwrite a.pdf"}
                               << QStringList{skipped, skipped, ok()}
                               << QStringList{"old a", "old b", "content of Document 503\n"};
    QTest::newRow("yes to all") << QList<bool>{true, true} << QStringList{"overwrite a.pdf"}
                                << QStringList{ok("Overwritten"), ok("Overwritten"), ok()}
                                << QStringList{"content of Document 501\n",
                                               "content of Document 502\n",
                                               "content of Document 503\n"};
}

void TestDownloadThread::overwriteAnswers()
{
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, contents);
    QVERIFY(writeFile(f.localPath("a.pdf"), "old a"));
    QVERIFY(writeFile(f.localPath("b.pdf"), "old b"));
    QList<DownloadItem> items;
    add(items, documentEntry(501, "a.pdf", f.localPath()));
    add(items, documentEntry(502, "b.pdf", f.localPath()));
    add(items, documentEntry(503, "c.pdf", f.localPath()));
    Harness harness(items, f.session());
    for (int i = 0; i + 1 < answers.size(); i += 2)
        harness.overwriteAnswers << qMakePair(answers.at(i), answers.at(i + 1));
    QVERIFY(harness.run());
    QCOMPARE(harness.questions, questions);
    QCOMPARE(harness.statusTexts(), statuses);
    QCOMPARE(QString(readFile(f.localPath("a.pdf"))), contents.at(0));
    QCOMPARE(QString(readFile(f.localPath("b.pdf"))), contents.at(1));
    QCOMPARE(QString(readFile(f.localPath("c.pdf"))), contents.at(2));
    // A skipped file is neither requested nor logged.
    for (const QString &line : transferRequests())
        QVERIFY2(!line.contains("skipped"), qPrintable(line));
    QCOMPARE(transferRequests().size(),
             2 * (3 - statuses.count(failed("File existed already, skipped by user"))));
}

// A file the user agreed to overwrite keeps the mode and owner it had: a
// read-only or private file never comes back more open.
void TestDownloadThread::overwrittenFileKeepsItsMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner");
    QTest::newRow("0600") << 0600 << 0;
    QTest::newRow("0444") << 0444 << 0;
    QTest::newRow("0640 of another user") << 0640 << 65534;
}

void TestDownloadThread::overwrittenFileKeepsItsMode()
{
    QFETCH(int, mode);
    QFETCH(int, owner);
    if (::geteuid() != 0)
        QSKIP("a user's download over a read-only or another's file is refused");
    const QByteArray path = QFile::encodeName(f.localPath("a.pdf"));
    QVERIFY(writeFile(f.localPath("a.pdf"), "old a"));
    QVERIFY(::chmod(path.constData(), mode_t(mode)) == 0);
    QVERIFY(::chown(path.constData(), uid_t(owner), gid_t(owner)) == 0);
    QList<DownloadItem> items;
    add(items, documentEntry(501, "a.pdf", f.localPath()));
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(true, false);
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(), QStringList{ok("Overwritten")});
    QCOMPARE(readFile(f.localPath("a.pdf")), QByteArray("content of Document 501\n"));
    struct stat st;
    QVERIFY(::stat(path.constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
    QCOMPARE(int(st.st_uid), owner);
}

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
    QVERIFY(harness.run());
    QVERIFY(harness.progressReports >= 1);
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

void TestDownloadThread::containers_data()
{
    QTest::addColumn<QString>("maker");     // "ours", "openssl", "tagless" or a misplaced tag
    QTest::addColumn<QStringList>("names"); // the listed names of the containers
    QTest::addColumn<QStringList>("keys");  // answers in order; "-" is Cancel
    QTest::addColumn<bool>("forAll");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("files"); // what the folder holds afterwards

    const QString canceled = failed("User canceled key input");
    for (const QString maker : {"ours", "openssl"}) {
        QTest::addRow("%s: right key", qPrintable(maker))
                << maker << QStringList{"a.txt.zlt"} << QStringList{keyText} << false
                << QStringList{"key a.txt.zlt"} << QStringList{ok()} << QStringList{"a.txt"};
        QTest::addRow("%s: wrong then right", qPrintable(maker))
                << maker << QStringList{"a.txt.zlt"} << QStringList{"nope", keyText} << false
                << QStringList{"key a.txt.zlt", "wrong key a.txt.zlt"} << QStringList{ok()}
                << QStringList{"a.txt"};
    }
    QTest::newRow("wrong then cancel")
            << "ours" << QStringList{"a.txt.zlt"} << QStringList{"nope", "-"} << false
            << QStringList{"key a.txt.zlt", "wrong key a.txt.zlt"} << QStringList{canceled}
            << QStringList{};
    QTest::newRow("cancel, then asked again")
            << "ours" << QStringList{"a.txt.zlt", "b.txt.zlt"} << QStringList{"-", keyText} << false
            << QStringList{"key a.txt.zlt", "key b.txt.zlt"} << QStringList{canceled, ok()}
            << QStringList{"b.txt"};
    QTest::newRow("cancel with use for all cancels the rest")
            << "ours" << QStringList{"a.txt.zlt", "b.txt.zlt"} << QStringList{"-"} << true
            << QStringList{"key a.txt.zlt"} << QStringList{canceled, failed("Canceled by user")}
            << QStringList{};
    // The same answers after a wrong key.
    QTest::newRow("wrong, then cancel with use for all cancels the rest")
            << "ours" << QStringList{"a.txt.zlt", "b.txt.zlt"} << QStringList{"nope", "-"} << true
            << QStringList{"key a.txt.zlt", "wrong key a.txt.zlt"}
            << QStringList{canceled, failed("Canceled by user")} << QStringList{};
    QTest::newRow("wrong, then cancel without use for all asks the next")
            << "ours" << QStringList{"a.txt.zlt", "b.txt.zlt"} << QStringList{"nope", "-", keyText}
            << false << QStringList{"key a.txt.zlt", "wrong key a.txt.zlt", "key b.txt.zlt"}
            << QStringList{canceled, ok()} << QStringList{"b.txt"};
    QTest::newRow("use for all asks once")
            << "ours" << QStringList{"a.txt.zlt", "b.txt.zlt"} << QStringList{keyText} << true
            << QStringList{"key a.txt.zlt"} << QStringList{ok(), ok()}
            << QStringList{"a.txt", "b.txt"};
    QTest::newRow("without use for all asks each time")
            << "ours" << QStringList{"a.txt.zlt", "b.txt.zlt"} << QStringList{keyText, keyText}
            << false << QStringList{"key a.txt.zlt", "key b.txt.zlt"} << QStringList{ok(), ok()}
            << QStringList{"a.txt", "b.txt"};
    QTest::newRow("revision mark moves before the extension")
            << "ours" << QStringList{"     report.docx (rev 3).zlt"} << QStringList{keyText}
            << false << QStringList{"key report.docx (rev 3).zlt"} << QStringList{ok()}
            << QStringList{"report (rev 3).docx"};
    QTest::newRow("tag-less .zlt stays as downloaded")
            << "tagless" << QStringList{"a.txt.zlt"} << QStringList{} << false << QStringList{}
            << QStringList{ok()} << QStringList{"a.txt.zlt"};
    // The tag counts only at bytes 16 to 22, behind the vector.
    for (const char *maker :
         {"tag first", "vector of 15", "vector of 17", "tag only", "vector of 15, tag only"})
        QTest::addRow("%s: stays as downloaded", maker)
                << maker << QStringList{"a.txt.zlt"} << QStringList{} << false << QStringList{}
                << QStringList{ok()} << QStringList{"a.txt.zlt"};
    QTest::newRow("upper-case extension is not examined")
            << "ours" << QStringList{"a.txt.ZLT"} << QStringList{} << false << QStringList{}
            << QStringList{ok()} << QStringList{"a.txt.ZLT"};
}

void TestDownloadThread::containers()
{
    QFETCH(QString, maker);
    QFETCH(QStringList, names);
    QFETCH(QStringList, keys);
    QFETCH(bool, forAll);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, files);

    const QByteArray content = "the secret content\n";
    QByteArray bytes;
    const QByteArray vector("0123456789abcdef");
    if (maker == "ours")
        bytes = ourContainer(content);
    else if (maker == "tagless")
        bytes = vector + "Zalt_01" + QByteArray(32, 'x');
    else if (maker == "tag only")
        bytes = encryptedFileTag;
    else if (maker == "vector of 15, tag only")
        bytes = vector.left(15) + encryptedFileTag;
    else
        bytes = opensslContainer(content);
    // openssl's container with its tag elsewhere than behind the vector
    if (!bytes.isEmpty() && maker == "tag first")
        bytes = bytes.mid(16);
    else if (!bytes.isEmpty() && maker == "vector of 15")
        bytes = bytes.mid(1);
    else if (!bytes.isEmpty() && maker == "vector of 17")
        bytes.prepend('v');
    if (bytes.isEmpty())
        QSKIP("container could not be made (is openssl installed?)");

    QList<DownloadItem> items;
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(f.setRemoteFile(601 + i, bytes));
        const bool revision = names.at(i).startsWith("     ");
        add(items, documentEntry(601 + i, names.at(i), f.localPath(), -1, revision ? 1601 + i : 0));
        if (revision)
            QVERIFY(f.setRemoteFile(1601 + i, bytes));
    }
    Harness harness(items, f.session());
    for (const QString &key : keys)
        harness.keyAnswers << qMakePair(key == "-" ? QString() : key, forAll);
    QVERIFY(harness.run());
    QCOMPARE(harness.questions, questions);
    QCOMPARE(harness.statusTexts(), statuses);
    QCOMPARE(QDir(f.localPath()).entryList(QDir::Files | QDir::Hidden), files);
    // Where each entry ended: the decrypted file, or nothing for a failure.
    const QVector<QString> ended = harness.thread->itemFiles();
    for (int i = 0; i < statuses.size(); ++i) {
        if (statuses.at(i) == ok())
            QVERIFY(files.contains(QFileInfo(ended.at(i)).fileName()));
        else
            QVERIFY(ended.at(i).isEmpty());
    }
    for (const QString &file : files)
        QCOMPARE(readFile(f.localPath(file)),
                 file.contains(".zlt", Qt::CaseInsensitive) ? bytes : content);
}

void TestDownloadThread::decryptedTargetRefusedKeepsContainer()
{
    const QByteArray bytes = ourContainer("new content");
    QVERIFY(!bytes.isEmpty());
    QVERIFY(f.setRemoteFile(601, bytes));
    QVERIFY(writeFile(f.localPath("a.txt"), "old a"));
    QList<DownloadItem> items;
    add(items, documentEntry(601, "a.txt.zlt", f.localPath()));
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(false, false);
    QVERIFY(harness.run());
    QCOMPARE(harness.questions, QStringList({"overwrite a.txt"}));
    QCOMPARE(harness.statusTexts(), QStringList({ok()}));
    QCOMPARE(readFile(f.localPath("a.txt")), QByteArray("old a"));
    QCOMPARE(readFile(f.localPath("a.txt.zlt")), bytes);
}

void TestDownloadThread::damagedContainerKeepsOldTarget()
{
    QByteArray bytes = ourContainer(QByteArray(100, 'n'));
    QVERIFY(!bytes.isEmpty());
    bytes.chop(5); // no longer whole blocks
    QVERIFY(f.setRemoteFile(601, bytes));
    QVERIFY(writeFile(f.localPath("a.txt"), "old a"));
    QList<DownloadItem> items;
    add(items, documentEntry(601, "a.txt.zlt", f.localPath()));
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(true, false);
    harness.keyAnswers << qMakePair(keyText, false);
    QVERIFY(harness.run());
    const QStringList statuses = harness.statusTexts();
    QVERIFY2(statuses.at(0).startsWith("3 "), qPrintable(statuses.at(0)));
    QCOMPARE(readFile(f.localPath("a.txt")), QByteArray("old a"));
    QCOMPARE(readFile(f.localPath("a.txt.zlt")), bytes); // kept for another try
    // Failed entries send no log request.
    QCOMPARE(transferRequests().filter("/api/rest/Log").size(), 0);
}

// The user agreed to replace their own "a.txt.zlt", then gave no key: the new
// container is all that is left of it, so it stays.
void TestDownloadThread::undecryptedContainerOverOwnFileStays()
{
    const QByteArray bytes = ourContainer("new content");
    QVERIFY(!bytes.isEmpty());
    QVERIFY(f.setRemoteFile(601, bytes));
    QVERIFY(writeFile(f.localPath("a.txt.zlt"), "the user's older container"));
    QList<DownloadItem> items;
    add(items, documentEntry(601, "a.txt.zlt", f.localPath()));
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(true, false);
    harness.keyAnswers << qMakePair(QString(), false);
    QVERIFY(harness.run());
    QCOMPARE(harness.questions, QStringList({"overwrite a.txt.zlt", "key a.txt.zlt"}));
    QCOMPARE(harness.statusTexts(), QStringList({failed("User canceled key input")}));
    QCOMPARE(QDir(f.localPath()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.txt.zlt"}));
    QCOMPARE(readFile(f.localPath("a.txt.zlt")), bytes);
}

// Containers of the openssl tool damaged at different places, each over an
// older decrypted file the user agreed to replace.
void TestDownloadThread::damagedOpensslContainers_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QString>("status"); // a prefix of the entry's status
    QTest::addColumn<QStringList>("files");

    const QStringList overwriteThenKey{"overwrite a.txt", "key a.txt.zlt"};
    const QStringList both{"a.txt", "a.txt.zlt"};
    QTest::newRow("header without blocks") << "header" << overwriteThenKey << "3 " << both;
    QTest::newRow("last block missing") << "cut" << overwriteThenKey << "3 " << both;
    QTest::newRow("last block flipped") << "last" << overwriteThenKey << "3 " << both;
    QTest::newRow("a byte too many") << "extra" << overwriteThenKey << "3 " << both;
    QTest::newRow("first block flipped reads as a wrong key")
            << "first" << (overwriteThenKey + QStringList{"wrong key a.txt.zlt"})
            << failed("User canceled key input") << QStringList{"a.txt"};
    QTest::newRow("shorter than the header is no container")
            << "short" << QStringList{} << ok() << both;
}

void TestDownloadThread::damagedOpensslContainers()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, questions);
    QFETCH(QString, status);
    QFETCH(QStringList, files);

    QByteArray bytes = opensslContainer(QByteArray(100, 'n'));
    if (bytes.isEmpty())
        QSKIP("container could not be made (is openssl installed?)");
    const int header = 16 + 7;
    if (damage == "header")
        bytes.truncate(header);
    else if (damage == "cut")
        bytes.chop(16);
    else if (damage == "last")
        bytes[bytes.size() - 20] = char(bytes.at(bytes.size() - 20) ^ 0x40);
    else if (damage == "extra")
        bytes.append('x');
    else if (damage == "first")
        bytes[header + 3] = char(bytes.at(header + 3) ^ 0x01);
    else if (damage == "short")
        bytes.truncate(header - 1);
    QVERIFY(f.setRemoteFile(601, bytes));
    QVERIFY(writeFile(f.localPath("a.txt"), "old a"));
    QList<DownloadItem> items;
    add(items, documentEntry(601, "a.txt.zlt", f.localPath()));
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(true, false);
    harness.keyAnswers << qMakePair(keyText, false) << qMakePair(QString(), false);
    QVERIFY(harness.run());
    QCOMPARE(harness.questions, questions);
    QVERIFY2(harness.statusTexts().value(0).startsWith(status),
             qPrintable(harness.statusTexts().value(0)));
    // Nothing half-written beside them, and the older file whole.
    QCOMPARE(QDir(f.localPath()).entryList(QDir::Files | QDir::Hidden), files);
    QCOMPARE(readFile(f.localPath("a.txt")), QByteArray("old a"));
    if (files.contains("a.txt.zlt"))
        QCOMPARE(readFile(f.localPath("a.txt.zlt")), bytes);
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

void TestDownloadThread::startWithoutPreparationDoesNothing()
{
    QList<DownloadItem> items;
    add(items, documentEntry(501, "a.pdf", f.localPath()));
    Harness harness(items, f.session());
    QSignalSpy finished(harness.thread.get(), &QThread::finished);
    harness.thread->start();
    QVERIFY(heard(finished));
    QVERIFY(f.service().requests().isEmpty());
}

void TestDownloadThread::keysStayOutOfTheLog()
{
    const QByteArray bytes = ourContainer("content");
    QVERIFY(!bytes.isEmpty());
    QVERIFY(f.setRemoteFile(601, bytes));
    const QString logPath = scratch.filePath("keys.log");
    logToFile(logPath);
    qtMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);

    QList<DownloadItem> items;
    add(items, documentEntry(601, "a.txt.zlt", f.localPath()));
    Harness harness(items, f.session());
    harness.keyAnswers << qMakePair(QString("wrong-Secret-8"), false) << qMakePair(keyText, false);
    const bool ran = harness.run();

    qInstallMessageHandler(previous);
    el::Loggers::flushAll();
    initTestLogging();
    QVERIFY(ran);
    QCOMPARE(harness.statusTexts(), QStringList({ok()}));
    const QString log = QString::fromUtf8(readFile(logPath));
    QVERIFY(log.contains("downloadDocument() successful")); // the log was written
    for (const QString &secret : {QString("wrong-Secret-8"), keyText}) {
        QVERIFY(!log.contains(secret));
        QVERIFY(!qtMessages.join('\n').contains(secret));
    }
}

void TestDownloadThread::progressIsThrottled()
{
    const QByteArray big(4 * 1024 * 1024, 'z');
    QVERIFY(f.setRemoteFile(501, big));
    QList<DownloadItem> items;
    add(items, documentEntry(501, "big.bin", f.localPath()));
    Harness harness(items, f.session());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(harness.run());
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(harness.statusTexts(), QStringList({ok()}));
    QCOMPARE(QFileInfo(f.localPath("big.bin")).size(), qint64(big.size()));
    // One report per whole percent, plus at most one per 100 ms of the run.
    QVERIFY(harness.progressReports >= 1);
    QVERIFY2(harness.progressReports <= 101 + elapsed / 100 + 1,
             qPrintable(QString("%1 reports in %2 ms").arg(harness.progressReports).arg(elapsed)));
}

OVT_TEST_MAIN(TestDownloadThread)
#include "tst_downloadthread.moc"
