// The upload dialog on the offscreen platform against the fake service. Here:
// main, the set-up, the list page with its editors, Escape while preparing and
// while running, a cancel and a stall mid-upload, and the whole upload with
// the failure count; the other themes are in tst_uploaddialog_*.cpp.
#include "LogLines.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestUploadDialog.h"
#include "TransferEntries.h"
#include "UploadDialogTestSupport.h"
#include "Waits.h"
#include "WidgetPixels.h"

#include "base/Globals.h"
#include "base/Prompts.h"
#include "rest/Rest.h"
#include "transfer/EntryStatuses.h"
#include "transfer/HeaderLinkDialog.h"
#include "transfer/UploadColumns.h"
#include "transfer/UploadDialog.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

// Matches the p=300 of every scripted query and the contact read back in escapeWhileRunning.
constexpr int projectId = 300;

} // namespace

// The fixture must start before anything uses its paths or service; the temporary documents folder
// goes under its config path.
void TestUploadDialog::initTestCase()
{
    QVERIFY(f.start());
    Globals::setTempDocsFolder(f.configPath("temp"));
    // From here on every box goes to prompts, which answers with the default button unless answers
    // are queued.
    Prompts::install(&prompts);
    destination.id = 310;
    destination.objectType = QStringLiteral("Folder");
    destination.type = QStringLiteral("drawings");
    destination.setProjectId(projectId);
    RestFolderAccess access;
    access.canAdd = true;
    access.canAddSubfolder = true;
    destination.setAccess(access);
}

void TestUploadDialog::cleanupTestCase()
{
    // prompts is a member destroyed with the test object, so the installed handler is cleared
    // first.
    Prompts::install(nullptr);
}

void TestUploadDialog::init()
{
    // The old session ends before the service forgets its scripted answers, then the records of
    // the last test's boxes go.
    f.endSession();
    f.service().reset();
    prompts.boxes.clear();
    prompts.icons.clear();
    prompts.onAsk = nullptr;
    prompts.answers.clear();
    // No header state or stall limit written by an earlier test carries over.
    QFile::remove(Globals::settingsFilePath());
    QVERIFY(f.tokenSession());
    // The new session learns the destination's rights both from its cache and from the service's
    // folderaccess answer.
    f.session()->cacheFolderAccess(destination);
    f.service().control("folderaccess",
                        {{"access", QJsonObject{{"ADD", true}, {"ADD_SUBFOLDER", true}}}});
    // The contact with ID 9 is what escapeWhileRunning reads back to show the session still works.
    f.service().scriptAnswer("api/rest/Contact", 200,
                             R"({"Result":"OK","Items":[{"ObjectType":"CONTACT","ID":9}]})", -1,
                             "p=300&admin=admin");
    // Empty document and repository link listings for folder 310, so preparation finds nothing
    // already in the destination.
    script("api/rest/Document", "f=310", "[]");
    script("api/rest/RepositoryLink",
           "f=310&expand=CONTACT,FORMFIELD,FORMFIELDOPTION,FORMRECORD,DOCUMENT,DOCUMENTREVISION,"
           "REVISION",
           "[]");
}

void TestUploadDialog::script(const QString &path, const QString &query, const QString &items)
{
    // With items "[]" the body is {"Result":"OK","Items":[]}.
    const QJsonDocument body = QJsonDocument::fromJson(
            QStringLiteral(R"({"Result":"OK","Items":%1})").arg(items).toUtf8());
    // A failed QVERIFY returns only from this helper while recording the failure.
    QVERIFY(body.isObject());
    f.service().control("script",
                        {{"path", path},
                         {"query", query},
                         {"method", "GET"},
                         {"count", -1},
                         {"answer", QJsonObject{{"status", 200}, {"body", body.object()}}}});
}

UploadList TestUploadDialog::filesEntries(int count)
{
    UploadList items;
    for (int i = 0; i < count; ++i) {
        // The number is padded to two digits, so entry 5 is file05.txt and 20 entries run from
        // file00.txt to file19.txt.
        const QString name = path(QStringLiteral("file%1.txt").arg(i, 2, 10, QLatin1Char('0')));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("content");
        items << TransferEntries::dropped(name, statuses.first());
    }
    return items;
}

std::unique_ptr<UploadDialog> TestUploadDialog::openDialog(const UploadList &items, int folders,
                                                           int files,
                                                           const QList<QFileInfo> &dropped)
{
    // A new request each call, on the fixture's current session, which init replaces for each
    // test.
    auto dialog = std::make_unique<UploadDialog>(dropRequest(destination, items, folders, files,
                                                             QStringLiteral("Tower/Plans"),
                                                             statuses, f.session(), dropped));
    dialog->show();
    return dialog;
}

