// Downloads that go through: the three forms with their log requests, rights,
// overwrite answers, the worker's start and its progress reports.
#include "TestDownloadThread.h"

#include "Harness.h"
#include "StatusSpy.h"
#include "TestFiles.h"
#include "Waits.h"
#include "transfer/DownloadColumns.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Six entries cover a project, a folder under it, and documents in three forms: the latest
// document, a listed revision, and a revision entry. A sixth document stays unselected. The test
// checks the statuses, the renames, the written contents, each form's download and log request,
// and the per-entry file list.
void TestDownloadThread::threeFormsWithLogRequests()
{
    QList<DownloadItem> items;
    // Project id 7 is the p=7 carried by every log request below; the later entries' trailing
    // numbers are the index of their parent entry.
    add(items, folderEntry("Project", 7, "Alpha", f.localPath()));
    add(items, folderEntry("Folder", 20, "a:b", f.localPath("Alpha"), 0));
    // The padding is trimmed and the colon becomes a space, so the file is "Plan  A.pdf" with two
    // spaces; only the colon counts as a rename in harness.renamed.
    add(items, documentEntry(501, "  Plan: A.pdf  ", f.localPath("Alpha/a b"), 1));
    // Listing revision 9 makes the download go to DocumentRevision with r=9, though the entry's id
    // is 502.
    add(items, documentEntry(502, "Plan.pdf", f.localPath("Alpha/a b"), 1, 9));
    // A revision entry asks for revision=777 and logs ot=REVISION; its padded name is only
    // trimmed, so it is not reported as renamed.
    add(items, documentEntry(777, "     Old.pdf", f.localPath("Alpha/a b"), 1, 0, "Revision"));
    add(items, documentEntry(503, "unselected.pdf", f.localPath("Alpha/a b"), 1));
    // Setting status NONE with empty text unselects the entry; its untouched status shows as "0 "
    // in statusTexts.
    items[5].status = ModelItemStatus(Utils::NONE, "");
    // Alpha exists beforehand, so the project entry reports "Folder already existed" instead of a
    // plain success.
    QVERIFY(QDir().mkpath(f.localPath("Alpha")));

    Harness harness(items, f.session());
    StatusSpy statuses(harness.thread.get());
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(),
             QStringList({ok("Folder already existed"), ok(), ok(), ok(), ok(), "0 "}));
    // The dialog's queued updates end the same; the unselected entry gets none.
    QCOMPARE(statuses.latest(), harness.statusTexts().mid(0, 5));
    // Only the five selected entries finish; the unselected one is never counted.
    QCOMPARE(harness.finishedItems, 5);
    QCOMPARE(harness.renamed, QStringList({"a:b -> a b", "Plan: A.pdf -> Plan  A.pdf"}));
    QCOMPARE(readFile(f.localPath("Alpha/a b/Plan  A.pdf")),
             QByteArray("content of Document 501\n"));
    QCOMPARE(readFile(f.localPath("Alpha/a b/Plan.pdf")),
             QByteArray("content of DocumentRevision 9\n"));
    QCOMPARE(readFile(f.localPath("Alpha/a b/Old.pdf")), QByteArray("content of Document 777\n"));
    QVERIFY(!QFileInfo::exists(f.localPath("Alpha/a b/unselected.pdf")));
    // The downloads in turn, each one's log request after it; a log request
    // may go out alongside the next download.
    const QStringList requests = transferRequests();
    const QStringList downloads{"GET /api/download/Document?a=DOWNLOAD&r=501",
                                "GET /api/download/DocumentRevision?a=DOWNLOAD&r=9",
                                "GET /api/download/Document?a=DOWNLOAD&revision=777"};
    const QStringList logs{"POST /api/rest/Log p=7&o=501&ot=DOCUMENT&atype=83",
                           "POST /api/rest/Log p=7&o=502&ot=DOCUMENT&atype=83",
                           "POST /api/rest/Log p=7&o=777&ot=REVISION&atype=83"};
    // filter keeps the original order, so the downloads must go out in entry order, and so must
    // the log requests.
    QCOMPARE(requests.filter("GET "), downloads);
    QCOMPARE(requests.filter("POST "), logs);
    // Three downloads plus three log requests leave no room for any further request.
    QCOMPARE(requests.size(), 6);
    // Only "after its own download" is required, so a log request may land after the next
    // download.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(requests.indexOf(logs.at(i)) > requests.indexOf(downloads.at(i)),
                 qPrintable(requests.join('\n')));
    // The statuses reached the model on the GUI thread.
    QCOMPARE(harness.model->index(2, DownloadColumns::Progress).data(Qt::ToolTipRole).toString(),
             QString("Successful"));
    QCOMPARE(harness.items.at(0).status, ModelItemStatus(Utils::SUCCESS, "Folder already existed"));
    QCOMPARE(harness.items.at(5).status, ModelItemStatus(Utils::NONE, ""));
    // One path per entry in entry order, the folders included; the unselected entry gets an empty
    // string.
    QCOMPARE(harness.thread->itemFiles(),
             QVector<QString>({f.localPath("Alpha"), f.localPath("Alpha/a b"),
                               f.localPath("Alpha/a b/Plan  A.pdf"),
                               f.localPath("Alpha/a b/Plan.pdf"), f.localPath("Alpha/a b/Old.pdf"),
                               QString()}));
}

