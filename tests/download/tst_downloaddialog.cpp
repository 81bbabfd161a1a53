// The download window and the drop that opens it, offscreen against the
// fake service over loopback, with real files: texts and buttons, a whole
// run, the overwrite and key questions answered through their own dialogs
// (opened without nested event loops), cancels while a question is open,
// the list options and the document lists; the drop's refusals and the
// list it builds.
#include "FileSizeLimit.h"
#include "ScriptedPrompts.h"
#include "SessionClosingPrompt.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TransferFixture.h"
#include "Waits.h"
#include "WidgetPixels.h"

#include "base/Globals.h"
#include "base/SizeText.h"
#include "browse/LocalTreeModel.h"
#include "crypto/ZaltCrypt.h"
#include "rest/Rest.h"
#include "rest/SessionOwner.h"
#include "synch/SynchRecords.h"
#include "synch/TransferSynchs.h"
#include "transfer/ConfirmOverwriteDialog.h"
#include "transfer/DecryptionKeyDialog.h"
#include "transfer/DownloadColumns.h"
#include "transfer/DownloadDialog.h"
#include "transfer/DownloadModel.h"
#include "transfer/DownloadThread.h"
#include "transfer/DragPayload.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

const QString keyText = QStringLiteral("correct horse");

DownloadItem folderItem(int id, const QString &name, const QString &localDir, int parent = -1)
{
    return DownloadItem::of("Folder", id, name)
            .withFolderType("documents")
            .withPath("P")
            .withLocalDir(localDir)
            .withProjectId(9101)
            .withSelected(true)
            .withParentIndex(parent);
}

DownloadItem documentItem(int id, const QString &name, const QString &localDir, int parent = -1,
                          int folderId = 9111)
{
    return DownloadItem::of("Document", id, name)
            .withPath("P/Reports")
            .withStatusName("Draft")
            .withStatus(ModelItemStatus(Utils::MODELSTATUS::NONE, QString()))
            .withLocalDir(localDir)
            .withFolderId(folderId)
            .withProjectId(9101)
            .withSelected(true)
            .withLastRevisionId(5)
            .withParentIndex(parent);
}

void add(QList<DownloadItem> &items, DownloadItem item)
{
    item.status = ModelItemStatus(Utils::MODELSTATUS::NONE, QString());
    items << item;
    if (item.parentIndex >= 0)
        items[item.parentIndex].addChild(items.size() - 1);
}

QPushButton *button(QWidget *parent, const char *name)
{
    return parent->findChild<QPushButton *>(QLatin1String(name));
}

QCheckBox *box(QWidget *parent, const char *name)
{
    return parent->findChild<QCheckBox *>(QLatin1String(name));
}

QStringList names(const QList<DownloadItem> &items)
{
    QStringList list;
    for (const DownloadItem &item : items)
        list << item.name;
    return list;
}

QString structure(const QList<DownloadItem> &items)
{
    QStringList parts;
    for (const DownloadItem &item : items) {
        QStringList children;
        for (int child : item.children)
            children << QString::number(child);
        parts << QString::number(item.parentIndex) + "[" + children.join(',') + "]";
    }
    return parts.join(' ');
}

// A drag of project 9101 "Alpha" from the remote tree.
QByteArray alphaProjectPayload()
{
    RestProject project;
    project.objectType = "Project";
    project.id = 9101;
    project.name = "Alpha";
    return DragPayload::encode({DragPayload::projectEntry(project)});
}

QString statusText(const DownloadDialog &dialog, int row)
{
    const ModelItemStatus s = dialog.itemList().at(row).status;
    return QString::number(s.status) + " " + s.message;
}

// Waits until the window's revisions are in: its progress window is gone.
bool revisionsFetched(DownloadDialog *dialog)
{
    return QTest::qWaitFor([dialog] { return !dialog->findChild<QProgressDialog *>(); }, hangMs);
}

// Waits until a drop's list is built and its dialog has run: the drop's
// progress window is gone.
bool dropEnded()
{
    return QTest::qWaitFor(
            [] {
                for (QWidget *window : QApplication::topLevelWidgets()) {
                    if (qobject_cast<QProgressDialog *>(window))
                        return false;
                }
                return true;
            },
            hangMs);
}

} // namespace

class TestDownloadDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void textsAndButtons_data();
    void textsAndButtons();
    void columnWidths_data();
    void columnWidths();
    void qtHeaderStateKeepsOrderAndSort();
    void wholeRunThenClose();
    void startWithNothingChecked();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void keyQuestion_data();
    void keyQuestion();
    void decryptionBarStaysUntilTheEnd_data();
    void decryptionBarStaysUntilTheEnd();
    void cancelWhileQuestionPending_data();
    void cancelWhileQuestionPending();
    void keyQuestionStartsUnticked_data();
    void keyQuestionStartsUnticked();
    void keyDialogOnItsOwn();
    void keyFieldHasFocusWhenActive();
    void keyMessageIsShownWhole_data();
    void keyMessageIsShownWhole();
    void revisionsAndDocuments();
    void synchOptionKeepsDocumentsWithoutRevisions();
    void documentListLandsInTheFolder();
    void cancelsStayWithTheirOwnWork();
    void failedDocumentListShowsABox();
    void changedNamesAreReported();
    void savedAsSynchRecordsDecryptedFile();
    void synchOfASynchedFolderIsRefused_data();
    void synchOfASynchedFolderIsRefused();
    void refusedSynchKeepsItsStateFiles();
    void startWithoutSynchKeepsTheOthers();
    void failedRevisionFetchKeepsList();
    void windowGoesOnWhileRevisionsAreFetched();
    void cancelledRevisionFetchShowsTheDropsList();
    void fullDiskNamesItsReason();

    void dropRefused_data();
    void dropRefused();
    void dropOfProjectBuildsDepthFirstList();
    void dropStopsWhenTheSessionGoesMidway();
    void dropKeepsItsSessionThroughAPrompt();
    void closedSessionLeavesTheTree();
    void dropOfFolderAndDocumentOnAFile();
    void dropLargerThanFreeSpaceIsRefused();
    void dropAtTheFreeSpace_data();
    void dropAtTheFreeSpace();
    void dropGoesOnAfterAFailedFetch_data();
    void dropGoesOnAfterAFailedFetch();
    void dropWhileAListIsBuiltIsRefused();

private:
    QByteArray container(const QByteArray &content);
    std::unique_ptr<DownloadDialog> dialogFor(const QList<DownloadItem> &items,
                                              const QList<RestFolder> &folders = {});
    // Presses Start and lets the run go to its end; questions are answered
    // by `onQuestion` as they open.
    bool runToEnd(DownloadDialog &dialog, const std::function<void()> &onQuestion = {});

    // Its local folder takes the downloads.
    TransferFixture f;
    std::unique_ptr<ScriptedPrompts> prompts;
    // Working copies and containers, apart from the downloads.
    QTemporaryDir scratch;
};

void TestDownloadDialog::initTestCase()
{
    QVERIFY(f.start());
    QVERIFY(scratch.isValid());
    Globals::setTempDocsFolder(scratch.path());
}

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

void TestDownloadDialog::cleanup()
{
    f.endSession();
    prompts.reset();
    QDir(f.localPath()).removeRecursively();
    QDir().mkpath(f.localPath());
}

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

std::unique_ptr<DownloadDialog> TestDownloadDialog::dialogFor(const QList<DownloadItem> &items,
                                                              const QList<RestFolder> &folders)
{
    int folderCount = 0;
    int fileCount = 0;
    for (const DownloadItem &item : items)
        (item.type == "Document" ? fileCount : folderCount)++;
    auto dialog = std::make_unique<DownloadDialog>(items, folderCount, fileCount, f.session(),
                                                   f.localPath(), QMap<int, QMap<int, QString>>(),
                                                   folders);
    dialog->show();
    return dialog;
}

