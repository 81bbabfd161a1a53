// The options at each moment of the dialog, the stored values of a revision,
// the list switches, the defaults, and the stored header state.
#include "TestFiles.h"
#include "TestUploadDialog.h"
#include "TransferEntries.h"
#include "UploadDialogTestSupport.h"
#include "Waits.h"

#include "base/Globals.h"
#include "rest/Rest.h"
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
#include <QtTest>

// Checks the exclusion both ways: checking encrypt or dwgOnly disables synch and gives it a
// tooltip, and checking synch disables encrypt, dwgOnly and includeDocuments. A dropped folder
// with no files is enough, since only the enabled states are read.
void TestUploadDialog::synchExcludesEncryptionAndDwgOnly()
{
    QVERIFY(QDir().mkpath(path("Dropped")));
    // An empty listing of the subfolders of 310 in project 300 is scripted before each dialog
    // here, so that the dialog's table can appear.
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    UploadList items{TransferEntries::dropped(path("Dropped"), RestDocumentStatus())};
    // The two numbers equal the folder and file counts of the entries in every call in this file,
    // here one folder and no files. The last argument lists the dropped top-level folders.
    auto dialog = openDialog(items, 1, 0, {QFileInfo(path("Dropped"))});
    // table() is polled because it can still be null right after the dialog opens. Each test waits
    // for it before touching any option.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *synch = child<QCheckBox>(*dialog, "synch");
    auto *encrypt = child<QCheckBox>(*dialog, "encrypt");
    auto *dwgOnly = child<QCheckBox>(*dialog, "dwgOnly");
    QVERIFY(synch && encrypt && dwgOnly);
    encrypt->setChecked(true);
    // The non-empty tooltip is how the user learns why synch is locked.
    QVERIFY(!synch->isEnabled());
    QVERIFY(!synch->toolTip().isEmpty());
    encrypt->setChecked(false);
    QVERIFY(synch->isEnabled());
    dwgOnly->setChecked(true);
    QVERIFY(!synch->isEnabled());
    dwgOnly->setChecked(false);
    // Both blockers are unchecked again by now, so synch is enabled and can be checked.
    synch->setChecked(true);
    QVERIFY(!encrypt->isEnabled() && !dwgOnly->isEnabled());
    QVERIFY(!child<QCheckBox>(*dialog, "includeDocuments")->isEnabled());
    // "DWG only" is locked while the upload runs.
    synch->setChecked(false);
    // synch is unchecked first, so the dwgOnly lock checked after Start comes from the running
    // upload and not from synch.
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    QVERIFY(!dwgOnly->isEnabled());
    // Waits for the run to end, shown by the button reading Close, before the test returns.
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
    // Each flag string follows optionNames. For example, "001011" while running leaves only
    // defaults, encrypt and showKey enabled. With synch before Start, "010000" leaves only the
    // synch box itself enabled.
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

// Builds a folder with one .dwg child, optionally checks synch, and reaches the moment by clicking
// Start and waiting. It then compares one enabled flag per option, in optionNames order, against
// the row's string.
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
    // This listing without the project is the one the synch save asks for after a synch upload.
    script("api/rest/Folder", "p=0&parent=310&nritems=true", "[]");
    // withChildren({1}) and the file's parent index 0 link the two rows as folder and content.
    UploadList items{
            TransferEntries::dropped(path("Dropped"), RestDocumentStatus()).withChildren({1}),
            TransferEntries::dropped(path("Dropped/plan.dwg"), statuses.first(), 0)};
    auto dialog = openDialog(items, 1, 1, {QFileInfo(path("Dropped"))});
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    // Each box is checked for existence first, so the later lookups that are dereferenced cannot
    // hit a null.
    for (const QString &name : optionNames)
        QVERIFY2(child<QCheckBox>(*dialog, name), qPrintable(name));
    if (synch)
        child<QCheckBox>(*dialog, "synch")->setChecked(true);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    // "ready" never presses Start. For the other moments, Cancel must show at once, which proves
    // the run has started.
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
    // The running case reads the states mid-run and only then waits for the end, so the upload is
    // not left running.
    if (moment == "running")
        QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
}

