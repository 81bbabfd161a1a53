// The download window offscreen against the fake service over loopback, with
// real files. Here: main, the set-up, the window's texts, buttons and columns
// and a whole run; the other themes are in tst_downloaddialog_*.cpp.
#include "DownloadDialogTestSupport.h"
#include "FileSizeLimit.h"
#include "ScriptedPrompts.h"
#include "TestDownloadDialog.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "Waits.h"
#include "WidgetPixels.h"

#include "base/Globals.h"
#include "crypto/ZaltCrypt.h"
#include "rest/Rest.h"
#include "transfer/DownloadColumns.h"
#include "transfer/DownloadDialog.h"
#include "transfer/DownloadThread.h"
#include "transfer/RefusedSynchs.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include <memory>

// Runs once, before every slot. The scratch folder becomes the folder for temporary documents, so
// those files stay out of f.localPath(), where the tests count files.
void TestDownloadDialog::initTestCase()
{
    QVERIFY(f.start());
    QVERIFY(scratch.isValid());
    Globals::setTempDocsFolder(scratch.path());
}

// Each test starts with a reset service, prompts with no answers yet, and a new token session. The
// session is given download access for folders 9111, 9112 and 9113, the folder ids the tests'
// lists use.
void TestDownloadDialog::init()
{
    f.service().reset();
    prompts = std::make_unique<ScriptedPrompts>();
    QVERIFY(f.tokenSession());
    RestFolderAccess access;
    access.canDownload = true;
    for (int id : {9111, 9112, 9113}) {
        RestFolder folder;
        folder.id = id;
        folder.setAccess(access);
        f.session()->cacheFolderAccess(folder);
    }
}

// Ends the session and empties the local folder. The folder is then created again, so the next
// test downloads into an empty folder that exists.
void TestDownloadDialog::cleanup()
{
    f.endSession();
    prompts.reset();
    QDir(f.localPath()).removeRecursively();
    QDir().mkpath(f.localPath());
}

// Writes content to scratch/plain.txt and encrypts it with keyText into scratch/encrypted, then
// returns the bytes of the encrypted file. If the write fails, or if encrypt returns null, the
// result is an empty QByteArray. The unique_ptr takes the QFileInfo that encrypt returns.
QByteArray TestDownloadDialog::container(const QByteArray &content)
{
    const QString source = scratch.filePath("plain.txt");
    if (!writeFile(source, content))
        return QByteArray();
    QDir().mkpath(scratch.filePath("encrypted"));
    ZaltCrypt crypt(scratch.filePath("encrypted"));
    std::unique_ptr<QFileInfo> made(crypt.encrypt(source, keyText));
    return made ? readFile(made->absoluteFilePath()) : QByteArray();
}

// Each item typed "Document" counts as a file, and every other item counts as a folder. For
// example, "Reports" with two documents gives 1 and 2, which the header shows as "1 folders, 2
// files". The dialog is shown before it is returned, so tests can check visibility right away.
std::unique_ptr<DownloadDialog> TestDownloadDialog::dialogFor(const QList<DownloadItem> &items,
                                                              const QList<RestFolder> &folders)
{
    int folderCount = 0;
    int fileCount = 0;
    for (const DownloadItem &item : items)
        (item.type == "Document" ? fileCount : folderCount)++;
    auto dialog = std::make_unique<DownloadDialog>(
            items, folderCount, fileCount, std::make_shared<TransferRemote>(f.session()),
            f.localPath(), QMap<int, QMap<int, QString>>(), folders);
    dialog->show();
    return dialog;
}