bool TestDownloadDialog::runToEnd(DownloadDialog &dialog, const std::function<void()> &onQuestion)
{
    QSignalSpy finished(dialog.downloadThread(), &QThread::finished);
    button(&dialog, "okBtn")->click();
    QElapsedTimer clock;
    clock.start();
    while (finished.isEmpty() && clock.elapsed() < hangMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (onQuestion && (dialog.overwriteQuestion() || dialog.keyQuestion()))
            onQuestion();
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return !finished.isEmpty();
}

void TestDownloadDialog::textsAndButtons_data()
{
    QTest::addColumn<bool>("withFolders");
    QTest::newRow("folders dropped") << true;
    QTest::newRow("documents only") << false;
}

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
    if (stored == "unreadable")
        Globals::openSettings()->setValue(
                Globals::loginGroup + "/" + Globals::keyDownloadDialogHeader, "{widths");
    QList<DownloadItem> items;
    add(items, documentItem(9201, "plan.pdf", f.localPath()));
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
    dialog->setMinimumSize(806, 408); // as the drop opens it
    dialog->resize(806, 408);
    QCoreApplication::processEvents();
    QVERIFY(f.setRemoteFile(9201, "plan bytes"));
    QVERIFY(f.setRemoteFile(9202, "read me bytes"));
    const int width = dialog->width();
    QVERIFY(darkest(box(dialog.get(), "docsChkBox")) < 60); // black text

    QSignalSpy finished(dialog->downloadThread(), &QThread::finished);
    button(dialog.get(), "okBtn")->click();
    dialog->layout()->activate(); // the progress rows take their place
    QCOMPARE(button(dialog.get(), "okBtn")->text(), QString("Busy"));
    QVERIFY(!button(dialog.get(), "okBtn")->isEnabled());
    QVERIFY(!box(dialog.get(), "docsChkBox")->isEnabled());
    QVERIFY2(darkest(box(dialog.get(), "docsChkBox")) < 60, "a disabled option's text stays black");
    QCOMPARE(dialog->width(), width);
    QVERIFY(dialog->findChild<QProgressBar *>("totalBar")->isVisible());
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
    QVERIFY(QFileInfo::exists(f.localPath("Reports/READ ME")));
    QCOMPARE(readFile(f.localPath("Reports/READ ME")), QByteArray("read me bytes"));

    QCOMPARE(prompts->texts(),
             QStringList("The following names were changed because they contain one or more of "
                         "the windows illegal name special characters: [, \\, /, :, *, ?, \", <, "
                         ">, |, ]. Names starting with a '.' are also not allowed.\n\n"
                         "READ:ME -> READ ME\n"));
    QCOMPARE(prompts->titles(), QStringList("Warning"));

    button(dialog.get(), "okBtn")->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

// A document the disk can't take (here the file size limit, as a full disk)
// ends FAILED with the system's reason, in its status and the row's tooltip;
// the next one is downloaded.
void TestDownloadDialog::fullDiskNamesItsReason()
{
    QVERIFY(f.setRemoteFile(9201, QByteArray(300000, 'x')));
    QVERIFY(f.setRemoteFile(9202, "small"));
    QList<DownloadItem> items;
    add(items, documentItem(9201, "large.pdf", f.localPath()));
    add(items, documentItem(9202, "small.pdf", f.localPath()));
    auto dialog = dialogFor(items);
    bool ended = false;
    {
        FileSizeLimit limit(100000);
        ended = runToEnd(*dialog);
    }
    QVERIFY(ended);
    const QString message = "Local File \"" + f.localPath("large.pdf") +
            "\" could not be created or overwritten: File too large";
    QCOMPARE(statusText(*dialog, 0), "3 " + message);
    const QAbstractItemModel *shown = dialog->findChild<QTableView *>("downloadTable")->model();
    QCOMPARE(shown->index(0, DownloadColumns::Progress).data(Qt::ToolTipRole).toString(), message);
    QVERIFY(!QFileInfo::exists(f.localPath("large.pdf")));
    QCOMPARE(statusText(*dialog, 1), QString("1 Successful"));
    QCOMPARE(readFile(f.localPath("small.pdf")), QByteArray("small"));
}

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

void TestDownloadDialog::overwriteQuestion_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("status");
    QTest::newRow("yes") << "yes" << QByteArray("new") << "1 Overwritten";
    QTest::newRow("no") << "no" << QByteArray("old") << "3 File existed already, skipped by user";
    QTest::newRow("escape") << "escape" << QByteArray("old")
                            << "3 File existed already, skipped by user";
    QTest::newRow("close box") << "close" << QByteArray("old")
                               << "3 File existed already, skipped by user";
}

void TestDownloadDialog::overwriteQuestion()
{
    QFETCH(QString, how);
    QFETCH(QByteArray, content);
    QFETCH(QString, status);
    QVERIFY(writeFile(f.localPath("plan.pdf"), "old"));
    QVERIFY(f.setRemoteFile(9201, "new"));
    QList<DownloadItem> items;
    add(items, documentItem(9201, "plan.pdf", f.localPath()));
    auto dialog = dialogFor(items);
    QString asked;
    QVERIFY(runToEnd(*dialog, [&] {
        ConfirmOverwriteDialog *question = dialog->overwriteQuestion();
        if (!question || !question->isVisible())
            return;
        asked = question->findChild<QLabel *>("contentTitle")->text();
        auto *buttons = question->findChild<QDialogButtonBox *>("buttonBox");
        if (how == "yes")
            buttons->button(QDialogButtonBox::Yes)->click();
        else if (how == "no")
            buttons->button(QDialogButtonBox::No)->click();
        else if (how == "escape")
            QTest::keyClick(question, Qt::Key_Escape);
        else
            question->close();
    }));
    QCOMPARE(asked, "A file with the following name already exists: " + f.localPath("plan.pdf"));
    QCOMPARE(readFile(f.localPath("plan.pdf")), content);
    QCOMPARE(statusText(*dialog, 0), status);
}

void TestDownloadDialog::keyQuestion_data()
{
    QTest::addColumn<QStringList>("answers"); // "-" is Escape
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("decrypted");
    QTest::newRow("right key") << QStringList{keyText} << "1 Successful" << true;
    QTest::newRow("wrong, then right") << QStringList{"nope", keyText} << "1 Successful" << true;
    QTest::newRow("escape") << QStringList{"-"} << "3 User canceled key input" << false;
    QTest::newRow("wrong, then escape")
            << QStringList{"nope", "-"} << "3 User canceled key input" << false;
}

void TestDownloadDialog::keyQuestion()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, status);
    QFETCH(bool, decrypted);
    const QByteArray bytes = container("secret\n");
    QVERIFY(!bytes.isEmpty());
    QVERIFY(f.setRemoteFile(9201, bytes));
    QList<DownloadItem> items;
    add(items, documentItem(9201, "     notes.txt.zlt", f.localPath()));
    auto dialog = dialogFor(items);
    QStringList messages;
    QList<bool> wrongShown;
    QVERIFY(runToEnd(*dialog, [&] {
        DecryptionKeyDialog *question = dialog->keyQuestion();
        if (!question || answers.isEmpty())
            return;
        messages << question->findChild<QLabel *>("dialogMessage")->text();
        wrongShown << question->findChild<QLabel *>("wrongKeyMessage")->isVisibleTo(question);
        const QString answer = answers.takeFirst();
        if (answer == "-") {
            QTest::keyClick(question, Qt::Key_Escape);
            return;
        }
        question->findChild<QLineEdit *>("keyInput")->setText(answer);
        question->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }));
    QVERIFY(answers.isEmpty());
    QCOMPARE(messages.first(),
             QString("     notes.txt.zlt is encrypted. Please enter the decryption key to "
                     "continue."));
    QCOMPARE(wrongShown.first(), false);
    if (wrongShown.size() > 1)
        QCOMPARE(wrongShown.at(1), true);
    QCOMPARE(statusText(*dialog, 0), status);
    QCOMPARE(readFile(f.localPath("notes.txt")), decrypted ? QByteArray("secret\n") : QByteArray());
}

