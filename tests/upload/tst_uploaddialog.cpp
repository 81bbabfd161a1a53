// The upload dialog on the offscreen platform against the fake service: the
// list page with its editors, Escape while preparing and while running, the
// whole upload with the failure count, the options that exclude a synch, a
// synch saved after the upload, and the stored header state.
#include "TestFiles.h"
#include "TestMain.h"
#include "TransferEntries.h"
#include "TransferFixture.h"
#include "Waits.h"
#include "WidgetPixels.h"

#include "base/Globals.h"
#include "base/Prompts.h"
#include "base/TransferProxyModels.h"
#include "rest/Rest.h"
#include "rest/RestProject.h"
#include "synch/SynchRecords.h"
#include "synch/TransferSynchs.h"
#include "transfer/HeaderLinkDialog.h"
#include "transfer/UploadColumns.h"
#include "transfer/UploadDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableView>

#include <functional>
#include <memory>

namespace {

constexpr int projectId = 300;
const QList<RestDocumentStatus> statuses{RestDocumentStatus(1, QStringLiteral("Draft"), 0),
                                         RestDocumentStatus(2, QStringLiteral("Final"), 1)};

// Answers every box with its default button and remembers the texts.
class RecordingPrompts : public Prompts::Handler
{
public:
    int ask(Prompts::Icon icon, const QString &title, const QString &text, int,
            int defaultButton) override
    {
        icons << icon;
        boxes << title + ": " + text;
        if (onAsk)
            onAsk();
        return answers.isEmpty() ? defaultButton : answers.takeFirst();
    }
    QList<Prompts::Icon> icons;
    QStringList boxes;
    // Answers to the next boxes, in turn; then each box's default.
    QList<int> answers;
    std::function<void()> onAsk;
};

} // namespace

class TestUploadDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void editorsOnlyForShortLists_data();
    void editorsOnlyForShortLists();
    void escapeWhilePreparing();
    void failedPreparationSaysWhy_data();
    void failedPreparationSaysWhy();
    void headerQuestion_data();
    void headerQuestion();
    void uploadRunsAndCountsFailures();
    void escapeWhileRunning();
    void synchExcludesEncryptionAndDwgOnly();
    void optionStates_data();
    void optionStates();
    void storedValuesShownWhole();
    void encryptionWithoutKeyRefused();
    void synchSavedAfterUpload();
    void synchOnAnUnreadableListingSaysWhy();
    void synchOverlapAskedAtStart_data();
    void synchOverlapAskedAtStart();
    void refusedSynchKeepsItsStateFiles();
    void startWithoutSynchKeepsTheOthers_data();
    void startWithoutSynchKeepsTheOthers();
    void synchListsTheDestinationsSubfolders_data();
    void synchListsTheDestinationsSubfolders();
    void includeDocumentsSwitch();
    void dwgOnlySelection();
    void defaultsRewritePreviousDefaults();
    void headerStateRoundTrip();
    void malformedHeaderState_data();
    void malformedHeaderState();

private:
    void script(const QString &path, const QString &query, const QString &items);
    QList<UploadItem> filesEntries(int count);
    std::unique_ptr<UploadDialog> openDialog(const QList<UploadItem> &items, int folders, int files,
                                             const QList<QFileInfo> &dropped = {});
    QString path(const QString &name) const { return f.localPath(name); }
    template<typename T>
    T *child(UploadDialog &dialog, const QString &name)
    {
        return dialog.findChild<T *>(name);
    }
    void writeHeaderState(const QByteArray &value);

    // Its local folder holds the dropped files.
    TransferFixture f;
    RestFolder destination;
    RecordingPrompts prompts;
};

void TestUploadDialog::initTestCase()
{
    QVERIFY(f.start());
    Globals::setTempDocsFolder(f.configPath("temp"));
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
    Prompts::install(nullptr);
}

void TestUploadDialog::init()
{
    f.endSession();
    f.service().reset();
    prompts.boxes.clear();
    prompts.icons.clear();
    prompts.onAsk = nullptr;
    prompts.answers.clear();
    QFile::remove(Globals::settingsFilePath());
    QVERIFY(f.tokenSession());
    f.session()->cacheFolderAccess(destination);
    f.service().control("folderaccess",
                        {{"access", QJsonObject{{"ADD", true}, {"ADD_SUBFOLDER", true}}}});
    f.service().scriptAnswer("api/rest/Contact", 200,
                             R"({"Result":"OK","Items":[{"ObjectType":"CONTACT","ID":9}]})", -1,
                             "p=300&admin=admin");
    script("api/rest/Document", "f=310", "[]");
    script("api/rest/RepositoryLink",
           "f=310&expand=CONTACT,FORMFIELD,FORMFIELDOPTION,FORMRECORD,DOCUMENT,DOCUMENTREVISION,"
           "REVISION",
           "[]");
}

void TestUploadDialog::script(const QString &path, const QString &query, const QString &items)
{
    const QJsonDocument body = QJsonDocument::fromJson(
            QStringLiteral(R"({"Result":"OK","Items":%1})").arg(items).toUtf8());
    QVERIFY(body.isObject());
    f.service().control("script",
                        {{"path", path},
                         {"query", query},
                         {"method", "GET"},
                         {"count", -1},
                         {"answer", QJsonObject{{"status", 200}, {"body", body.object()}}}});
}