void TestUploadDialog::writeHeaderState(const QByteArray &value)
{
    // The same settings file that init removes, so a stored value lasts only for the test that
    // writes it.
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("logindialog/uploadDialogHeader"), value);
}

void TestUploadDialog::editorsOnlyForShortLists_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("editors");
    // The editors stop at 20 rows; 19 is the longest list that still opens them.
    QTest::newRow("19 rows") << 19 << true;
    QTest::newRow("20 rows") << 20 << false;
}

void TestUploadDialog::editorsOnlyForShortLists()
{
    QFETCH(int, rows);
    QFETCH(bool, editors);
    // An empty subfolder listing lets preparation finish; the table exists only once it has.
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    auto dialog = openDialog(filesEntries(rows), 0, rows);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    QTableView *table = dialog->table();
    QCOMPARE(table->model()->rowCount(), rows);
    // The last row's description and the first row's status together show editors on every row or
    // on none.
    QCOMPARE(table->isPersistentEditorOpen(
                     table->model()->index(rows - 1, UploadColumns::Description)),
             editors);
    QCOMPARE(table->isPersistentEditorOpen(table->model()->index(0, UploadColumns::Status)),
             editors);
    QCOMPARE(child<QLabel>(*dialog, "summaryLabel")->text(),
             QStringLiteral("0 folders, %1 files upload to Tower/Plans").arg(rows));
    // A double click opens a row's editors.
    emit table->doubleClicked(table->model()->index(5, UploadColumns::Name));
    QVERIFY(table->isPersistentEditorOpen(table->model()->index(5, UploadColumns::Description)));
}

void TestUploadDialog::escapeWhilePreparing()
{
    // Keeps the folder listing slow, so preparation is still running when Escape comes.
    f.service().scriptSlow("api/rest/Folder", 1 << 20, 1024, 0.05);
    auto dialog = openDialog(filesEntries(1), 0, 1);
    // Escape waits for the first request, so it lands while preparation is under way.
    QTRY_VERIFY_WITH_TIMEOUT(!f.service().requests().isEmpty(), hangMs);
    QTest::keyClick(dialog.get(), Qt::Key_Escape); // never blocks
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), hangMs);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    // No table means the list page was never reached.
    QVERIFY(!dialog->table());
    QVERIFY(prompts.boxes.isEmpty());
}

void TestUploadDialog::failedPreparationSaysWhy_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("box"); // empty: closes without a box
    QTest::newRow("unreadable answer")
            << 200 << QByteArray(R"({"Result":"OK","Items":"none"})")
            << "Error: The upload could not be prepared. The server's answer could not be read: "
               "its \"Items\" is not a list";
    QTest::newRow("service error")
            << 500 << QByteArray(R"({"Result":"ERROR","Message":"down"})")
            << "Error: The upload could not be prepared. An error occured, response code: 500, "
               "response: {\"Result\":\"ERROR\",\"Message\":\"down\"}";
    // The window reports an ended session once, for every screen.
    QTest::newRow("ended session") << 401 << QByteArray(R"({"Result":"ERROR"})") << "";
}

// Raw bytes, so a body whose Items is not a list reaches the dialog as sent.
void TestUploadDialog::failedPreparationSaysWhy()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, box);
    f.service().scriptBytes("api/rest/Folder", status, answer, -1, "p=300&parent=310&nritems=true");
    auto dialog = openDialog(filesEntries(1), 0, 1);
    QList<bool> shownAtBox;
    // Records, at each box, whether the dialog was still visible then.
    prompts.onAsk = [&] { shownAtBox << dialog->isVisible(); };
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), hangMs);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!dialog->table());
    // One box with the expected text, or none when the row's box is empty.
    QCOMPARE(prompts.boxes, box.isEmpty() ? QStringList() : QStringList{box});
    if (!box.isEmpty()) {
        QCOMPARE(prompts.icons, QList<Prompts::Icon>{Prompts::Icon::Warning});
        QCOMPARE(shownAtBox, QList<bool>{true}); // before the dialog closes
    }
}

void TestUploadDialog::headerQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("listShown");
    QTest::newRow("linked") << "accept" << true;
    QTest::newRow("skipped") << "reject" << true;
    QTest::newRow("upload dialog cancelled meanwhile") << "escape" << false;
}