void TestDownloadDialog::decryptionBarStaysUntilTheEnd_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("status");
    QTest::newRow("wrong key, then escape") << "wrong"
                                            << "3 User canceled key input";
    QTest::newRow("damaged container") << "damaged"
                                       << "3 The encrypted file big.txt.zlt is damaged";
    QTest::newRow("decrypted") << "right"
                               << "1 Successful";
}

// The decryption bar keeps the last container's percentage through the
// entries after it, until the transfer ends and hides it.
void TestDownloadDialog::decryptionBarStaysUntilTheEnd()
{
    QFETCH(QString, how);
    QFETCH(QString, status);
    QByteArray bytes = container(QByteArray(40, 'x'));
    QVERIFY(!bytes.isEmpty());
    // Without its last block the container ends inside the content, whatever
    // its random vector (a flipped byte there would read as whole one time in 256).
    if (how == "damaged")
        bytes.chop(16);
    QVERIFY(f.setRemoteFile(9201, bytes));
    QVERIFY(f.setRemoteFile(9202, "plain bytes"));
    QList<DownloadItem> items;
    add(items, documentItem(9201, "big.txt.zlt", f.localPath()));
    add(items, documentItem(9202, "after.txt", f.localPath()));
    auto dialog = dialogFor(items);
    auto *bar = dialog->findChild<QProgressBar *>("decryptionBar");
    int last = 0;
    int lastBeforeTheEnd = -1;
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) { last = value; });
    connect(dialog->downloadThread(), &DownloadThread::uploadItemFinished, this,
            [&] { lastBeforeTheEnd = bar->value(); });
    int asked = 0;
    QVERIFY(runToEnd(*dialog, [&] {
        DecryptionKeyDialog *question = dialog->keyQuestion();
        if (!question)
            return;
        if (asked++ > 0) {
            QTest::keyClick(question, Qt::Key_Escape);
            return;
        }
        question->findChild<QLineEdit *>("keyInput")->setText(how == "wrong" ? "nope" : keyText);
        question->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }));
    QVERIFY2(statusText(*dialog, 0).startsWith(status), qPrintable(statusText(*dialog, 0)));
    QCOMPARE(statusText(*dialog, 1), QString("1 Successful"));
    QVERIFY(last > 0);
    QCOMPARE(lastBeforeTheEnd, last); // seen after the plain entry's end
    QCOMPARE(bar->value(), last);
    if (how == "right")
        QCOMPARE(last, 100);
    QVERIFY(!bar->isVisible());
}

void TestDownloadDialog::cancelWhileQuestionPending_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("how");
    QTest::newRow("overwrite, cancel button") << "overwrite"
                                              << "button";
    QTest::newRow("overwrite, escape on the window") << "overwrite"
                                                     << "escape";
    QTest::newRow("key, cancel button") << "key"
                                        << "button";
    QTest::newRow("key, close box of the window") << "key"
                                                  << "close";
}

void TestDownloadDialog::cancelWhileQuestionPending()
{
    QFETCH(QString, question);
    QFETCH(QString, how);
    QList<DownloadItem> items;
    if (question == "overwrite") {
        QVERIFY(writeFile(f.localPath("plan.pdf"), "old"));
        QVERIFY(f.setRemoteFile(9201, "new"));
        add(items, documentItem(9201, "plan.pdf", f.localPath()));
    } else {
        QVERIFY(f.setRemoteFile(9201, container("secret\n")));
        add(items, documentItem(9201, "plan.pdf.zlt", f.localPath()));
    }
    add(items, documentItem(9202, "second.txt", f.localPath()));
    auto dialog = dialogFor(items);
    bool cancelled = false;
    QVERIFY(runToEnd(*dialog, [&] {
        if (cancelled)
            return;
        cancelled = true;
        if (how == "button")
            button(dialog.get(), "cancelBtn")->click();
        else if (how == "escape")
            dialog->reject();
        else
            dialog->close();
    }));
    QVERIFY(cancelled);
    // The window stays open until the worker ended, then offers Close.
    QVERIFY(dialog->isVisible());
    QCOMPARE(button(dialog.get(), "okBtn")->text(), QString("Close"));
    QVERIFY(!dialog->overwriteQuestion());
    QVERIFY(!dialog->keyQuestion());
    QCOMPARE(statusText(*dialog, 1), QString("3 Canceled by user"));
    if (question == "overwrite")
        QCOMPARE(readFile(f.localPath("plan.pdf")), QByteArray("old"));
    QVERIFY(!QFileInfo::exists(f.localPath("second.txt")));
}

// The one key dialog of a download asks every question; each one starts as
// a fresh question would: both boxes unticked and the key hidden, whatever
// the user ticked at the question before.
void TestDownloadDialog::keyQuestionStartsUnticked_data()
{
    QTest::addColumn<QStringList>("containers");
    QTest::addColumn<QStringList>("keys"); // typed at each question in turn
    QTest::addColumn<bool>("reuseTicked"); // ticked at the first question
    QTest::newRow("repeat after a wrong key")
            << QStringList{"notes.txt.zlt"} << QStringList{"nope", keyText} << true;
    QTest::newRow("next container")
            << QStringList{"one.txt.zlt", "two.txt.zlt"} << QStringList{keyText, keyText} << false;
}

void TestDownloadDialog::keyQuestionStartsUnticked()
{
    QFETCH(QStringList, containers);
    QFETCH(QStringList, keys);
    QFETCH(bool, reuseTicked);
    const QByteArray bytes = container("secret\n");
    QVERIFY(!bytes.isEmpty());
    QList<DownloadItem> items;
    for (int i = 0; i < containers.size(); ++i) {
        QVERIFY(f.setRemoteFile(9201 + i, bytes));
        add(items, documentItem(9201 + i, containers.at(i), f.localPath()));
    }
    auto dialog = dialogFor(items);
    // Per question: "reuse ticked, shown ticked, echo mode".
    QStringList states;
    QVERIFY(runToEnd(*dialog, [&] {
        DecryptionKeyDialog *question = dialog->keyQuestion();
        if (!question || keys.isEmpty())
            return;
        auto *reuse = question->findChild<QCheckBox *>("reuseKeyCheckBox");
        auto *show = question->findChild<QCheckBox *>("showDecryptionKeyChkBox");
        auto *input = question->findChild<QLineEdit *>("keyInput");
        states << QString("%1 %2 %3")
                          .arg(reuse->isChecked())
                          .arg(show->isChecked())
                          .arg(input->echoMode() == QLineEdit::Password ? "hidden" : "clear");
        if (states.size() == 1) {
            reuse->setChecked(reuseTicked);
            show->setChecked(true);
        }
        input->setText(keys.takeFirst());
        question->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }));
    QVERIFY(keys.isEmpty());
    QCOMPARE(states, QStringList({"0 0 hidden", "0 0 hidden"}));
    for (int i = 0; i < containers.size(); ++i)
        QCOMPARE(statusText(*dialog, i), QString("1 Successful"));
}