QList<UploadItem> TestUploadDialog::filesEntries(int count)
{
    QList<UploadItem> items;
    for (int i = 0; i < count; ++i) {
        const QString name = path(QStringLiteral("file%1.txt").arg(i, 2, 10, QLatin1Char('0')));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("content");
        items << TransferEntries::dropped(name, statuses.first());
    }
    return items;
}

std::unique_ptr<UploadDialog> TestUploadDialog::openDialog(const QList<UploadItem> &items,
                                                           int folders, int files,
                                                           const QList<QFileInfo> &dropped)
{
    auto dialog = std::make_unique<UploadDialog>(&destination, items, folders, files,
                                                 QStringLiteral("Tower/Plans"), statuses,
                                                 f.session(), dropped);
    dialog->show();
    return dialog;
}

void TestUploadDialog::writeHeaderState(const QByteArray &value)
{
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("logindialog/uploadDialogHeader"), value);
}

void TestUploadDialog::editorsOnlyForShortLists_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("editors");
    QTest::newRow("19 rows") << 19 << true;
    QTest::newRow("20 rows") << 20 << false;
}

void TestUploadDialog::editorsOnlyForShortLists()
{
    QFETCH(int, rows);
    QFETCH(bool, editors);
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    auto dialog = openDialog(filesEntries(rows), 0, rows);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    QTableView *table = dialog->table();
    QCOMPARE(table->model()->rowCount(), rows);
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
    f.service().scriptSlow("api/rest/Folder", 1 << 20, 1024, 0.05);
    auto dialog = openDialog(filesEntries(1), 0, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!f.service().requests().isEmpty(), hangMs);
    QTest::keyClick(dialog.get(), Qt::Key_Escape); // never blocks
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), hangMs);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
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

void TestUploadDialog::failedPreparationSaysWhy()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, box);
    f.service().scriptBytes("api/rest/Folder", status, answer, -1, "p=300&parent=310&nritems=true");
    auto dialog = openDialog(filesEntries(1), 0, 1);
    QList<bool> shownAtBox;
    prompts.onAsk = [&] { shownAtBox << dialog->isVisible(); };
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), hangMs);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!dialog->table());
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
    QFETCH(bool, listShown);
    // The world's folder 1501 has forms; a single spreadsheet whose headers
    // must be linked by hand makes the preparation ask.
    RestFolder meta("Folder", 1501, "Meta", QString(), "documents", 0, 150, QString(), 0, 0, 2, 0,
                    RestFolderAccess());
    QVERIFY(QFile::copy(QStringLiteral(OVT_TEST_SOURCE_DIR "/metadata/data/import_basic.xlsx"),
                        path("metadata.xlsx")));
    QVERIFY(QFile(path("a.txt")).open(QIODevice::WriteOnly));
    QList<UploadItem> items;
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("metadata.xlsx")})
        items << TransferEntries::dropped(path(name), statuses.first());
    UploadDialog dialog(&meta, items, 0, 2, QStringLiteral("P/Meta"), statuses, f.session(), {});
    dialog.show();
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
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    QList<UploadItem> items = filesEntries(2);
    QVERIFY(QFile::remove(items.at(1).fileInfo.absoluteFilePath())); // vanishes before Start
    auto dialog = openDialog(items, 0, 2);
    dialog->setMinimumSize(836, 408); // as the tree opens it
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    dialog->resize(1100, 520); // widened by the user
    QCoreApplication::processEvents();
    auto *ok = child<QPushButton>(*dialog, "okButton");
    auto *documents = child<QCheckBox>(*dialog, "includeDocuments");
    QCOMPARE(ok->text(), QStringLiteral("Start"));
    QVERIFY(darkest(documents) < 60); // black text
    ok->click();
    QCOMPARE(ok->text(), QStringLiteral("Cancel"));
    QVERIFY(!documents->isEnabled());
    QVERIFY2(darkest(documents) < 60, "a disabled option's text stays black");
    // With the progress rows shown the dialog takes the size they ask for,
    // also when the user had made it larger.
    const QSize atStart = dialog->size();
    QVERIFY(atStart != QSize(1100, 520));
    dialog->adjustSize();
    QCOMPARE(dialog->size(), atStart);
    dialog->resize(1100, 520);
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    const QSize atEnd = dialog->size();
    QVERIFY(atEnd != QSize(1100, 520));
    dialog->adjustSize();
    QCOMPARE(dialog->size(), atEnd);
    QCOMPARE(dialog->items().at(0).status.status, int(Utils::SUCCESS));
    QCOMPARE(dialog->items().at(1).status.status, int(Utils::FAILED));
    QVERIFY(dialog->items().at(0).documentId > 0);
    QCOMPARE(prompts.boxes, QStringList{"Warning: 1 items failed to upload."});
    QCOMPARE(prompts.icons, QList<Prompts::Icon>{Prompts::Icon::NoIcon});
    ok->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