void TestUploadDialog::headerQuestion()
{
    QFETCH(QString, answer);
    // Escape answers the link question and rejects the upload dialog too, so no list appears.
    QFETCH(bool, listShown);
    // The world's folder 1501 has forms; a single spreadsheet whose headers
    // must be linked by hand makes the preparation ask.
    RestFolder meta("Folder", 1501, "Meta", QString(), "documents", 0, 150, QString(), 0, 0, 2, 0,
                    RestFolderAccess());
    // Copied into the local folder, the spreadsheet is dropped beside an empty text file, and
    // removed after the test.
    QVERIFY(QFile::copy(QStringLiteral(OVT_TEST_SOURCE_DIR "/metadata/data/import_basic.xlsx"),
                        path("metadata.xlsx")));
    QVERIFY(QFile(path("a.txt")).open(QIODevice::WriteOnly));
    UploadList items;
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("metadata.xlsx")})
        items << TransferEntries::dropped(path(name), statuses.first());
    UploadDialog dialog(
            dropRequest(meta, items, 0, 2, QStringLiteral("P/Meta"), statuses, f.session()));
    dialog.show();
    // The question appears during preparation, so it is awaited before being answered.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.findChild<HeaderLinkDialog *>(), hangMs);
    HeaderLinkDialog *question = dialog.findChild<HeaderLinkDialog *>();
    if (answer == "accept")
        question->accept();
    else if (answer == "reject")
        question->reject();
    else
        QTest::keyClick(&dialog, Qt::Key_Escape); // answers the question, never blocks
    if (listShown) {
        QTRY_VERIFY_WITH_TIMEOUT(dialog.table(), hangMs);
        // Linking or skipping both go on to the list page.
        QVERIFY(dialog.table()->model()->columnCount() > 6);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), hangMs);
        QVERIFY(!dialog.table());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    QFile::remove(path("metadata.xlsx"));
    // The import's log goes where the program keeps it: in this test's own
    // home, never in the settings folder of whoever runs the tests.
    QVERIFY2(Globals::metadataLogPath().startsWith(TestHome::root() + '/'),
             qPrintable(Globals::metadataLogPath()));
}