void TestDownloadDialog::keyDialogOnItsOwn()
{
    DecryptionKeyDialog dialog;
    QSignalSpy answers(&dialog, &DecryptionKeyDialog::keyProvided);
    QCOMPARE(dialog.findChild<QLabel *>("dialogMessage")->text(),
             QString("Some files are encrypted. Please enter the decryption key to continue."));
    dialog.openForKey(nullptr, false);
    auto *input = dialog.findChild<QLineEdit *>("keyInput");
    QCOMPARE(input->echoMode(), QLineEdit::Password);
    auto *show = dialog.findChild<QCheckBox *>("showDecryptionKeyChkBox");
    show->setChecked(true);
    QCOMPARE(input->echoMode(), QLineEdit::Normal);
    show->setChecked(false);
    QCOMPARE(input->echoMode(), QLineEdit::Password);

    // The close box answers as Cancel does, once.
    input->setText("typed");
    dialog.findChild<QCheckBox *>("reuseKeyCheckBox")->setChecked(true);
    dialog.close();
    QCOMPARE(answers.size(), 1);
    QVERIFY(answers.at(0).at(0).toString().isNull());
    QCOMPARE(answers.at(0).at(1).toBool(), true);
    QVERIFY(input->text().isEmpty());
}

// A question blocks its window, and typing always lands in the key field:
// when it opens and when it is active again after another window was.
void TestDownloadDialog::keyFieldHasFocusWhenActive()
{
    QWidget main;
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main, hangMs));
    DecryptionKeyDialog dialog(&main);
    dialog.openForKey(nullptr, false);
    QVERIFY(QTest::qWaitForWindowActive(&dialog, hangMs));
    QVERIFY(dialog.windowModality() != Qt::NonModal);
    QCOMPARE(QApplication::activeModalWidget(), &dialog);
    auto *input = dialog.findChild<QLineEdit *>("keyInput");
    QTRY_VERIFY(input->hasFocus());

    // Focus left the field within the dialog, then another window was active.
    dialog.findChild<QCheckBox *>("showDecryptionKeyChkBox")->setFocus();
    QLineEdit other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other, hangMs));
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog, hangMs));
    QTRY_VERIFY(input->hasFocus());
    for (char c : QByteArray("typed"))
        QTest::keyClick(dialog.windowHandle(), c);
    QCOMPARE(input->text(), QString("typed"));
    dialog.reject();
}

// The question names the file; a long name wraps and the dialog grows with it
// instead of cutting the request off.
void TestDownloadDialog::keyMessageIsShownWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("wrongKey");
    QTest::newRow("short name") << "a.txt.zlt" << false;
    QTest::newRow("short name, wrong key") << "a.txt.zlt" << true;
    QTest::newRow("long name") << QString(40, 'n') + " " + QString(60, 'm') + ".pdf.zlt" << false;
}

void TestDownloadDialog::keyMessageIsShownWhole()
{
    QFETCH(QString, name);
    QFETCH(bool, wrongKey);
    DownloadItem entry = documentItem(9201, name, f.localPath());
    DecryptionKeyDialog dialog;
    dialog.openForKey(&entry, wrongKey);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, hangMs));
    auto *message = dialog.findChild<QLabel *>("dialogMessage");
    QVERIFY(message->text().startsWith(name));
    QVERIFY2(message->height() >= message->heightForWidth(message->width()),
             qPrintable(QString("%1 < %2")
                                .arg(message->height())
                                .arg(message->heightForWidth(message->width()))));
    dialog.reject();
}

void TestDownloadDialog::revisionsAndDocuments()
{
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    add(items, folderItem(9112, "Sub", f.localPath("Reports"), 0));
    add(items, documentItem(9203, "notes.txt", f.localPath("Reports/Sub"), 2, 9112));
    add(items, documentItem(9202, "README", f.localPath("Reports"), 0));
    auto dialog = dialogFor(items);
    const QString original = structure(dialog->itemList());

    box(dialog.get(), "revsChkBox")->setChecked(true);
    QVERIFY(revisionsFetched(dialog.get()));
    QCOMPARE(names(dialog->itemList()),
             QStringList({"Reports", "plan.pdf", "     plan (rev 1).pdf", "     plan (rev 2).pdf",
                          "Sub", "notes.txt", "README", "     README(rev 1)"}));
    QCOMPARE(structure(dialog->itemList()),
             QString("-1[1,2,3,4,6,7] 0[] 0[] 0[] 0[5] 4[] 0[] 0[]"));
    const DownloadItem revision = dialog->itemList().at(2);
    QCOMPARE(revision.revisionId, 9301);
    QCOMPARE(revision.lastRevisionId, -1);
    QCOMPARE(revision.description, QString("first"));
    QCOMPARE(revision.size, 1001.0); // its own listed size bounds its download
    QCOMPARE(dialog->currentFileCount(), 6);
    QCOMPARE(dialog->headerText(), "2 folders, 6 files download to " + f.localPath());

    box(dialog.get(), "docsChkBox")->setChecked(false);
    QVERIFY(!box(dialog.get(), "revsChkBox")->isEnabled());
    QCOMPARE(names(dialog->itemList()), QStringList({"Reports", "Sub"}));
    QCOMPARE(structure(dialog->itemList()), QString("-1[1] 0[]"));
    QCOMPARE(dialog->currentFileCount(), 0);

    box(dialog.get(), "docsChkBox")->setChecked(true);
    QVERIFY(revisionsFetched(dialog.get()));
    QCOMPARE(dialog->itemList().size(), 8); // revisions still asked for
    box(dialog.get(), "revsChkBox")->setChecked(false);
    QCOMPARE(structure(dialog->itemList()), original);
    QCOMPARE(dialog->currentFileCount(), 3);
}

void TestDownloadDialog::synchOptionKeepsDocumentsWithoutRevisions()
{
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    RestFolder reports;
    reports.id = 9111;
    reports.name = "Reports";
    auto dialog = dialogFor(items, {reports});
    box(dialog.get(), "revsChkBox")->setChecked(true);
    QVERIFY(revisionsFetched(dialog.get()));
    QCOMPARE(dialog->itemList().size(), 4);
    box(dialog.get(), "synchChkBox")->setChecked(true);
    QVERIFY(!box(dialog.get(), "revsChkBox")->isChecked());
    QVERIFY(!box(dialog.get(), "revsChkBox")->isEnabled());
    QVERIFY(!box(dialog.get(), "docsChkBox")->isEnabled());
    QCOMPARE(dialog->itemList().size(), 2);
    box(dialog.get(), "synchChkBox")->setChecked(false);
    QVERIFY(box(dialog.get(), "revsChkBox")->isEnabled());
    QVERIFY(!box(dialog.get(), "revsChkBox")->isChecked());
}

void TestDownloadDialog::documentListLandsInTheFolder()
{
    QList<DownloadItem> items;
    add(items, folderItem(9112, "a:b", f.localPath()));
    RestFolder folder;
    folder.id = 9112;
    folder.name = "a:b";
    auto dialog = dialogFor(items, {folder});
    box(dialog.get(), "listChkBox")->setChecked(true);
    QVERIFY(runToEnd(*dialog));
    QCOMPARE(readFile(f.localPath("a b/9112.xls")),
             QByteArray("PK\x03\x04"
                        "fake-spreadsheet-9112"));
}