// "Pump station.txt" of the demo world's form folder becomes a revision: its
// row shows the document's stored values, each once and whole in its editor.
void TestUploadDialog::storedValuesShownWhole()
{
    // Here the fake service serves the demo world instead of scripted answers, so the row's
    // metadata comes from stored document data.
    FakeService demo;
    demo.useWorld(QStringLiteral(OVT_TEST_SOURCE_DIR "/fake/demo"));
    QVERIFY(demo.start());
    Rest session(demo.baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"), QString(),
                 QString(), QString(), QString());
    RestFolder sheets;
    // The check below fails when project 901 has no root folder named "Data sheets".
    for (const RestFolder &folder : session.getRootFolders(901)) {
        if (folder.name == QLatin1String("Data sheets"))
            sheets = folder;
    }
    QVERIFY(sheets.id > 0);
    const QList<RestDocumentStatus> demoStatuses = session.getDocumentStatuses(901);
    QVERIFY(!demoStatuses.isEmpty());
    QVERIFY(QFile(path("Pump station.txt")).open(QIODevice::WriteOnly));
    UploadList items{TransferEntries::dropped(path("Pump station.txt"), demoStatuses.first())};
    UploadDialog dialog(dropRequest(sheets, items, 0, 1,
                                    QStringLiteral("Harbour Bridge/Data sheets"), demoStatuses,
                                    &session));
    dialog.setMinimumSize(836, 408); // as the tree opens it
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.table(), hangMs);
    QTableView *table = dialog.table();
    // Waiting for exposure and then processing events lets the layout size the editors before any
    // width is measured.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, hangMs));
    QCoreApplication::processEvents();
    const QAbstractItemModel *model = table->model();
    QMap<QString, QModelIndex> cells; // by field name
    // Maps each metadata column's header to its row-0 cell. A repeated header name would collapse
    // in the map, so the count of 9 also shows that each field appears once.
    for (int column = UploadColumns::FirstMetaData; column < model->columnCount(); ++column)
        cells.insert(model->headerData(column, Qt::Horizontal).toString(), model->index(0, column));
    QCOMPARE(cells.size(), 9);

    // The stored choice is the id of the option's record.
    QCOMPARE(cells.value("Discipline").data(Qt::EditRole).toString(),
             QStringLiteral("Mechanical, M"));
    // The choice is edited through a combo box set as the cell's index widget.
    auto *discipline = qobject_cast<QComboBox *>(table->indexWidget(cells.value("Discipline")));
    QVERIFY(discipline);
    QCOMPARE(discipline->currentText(), QStringLiteral("Mechanical, M"));
    QCOMPARE(cells.value("Issued").data(Qt::EditRole).toDate(), QDate(2024, 4, 10));

    // Every editor has the room it asks for: a date or a choice is not cut.
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        QWidget *editor = table->indexWidget(it.value());
        QVERIFY2(editor, qPrintable(it.key()));
        // On failure, the message names the field and both widths, in the form "Issued: 80 < 96".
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
    // The cell is scrolled into view before the viewport is grabbed. Its rectangle is clipped to
    // the image, so no pixel outside the image is read.
    table->scrollTo(checked);
    QCoreApplication::processEvents();
    const QImage image = table->viewport()->grab().toImage();
    const QRect cell = table->visualRect(checked) & QRect(QPoint(0, 0), image.size());
    // The cell needs more than 10 px of room past the box, or there would be no strip to inspect.
    QVERIFY(cell.width() > box->sizeHint().width() + 10);
    int darkestBeside = 255;
    // Scans from 2 px right of the box to the cell's edge, skipping the border rows, and keeps the
    // darkest gray level. Painted text would bring dark pixels.
    for (int y = cell.top() + 1; y < cell.bottom(); ++y) {
        for (int x = cell.left() + box->sizeHint().width() + 2; x < cell.right(); ++x)
            darkestBeside = qMin(darkestBeside, qGray(image.pixel(x, y)));
    }
    // Gray runs from 0 to 255, so staying above 150 means only light background lies beside the
    // box.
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
    // Requests are cleared just before Start, so the check below counts only what Start would have
    // sent.
    f.service().clearRequests();
    ok->click();
    // Asked to encrypt but given no key: nothing starts, nothing goes out in clear.
    QCOMPARE(ok->text(), QStringLiteral("Start"));
    // Exactly one box is shown, and it names the missing encryption key.
    QCOMPARE(prompts.boxes.size(), 1);
    QVERIFY(prompts.boxes.first().contains("encryption key"));
    QVERIFY(f.service().requests().isEmpty());
    QVERIFY(dialog->items().at(0).status.status != int(Utils::QUEUED));
}

namespace {

// Builds a dropped entry with the first status. Top-level rows pass -1 as parentIndex, and
// children holds the row indices of its content.
UploadItem treeEntry(const QString &path, int parentIndex, QList<int> children = {})
{
    return TransferEntries::dropped(path, statuses.first(), parentIndex)
            .withChildren(std::move(children));
}

} // namespace