void TestUploadDialog::escapeWhileRunning()
{
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    QList<UploadItem> items = filesEntries(1);
    {
        QFile big(items.at(0).fileInfo.absoluteFilePath());
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.write(QByteArray(64 * 1024 * 1024, 'b')) > 0);
    }
    auto dialog = openDialog(items, 0, 1);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    QTest::keyClick(dialog.get(), Qt::Key_Escape); // cancels, the dialog stays
    QVERIFY(dialog->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->items().at(0).status.status, int(Utils::FAILED));
    QCOMPARE(prompts.boxes, QStringList{"Warning: 1 items failed to upload."});
    // The session works again.
    QCOMPARE(f.session()->getContact(projectId).id, 9);
}

void TestUploadDialog::synchExcludesEncryptionAndDwgOnly()
{
    QVERIFY(QDir().mkpath(path("Dropped")));
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    QList<UploadItem> items{TransferEntries::dropped(path("Dropped"), RestDocumentStatus())};
    auto dialog = openDialog(items, 1, 0, {QFileInfo(path("Dropped"))});
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *synch = child<QCheckBox>(*dialog, "synch");
    auto *encrypt = child<QCheckBox>(*dialog, "encrypt");
    auto *dwgOnly = child<QCheckBox>(*dialog, "dwgOnly");
    QVERIFY(synch && encrypt && dwgOnly);
    encrypt->setChecked(true);
    QVERIFY(!synch->isEnabled());
    QVERIFY(!synch->toolTip().isEmpty());
    encrypt->setChecked(false);
    QVERIFY(synch->isEnabled());
    dwgOnly->setChecked(true);
    QVERIFY(!synch->isEnabled());
    dwgOnly->setChecked(false);
    synch->setChecked(true);
    QVERIFY(!encrypt->isEnabled() && !dwgOnly->isEnabled());
    QVERIFY(!child<QCheckBox>(*dialog, "includeDocuments")->isEnabled());
    // "DWG only" is locked while the upload runs.
    synch->setChecked(false);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    QVERIFY(!dwgOnly->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
}

// Which options can be changed, at each moment of the dialog: the list
// switches and the synch box are locked from Start on, and with "Save this
// transfer as synch" the defaults are forced and the encryption row is out.
void TestUploadDialog::optionStates_data()
{
    QTest::addColumn<bool>("synch");
    QTest::addColumn<QString>("moment");
    // 1 = enabled, in the order of `optionNames` below.
    QTest::addColumn<QString>("enabled");
    QTest::newRow("before start") << false << "ready"
                                  << "111111";
    QTest::newRow("running") << false << "running"
                             << "001011";
    QTest::newRow("completed") << false << "completed"
                               << "001011";
    QTest::newRow("synch, before start") << true << "ready"
                                         << "010000";
    QTest::newRow("synch, running") << true << "running"
                                    << "000000";
    QTest::newRow("synch, completed") << true << "completed"
                                      << "000000";
}

void TestUploadDialog::optionStates()
{
    QFETCH(bool, synch);
    QFETCH(QString, moment);
    QFETCH(QString, enabled);
    const QStringList optionNames{"includeDocuments", "synch",   "defaults",
                                  "dwgOnly",          "encrypt", "showKey"};
    QVERIFY(QDir().mkpath(path("Dropped")));
    QVERIFY(QFile(path("Dropped/plan.dwg")).open(QIODevice::WriteOnly));
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    script("api/rest/Folder", "p=0&parent=310&nritems=true", "[]");
    QList<UploadItem> items{
            TransferEntries::dropped(path("Dropped"), RestDocumentStatus()).withChildren({1}),
            TransferEntries::dropped(path("Dropped/plan.dwg"), statuses.first(), 0)};
    auto dialog = openDialog(items, 1, 1, {QFileInfo(path("Dropped"))});
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    for (const QString &name : optionNames)
        QVERIFY2(child<QCheckBox>(*dialog, name), qPrintable(name));
    if (synch)
        child<QCheckBox>(*dialog, "synch")->setChecked(true);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    if (moment != "ready") {
        ok->click();
        QCOMPARE(ok->text(), QStringLiteral("Cancel"));
    }
    if (moment == "completed")
        QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    QString states;
    for (const QString &name : optionNames)
        states += child<QCheckBox>(*dialog, name)->isEnabled() ? '1' : '0';
    QCOMPARE(states, enabled);
    if (moment == "running")
        QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
}

// "Pump station.txt" of the demo world's form folder becomes a revision: its
// row shows the document's stored values, each once and whole in its editor.
void TestUploadDialog::storedValuesShownWhole()
{
    FakeService demo;
    demo.useWorld(QStringLiteral(OVT_TEST_SOURCE_DIR "/fake/demo"));
    QVERIFY(demo.start());
    Rest session(demo.baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"), QString(),
                 QString(), QString(), QString());
    RestFolder sheets;
    for (const RestFolder &folder : session.getRootFolders(901)) {
        if (folder.name == QLatin1String("Data sheets"))
            sheets = folder;
    }
    QVERIFY(sheets.id > 0);
    const QList<RestDocumentStatus> demoStatuses = session.getDocumentStatuses(901);
    QVERIFY(!demoStatuses.isEmpty());
    QVERIFY(QFile(path("Pump station.txt")).open(QIODevice::WriteOnly));
    QList<UploadItem> items{
            TransferEntries::dropped(path("Pump station.txt"), demoStatuses.first())};
    UploadDialog dialog(&sheets, items, 0, 1, QStringLiteral("Harbour Bridge/Data sheets"),
                        demoStatuses, &session, {});
    dialog.setMinimumSize(836, 408); // as the tree opens it
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.table(), hangMs);
    QTableView *table = dialog.table();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, hangMs));
    QCoreApplication::processEvents();
    const QAbstractItemModel *model = table->model();
    QMap<QString, QModelIndex> cells; // by field name
    for (int column = UploadColumns::FirstMetaData; column < model->columnCount(); ++column)
        cells.insert(model->headerData(column, Qt::Horizontal).toString(), model->index(0, column));
    QCOMPARE(cells.size(), 9);

    // The stored choice is the id of the option's record.
    QCOMPARE(cells.value("Discipline").data(Qt::EditRole).toString(),
             QStringLiteral("Mechanical, M"));
    auto *discipline = qobject_cast<QComboBox *>(table->indexWidget(cells.value("Discipline")));
    QVERIFY(discipline);
    QCOMPARE(discipline->currentText(), QStringLiteral("Mechanical, M"));
    QCOMPARE(cells.value("Issued").data(Qt::EditRole).toDate(), QDate(2024, 4, 10));

    // Every editor has the room it asks for: a date or a choice is not cut.
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        QWidget *editor = table->indexWidget(it.value());
        QVERIFY2(editor, qPrintable(it.key()));
        QVERIFY2(editor->width() >= editor->sizeHint().width(),
                 qPrintable(QString("%1: %2 < %3")
                                    .arg(it.key())
                                    .arg(editor->width())
                                    .arg(editor->sizeHint().width())));
    }

    // The check box is the value: no "true" painted beside or under it.
    const QModelIndex checked = cells.value("Checked");
    QVERIFY(checked.data(Qt::EditRole).toBool());
    auto *box = qobject_cast<QCheckBox *>(table->indexWidget(checked));
    QVERIFY(box && box->isChecked());
    table->scrollTo(checked);
    QCoreApplication::processEvents();
    const QImage image = table->viewport()->grab().toImage();
    const QRect cell = table->visualRect(checked) & QRect(QPoint(0, 0), image.size());
    QVERIFY(cell.width() > box->sizeHint().width() + 10);
    int darkestBeside = 255;
    for (int y = cell.top() + 1; y < cell.bottom(); ++y) {
        for (int x = cell.left() + box->sizeHint().width() + 2; x < cell.right(); ++x)
            darkestBeside = qMin(darkestBeside, qGray(image.pixel(x, y)));
    }
    QVERIFY2(darkestBeside > 150, qPrintable(QString::number(darkestBeside)));
    dialog.reject();
}