void TestDownloadDialog::cancelsStayWithTheirOwnWork()
{
    const auto waiting = [this] { return f.service().waitingAt("dl"); };
    f.service().control(
            "script",
            QJsonObject{{"path", "api/download/Document"},
                        {"answer",
                         QJsonObject{{"held", QJsonObject{{"size", 65536}, {"gate", "dl"}}}}}});
    QList<DownloadItem> items;
    add(items, documentItem(9201, "plan.bin", f.localPath()));
    add(items, documentItem(9202, "second.bin", f.localPath()));
    auto dialog = dialogFor(items);
    QSignalSpy finished(dialog->downloadThread(), &QThread::finished);
    button(dialog.get(), "okBtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), 1, hangMs);

    // A cancel of the GUI thread's own requests leaves the download alone.
    f.session()->setCancelled(true);
    f.service().control("release", QJsonObject{{"gate", "dl"}});
    QVERIFY(heard(finished));
    f.session()->setCancelled(false);
    QCoreApplication::processEvents();
    QCOMPARE(statusText(*dialog, 0), QString("1 Successful"));
    QCOMPARE(readFile(f.localPath("plan.bin")).size(), 65536);

    // The window's cancel leaves the GUI thread's requests alone.
    f.service().control(
            "script",
            QJsonObject{{"path", "api/download/Document"},
                        {"answer",
                         QJsonObject{{"held", QJsonObject{{"size", 65536}, {"gate", "dl2"}}}}}});
    QList<DownloadItem> more;
    add(more, documentItem(9201, "third.bin", f.localPath()));
    auto second = dialogFor(more);
    QSignalSpy secondFinished(second->downloadThread(), &QThread::finished);
    button(second.get(), "okBtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("dl2"), 1, hangMs);
    button(second.get(), "cancelBtn")->click();
    QVERIFY(heard(secondFinished));
    QCoreApplication::processEvents();
    QCOMPARE(statusText(*second, 0), QString("3 Canceled by user"));
    QVERIFY(!QFileInfo::exists(f.localPath("third.bin")));
    QCOMPARE(f.session()->getDocumentStatuses(9101).size(), 2);
    f.service().control("release", QJsonObject{{"gate", "dl2"}});
}

void TestDownloadDialog::failedDocumentListShowsABox()
{
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, folderItem(9112, "Sub", f.localPath()));
    RestFolder first, second;
    first.id = 9111;
    first.name = "Reports";
    second.id = 9112;
    second.name = "Sub";
    f.service().scriptAnswer("api/rest/Folder", 500, R"({"Result":"ERROR","Message":"broken"})", 1);
    auto dialog = dialogFor(items, {first, second});
    box(dialog.get(), "listChkBox")->setChecked(true);
    QVERIFY(runToEnd(*dialog));
    QCOMPARE(prompts->texts().size(), 1);
    QVERIFY(prompts->texts().at(0).startsWith(
            "An error occured while downloading document lists. Error message: "));
    QCOMPARE(prompts->boxes.at(0).icon, Prompts::Icon::Warning);
    QCOMPARE(prompts->boxes.at(0).title, QString("Error"));
    // The lists after the failed one are not fetched.
    QVERIFY(!QFileInfo::exists(f.localPath("Sub/9112.xls")));
    QCOMPARE(button(dialog.get(), "okBtn")->text(), QString("Close"));
}

void TestDownloadDialog::changedNamesAreReported()
{
    // A second transfer starts with an empty record.
    DownloadDialog::addChangedFileName("left over", "from before");
    QList<DownloadItem> items;
    add(items, folderItem(9111, "x?y", f.localPath()));
    add(items, documentItem(9201, ".hidden", f.localPath("x y"), 0));
    auto dialog = dialogFor(items);
    QVERIFY(runToEnd(*dialog));
    QCOMPARE(prompts->texts().size(), 1);
    QVERIFY(prompts->texts().at(0).endsWith("\n\nx?y -> x y\n.hidden -> _hidden\n"));
    // A report, not a failure: a box without icon.
    QCOMPARE(prompts->boxes.at(0).icon, Prompts::Icon::NoIcon);
    QCOMPARE(prompts->boxes.at(0).title, QString("Warning"));
}

void TestDownloadDialog::savedAsSynchRecordsDecryptedFile()
{
    const QByteArray bytes = container("secret\n");
    QVERIFY(!bytes.isEmpty());
    QVERIFY(f.setRemoteFile(9201, bytes));
    QVERIFY(f.setRemoteFile(9202, "readme"));
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Re:ports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf.zlt", f.localPath("Re ports"), 0));
    add(items, documentItem(9202, "README", f.localPath("Re ports"), 0));
    items[1].statusName = "Approved";
    items[1].description = "Plan";
    RestFolder folder;
    folder.id = 9111;
    folder.name = "Re:ports";
    auto dialog = std::make_unique<DownloadDialog>(
            items, 1, 2, f.session(), f.localPath(),
            QMap<int, QMap<int, QString>>{{9101, {{1, "Draft"}, {2, "Approved"}}}},
            QList<RestFolder>{folder});
    dialog->show();
    box(dialog.get(), "synchChkBox")->setChecked(true);
    box(dialog.get(), "listChkBox")->setChecked(true);
    const int before = getSynchs().size();
    QVERIFY(runToEnd(*dialog, [&] {
        if (DecryptionKeyDialog *question = dialog->keyQuestion()) {
            question->findChild<QLineEdit *>("keyInput")->setText(keyText);
            question->findChild<QDialogButtonBox *>("buttonBox")
                    ->button(QDialogButtonBox::Ok)
                    ->click();
        }
    }));
    QCOMPARE(readFile(f.localPath("Re ports/plan.pdf")), QByteArray("secret\n"));
    QVERIFY(!QFileInfo::exists(f.localPath("Re ports/plan.pdf.zlt")));

    const QList<SynchEntry> synchs = getSynchs();
    QCOMPARE(synchs.size(), before + 1);
    QCOMPARE(synchs.last().localPath, f.localPath() + "/Re ports");
    QCOMPARE(synchs.last().folderID, QString("9111"));
    QVERIFY(synchs.last().isDownload());
    QVERIFY(synchs.last().detailsList);

    QSettings state(f.localPath("Re ports/.property"), QSettings::IniFormat);
    QCOMPARE(state.value("9201/name").toString(), QString("plan.pdf"));
    QCOMPARE(state.value("9201/status").toString(), QString("2"));
    QCOMPARE(state.value("9201/description").toString(), QString("Plan"));
    QCOMPARE(state.value("9201/hash").toString(),
             QString(QCryptographicHash::hash("secret\n", QCryptographicHash::Sha1).toHex()));
    QCOMPARE(state.value("9202/name").toString(), QString("README"));
    QCOMPARE(state.value("9202/status").toString(), QString("1"));
    QVERIFY(QFileInfo::exists(f.localPath("Re ports/9111.xls")));
}

// The folder is downloaded again into the folder a saved synch has: Start
// says so before anything is fetched. Started without the synch, the
// download is done and that synch's state file stays as it was; cancelled,
// nothing is fetched.
void TestDownloadDialog::synchOfASynchedFolderIsRefused_data()
{
    QTest::addColumn<bool>("startWithout");
    QTest::newRow("started without the synch") << true;
    QTest::newRow("cancelled") << false;
}

void TestDownloadDialog::synchOfASynchedFolderIsRefused()
{
    QFETCH(bool, startWithout);
    QVERIFY(f.setRemoteFile(9201, "plan"));
    QVERIFY(QDir().mkpath(f.localPath("Reports")));
    const QByteArray state = "[9201]\nname=plan.pdf\nrevision=4\n";
    QVERIFY(writeFile(f.localPath("Reports/.property"), state));
    addSlaveSynch(f.localPath("Reports"), "9111", false);
    const QList<SynchEntry> saved = getSynchs();
    // Later tests save synchs of the same folder.
    const auto forget = qScopeGuard([&] { deleteSynch(saved.last().id); });
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    RestFolder folder;
    folder.id = 9111;
    folder.name = "Reports";
    auto dialog = dialogFor(items, {folder});
    box(dialog.get(), "synchChkBox")->setChecked(true);
    prompts->answer(startWithout ? Prompts::Yes : Prompts::Cancel);
    if (startWithout) {
        QVERIFY(runToEnd(*dialog));
        QCOMPARE(readFile(f.localPath("Reports/plan.pdf")), QByteArray("plan"));
    } else {
        button(dialog.get(), "okBtn")->click();
        QCoreApplication::processEvents();
        QCOMPARE(button(dialog.get(), "okBtn")->text(), QString("Start"));
        QVERIFY(!dialog->downloadThread()->isRunning());
        for (const FakeRequest &request : f.service().requests())
            QVERIFY2(!request.target.startsWith("/api/download"), request.target.constData());
    }
    QCOMPARE(box(dialog.get(), "synchChkBox")->isChecked(), !startWithout);
    QCOMPARE(readFile(f.localPath("Reports/.property")), state);
    QCOMPARE(getSynchs().size(), saved.size());
    // Asked once, and nothing more said at the end.
    QCOMPARE(prompts->texts(),
             QStringList("This transfer can't be saved as synch for:\n\"" + f.localPath("Reports") +
                         "\": This entry synchs a local subfolder of an already existing synch. "
                         "This is not allowed. Check synch " +
                         saved.last().id +
                         ".\n\nStart it without saving it as synch, or cancel and nothing is "
                         "transferred."));
    const ScriptedPrompts::Box &question = prompts->boxes.at(0);
    QCOMPARE(question.icon, Prompts::Icon::Question);
    QCOMPARE(question.title, QString("Save this transfer as synch"));
    QCOMPARE(question.buttons, int(Prompts::Yes | Prompts::Cancel));
    QCOMPARE(question.defaultButton, int(Prompts::Cancel));
    QCOMPARE(question.buttonTexts.value(Prompts::Yes), QString("Start without synch"));
}

// A folder a synch was saved for after Start is refused at the end, and the
// transfer leaves that synch's state files (its folder's and below) as they
// were; the other folder is saved with the state of its file.
void TestDownloadDialog::refusedSynchKeepsItsStateFiles()
{
    QVERIFY(QDir().mkpath(f.localPath("Reports/sub")));
    QVERIFY(QDir().mkpath(f.localPath("Archive")));
    const QByteArray state = "[9201]\nname=plan.pdf\nrevision=4\n";
    QVERIFY(writeFile(f.localPath("Reports/.property"), state));
    for (const char *name : {"Reports/plan.pdf", "Reports/sub/deep.txt", "Archive/old.txt"})
        QVERIFY(writeFile(f.localPath(name), name));
    addSlaveSynch(f.localPath("Reports"), "9111", false);
    const int before = getSynchs().size();
    const auto forget = qScopeGuard([&] {
        while (getSynchs().size() >= before)
            deleteSynch(getSynchs().last().id);
    });
    RestFolder reports;
    reports.id = 9111;
    reports.name = "Reports";
    RestFolder archive;
    archive.id = 9112;
    archive.name = "Archive";
    const QList<TransferSynchs::TransferredFile> files{
            {QFileInfo(f.localPath("Reports/plan.pdf")), 9201, 5, "", 1},
            {QFileInfo(f.localPath("Reports/sub/deep.txt")), 9203, 5, "", 1},
            {QFileInfo(f.localPath("Archive/old.txt")), 9202, 5, "", 1}};

    const QList<TransferSynchs::Refusal> refused = TransferSynchs::saveDownloadSynchs(
            {reports, archive}, f.localPath() + "/", false, files, f.held());

    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().localPath, f.localPath("Reports"));
    QCOMPARE(readFile(f.localPath("Reports/.property")), state);
    QVERIFY(!QFileInfo::exists(f.localPath("Reports/sub/.property")));
    QCOMPARE(getSynchs().size(), before + 1);
    QCOMPARE(getSynchs().last().localPath, f.localPath("Archive"));
    QSettings archiveState(f.localPath("Archive/.property"), QSettings::IniFormat);
    QCOMPARE(archiveState.value("9202/name").toString(), QString("old.txt"));
}