bool TestDownloadDialog::runToEnd(DownloadDialog &dialog, const std::function<void()> &onQuestion,
                                  const std::function<void()> &afterStart)
{
    // The spy exists before Start is clicked, so the test cannot miss a worker that finishes
    // before the loop begins.
    QSignalSpy finished(dialog.downloadThread(), &QThread::finished);
    button(&dialog, "okBtn")->click();
    if (afterStart)
        afterStart();
    QElapsedTimer clock;
    clock.start();
    // Events are handled in 20 ms slices until the thread finishes or hangMs passes. After each
    // slice, an open overwrite or key question is handed to onQuestion. Without onQuestion, such a
    // question stays open until the time runs out.
    while (finished.isEmpty() && clock.elapsed() < hangMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (onQuestion && (dialog.overwriteQuestion() || dialog.keyQuestion()))
            onQuestion();
    }
    // Handles events still queued once the thread has finished, so the button text read next
    // follows the worker's end.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // A transfer saved as synchs is recorded on after the worker's end.
    while (button(&dialog, "okBtn")->text() == RefusedSynchs::recordingText &&
           clock.elapsed() < hangMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Returns true only when the worker finished and the button has left the recording text. A
    // timeout in either wait gives false.
    return !finished.isEmpty() && button(&dialog, "okBtn")->text() != RefusedSynchs::recordingText;
}

void TestDownloadDialog::textsAndButtons_data()
{
    QTest::addColumn<bool>("withFolders");
    QTest::newRow("folders dropped") << true;
    QTest::newRow("documents only") << false;
}

// Both rows list the same folder and two documents, so the header counts are equal. Only the
// folders passed to the dialog decide whether the synch and list options show.
void TestDownloadDialog::textsAndButtons()
{
    QFETCH(bool, withFolders);
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    add(items, documentItem(9202, "README", f.localPath("Reports"), 0));
    RestFolder reports;
    reports.id = 9111;
    reports.name = "Reports";
    {
        std::unique_ptr<QSettings> settings = Globals::openSettings();
        // Drops any header state stored by earlier tests, so the window opens with its default
        // layout.
        settings->remove(Globals::loginGroup + "/" + Globals::keyDownloadDialogHeader);
    }
    auto dialog = dialogFor(items, withFolders ? QList<RestFolder>{reports} : QList<RestFolder>{});
    QCOMPARE(dialog->windowTitle(), QString("Download files"));
    QCOMPARE(dialog->headerText(), "1 folders, 2 files download to " + f.localPath());
    QCOMPARE(dialog->findChild<QLabel *>("headerLabel")->text(), dialog->headerText());
    QCOMPARE(button(dialog.get(), "okBtn")->text(), QString("Start"));
    QVERIFY(button(dialog.get(), "okBtn")->isDefault());
    QCOMPARE(button(dialog.get(), "cancelBtn")->text(), QString("Cancel"));
    QCOMPARE(box(dialog.get(), "synchChkBox")->isVisible(), withFolders);
    QCOMPARE(box(dialog.get(), "listChkBox")->isVisible(), withFolders);
    QVERIFY(box(dialog.get(), "docsChkBox")->isChecked());
    QVERIFY(!box(dialog.get(), "revsChkBox")->isChecked());
    QVERIFY(!dialog->findChild<QProgressBar *>("totalBar")->isVisible());

    // Cancel before a start closes the window.
    button(dialog.get(), "cancelBtn")->click();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
}

namespace {

// The columns of the builds that kept Qt's own header state.
constexpr int columnsThen = 6;

} // namespace

// The expected widths follow what was stored: the given widths when nothing, or nothing readable,
// was stored. An empty list means only the mode and the room beside the columns are checked.
void TestDownloadDialog::columnWidths_data()
{
    // "", "widths" or "stretched" (Qt's own header state, as builds before
    // the keyed state stored it), "closed" (by the last window) or
    // "unreadable".
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QList<int>>("widths");
    // The widths the list starts with.
    const QList<int> given{30, 235, 200, 160, 100, 55};
    // Dragged by the user; a column added later keeps a width of its own.
    QList<int> dragged = QList<int>{40, 300, 90, 80, 70, 60}.mid(0, DownloadColumns::Count);
    while (dragged.size() < DownloadColumns::Count)
        dragged << 50;
    QTest::newRow("nothing stored") << "" << given;
    // Those builds had the first six columns only.
    const QList<int> draggedThen = dragged.mid(0, columnsThen) + given.mid(columnsThen);
    QTest::newRow("widths stored") << "widths" << draggedThen;
    QTest::newRow("stored while the name stretched") << "stretched" << QList<int>();
    QTest::newRow("dragged in the last window") << "closed" << dragged;
    QTest::newRow("unreadable") << "unreadable" << given;
}

// Each column has its width and can be dragged wider or narrower; a wide
// window leaves room beside them instead of stretching the name.
void TestDownloadDialog::columnWidths()
{
    QFETCH(QString, stored);
    QFETCH(QList<int>, widths);
    {
        std::unique_ptr<QSettings> settings = Globals::openSettings();
        settings->remove(Globals::loginGroup + "/" + Globals::keyDownloadDialogHeader);
        // A bare QTableView over a six-column model gives the bytes of QHeaderView::saveState that
        // older builds kept under the same key.
        if (stored == "widths" || stored == "stretched") {
            QStandardItemModel columns(0, columnsThen);
            QTableView view;
            view.setModel(&columns);
            for (int column = 0; column < widths.size(); ++column)
                view.setColumnWidth(column, widths.at(column));
            if (stored == "stretched")
                view.horizontalHeader()->setSectionResizeMode(DownloadColumns::Name,
                                                              QHeaderView::Stretch);
            settings->setValue(Globals::loginGroup + "/" + Globals::keyDownloadDialogHeader,
                               view.horizontalHeader()->saveState());
        }
    }
    // A plain string under the key stands for a state that cannot be read, and the window falls
    // back to the given widths.
    if (stored == "unreadable")
        Globals::openSettings()->setValue(
                Globals::loginGroup + "/" + Globals::keyDownloadDialogHeader, "{widths");
    QList<DownloadItem> items;
    add(items, documentItem(9201, "plan.pdf", f.localPath()));
    // A first window takes the dragged widths and closes. The second window must then open with
    // those widths, so closing is what stores them.
    if (stored == "closed") {
        auto last = dialogFor(items);
        QTableView *table = last->findChild<QTableView *>("downloadTable");
        for (int column = 0; column < widths.size(); ++column)
            table->setColumnWidth(column, widths.at(column));
        last->close();
    }
    auto dialog = dialogFor(items);
    dialog->resize(1400, 408);
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), hangMs));
    QCoreApplication::processEvents();
    const QHeaderView *header =
            dialog->findChild<QTableView *>("downloadTable")->horizontalHeader();
    QCOMPARE(header->count(), DownloadColumns::Count);
    for (int column = 0; column < header->count(); ++column) {
        QCOMPARE(header->sectionResizeMode(column), QHeaderView::Interactive);
        if (!widths.isEmpty())
            QCOMPARE(header->sectionSize(column), widths.at(column));
    }
    QVERIFY(header->length() < header->width());
    dialog->reject();
}