// A file is hashed as it is written only where the saved synch records it:
// a document (its latest or a listed revision, not a revision entry), in no
// folder left out of the synch. A plain download hands over no hash.
void TestDownloadThread::hashesOnlyRecordedFiles_data()
{
    QTest::addColumn<bool>("saved"); // as a synch
    QTest::addColumn<QString>("leftOut");
    QTest::addColumn<bool>("hashed"); // the two documents
    QTest::newRow("not saved as synch") << false << QString() << false;
    QTest::newRow("saved") << true << QString() << true;
    QTest::newRow("its folder left out") << true << QStringLiteral("Alpha/ab") << false;
    // "Alpha/a" is a string prefix of "Alpha/ab" but not its folder, so the documents are still
    // hashed.
    QTest::newRow("a folder named as its folder begins left out")
            << true << QStringLiteral("Alpha/a") << true;
}

void TestDownloadThread::hashesOnlyRecordedFiles()
{
    QFETCH(bool, saved);
    QFETCH(QString, leftOut);
    QFETCH(bool, hashed);
    QList<DownloadItem> items;
    add(items, folderEntry("Project", 7, "Alpha", f.localPath()));
    add(items, folderEntry("Folder", 20, "ab", f.localPath("Alpha"), 0));
    add(items, documentEntry(501, "Plan.pdf", f.localPath("Alpha/ab"), 1));
    add(items, documentEntry(502, "Listed.pdf", f.localPath("Alpha/ab"), 1, 9));
    add(items, documentEntry(777, "Old.pdf", f.localPath("Alpha/ab"), 1, 0, "Revision"));
    Harness harness(items, f.session());
    // Without this call the thread hashes nothing; an empty list means no folder is left out.
    if (saved)
        harness.thread->hashRecordedFiles(leftOut.isEmpty() ? QStringList()
                                                            : QStringList{f.localPath(leftOut)});
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(), QStringList({ok(), ok(), ok(), ok(), ok()}));
    // When no hash is expected the lambda gives an empty string, matching what the thread hands
    // over.
    const auto sha1 = [&](const QByteArray &bytes) {
        return hashed ? QString(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())
                      : QString();
    };
    // The folders and the revision entry 777 always get an empty hash; only 501 and revision 9 can
    // get one.
    QCOMPARE(harness.thread->itemHashes(),
             QVector<QString>({QString(), QString(), sha1("content of Document 501\n"),
                               sha1("content of DocumentRevision 9\n"), QString()}));
}

// A document in refusedFolder and one in an unknown folder 999 are refused before any request is
// made, and nothing is written.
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
    // In "no, yes", a.pdf gets (no, this one only) and b.pdf gets (yes, this one only); c.pdf does
    // not exist yet, so it raises no question.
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
    // "No" applied to all answers the b.pdf question too, so only one question is asked and b.pdf
    // keeps "old b".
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
    // Answers are taken in pairs; a trailing odd value would be dropped.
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
    // Each file that is not skipped costs a GET and a log POST: with one skip, 2 * (3 - 1) = 4
    // requests.
    QCOMPARE(transferRequests().size(),
             2 * (3 - statuses.count(failed("File existed already, skipped by user"))));
}