// Of two folders, the one a saved synch has is named at Start; started
// without its synch, the other folder is still saved as a synch, with the
// state of its file, and the named one's state file stays as it was.
void TestDownloadDialog::startWithoutSynchKeepsTheOthers()
{
    QVERIFY(f.setRemoteFile(9201, "plan"));
    QVERIFY(f.setRemoteFile(9202, "old"));
    QVERIFY(QDir().mkpath(f.localPath("Reports")));
    const QByteArray state = "[9201]\nname=plan.pdf\nrevision=4\n";
    QVERIFY(writeFile(f.localPath("Reports/.property"), state));
    addSlaveSynch(f.localPath("Reports"), "9111", false);
    const int before = getSynchs().size();
    const auto forget = qScopeGuard([&] {
        while (getSynchs().size() >= before)
            deleteSynch(getSynchs().last().id);
    });
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    add(items, folderItem(9112, "Archive", f.localPath()));
    add(items, documentItem(9202, "old.txt", f.localPath("Archive"), 2, 9112));
    RestFolder reports;
    reports.id = 9111;
    reports.name = "Reports";
    RestFolder archive;
    archive.id = 9112;
    archive.name = "Archive";
    auto dialog = dialogFor(items, {reports, archive});
    box(dialog.get(), "synchChkBox")->setChecked(true);
    prompts->answer(Prompts::Yes);
    QVERIFY(runToEnd(*dialog));
    QCOMPARE(readFile(f.localPath("Reports/plan.pdf")), QByteArray("plan"));
    QCOMPARE(readFile(f.localPath("Archive/old.txt")), QByteArray("old"));

    QVERIFY(box(dialog.get(), "synchChkBox")->isChecked());
    QCOMPARE(readFile(f.localPath("Reports/.property")), state);
    const QList<SynchEntry> synchs = getSynchs();
    QCOMPARE(synchs.size(), before + 1);
    QCOMPARE(synchs.last().localPath, f.localPath("Archive"));
    QCOMPARE(synchs.last().folderID, QString("9112"));
    QSettings archiveState(f.localPath("Archive/.property"), QSettings::IniFormat);
    QCOMPARE(archiveState.value("9202/name").toString(), QString("old.txt"));
    // Asked once, naming the one folder; nothing more said at the end.
    QCOMPARE(prompts->texts().size(), 1);
    QVERIFY2(prompts->texts().at(0).contains("\"" + f.localPath("Reports") + "\": "),
             qPrintable(prompts->texts().at(0)));
    QVERIFY2(!prompts->texts().at(0).contains("Archive"), qPrintable(prompts->texts().at(0)));
}

void TestDownloadDialog::failedRevisionFetchKeepsList()
{
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    auto dialog = dialogFor(items);
    f.service().scriptAnswer("api/rest/Document", 404, R"({"Result":"ERROR"})", 1);
    box(dialog.get(), "revsChkBox")->setChecked(true);
    QVERIFY(revisionsFetched(dialog.get()));
    QCOMPARE(
            prompts->texts(),
            QStringList(
                    R"(An error occured while fetching revisions. Error message: {"Result":"ERROR"})"));
    QCOMPARE(dialog->itemList().size(), 2);
    QVERIFY(box(dialog.get(), "revsChkBox")->isChecked());
}