void TestUploadDialog::uploadRunsAndCountsFailures()
{
    // An empty subfolder listing, so preparation goes straight to the list.
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    UploadList items = filesEntries(2);
    // The second file is gone when the upload starts, so exactly one of two entries fails.
    QVERIFY(QFile::remove(items.at(1).getFileInfo().absoluteFilePath())); // vanishes before Start
    auto dialog = openDialog(items, 0, 2);
    dialog->setMinimumSize(836, 408); // as the tree opens it
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    dialog->resize(1100, 520); // widened by the user
    // Lets the resize take effect before the buttons are read.
    QCoreApplication::processEvents();
    auto *ok = child<QPushButton>(*dialog, "okButton");
    auto *documents = child<QCheckBox>(*dialog, "includeDocuments");
    QCOMPARE(ok->text(), QStringLiteral("Start"));
    // Below 60 as the darkest pixel value, the checkbox's text is drawn black.
    QVERIFY(darkest(documents) < 60); // black text
    ok->click();
    QCOMPARE(ok->text(), QStringLiteral("Cancel"));
    QVERIFY(!documents->isEnabled());
    QVERIFY2(darkest(documents) < 60, "a disabled option's text stays black");
    // With the progress rows shown the dialog takes the size they ask for,
    // also when the user had made it larger.
    const QSize atStart = dialog->size();
    // Starting replaced the size the user chose, and adjustSize then changes nothing because the
    // dialog already has the size its contents ask for.
    QVERIFY(atStart != QSize(1100, 520));
    dialog->adjustSize();
    QCOMPARE(dialog->size(), atStart);
    // Widened again during the upload, it is sized back once the upload ends.
    dialog->resize(1100, 520);
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    const QSize atEnd = dialog->size();
    QVERIFY(atEnd != QSize(1100, 520));
    dialog->adjustSize();
    QCOMPARE(dialog->size(), atEnd);
    // The first file uploads and gets a document ID; the vanished one fails.
    QCOMPARE(dialog->items().at(0).status.status, int(Utils::SUCCESS));
    QCOMPARE(dialog->items().at(1).status.status, int(Utils::FAILED));
    QVERIFY(dialog->items().at(0).documentId > 0);
    // The single failure is counted in one box, shown without an icon.
    QCOMPARE(prompts.boxes, QStringList{"Warning: 1 items failed to upload."});
    QCOMPARE(prompts.icons, QList<Prompts::Icon>{Prompts::Icon::NoIcon});
    // Close now accepts the dialog.
    ok->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

void TestUploadDialog::escapeWhileRunning()
{
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    UploadList items = filesEntries(1);
    {
        QFile big(items.at(0).getFileInfo().absoluteFilePath());
        QVERIFY(big.open(QIODevice::WriteOnly));
        // 64 MiB keeps the upload running when Escape comes right after Start.
        QVERIFY(big.write(QByteArray(64 * 1024 * 1024, 'b')) > 0);
    }
    auto dialog = openDialog(items, 0, 1);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    // While running, Escape cancels the upload and leaves the dialog open until Close.
    QTest::keyClick(dialog.get(), Qt::Key_Escape); // cancels, the dialog stays
    QVERIFY(dialog->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    QVERIFY(dialog->isVisible());
    // Cancelled, not failed: no box counts it.
    QCOMPARE(dialog->items().at(0).status, EntryStatuses::canceled());
    QCOMPARE(prompts.boxes, QStringList());
    // The session works again.
    QCOMPARE(f.session()->getContact(projectId).id, 9);
}

void TestUploadDialog::cancelMidUploadReadsAsCanceled_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("window closed") << "close";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("Cancel button") << "button";
}

// Cancelled while the file is on its way: the entry, the dialog and the log
// say cancelled; nothing reads as a failure.
void TestUploadDialog::cancelMidUploadReadsAsCanceled()
{
    QFETCH(QString, how);
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    const UploadList items = filesEntries(1);
    const QString file = items.at(0).getFileInfo().absoluteFilePath();
    // 16 MiB, far more than the first MiB the service takes before holding.
    QVERIFY(writeFile(file, QByteArray(16 << 20, 'b')));
    // The service takes the file's first MiB, then holds the rest.
    f.service().control("holdbody",
                        {{"path", "api/servlet.gupld"}, {"after", 1 << 20}, {"gate", "held"}});
    // Opens the gate when the test ends, even after a failed check, so the service is not left
    // holding a request.
    const auto release = qScopeGuard([this] {
        f.service().control("release", {{"gate", "held"}});
    });
    LogLines::install();
    // Drops lines logged before the dialog opens, so take later returns only this upload's lines.
    LogLines::take();
    auto dialog = openDialog(items, 0, 1);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    // One request waiting at the gate means the file is part sent when the cancel comes.
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("held"), 1, hangMs);
    if (how == "close")
        dialog->close();
    else if (how == "escape")
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
    else
        ok->click();
    // Each of the three ways cancels the upload and leaves the dialog open.
    QVERIFY(dialog->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    QCOMPARE(dialog->items().at(0).status, EntryStatuses::canceled());
    QCOMPARE(prompts.boxes, QStringList());
    QCOMPARE(child<QLabel>(*dialog, "completedLabel")->text(), QStringLiteral("Transfer canceled"));
    const QStringList lines = LogLines::take();
    QVERIFY2(lines.contains("Canceled by user, document not uploaded: " + file),
             qPrintable(lines.join('\n')));
    // A cancelled upload logs no connection error.
    QVERIFY2(lines.filter("Connection error").isEmpty(), qPrintable(lines.join('\n')));
}

// A stalled upload fails its entry, and the log line says why as its status does.
void TestUploadDialog::stalledUploadSaysWhy()
{
    // A one-second stall limit, written before a new session is made, since the session reads the
    // limit when it starts.
    QSettings(Globals::settingsFilePath(), QSettings::IniFormat)
            .setValue(Globals::loginGroup + "/" + Globals::keyStallSeconds, 1);
    QVERIFY(f.tokenSession()); // reads the short limit
    // The new session needs the destination's rights cached again.
    f.session()->cacheFolderAccess(destination);
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    const UploadList items = filesEntries(1);
    // More than the system's socket buffers take while nobody reads.
    QVERIFY(writeFile(items.at(0).getFileInfo().absoluteFilePath(), QByteArray(64 << 20, 's')));
    f.service().control("holdbody",
                        {{"path", "api/servlet.gupld"}, {"after", 1 << 20}, {"gate", "held"}});
    const auto release = qScopeGuard([this] {
        f.service().control("release", {{"gate", "held"}});
    });
    LogLines::install();
    LogLines::take();
    auto dialog = openDialog(items, 0, 1);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    const QString reason("The transfer stalled: nothing was received or sent for 1 seconds");
    // The stall reason is the failed status's own text, the same text the log line ends with.
    QCOMPARE(dialog->items().at(0).status, ModelItemStatus(Utils::FAILED, reason));
    QCOMPARE(prompts.boxes, QStringList{"Warning: 1 items failed to upload."});
    // A stall reads as completed with a failure, not as cancelled.
    QCOMPARE(child<QLabel>(*dialog, "completedLabel")->text(),
             QStringLiteral("Transfer completed"));
    const QStringList lines = LogLines::take();
    QVERIFY2(lines.contains("Connection error occured while uploading a document: " + reason),
             qPrintable(lines.join('\n')));
}

OVT_TEST_MAIN(TestUploadDialog)