// A file the user agreed to overwrite keeps the mode and owner it had: a
// read-only or private file never comes back more open. Another user's
// becomes root's, with a new file's mode (umask 022) no wider than its own
// and no rights for its group, which is not root's.
void TestDownloadThread::overwrittenFileKeepsItsMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner");
    QTest::addColumn<int>("folderOwner");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("foreign"); // replaced as root's
    // For a file owned by root (the folder's owner), the mode is kept as it was, minus any set-id
    // bit.
    QTest::newRow("0600") << 0600 << 0 << 0 << 0600 << false;
    QTest::newRow("0444") << 0444 << 0 << 0 << 0444 << false;
    QTest::newRow("04755 set-user-id") << 04755 << 0 << 0 << 0755 << false;
    QTest::newRow("02750 set-group-id") << 02750 << 0 << 0 << 0750 << false;
    QTest::newRow("0640 of the folder's owner") << 0640 << 65534 << 65534 << 0640 << false;
    // With umask 022 a new file would get 0644; intersected with 0640 that is 0640, and dropping
    // the group's rights leaves 0600.
    QTest::newRow("0640 of another user") << 0640 << 65534 << 0 << 0600 << true;
    QTest::newRow("0600 of another user") << 0600 << 12345 << 0 << 0600 << true;
    // 0644 intersected with 0666 is 0644; dropping the group's rights gives 0604.
    QTest::newRow("0666 of another user") << 0666 << 12345 << 0 << 0604 << true;
}

void TestDownloadThread::overwrittenFileKeepsItsMode()
{
    QFETCH(int, mode);
    QFETCH(int, owner);
    QFETCH(int, folderOwner);
    QFETCH(int, expected);
    QFETCH(bool, foreign);
    // chown and chmod onto other owners need root, so the test runs only as root.
    if (::geteuid() != 0)
        QSKIP("a user's download over a read-only or another's file is refused");
    // Fixing the umask at 022 makes the expected "new file" mode predictable; the guard on the
    // next line restores the caller's umask.
    const mode_t mask = ::umask(022);
    const auto maskBack = qScopeGuard([&] { ::umask(mask); });
    const QByteArray folder = QFile::encodeName(f.localPath());
    QVERIFY(::chown(folder.constData(), uid_t(folderOwner), gid_t(folderOwner)) == 0);
    // The folder is handed back to root even when a later check fails.
    const auto folderBack = qScopeGuard([&] { (void)::chown(folder.constData(), 0, 0); });
    const QByteArray path = QFile::encodeName(f.localPath("a.pdf"));
    QVERIFY(writeFile(f.localPath("a.pdf"), "old a"));
    QVERIFY(::chown(path.constData(), uid_t(owner), gid_t(owner)) == 0);
    // chmod runs after chown because chown may clear set-user-id and set-group-id bits.
    QVERIFY(::chmod(path.constData(), mode_t(mode)) == 0);
    QList<DownloadItem> items;
    add(items, documentEntry(501, "a.pdf", f.localPath()));
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(true, false);
    QVERIFY(harness.run());
    QCOMPARE(harness.statusTexts(), QStringList{ok("Overwritten")});
    QCOMPARE(readFile(f.localPath("a.pdf")), QByteArray("content of Document 501\n"));
    struct stat st;
    QVERIFY(::stat(path.constData(), &st) == 0);
    // The mask keeps the permission and set-id bits and drops the file type.
    QCOMPARE(int(st.st_mode & 07777), expected);
    QCOMPARE(int(st.st_uid), foreign ? 0 : owner);
}

// Calling QThread::start directly, without going through the harness's run, must end the thread
// and send no request.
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

void TestDownloadThread::progressIsThrottled()
{
    // 4 MiB gives many chunks, so unthrottled progress would produce far more reports than the
    // bound below allows.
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
    // 101 covers whole percents 0 through 100, plus one per 100 ms, plus one for rounding: a 350
    // ms run may report at most 101 + 3 + 1 = 105 times.
    QVERIFY2(harness.progressReports <= 101 + elapsed / 100 + 1,
             qPrintable(QString("%1 reports in %2 ms").arg(harness.progressReports).arg(elapsed)));
}