// Qt's own header state, as builds before the keyed state kept it, brings
// back the columns' order and sort too.
void TestDownloadDialog::qtHeaderStateKeepsOrderAndSort()
{
    {
        QStandardItemModel columns(0, columnsThen);
        QTableView view;
        view.setModel(&columns);
        view.setSortingEnabled(true);
        view.horizontalHeader()->moveSection(DownloadColumns::Path, 0);
        view.sortByColumn(DownloadColumns::Status, Qt::DescendingOrder);
        std::unique_ptr<QSettings> settings = Globals::openSettings();
        settings->setValue(Globals::loginGroup + "/" + Globals::keyDownloadDialogHeader,
                           view.horizontalHeader()->saveState());
    }
    QList<DownloadItem> items;
    add(items, documentItem(9201, "plan.pdf", f.localPath()));
    auto dialog = dialogFor(items);
    const QHeaderView *header =
            dialog->findChild<QTableView *>("downloadTable")->horizontalHeader();
    QCOMPARE(header->logicalIndex(0), int(DownloadColumns::Path));
    QCOMPARE(header->logicalIndex(1), int(DownloadColumns::Select));
    QCOMPARE(header->sortIndicatorSection(), int(DownloadColumns::Status));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    dialog->reject();
}

void TestDownloadDialog::wholeRunThenClose()
{
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    add(items, documentItem(9202, "READ:ME", f.localPath("Reports"), 0));
    auto dialog = dialogFor(items);
    // Start then shows the progress rows, and the width check below ensures the window stays as
    // wide as it was.
    dialog->setMinimumSize(806, 408); // as the drop opens it
    dialog->resize(806, 408);
    QCoreApplication::processEvents();
    QVERIFY(f.setRemoteFile(9201, "plan bytes"));
    QVERIFY(f.setRemoteFile(9202, "read me bytes"));
    const int width = dialog->width();
    QVERIFY(darkest(box(dialog.get(), "docsChkBox")) < 60); // black text

    QSignalSpy finished(dialog->downloadThread(), &QThread::finished);
    button(dialog.get(), "okBtn")->click();
    // Lays out the progress rows at once, so the width is compared after they have taken their
    // place.
    dialog->layout()->activate(); // the progress rows take their place
    QCOMPARE(button(dialog.get(), "okBtn")->text(), QString("Busy"));
    QVERIFY(!button(dialog.get(), "okBtn")->isEnabled());
    QVERIFY(!box(dialog.get(), "docsChkBox")->isEnabled());
    QVERIFY2(darkest(box(dialog.get(), "docsChkBox")) < 60, "a disabled option's text stays black");
    QCOMPARE(dialog->width(), width);
    QVERIFY(dialog->findChild<QProgressBar *>("totalBar")->isVisible());
    // The folder counts in the total too: one folder plus two documents gives a maximum of 3, and
    // the bar ends at 3.
    QCOMPARE(dialog->findChild<QProgressBar *>("totalBar")->maximum(), 3);
    QVERIFY(heard(finished));
    QCoreApplication::processEvents();

    QCOMPARE(button(dialog.get(), "okBtn")->text(), QString("Close"));
    QVERIFY(button(dialog.get(), "okBtn")->isEnabled());
    QVERIFY(!button(dialog.get(), "cancelBtn")->isEnabled());
    QCOMPARE(dialog->findChild<QProgressBar *>("totalBar")->value(), 3);
    QCOMPARE(statusText(*dialog, 0), QString("1 Successful"));
    QCOMPARE(statusText(*dialog, 1), QString("1 Successful"));
    QCOMPARE(readFile(f.localPath("Reports/plan.pdf")), QByteArray("plan bytes"));
    // "READ:ME" contains a character that is illegal on Windows, so the file is saved as "READ
    // ME", and one warning lists the change as "old -> new".
    QVERIFY(QFileInfo::exists(f.localPath("Reports/READ ME")));
    QCOMPARE(readFile(f.localPath("Reports/READ ME")), QByteArray("read me bytes"));

    QCOMPARE(prompts->texts(),
             QStringList("The following names were changed because they contain one or more of "
                         "the windows illegal name special characters: [, \\, /, :, *, ?, \", <, "
                         ">, |, ]. Names starting with a '.' are also not allowed.\n\n"
                         "READ:ME -> READ ME\n"));
    QCOMPARE(prompts->titles(), QStringList("Warning"));

    // After the run, the same button reads Close and accepts the dialog.
    button(dialog.get(), "okBtn")->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

// Once the documents are down, the run still waits for their log requests,
// which no cancel stops: the window says so and offers no Cancel, and an
// Escape meanwhile leaves every request to go out.
void TestDownloadDialog::logRequestsOutlastTheDownloads()
{
    // The service keeps each log request at the "log" gate after the download, so the run stays in
    // its log phase while the test looks at it.
    f.service().control("hold", {{"path", "api/rest/Log"}, {"when", "after"}, {"gate", "log"}});
    // Releases the gate even when a check fails early, so a held request never carries over into
    // later tests.
    const auto release = qScopeGuard([this] { f.service().control("release", {{"gate", "log"}}); });
    QList<DownloadItem> items;
    for (int id : {9201, 9202, 9203}) {
        QVERIFY(f.setRemoteFile(id, "bytes of " + QByteArray::number(id)));
        add(items, documentItem(id, QString::number(id) + ".pdf", f.localPath()));
    }
    auto dialog = dialogFor(items);
    auto *logLabel = dialog->findChild<QLabel *>("logLabel");
    QVERIFY(logLabel);
    QSignalSpy finished(dialog->downloadThread(), &QThread::finished);
    button(dialog.get(), "okBtn")->click();
    // The wait ends once the label shows and one log request waits at the gate. By then all three
    // documents are down.
    QVERIFY(QTest::qWaitFor(
            [&] { return logLabel->isVisible() && f.service().waitingAt("log") == 1; }, hangMs));
    for (int row = 0; row < 3; ++row)
        QCOMPARE(statusText(*dialog, row), QString("1 Successful"));
    QCOMPARE(logLabel->text(),
             QString("Downloads done; 3 log request(s) left to send to the service"));
    QCOMPARE(button(dialog.get(), "okBtn")->text(), QString("Busy"));
    QVERIFY(!button(dialog.get(), "okBtn")->isEnabled());
    QVERIFY(!button(dialog.get(), "cancelBtn")->isEnabled());

    // Escape must not close the window while log requests are still to be sent.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QVERIFY(dialog->isVisible());
    f.service().control("release", {{"gate", "log"}});
    QVERIFY(heard(finished));
    QCoreApplication::processEvents();
    QCOMPARE(button(dialog.get(), "okBtn")->text(), QString("Close"));
    QVERIFY(!logLabel->isVisible());
    QStringList logged;
    // Collects the second '&'-separated field of each log body: a body such as "x&o=9201&y" gives
    // "o=9201". The list shows one request per document, in list order.
    for (const FakeRequest &request : f.service().requests()) {
        if (request.target.startsWith("/api/rest/Log"))
            logged << QString::fromUtf8(request.body).section('&', 1, 1);
    }
    QCOMPARE(logged, QStringList({"o=9201", "o=9202", "o=9203"}));
}

// A document the disk can't take (here the file size limit, as a full disk)
// ends FAILED with the system's reason, in its status and the row's tooltip;
// the next one is downloaded.
void TestDownloadDialog::fullDiskNamesItsReason()
{
    // The first document is 300000 bytes against a limit of 100000, so writing it fails. The
    // second, "small", fits under the limit.
    QVERIFY(f.setRemoteFile(9201, QByteArray(300000, 'x')));
    QVERIFY(f.setRemoteFile(9202, "small"));
    QList<DownloadItem> items;
    add(items, documentItem(9201, "large.pdf", f.localPath()));
    add(items, documentItem(9202, "small.pdf", f.localPath()));
    auto dialog = dialogFor(items);
    bool ended = false;
    {
        // The limit holds only for this block, so it is gone before the checks run and before the
        // next test.
        FileSizeLimit limit(100000);
        ended = runToEnd(*dialog);
    }
    QVERIFY(ended);
    const QString message = "Local File \"" + f.localPath("large.pdf") +
            "\" could not be created or overwritten: File too large";
    QCOMPARE(statusText(*dialog, 0), "3 " + message);
    const QAbstractItemModel *shown = dialog->findChild<QTableView *>("downloadTable")->model();
    // The tooltip carries the message without the "3 " code that the status text has.
    QCOMPARE(shown->index(0, DownloadColumns::Progress).data(Qt::ToolTipRole).toString(), message);
    // The failed write leaves no partial file behind.
    QVERIFY(!QFileInfo::exists(f.localPath("large.pdf")));
    QCOMPARE(statusText(*dialog, 1), QString("1 Successful"));
    QCOMPARE(readFile(f.localPath("small.pdf")), QByteArray("small"));
}

// A document whose name is as long as the system takes (255 bytes; 80 CJK
// characters are 240) comes down under that name: the file filled beside it
// has a short name of its own. One byte over, the name itself is refused.
void TestDownloadDialog::longestNamesComeDown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taken");
    // Lengths are UTF-8 bytes: 233 'n' plus ".pdf" is 237, and 251 plus 4 is 255. The 256-byte
    // name is the first one refused.
    QTest::newRow("237 bytes") << QString(233, QLatin1Char('n')) + ".pdf" << true;
    QTest::newRow("238 bytes") << QString(234, QLatin1Char('n')) + ".pdf" << true;
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('n')) + ".pdf" << true;
    QTest::newRow("256 bytes") << QString(252, QLatin1Char('n')) + ".pdf" << false;
    // U+6587 takes 3 bytes in UTF-8, so 80 of them make 240 bytes.
    QTest::newRow("80 CJK characters") << QString(80, QChar(0x6587)) << true;
}