void TestUploadDialog::encryptionWithoutKeyRefused()
{
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    auto dialog = openDialog(filesEntries(1), 0, 1);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    child<QCheckBox>(*dialog, "encrypt")->setChecked(true);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    f.service().clearRequests();
    ok->click();
    // Asked to encrypt but given no key: nothing starts, nothing goes out in clear.
    QCOMPARE(ok->text(), QStringLiteral("Start"));
    QCOMPARE(prompts.boxes.size(), 1);
    QVERIFY(prompts.boxes.first().contains("encryption key"));
    QVERIFY(f.service().requests().isEmpty());
    QVERIFY(dialog->items().at(0).status.status != int(Utils::QUEUED));
}

void TestUploadDialog::synchSavedAfterUpload()
{
    QVERIFY(QDir().mkpath(path("plans")));
    QFile file(path("plans/p.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // First the processor's listing, then the synch's, where the service
    // spells the new folder differently.
    f.service().scriptAnswer("api/rest/Folder", 200, R"({"Result":"OK","Items":[]})", 1,
                             "p=300&parent=310&nritems=true");
    f.service().scriptAnswer("api/rest/Folder", 200,
                             R"({"Result":"OK","Items":[{"ObjectType":"FOLDER","ID":90001,
                          "Name":"PLANS","ParentID":310,"ProjectID":300}]})",
                             1, "p=0&parent=310&nritems=true");
    QList<UploadItem> items{
            TransferEntries::dropped(path("plans"), RestDocumentStatus()).withChildren({1}),
            TransferEntries::dropped(path("plans/p.txt"), statuses.first(), 0)};
    auto dialog = openDialog(items, 1, 1, {QFileInfo(path("plans"))});
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    child<QCheckBox>(*dialog, "synch")->setChecked(true);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    QVERIFY2(prompts.boxes.isEmpty(), qPrintable(prompts.boxes.join("; ")));
    // The synch finds the folder whatever the case.
    const int folderId = dialog->items().at(0).remoteFolderId;
    QCOMPARE(folderId, 90001);
    const QList<SynchEntry> synchs = getSynchs();
    QCOMPARE(synchs.size(), 1);
    QCOMPARE(synchs.first().folderID, QString::number(folderId));
    // The synch lists the destination's subfolders without the project.
    int listings = 0;
    for (const FakeRequest &request : f.service().requests())
        listings += request.target == "/api/rest/Folder?p=0&parent=310&nritems=true";
    QCOMPARE(listings, 1);
    // The state file of the folder names the uploaded file.
    QVERIFY(QFile::exists(path("plans/.property")));
    QSettings state(path("plans/.property"), QSettings::IniFormat);
    QVERIFY(state.childGroups().contains(QStringLiteral("p.txt")));
}