// The revisions are asked off the window's thread: its events go on while
// the service is slow.
void TestDownloadDialog::windowGoesOnWhileRevisionsAreFetched()
{
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    auto dialog = dialogFor(items);
    f.service().scriptDelayed("api/rest/Document", 2.0, 200, R"({"Result":"OK","Items":[]})");
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    box(dialog.get(), "revsChkBox")->setChecked(true);
    QVERIFY(revisionsFetched(dialog.get()));
    QCOMPARE(names(dialog->itemList()), QStringList({"Reports", "plan.pdf"}));
    QVERIFY(box(dialog.get(), "revsChkBox")->isChecked());
    QVERIFY(prompts->texts().isEmpty());
    QVERIFY2(ticks >= 25, qPrintable(QString::number(ticks)));
}

// Cancelling the "Fetching revisions" window asks nothing more, unchecks
// "Include revisions" and shows the list of the drop.
void TestDownloadDialog::cancelledRevisionFetchShowsTheDropsList()
{
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    add(items, documentItem(9202, "README", f.localPath("Reports"), 0));
    auto dialog = dialogFor(items);
    const QString original = structure(dialog->itemList());
    // The user cancels while the first document's revisions are asked for.
    f.service().control("hold",
                        {{"path", "api/rest/Document"}, {"when", "after"}, {"gate", "rev"}});
    f.service().clearRequests();
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, [&] {
        auto *progress = dialog->findChild<QProgressDialog *>();
        if (!progress || f.service().waitingAt("rev") != 1)
            return;
        progress->cancel();
        f.service().control("release", {{"gate", "rev"}});
        poll.stop();
    });
    poll.start();
    box(dialog.get(), "revsChkBox")->setChecked(true);
    QVERIFY(revisionsFetched(dialog.get()));
    QVERIFY(!poll.isActive());
    QVERIFY(!box(dialog.get(), "revsChkBox")->isChecked());
    QCOMPARE(structure(dialog->itemList()), original);
    QCOMPARE(dialog->currentFileCount(), 2);
    int asked = 0;
    for (const FakeRequest &request : f.service().requests())
        asked += request.target.startsWith("/api/rest/Document");
    QCOMPARE(asked, 1);
    QVERIFY(prompts->texts().isEmpty());
}

// ------------------------------------------------------------------ the drop

void TestDownloadDialog::dropRefused_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("validParent");
    QTest::newRow("empty area") << LocalTreeModel::remoteItemsType << int(Qt::CopyAction) << false;
    QTest::newRow("move") << LocalTreeModel::remoteItemsType << int(Qt::MoveAction) << true;
    QTest::newRow("other payload") << QString("text/uri-list") << int(Qt::CopyAction) << true;
}

void TestDownloadDialog::dropRefused()
{
    QFETCH(QString, format);
    QFETCH(int, action);
    QFETCH(bool, validParent);
    QString localPath, remotePath;
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    bool opened = false;
    model.setDownloadDialogRunner([&](DownloadDialog &) { opened = true; });
    RestProject project;
    project.id = 9101;
    project.name = "Alpha";
    QMimeData data;
    data.setData(format, DragPayload::encode({DragPayload::projectEntry(project)}));
    const QModelIndex parent = validParent ? model.index(f.localPath()) : QModelIndex();
    QVERIFY(!model.dropMimeData(&data, Qt::DropAction(action), -1, -1, parent));
    QVERIFY(!opened);
    QVERIFY(f.service().requests().isEmpty());
}

void TestDownloadDialog::dropOfProjectBuildsDepthFirstList()
{
    QString localPath, remotePath = "before";
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    QList<DownloadItem> built;
    QString header;
    model.setDownloadDialogRunner([&](DownloadDialog &dialog) {
        built = dialog.itemList();
        header = dialog.headerText();
    });
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType, alphaProjectPayload());
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(dropEnded());

    QCOMPARE(names(built),
             QStringList({"Alpha", "Reports", "plan.pdf", "README", "a:b", "notes.txt", "Inbox",
                          "Old"}));
    QCOMPARE(structure(built), QString("-1[1,6] 0[2,3,4] 1[] 1[] 1[5] 4[] 0[7] 6[]"));
    QCOMPARE(header, "5 folders, 3 files download to " + f.localPath());
    QCOMPARE(built.at(1).localDir, f.localPath() + "/Alpha");
    QCOMPARE(built.at(5).localDir, f.localPath() + "/Alpha/Reports/a b");
    QCOMPARE(built.at(5).path, QString("Alpha/Reports/a:b"));
    QCOMPARE(built.at(2).statusName, QString("Approved"));
    QCOMPARE(built.at(5).statusName, QString()); // status 7 is unknown
    QCOMPARE(built.at(2).lastRevisionId, 9303);
    QCOMPARE(built.at(2).size, 1000.0); // the listed size bounds the download
    QCOMPARE(built.at(6).folderType, QString("mail"));
    QCOMPARE(remotePath, QString());
    QCOMPARE(localPath, f.localPath());
    // One status request for the project, however many documents it has.
    int statusRequests = 0;
    for (const FakeRequest &request : f.service().requests())
        statusRequests += request.target.startsWith("/api/rest/DocumentStatus");
    QCOMPARE(statusRequests, 1);
}

// Events handled while the list is built may end the session (a failed
// keep-alive, a new sign-in): the walk stops instead of using it. The
// session is the owner's, as the program's is: the walk's hold keeps it
// until the walk is back.
void TestDownloadDialog::dropStopsWhenTheSessionGoesMidway()
{
    auto *session =
            new Rest(f.service().baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"),
                     QString(), QString(), QString(), QString());
    SessionOwner::instance().adopt(session);
    QString localPath, remotePath;
    LocalTreeModel model(session, &localPath, &remotePath);
    model.setRootPath(f.localPath());
    bool opened = false;
    model.setDownloadDialogRunner([&](DownloadDialog &) { opened = true; });
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType, alphaProjectPayload());
    QTimer::singleShot(0, [] { SessionOwner::instance().close(); });
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(dropEnded());
    QVERIFY(!SessionOwner::instance().hold());
    QVERIFY(!model.session());
    QVERIFY(!opened);
}

// A request of the walk may open a prompt (a multi-factor token) in which
// the session ends: the walk keeps the session until the request is back,
// then stops; the session goes, and logs off, after that.
void TestDownloadDialog::dropKeepsItsSessionThroughAPrompt()
{
    auto *session =
            new Rest(f.service().baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"),
                     QString(), QString(), QString(), QString());
    SessionOwner::instance().adopt(session);
    QString localPath, remotePath;
    LocalTreeModel model(session, &localPath, &remotePath);
    model.setRootPath(f.localPath());
    bool opened = false;
    model.setDownloadDialogRunner([&](DownloadDialog &) { opened = true; });
    f.service().control("mfa", QJsonObject{{"path", "api/rest/Folder"}, {"token", "123456"}});
    SessionClosingPrompt prompt(session);
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType, alphaProjectPayload());
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(dropEnded());
    QVERIFY(prompt.asked);
    QVERIFY(prompt.heldInPrompt);
    QVERIFY(!opened);
    QVERIFY(prompt.watched.isNull());
    QVERIFY(!SessionOwner::instance().hold().get());
    QVERIFY(!model.session());
    int logoffs = 0;
    for (const FakeRequest &request : f.service().requests())
        logoffs += request.target.startsWith("/api/Logoff");
    QCOMPARE(logoffs, 1);
}