// Rows are A(0) with x.txt(1) and B(2), B with y.txt(3), and z.txt(4) at the top. Unchecking
// includeDocuments drops the files and renumbers B to row 1, so A's children become {1}.
// Rechecking restores all five rows and the links.
void TestUploadDialog::includeDocumentsSwitch()
{
    QVERIFY(QDir().mkpath(path("A/B")));
    QVERIFY(writeFile(path("A/x.txt"), QByteArray()) &&
            writeFile(path("A/B/y.txt"), QByteArray()) && writeFile(path("z.txt"), QByteArray()));
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    const UploadList items{treeEntry(path("A"), -1, {1, 2}), treeEntry(path("A/x.txt"), 0),
                           treeEntry(path("A/B"), 0, {3}), treeEntry(path("A/B/y.txt"), 2),
                           treeEntry(path("z.txt"), -1)};
    auto dialog = openDialog(items, 2, 3);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *documents = child<QCheckBox>(*dialog, "includeDocuments");
    auto *status = child<QComboBox>(*dialog, "defaultStatus");
    // Setting the status to index 1 first makes its reset to 0 visible when documents are
    // excluded.
    status->setCurrentIndex(1);

    documents->setChecked(false);
    QCOMPARE(dialog->items().size(), 2);
    QCOMPARE(dialog->items().at(0).children, QList<int>{1});
    QCOMPARE(dialog->items().at(1).parentIndex, 0);
    QVERIFY(dialog->items().at(1).children.isEmpty());
    QCOMPARE(child<QLabel>(*dialog, "summaryLabel")->text(),
             QStringLiteral("2 folders, 0 files upload to Tower/Plans"));
    QCOMPARE(status->currentIndex(), 0);
    // With no files listed, the default status has nothing to apply to and is disabled.
    QVERIFY(!status->isEnabled());

    documents->setChecked(true);
    QCOMPARE(dialog->items().size(), 5);
    QCOMPARE(dialog->items().at(2).children, QList<int>{3});
    QVERIFY(status->isEnabled()); // also without "Use default description and status"
    QTableView *table = dialog->table();
    // Row 3 is y.txt. Its description editor is open again after the rows are rebuilt.
    QVERIFY(table->isPersistentEditorOpen(table->model()->index(3, UploadColumns::Description)));
}

// Rows are D, plan.DWG, plan.dwg.bak, metadata.xlsx (deselected) and gone.dwg, which is never
// written. "11000" shows the extension match ignores case and excludes both .dwg.bak and the
// missing file. "11101" shows unchecking restores each row's earlier selection, including the
// deselected spreadsheet.
void TestUploadDialog::dwgOnlySelection()
{
    QVERIFY(QDir().mkpath(path("D")));
    QVERIFY(writeFile(path("D/plan.DWG"), QByteArray()) &&
            writeFile(path("D/plan.dwg.bak"), QByteArray()) &&
            writeFile(path("D/metadata.xlsx"), QByteArray()));
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    UploadList items{treeEntry(path("D"), -1, {1, 2, 3, 4}), treeEntry(path("D/plan.DWG"), 0),
                     treeEntry(path("D/plan.dwg.bak"), 0), treeEntry(path("D/metadata.xlsx"), 0),
                     treeEntry(path("D/gone.dwg"), 0)};
    items[3].selected = false; // as the preparation leaves a spreadsheet it read
    auto dialog = openDialog(items, 1, 4);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *dwgOnly = child<QCheckBox>(*dialog, "dwgOnly");
    QVERIFY(dwgOnly);
    // Returns one selection flag per row, in row order.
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

// Row 1 carries its own description and row 2 the second status. These are the values a default
// change must leave alone until they match the previous default.
void TestUploadDialog::defaultsRewritePreviousDefaults()
{
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    UploadList items = filesEntries(3);
    items[1].description = QStringLiteral("own text");
    items[2].documentStatus = statuses.at(1);
    auto dialog = openDialog(items, 0, 3);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    child<QCheckBox>(*dialog, "defaults")->setChecked(true);
    auto *description = child<QLineEdit>(*dialog, "defaultDescription");
    description->setText(QStringLiteral("common"));
    // setText does not emit editingFinished, so it is emitted by hand to apply the default.
    emit description->editingFinished();
    QCOMPARE(dialog->items().at(0).description, QStringLiteral("common"));
    QCOMPARE(dialog->items().at(1).description, QStringLiteral("own text"));
    description->setText(QStringLiteral("changed"));
    emit description->editingFinished();
    // Row 0 still held the previous default "common", so the new text replaces it.
    QCOMPARE(dialog->items().at(0).description, QStringLiteral("changed"));

    // Rows still on the previous default status move; a row set by hand stays.
    auto *status = child<QComboBox>(*dialog, "defaultStatus");
    // Combo index 1 carries status id 2, so row 0 moves from id 1 to id 2.
    status->setCurrentIndex(1);
    QCOMPARE(dialog->items().at(0).documentStatus.id, 2);
    status->setCurrentIndex(0);
    QCOMPARE(dialog->items().at(0).documentStatus.id, 1);
    QCOMPARE(dialog->items().at(2).documentStatus.id, 1); // it held the default by then
}

// The state is stored with sizes, logicalIndices and a numeric sortBy. It is read back
// positionally: section 1 gets 150, visual position 0 shows column 1, and the sort is on column 1.
// On close, it is written as widths, order and sort keyed by column names.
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

    // After this resize, column 2 is saved under "path" with 77. Column 1, first in the order and
    // the sort column, is saved as "name".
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

// Each row holds a stored state that must be ignored as a whole.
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

// Every case falls back to the starting widths, the natural column order and sorting on column 0.
// A sort column without its order, or indices such as 7 and -1, must not be half-applied.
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