// The folders the dropped ones became: a folder's subfolders are asked
// without the project, a project's by the project and parent 0.
void TestUploadDialog::synchListsTheDestinationsSubfolders_data()
{
    QTest::addColumn<bool>("project");
    QTest::addColumn<QString>("query");
    QTest::newRow("folder") << false << "p=0&parent=310&nritems=true";
    QTest::newRow("project") << true << "p=300&parent=0&nritems=true";
}

void TestUploadDialog::synchListsTheDestinationsSubfolders()
{
    QFETCH(bool, project);
    QFETCH(QString, query);
    script("api/rest/Folder", query,
           R"([{"ObjectType":"FOLDER","ID":90001,"Name":"PLANS","ParentID":310,"ProjectID":300}])");
    RestProject root;
    root.objectType = QStringLiteral("Project");
    root.id = 300;
    f.service().clearRequests();

    const std::optional<QList<RestFolder>> folders = TransferSynchs::uploadDestinationFolders(
            project ? static_cast<const RestObject &>(root) : destination, f.held());

    QVERIFY(folders);
    QCOMPARE(folders->size(), 1);
    QCOMPARE(folders->first().id, 90001);
    QCOMPARE(f.service().requests().size(), 1);
    QCOMPARE(f.service().requests().first().target, "/api/rest/Folder?" + query.toLatin1());
    QVERIFY(prompts.boxes.isEmpty());
}

void TestUploadDialog::synchOnAnUnreadableListingSaysWhy()
{
    QVERIFY(QDir().mkpath(path("plans")));
    f.service().scriptAnswer("api/rest/Folder", 200, R"({"Result":"OK","Items":[]})", 1,
                             "p=300&parent=310&nritems=true");
    f.service().scriptBytes("api/rest/Folder", 200, R"({"Result":"OK","Items":"none"})", 1,
                            "p=0&parent=310&nritems=true");
    QList<UploadItem> items{TransferEntries::dropped(path("plans"), RestDocumentStatus())};
    auto dialog = openDialog(items, 1, 0, {QFileInfo(path("plans"))});
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    child<QCheckBox>(*dialog, "synch")->setChecked(true);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    QCOMPARE(prompts.boxes,
             QStringList("Error: An error occured while saving transfer as synch. Error message: "
                         "The server's answer could not be read: its \"Items\" is not a "
                         "list"));
    QVERIFY(getSynchs().isEmpty());
}

// A dropped folder whose synch would overlap a saved one is named when Start
// is pressed, before anything is sent: by its local folder (the same folder
// again) or by the remote folder the upload fills (inside the saved synch's,
// or the saved synch's own, found whatever its letter case).
// Started without the synch, the upload runs and that synch's state file
// stays as it was; cancelled, nothing is sent.
void TestUploadDialog::synchOverlapAskedAtStart_data()
{
    QTest::addColumn<QString>("overlap");
    QTest::addColumn<bool>("startWithout");
    QTest::newRow("same local folder, started without the synch") << "local" << true;
    QTest::newRow("same local folder, cancelled") << "local" << false;
    QTest::newRow("inside the synch's remote folder, started without the synch")
            << "remote" << true;
    QTest::newRow("the synch's remote folder, there already, started without the synch")
            << "existing remote" << true;
}

void TestUploadDialog::synchOverlapAskedAtStart()
{
    QFETCH(QString, overlap);
    QFETCH(bool, startWithout);
    QVERIFY(QDir().mkpath(path("kept")));
    QVERIFY(QDir().mkpath(path("elsewhere")));
    QVERIFY(writeFile(path("kept/k.txt"), "k"));
    const QByteArray state = "[k.txt]\ndocument=7\nrevision=8\n";
    QVERIFY(writeFile(path("kept/.property"), state));
    const QString kept = QFileInfo(path("kept")).canonicalFilePath();
    const QString elsewhere = QFileInfo(path("elsewhere")).canonicalFilePath();
    const QString access = R"("Access":{"ADD":true,"ADD_SUBFOLDER":true})";
    script("api/rest/Project", "r=300", R"([{"ObjectType":"Project","ID":300,"Name":"Tower"}])");
    if (overlap == "local") {
        addMasterSynch(kept, "7001", "1", QString());
    } else if (overlap == "remote") {
        // The destination is the saved synch's remote folder.
        addMasterSynch(elsewhere, "310", "1", QString());
        script("api/rest/Folder", "r=310",
               R"([{"ObjectType":"FOLDER","ID":310,"Name":"Plans","Path":"Plans",
                    "ParentID":0,"ProjectID":300,)" +
                       access + "}]");
    } else {
        // The folder the upload fills is there, spelt otherwise, and synched.
        addMasterSynch(elsewhere, "333", "1", QString());
        const QString kept333 = R"({"ObjectType":"FOLDER","ID":333,"Name":"KEPT",
                "Path":"Plans/KEPT","Type":"documents","ParentID":310,"ProjectID":300,)" +
                access + "}";
        script("api/rest/Folder", "r=333", "[" + kept333 + "]");
        script("api/rest/Folder", "p=300&parent=310&nritems=true", "[" + kept333 + "]");
        script("api/rest/Document", "f=333", "[]");
    }
    if (overlap != "existing remote")
        script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    QList<UploadItem> items{
            TransferEntries::dropped(path("kept"), RestDocumentStatus()).withChildren({1}),
            TransferEntries::dropped(path("kept/k.txt"), statuses.first(), 0)};
    auto dialog = openDialog(items, 1, 1, {QFileInfo(path("kept"))});
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *synch = child<QCheckBox>(*dialog, "synch");
    synch->setChecked(true);
    prompts.answers << (startWithout ? Prompts::Yes : Prompts::Cancel);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    if (startWithout) {
        QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
        QVERIFY2(dialog->items().at(1).status.status == int(Utils::MODELSTATUS::SUCCESS),
                 qPrintable(dialog->items().at(1).status.message));
    } else {
        QCOMPARE(ok->text(), QStringLiteral("Start"));
        for (const FakeRequest &request : f.service().requests())
            QVERIFY2(request.method != "POST", request.target.constData());
    }
    QCOMPARE(synch->isChecked(), !startWithout);
    QCOMPARE(readFile(path("kept/.property")), state);
    QCOMPARE(getSynchs().size(), 1);
    // Asked once, and nothing more said at the end.
    const QString reason = overlap == "local"
            ? QStringLiteral("This entry synchs a local subfolder of an already existing synch. "
                             "This is not allowed. Check synch 1.")
            : QStringLiteral("This entry synchs a Orvani Vantu subfolder of an already existing "
                             "synch. This is not allowed. Check synch 1.");
    QCOMPARE(prompts.boxes,
             QStringList("Save this transfer as synch: This transfer can't be saved as synch "
                         "for:\n\"" +
                         kept + "\": " + reason +
                         "\n\nStart it without saving it as synch, or cancel and nothing is "
                         "transferred."));
    QCOMPARE(prompts.icons, QList<Prompts::Icon>{Prompts::Icon::Question});
}