// A closed session that a worker still holds is no longer the tree's: its
// drops wait for the next session.
void TestDownloadDialog::closedSessionLeavesTheTree()
{
    auto *session =
            new Rest(f.service().baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"),
                     QString(), QString(), QString(), QString());
    SessionOwner::instance().adopt(session);
    QString localPath, remotePath;
    LocalTreeModel model(session, &localPath, &remotePath);
    const std::shared_ptr<Rest> worker = SessionOwner::instance().hold();
    SessionOwner::instance().close();
    QCOMPARE(worker.get(), session);
    QVERIFY(!model.session());
}

void TestDownloadDialog::dropOfFolderAndDocumentOnAFile()
{
    QVERIFY(writeFile(f.localPath("existing.txt"), "x"));
    QString localPath, remotePath;
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    QList<DownloadItem> built;
    model.setDownloadDialogRunner([&](DownloadDialog &dialog) { built = dialog.itemList(); });

    RestFolder folder;
    folder.objectType = "Folder";
    folder.id = 9112;
    folder.name = "a:b";
    folder.setType("documents");
    folder.setProjectId(9101);
    folder.path = "Reports/a:b";
    RestDocument document;
    document.objectType = "Document";
    document.id = 9202;
    document.name = "README";
    document.folderId = 9111;
    document.statusId = 1;
    document.size = 24;
    QMimeData data;
    data.setData(
            LocalTreeModel::remoteItemsType,
            DragPayload::encode({DragPayload::documentEntry(document, 9101, "Alpha", "Reports"),
                                 DragPayload::folderEntry(folder, "Alpha")}));
    QTRY_VERIFY(model.index(f.localPath("existing.txt")).isValid());
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1,
                               model.index(f.localPath("existing.txt"))));
    QVERIFY(dropEnded());
    QCOMPARE(names(built), QStringList({"README", "a:b", "notes.txt"}));
    QCOMPARE(structure(built), QString("-1[] -1[2] 1[]"));
    QCOMPARE(built.at(0).localDir, f.localPath());
    QCOMPARE(built.at(0).statusName, QString("Draft"));
    // A dragged document's size comes rounded in the payload: no bound. A
    // listed one's is exact.
    QCOMPARE(built.at(0).size, 0.0);
    QCOMPARE(built.at(2).size, 10.0);
    QCOMPARE(remotePath, built.at(0).path);
    QCOMPARE(localPath, f.localPath());
}

void TestDownloadDialog::dropLargerThanFreeSpaceIsRefused()
{
    QString localPath, remotePath;
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    bool opened = false;
    model.setDownloadDialogRunner([&](DownloadDialog &) { opened = true; });
    const qint64 free = LocalTreeModel::freeSpace(f.localPath());
    QVERIFY(free > 0);
    QCOMPARE(LocalTreeModel::freeSpace(f.localPath("no such folder")), qint64(-1));

    RestDocument document;
    document.objectType = "Document";
    document.id = 9202;
    document.name = "huge.bin";
    document.folderId = 9111;
    document.size = 4.0e18; // beyond any disk
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType,
                 DragPayload::encode({DragPayload::documentEntry(document, 9101, "Alpha", "R")}));
    // Accepted: the list is built before the check refuses it.
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(dropEnded());
    QVERIFY(!opened);
    QCOMPARE(prompts->titles(), QStringList("Warning"));
    QCOMPARE(prompts->boxes.at(0).icon, Prompts::Icon::NoIcon);
    QCOMPARE(prompts->boxes.at(0).buttons, int(Prompts::Ok));
    QVERIFY(prompts->texts().at(0).startsWith("Total download size ("));
    QVERIFY(prompts->texts().at(0).contains(") exceeds available disk space ("));
    QCOMPARE(localPath, QString());
}

void TestDownloadDialog::dropAtTheFreeSpace_data()
{
    // Free bytes against a total of 5,000 (two documents of 2,000 and 3,000).
    QTest::addColumn<qint64>("free");
    QTest::addColumn<bool>("opened");
    QTest::newRow("one byte less free") << qint64(4999) << false;
    QTest::newRow("exactly the total free") << qint64(5000) << false;
    QTest::newRow("one byte more free") << qint64(5001) << true;
}

void TestDownloadDialog::dropAtTheFreeSpace()
{
    QFETCH(qint64, free);
    QFETCH(bool, opened);
    QString localPath, remotePath;
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    bool dialogOpened = false;
    model.setDownloadDialogRunner([&](DownloadDialog &) { dialogOpened = true; });
    QStringList measured;
    model.setFreeSpaceReader([&](const QString &folder) {
        measured << folder;
        return free;
    });
    QStringList entries;
    for (int i = 0; i < 2; ++i) {
        RestDocument document;
        document.objectType = "Document";
        document.id = 9203 + i;
        document.name = QStringLiteral("part%1.bin").arg(i);
        document.folderId = 9111;
        document.size = 2000 + 1000 * i;
        entries << DragPayload::documentEntry(document, 9101, "Alpha", "R");
    }
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType, DragPayload::encode(entries));
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(dropEnded());
    QCOMPARE(dialogOpened, opened);
    QCOMPARE(measured, QStringList{f.localPath()});
    if (opened) {
        QVERIFY(prompts->texts().isEmpty());
        return;
    }
    QCOMPARE(
            prompts->texts(),
            QStringList(QStringLiteral("Total download size (%1) exceeds available disk space (%2)")
                                .arg(humanReadableSize(5000), humanReadableSize(double(free)))));
}

void TestDownloadDialog::dropGoesOnAfterAFailedFetch_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown"); // after the box's own text
    QTest::newRow("service error")
            << 500 << QByteArray(R"({"Result":"ERROR"})") << R"({"Result":"ERROR"})";
    // Why, not the page the server sent in place of its list.
    QTest::newRow("unreadable answer") << 200 << QByteArray("<html><body>Maintenance</body></html>")
                                       << "The server's answer could not be read: it is not JSON";
}

void TestDownloadDialog::dropGoesOnAfterAFailedFetch()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    QString localPath, remotePath;
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    QList<DownloadItem> built;
    model.setDownloadDialogRunner([&](DownloadDialog &dialog) { built = dialog.itemList(); });
    f.service().scriptBytes("api/rest/Document", status, answer, 1, "f=9111");
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType, alphaProjectPayload());
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(dropEnded());
    QCOMPARE(prompts->texts(),
             QStringList("An error occured while retreiving the documents of a folder. Error "
                         "message: " +
                         shown));
    // The folder's subfolders were still fetched.
    QCOMPARE(names(built), QStringList({"Alpha", "Reports", "a:b", "notes.txt", "Inbox", "Old"}));
}

// The drop returns while its list is built; another drop meanwhile is
// refused and asks nothing, and the first one's dialog still opens.
void TestDownloadDialog::dropWhileAListIsBuiltIsRefused()
{
    QString localPath, remotePath;
    LocalTreeModel model(f.session(), &localPath, &remotePath);
    model.setRootPath(f.localPath());
    int opened = 0;
    model.setDownloadDialogRunner([&](DownloadDialog &) { ++opened; });
    f.service().control("hold", {{"path", "api/rest/Folder"}, {"when", "after"}, {"gate", "top"}});
    QMimeData data;
    data.setData(LocalTreeModel::remoteItemsType, alphaProjectPayload());
    QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QTRY_COMPARE_WITH_TIMEOUT(f.service().waitingAt("top"), 1, hangMs);
    f.service().clearRequests();
    QVERIFY(!model.dropMimeData(&data, Qt::CopyAction, -1, -1, model.index(f.localPath())));
    QVERIFY(f.service().requests().isEmpty());
    f.service().control("release", {{"gate", "top"}});
    QVERIFY(dropEnded());
    QCOMPARE(opened, 1);
}

OVT_TEST_MAIN(TestDownloadDialog)
#include "tst_downloaddialog.moc"