void TestDownloadDialog::longestNamesComeDown()
{
    QFETCH(QString, name);
    QFETCH(bool, taken);
    QVERIFY(f.setRemoteFile(9201, "long name bytes"));
    QList<DownloadItem> items;
    add(items, documentItem(9201, name, f.localPath()));
    auto dialog = dialogFor(items);
    QVERIFY(runToEnd(*dialog));
    if (taken) {
        QCOMPARE(statusText(*dialog, 0), QString("1 Successful"));
        QCOMPARE(readFile(f.localPath(name)), QByteArray("long name bytes"));
    } else {
        QCOMPARE(statusText(*dialog, 0),
                 QString("3 The document could not be created, the local path is too long"));
    }
    // Hidden files are listed too, so this also checks that nothing else was left beside the
    // download.
    QCOMPARE(QDir(f.localPath()).entryList(QDir::Files | QDir::Hidden),
             taken ? QStringList{name} : QStringList());
}

// With its only entry unticked, the run finishes with a total of 0. No file is written, and no
// request at all goes to the service, not even a log request.
void TestDownloadDialog::startWithNothingChecked()
{
    QList<DownloadItem> items;
    add(items, documentItem(9201, "plan.pdf", f.localPath()));
    items[0].selected = false;
    auto dialog = dialogFor(items);
    QVERIFY(runToEnd(*dialog));
    QCOMPARE(dialog->findChild<QProgressBar *>("totalBar")->maximum(), 0);
    QCOMPARE(button(dialog.get(), "okBtn")->text(), QString("Close"));
    QVERIFY(!QFileInfo::exists(f.localPath("plan.pdf")));
    QVERIFY(f.service().requests().isEmpty());
}

OVT_TEST_MAIN(TestDownloadDialog)