// Of two dropped folders, the one that would overlap a saved synch (by its
// local folder, or by the remote folder it fills) is named at Start; started
// without its synch, the other folder is still saved as a synch, with the
// state of its file, and the named one's state file stays as it was.
void TestUploadDialog::startWithoutSynchKeepsTheOthers_data()
{
    QTest::addColumn<QString>("overlap");
    QTest::newRow("its local folder") << "local";
    QTest::newRow("its remote folder") << "existing remote";
}

void TestUploadDialog::startWithoutSynchKeepsTheOthers()
{
    QFETCH(QString, overlap);
    for (const char *name : {"kept/k.txt", "fresh/n.txt"})
        QVERIFY(writeFileAndFolders(path(name), name));
    QVERIFY(QDir().mkpath(path("elsewhere")));
    const QByteArray state = "[k.txt]\ndocument=7\nrevision=8\n";
    QVERIFY(writeFile(path("kept/.property"), state));
    const QString kept = QFileInfo(path("kept")).canonicalFilePath();
    const QString fresh = QFileInfo(path("fresh")).canonicalFilePath();
    const QString access = R"("Access":{"ADD":true,"ADD_SUBFOLDER":true})";
    // The folder the upload fills, there already and synched elsewhere.
    const QString kept333 = R"({"ObjectType":"FOLDER","ID":333,"Name":"kept","Path":"Plans/kept",
            "Type":"documents","ParentID":310,"ProjectID":300,)" +
            access + "}";
    const QString fresh90002 =
            R"({"ObjectType":"FOLDER","ID":90002,"Name":"fresh","ParentID":310,"ProjectID":300})";
    script("api/rest/Project", "r=300", R"([{"ObjectType":"Project","ID":300,"Name":"Tower"}])");
    if (overlap == "local") {
        addMasterSynch(kept, "7001", "1", QString());
        script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    } else {
        addMasterSynch(QFileInfo(path("elsewhere")).canonicalFilePath(), "333", "1", QString());
        script("api/rest/Folder", "r=333", "[" + kept333 + "]");
        script("api/rest/Folder", "p=300&parent=310&nritems=true", "[" + kept333 + "]");
        script("api/rest/Document", "f=333", "[]");
    }
    // The folders the upload filled, as the synchs' listing finds them.
    script("api/rest/Folder", "p=0&parent=310&nritems=true",
           "[" + kept333 + "," + fresh90002 + "]");
    QList<UploadItem> items{
            TransferEntries::dropped(path("kept"), RestDocumentStatus()).withChildren({1}),
            TransferEntries::dropped(path("kept/k.txt"), statuses.first(), 0),
            TransferEntries::dropped(path("fresh"), RestDocumentStatus()).withChildren({3}),
            TransferEntries::dropped(path("fresh/n.txt"), statuses.first(), 2)};
    auto dialog = openDialog(items, 2, 2, {QFileInfo(path("kept")), QFileInfo(path("fresh"))});
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *synch = child<QCheckBox>(*dialog, "synch");
    synch->setChecked(true);
    prompts.answers << Prompts::Yes;
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    for (int row : {1, 3})
        QVERIFY2(dialog->items().at(row).status.status == int(Utils::MODELSTATUS::SUCCESS),
                 qPrintable(dialog->items().at(row).status.message));

    QVERIFY(synch->isChecked());
    QCOMPARE(readFile(path("kept/.property")), state);
    const QList<SynchEntry> synchs = getSynchs();
    QCOMPARE(synchs.size(), 2);
    QCOMPARE(synchs.last().localPath, fresh);
    QCOMPARE(synchs.last().folderID, QString("90002"));
    QSettings freshState(path("fresh/.property"), QSettings::IniFormat);
    QVERIFY(freshState.childGroups().contains(QStringLiteral("n.txt")));
    // Asked once, naming the one folder; nothing more said at the end.
    QCOMPARE(prompts.boxes.size(), 1);
    QVERIFY2(prompts.boxes.first().contains("\"" + kept + "\": "),
             qPrintable(prompts.boxes.first()));
    QVERIFY2(!prompts.boxes.first().contains(fresh), qPrintable(prompts.boxes.first()));
}

// A folder a synch was saved for after Start is refused at the end, and the
// transfer leaves that synch's state files (its folder's and below) as they
// were; the other folder is saved with the state of its file.
void TestUploadDialog::refusedSynchKeepsItsStateFiles()
{
    QVERIFY(QDir().mkpath(path("owned/sub")));
    QVERIFY(QDir().mkpath(path("fresh")));
    const QByteArray state = "[o.txt]\ndocument=7\nrevision=8\n";
    QVERIFY(writeFile(path("owned/.property"), state));
    for (const char *name : {"owned/o.txt", "owned/sub/s.txt", "fresh/n.txt"})
        QVERIFY(writeFile(path(name), name));
    const QString owned = QFileInfo(path("owned")).canonicalFilePath();
    const QString fresh = QFileInfo(path("fresh")).canonicalFilePath();
    addMasterSynch(owned, "7001", "1", QString());
    const QList<TransferSynchs::TransferredFile> files{
            {QFileInfo(path("owned/o.txt")), 501, 601, "", 1},
            {QFileInfo(path("owned/sub/s.txt")), 502, 602, "", 1},
            {QFileInfo(path("fresh/n.txt")), 503, 603, "", 1}};

    const QList<TransferSynchs::Refusal> refused = TransferSynchs::saveUploadSynchs(
            {{QFileInfo(path("owned")), std::nullopt}, {QFileInfo(path("fresh")), std::nullopt}},
            files, "1", QString(), f.held());

    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().localPath, owned);
    QCOMPARE(readFile(path("owned/.property")), state);
    QVERIFY(!QFileInfo::exists(path("owned/sub/.property")));
    const QList<SynchEntry> synchs = getSynchs();
    QCOMPARE(synchs.size(), 2);
    QCOMPARE(synchs.last().localPath, fresh);
    QSettings freshState(path("fresh/.property"), QSettings::IniFormat);
    QVERIFY(freshState.childGroups().contains(QStringLiteral("n.txt")));
}

namespace {

UploadItem treeEntry(const QString &path, int parentIndex, QList<int> children = {})
{
    return TransferEntries::dropped(path, statuses.first(), parentIndex)
            .withChildren(std::move(children));
}

} // namespace

void TestUploadDialog::includeDocumentsSwitch()
{
    QVERIFY(QDir().mkpath(path("A/B")));
    QVERIFY(writeFile(path("A/x.txt"), QByteArray()) &&
            writeFile(path("A/B/y.txt"), QByteArray()) && writeFile(path("z.txt"), QByteArray()));
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    const QList<UploadItem> items{treeEntry(path("A"), -1, {1, 2}), treeEntry(path("A/x.txt"), 0),
                                  treeEntry(path("A/B"), 0, {3}), treeEntry(path("A/B/y.txt"), 2),
                                  treeEntry(path("z.txt"), -1)};
    auto dialog = openDialog(items, 2, 3);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *documents = child<QCheckBox>(*dialog, "includeDocuments");
    auto *status = child<QComboBox>(*dialog, "defaultStatus");
    status->setCurrentIndex(1);

    documents->setChecked(false);
    QCOMPARE(dialog->items().size(), 2);
    QCOMPARE(dialog->items().at(0).children, QList<int>{1});
    QCOMPARE(dialog->items().at(1).parentIndex, 0);
    QVERIFY(dialog->items().at(1).children.isEmpty());
    QCOMPARE(child<QLabel>(*dialog, "summaryLabel")->text(),
             QStringLiteral("2 folders, 0 files upload to Tower/Plans"));
    QCOMPARE(status->currentIndex(), 0);
    QVERIFY(!status->isEnabled());

    documents->setChecked(true);
    QCOMPARE(dialog->items().size(), 5);
    QCOMPARE(dialog->items().at(2).children, QList<int>{3});
    QVERIFY(status->isEnabled()); // also without "Use default description and status"
    QTableView *table = dialog->table();
    QVERIFY(table->isPersistentEditorOpen(table->model()->index(3, UploadColumns::Description)));
}

void TestUploadDialog::dwgOnlySelection()
{
    QVERIFY(QDir().mkpath(path("D")));
    QVERIFY(writeFile(path("D/plan.DWG"), QByteArray()) &&
            writeFile(path("D/plan.dwg.bak"), QByteArray()) &&
            writeFile(path("D/metadata.xlsx"), QByteArray()));
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    QList<UploadItem> items{treeEntry(path("D"), -1, {1, 2, 3, 4}),
                            treeEntry(path("D/plan.DWG"), 0), treeEntry(path("D/plan.dwg.bak"), 0),
                            treeEntry(path("D/metadata.xlsx"), 0),
                            treeEntry(path("D/gone.dwg"), 0)};
    items[3].selected = false; // as the preparation leaves a spreadsheet it read
    auto dialog = openDialog(items, 1, 4);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *dwgOnly = child<QCheckBox>(*dialog, "dwgOnly");
    QVERIFY(dwgOnly);
    const auto selection = [&dialog] {
        QString flags;
        for (const UploadItem &item : dialog->items())
            flags += item.selected ? '1' : '0';
        return flags;
    };
    dwgOnly->setChecked(true);
    QCOMPARE(selection(), QStringLiteral("11000"));
    dwgOnly->setChecked(false);
    QCOMPARE(selection(), QStringLiteral("11101"));
}

void TestUploadDialog::defaultsRewritePreviousDefaults()
{
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    QList<UploadItem> items = filesEntries(3);
    items[1].description = QStringLiteral("own text");
    items[2].documentStatus = statuses.at(1);
    auto dialog = openDialog(items, 0, 3);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    child<QCheckBox>(*dialog, "defaults")->setChecked(true);
    auto *description = child<QLineEdit>(*dialog, "defaultDescription");
    description->setText(QStringLiteral("common"));
    emit description->editingFinished();
    QCOMPARE(dialog->items().at(0).description, QStringLiteral("common"));
    QCOMPARE(dialog->items().at(1).description, QStringLiteral("own text"));
    description->setText(QStringLiteral("changed"));
    emit description->editingFinished();
    QCOMPARE(dialog->items().at(0).description, QStringLiteral("changed"));

    // Rows still on the previous default status move; a row set by hand stays.
    auto *status = child<QComboBox>(*dialog, "defaultStatus");
    status->setCurrentIndex(1);
    QCOMPARE(dialog->items().at(0).documentStatus.id, 2);
    status->setCurrentIndex(0);
    QCOMPARE(dialog->items().at(0).documentStatus.id, 1);
    QCOMPARE(dialog->items().at(2).documentStatus.id, 1); // it held the default by then
}

void TestUploadDialog::headerStateRoundTrip()
{
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    writeHeaderState(
            QJsonDocument(
                    QJsonObject{{"sizes", QJsonArray{31, 150, 160}},
                                {"logicalIndices", QJsonArray{1, 0, 2, 3, 4, 5}},
                                {"sort", QJsonObject{{"sortBy", 1}, {"order", "DESCENDING"}}}})
                    .toJson());
    auto dialog = openDialog(filesEntries(3), 0, 3);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    QHeaderView *header = dialog->table()->horizontalHeader();
    QCOMPARE(header->sectionSize(1), 150);
    QCOMPARE(header->sectionSize(3), 200); // not in the stored sizes
    QCOMPARE(header->logicalIndex(0), 1);
    QCOMPARE(header->sortIndicatorSection(), 1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder); // only "descending" is descending

    header->resizeSection(2, 77);
    dialog->close(); // the close control saves the state
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    const QJsonObject saved =
            QJsonDocument::fromJson(settings.value("logindialog/uploadDialogHeader").toByteArray())
                    .object();
    QCOMPARE(saved.value("widths").toObject().value("path").toInt(), 77);
    QCOMPARE(saved.value("order").toArray().at(0).toString(), QStringLiteral("name"));
    QCOMPARE(saved.value("sort").toObject().value("column").toString(), QStringLiteral("name"));
    QCOMPARE(saved.value("sort").toObject().value("order").toString(), QStringLiteral("ascending"));

    // The next window takes up the state the last one kept.
    dialog = openDialog(filesEntries(3), 0, 3);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    header = dialog->table()->horizontalHeader();
    QCOMPARE(header->sectionSize(2), 77);
    QCOMPARE(header->sectionSize(1), 150);
    QCOMPARE(header->logicalIndex(0), 1);
    QCOMPARE(header->sortIndicatorSection(), 1);
}

void TestUploadDialog::malformedHeaderState_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("nothing stored") << QByteArray();
    QTest::newRow("not json") << QByteArray("{sizes: [");
    QTest::newRow("sort column past the six")
            << QByteArray(R"({"sort":{"sortBy":9,"order":"ascending"}})");
    QTest::newRow("wrong types") << QByteArray(
            R"({"sizes":"wide","logicalIndices":{"a":1},"sort":[1]})");
    QTest::newRow("indices out of range") << QByteArray(R"({"logicalIndices":[7,-1]})");
    QTest::newRow("sort column without its order") << QByteArray(R"({"sort":{"sortBy":1}})");
}

void TestUploadDialog::malformedHeaderState()
{
    QFETCH(QByteArray, stored);
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    writeHeaderState(stored);
    auto dialog = openDialog(filesEntries(2), 0, 2);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    QHeaderView *header = dialog->table()->horizontalHeader();
    // The widths the list starts with.
    const QList<int> widths{30, 200, 200, 200, 120, 55};
    for (int column = 0; column < widths.size(); ++column)
        QCOMPARE(header->sectionSize(column), widths.at(column));
    QCOMPARE(header->logicalIndex(0), 0);
    QCOMPARE(header->sortIndicatorSection(), 0);
}

OVT_TEST_MAIN(TestUploadDialog)
#include "tst_uploaddialog.moc"
