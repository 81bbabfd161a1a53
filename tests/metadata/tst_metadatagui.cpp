/*
 * Exercises the metadata widgets on screen: HeaderLinkDialog, which links spreadsheet headers to
 * fixed entries or form fields, and MetaDataStyledItemDelegate with its editors, StarEditor among
 * them, all over a MetaDataModel. The dialog tests build a two-form model and check the
 * preselected mapping, the duplicate warnings and what OK and Skip leave in the result list. The
 * editor tests put one field into a Table whose metadata column uses the delegate. They open a
 * persistent editor on a value, act on the widget and read back what the item model stores. Data
 * rows carry their actions as std::function values, so each row chooses its own edit.
 */
#include "TestMain.h"
#include "Waits.h"
#include "base/StarRating.h"
#include "rest/MetaDataModel.h"
#include "transfer/HeaderLinkDialog.h"
#include "transfer/MetaDataStyledItemDelegate.h"
#include "transfer/StarEditor.h"
#include "transfer/UploadColumns.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimeEdit>

#include <functional>

namespace {
RestFormField field(const QString &type, const QString &name, bool required = false,
                    QList<RestFormFieldOption> options = {}, QList<RestFormField> children = {})
{
    // Choice and relation fields get a two-record query, "beta" (id 1) and "Alpha, A" (id 2),
    // whose texts the choice rows below expect.
    RestFormField f("FormField", 0, name, 0, required, type, children, options);
    if (type == "CHOICE" || type == "RELATION")
        f.setQuery(RestQuery("Query", 1,
                             {RestQueryRecord(1, {"beta"}), RestQueryRecord(2, {"Alpha", "A"})}));
    return f;
}
RestForm form(const QString &name, QList<RestFormField> fields, bool linkToRevision = false)
{
    RestForm f("Form", 0, name, 0, 0, {});
    f.setFields(fields);
    f.setLinkToRevision(linkToRevision);
    return f;
}
using Action = std::function<void(QWidget *)>;
} // namespace

// Lets actions and form fields be QTest data columns.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(RestFormField)

class TestMetadataGui : public QObject
{
    Q_OBJECT
private slots:
    void preselection_data();
    void preselection();
    void duplicatesBlockOk();
    void tripleChoiceFlaggedFromEveryEarlierPosition();
    void noHeadersAcceptsEmpty();
    void skipLeavesMappingUntouched();
    void editorRoundTrip_data();
    void editorRoundTrip();
    void shownValueIsNeverWritten_data();
    void shownValueIsNeverWritten();
    void starEditorClicks();
    void lockedEditorsFollowTheEntry();
    void noEditorOutsideTheModel();
    void paintsRatings();
};

static MetaDataModel dialogModel()
{
    // Five fields are offered in all: Title, DESCRIPTION, Street and City from the Address group,
    // and Pages; the group itself is not offered.
    return MetaDataModel({form("Doc",
                               {field("TEXT", "Title"), field("TEXT", "DESCRIPTION"),
                                field("ADDRESS", "Address", false, {},
                                      {field("TEXT", "Street"), field("TEXT", "City")})}),
                          form("Rev", {field("NUMBER", "Pages")})},
                         nullptr, nullptr);
}

void TestMetadataGui::preselection_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QList<int>>("mapping");
    // Results: a field's index among those five, -1 for Status, -2 for Description, -3 for unused.
    // "status" finds Status despite its case, "title" is left unused, and a field named
    // DESCRIPTION takes that header before the fixed Description entry does.
    QTest::newRow("fields, fixed entries, unused")
            << QStringList{"Title", "status", "City", "Pages", "Other", "title"}
            << QList<int>{0, -1, 3, 4, -3, -3};
    QTest::newRow("a field named like the description wins")
            << QStringList{"DESCRIPTION", "Description"} << QList<int>{1, -2};
}

void TestMetadataGui::preselection()
{
    QFETCH(QStringList, headers);
    QFETCH(QList<int>, mapping);
    MetaDataModel model = dialogModel();
    QList<int> result;
    HeaderLinkDialog dialog(headers, &model, &result);
    QCOMPARE(dialog.windowTitle(), QString("Link metadata.xlsx headers to Field Names"));
    QCOMPARE(dialog.choiceBoxes().size(), headers.size());
    const QComboBox *box = dialog.choiceBoxes().first();
    // Three fixed entries come first, then one "Form - Field (TYPE)" item per field, so field k
    // sits at index 3 + k.
    QCOMPARE(box->count(), 3 + 5);
    QCOMPARE(box->itemText(0), QString("--- do not use"));
    QCOMPARE(box->itemText(1), QString("Description"));
    QCOMPARE(box->itemText(2), QString("Status"));
    QCOMPARE(box->itemText(3 + 2), QString("Doc - Street (TEXT)"));
    QCOMPARE(box->itemText(3 + 4), QString("Rev - Pages (NUMBER)"));
    QVERIFY(dialog.warnings().isEmpty());
    // Each header's box stands in its header's row.
    auto *grid = qobject_cast<QGridLayout *>(dialog.QWidget::layout());
    QVERIFY(grid);
    // Each box must sit in the grid row whose column-0 label shows its own header.
    for (int i = 0; i < headers.size(); ++i) {
        int row = -1, column = -1, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(dialog.choiceBoxes().at(i)), &row, &column, &rows,
                              &columns);
        QLayoutItem *item = grid->itemAtPosition(row, 0);
        const auto *label = item ? qobject_cast<const QLabel *>(item->widget()) : nullptr;
        QVERIFY2(label, qPrintable(headers.at(i)));
        QCOMPARE(label->text(), headers.at(i));
    }
    // With no duplicates, OK accepts and writes one result per header.
    dialog.ok()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(result, mapping);
}

void TestMetadataGui::duplicatesBlockOk()
{
    MetaDataModel model = dialogModel();
    QList<int> result;
    HeaderLinkDialog dialog({"Title", "Title", "x", "y"}, &model, &result);
    dialog.open();
    QCOMPARE(dialog.warnings().size(), 2); // flagged when it opens
    QCOMPARE(dialog.warnings().first()->toolTip(),
             QString("This Field Name is used more than once"));
    // While duplicates stand, OK keeps the dialog open and leaves the result empty.
    dialog.ok()->click();
    QVERIFY(dialog.isVisible());
    QVERIFY(result.isEmpty());

    // Two on Status are duplicates too; "do not use" never is.
    dialog.choiceBoxes().at(1)->setCurrentIndex(2);
    dialog.choiceBoxes().at(2)->setCurrentIndex(2);
    QCOMPARE(dialog.warnings().size(), 2); // changing a choice doesn't re-check
    dialog.ok()->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.warnings().size(), 2);

    // With box 2 unused the choices are distinct: Title 0, Status -1 and two unused at -3.
    dialog.choiceBoxes().at(2)->setCurrentIndex(0);
    dialog.ok()->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(result, (QList<int>{0, -1, -3, -3}));
    QVERIFY(dialog.warnings().isEmpty());
}

void TestMetadataGui::tripleChoiceFlaggedFromEveryEarlierPosition()
{
    MetaDataModel model = dialogModel();
    QList<int> result;
    HeaderLinkDialog dialog({"Pages", "Pages", "Pages"}, &model, &result);
    // From position 0 the three equal choices give three warnings, and from position 1 the
    // remaining two give two: 3 + 2.
    QCOMPARE(dialog.warnings().size(), 3 + 2);
    QVERIFY(!dialog.checkDuplicates());
    QCOMPARE(dialog.warnings().size(), 5); // replaced, not piled up
}

void TestMetadataGui::noHeadersAcceptsEmpty()
{
    // With no headers OK accepts an empty result; without forms, a box still offers the three
    // fixed entries.
    MetaDataModel empty;
    QList<int> result;
    HeaderLinkDialog dialog({}, &empty, &result);
    dialog.ok()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(result.isEmpty());
    HeaderLinkDialog withoutForms({"a"}, &empty, &result);
    QCOMPARE(withoutForms.choiceBoxes().first()->count(), 3);
}

void TestMetadataGui::skipLeavesMappingUntouched()
{
    MetaDataModel model = dialogModel();
    // Skip rejects and leaves the caller's list, here {7}, as it was.
    QList<int> result{7};
    HeaderLinkDialog dialog({"Title"}, &model, &result);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.open();
    dialog.skip()->click();
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(result, QList<int>{7});
}

// A table with the upload list's own columns and one metadata column.
constexpr int metadataColumn = UploadColumns::FirstMetaData;

struct Table
{
    // The model holds one form with the one field, and document and reservation are per-row flags,
    // none by default. The delegate serves only the metadata column, and the view is shown so
    // editors and popups are real widgets.
    explicit Table(const RestFormField &f, int rows = 1, MetaDataModel::Flags document = nullptr,
                   MetaDataModel::Flags reservation = nullptr)
        : model({form("F", {f})}, document, reservation), items(rows, metadataColumn + 1),
          delegate(&model)
    {
        view.setModel(&items);
        view.setItemDelegateForColumn(metadataColumn, &delegate);
        view.resize(800, 300);
        view.show();
    }
    QWidget *open(int row, const QVariant &value)
    {
        // The value goes in before the editor opens, so what the editor shows comes from the
        // delegate reading the model; the returned widget is null if the delegate made none.
        items.setData(items.index(row, metadataColumn), value, Qt::EditRole);
        view.openPersistentEditor(items.index(row, metadataColumn));
        return view.indexWidget(items.index(row, metadataColumn));
    }
    QVariant value(int row = 0) const
    {
        return items.data(items.index(row, metadataColumn), Qt::EditRole);
    }

    // Members start in this order, so the model exists before the delegate takes its address, and
    // the view is destroyed first.
    MetaDataModel model;
    QStandardItemModel items;
    MetaDataStyledItemDelegate delegate;
    QTableView view;
};

void TestMetadataGui::editorRoundTrip_data()
{
    QTest::addColumn<RestFormField>("field");
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QVariant>("shown"); // what the editor shows of it
    QTest::addColumn<Action>("edit");
    QTest::addColumn<QVariant>("stored"); // the model's value after the edit

    auto type = [](const QString &text) {
        // setText alone doesn't emit editingFinished, so the action emits it to make the editor
        // commit.
        return Action([text](QWidget *w) {
            auto *edit = qobject_cast<QLineEdit *>(w);
            QVERIFY(edit);
            edit->setText(text);
            emit edit->editingFinished();
        });
    };
    QTest::newRow("text") << field("TEXT", "T") << QVariant("old") << QVariant("old")
                          << type("new text") << QVariant("new text");
    QTest::newRow("other type edits as text")
            << field("ODD", "T") << QVariant("a") << QVariant("a") << type("b") << QVariant("b");
    // Places "2" rounds typed text, so 3.14159 is stored as "3.14". The initial 2.5 is shown as it
    // is, an empty entry stays empty, and currency "7" becomes "7.00".
    const auto places = field("NUMBER", "N", false, {RestFormFieldOption("O", 1, "Places", "2")});
    QTest::newRow("number with places")
            << places << QVariant(2.5) << QVariant("2.5") << type("3.14159") << QVariant("3.14");
    QTest::newRow("number left empty")
            << places << QVariant("1") << QVariant("1") << type("") << QVariant("");
    QTest::newRow("currency") << field("CURRENCY", "C") << QVariant("") << QVariant("") << type("7")
                              << QVariant("7.00");

    auto choose = [](int index) {
        return Action([index](QWidget *w) {
            auto *box = qobject_cast<QComboBox *>(w);
            QVERIFY(box);
            box->setCurrentIndex(index);
        });
    };
    // An optional box lists "---", "beta", "Alpha, A"; a required one has no "---", so index 0 is
    // "beta" there.
    QTest::newRow("optional choice offers ---")
            << field("CHOICE", "C") << QVariant("beta") << QVariant("beta") << choose(2)
            << QVariant("Alpha, A");
    QTest::newRow("choice back to ---") << field("CHOICE", "C") << QVariant("Alpha, A")
                                        << QVariant("Alpha, A") << choose(0) << QVariant("---");
    QTest::newRow("required relation has no ---")
            << field("RELATION", "R", true) << QVariant("Alpha, A") << QVariant("Alpha, A")
            << choose(0) << QVariant("beta");
    // The box shows "beta" for text it can't match, but with no edit the model keeps "zzz".
    QTest::newRow("unmatched text selects the first entry")
            << field("CHOICE", "C", true) << QVariant("zzz") << QVariant("beta") << Action()
            << QVariant("zzz");
    // The user picks from the open list the entry the box already shows.
    auto pick = [](int index) {
        return Action([index](QWidget *w) {
            auto *box = qobject_cast<QComboBox *>(w);
            QVERIFY(box);
            // Picking the entry already current changes no index, so the pick goes through the
            // open popup and Return; each wait is bounded by hangMs.
            box->showPopup();
            QAbstractItemView *list = box->view();
            QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), hangMs);
            list->setCurrentIndex(list->model()->index(index, 0));
            QTest::keyClick(list, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(!list->isVisible(), hangMs);
        });
    };
    QTest::newRow("unmatched text, the shown entry picked")
            << field("CHOICE", "C", true) << QVariant("zzz") << QVariant("beta") << pick(0)
            << QVariant("beta");
    QTest::newRow("required choice left empty, the shown entry picked")
            << field("RELATION", "R", true) << QVariant("") << QVariant("beta") << pick(0)
            << QVariant("beta");
    // The text "2" shows "Alpha, A", yet with no edit the model keeps "2".
    QTest::newRow("a number selects by position")
            << field("CHOICE", "C") << QVariant("2") << QVariant("Alpha, A") << Action()
            << QVariant("2");

    QTest::newRow("checkbox") << field("CHECKBOX", "B") << QVariant(false) << QVariant(false)
                              << Action([](QWidget *w) {
                                     qobject_cast<QCheckBox *>(w)->setChecked(true);
                                 })
                              << QVariant(true);
    const QDateTime when(QDate(2022, 12, 31), QTime(23, 59));
    QTest::newRow("date time") << field("DATETIME", "D") << QVariant(when) << QVariant(when)
                               << Action([](QWidget *w) {
                                      auto *e = qobject_cast<QDateTimeEdit *>(w);
                                      // The editors use day-first dates and minutes without
                                      // seconds.
                                      QCOMPARE(e->displayFormat(), QString("dd/MM/yyyy hh:mm"));
                                      e->setDateTime(e->dateTime().addDays(1));
                                  })
                               << QVariant(when.addDays(1));
    QTest::newRow("date") << field("DATE", "D") << QVariant(QDate(2024, 3, 5))
                          << QVariant(QDate(2024, 3, 5)) << Action([](QWidget *w) {
                                 auto *e = qobject_cast<QDateEdit *>(w);
                                 e->setDate(QDate(2024, 3, 6));
                             })
                          << QVariant(QDate(2024, 3, 6));
    QTest::newRow("time") << field("TIME", "D") << QVariant(QTime(8, 15)) << QVariant(QTime(8, 15))
                          << Action([](QWidget *w) {
                                 auto *e = qobject_cast<QTimeEdit *>(w);
                                 QCOMPARE(e->displayFormat(), QString("hh:mm"));
                                 e->setTime(QTime(9, 30));
                             })
                          << QVariant(QTime(9, 30));
}

// QDateEdit and QTimeEdit derive from QDateTimeEdit, so they are tried first, or the last cast
// would catch them.
static QVariant shownValue(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *e = qobject_cast<QComboBox *>(w))
        return e->currentText();
    if (auto *e = qobject_cast<QCheckBox *>(w))
        return e->isChecked();
    if (auto *e = qobject_cast<QTimeEdit *>(w))
        return e->time();
    if (auto *e = qobject_cast<QDateEdit *>(w))
        return e->date();
    if (auto *e = qobject_cast<QDateTimeEdit *>(w))
        return e->dateTime();
    return QVariant();
}

void TestMetadataGui::editorRoundTrip()
{
    QFETCH(RestFormField, field);
    QFETCH(QVariant, initial);
    QFETCH(QVariant, shown);
    QFETCH(Action, edit);
    QFETCH(QVariant, stored);
    Table table(field);
    QWidget *editor = table.open(0, initial);
    QVERIFY(editor);
    QVERIFY(editor->isEnabled());
    QCOMPARE(shownValue(editor), shown);
    // Rows without an action check that opening the editor alone writes nothing.
    if (edit)
        edit(editor);
    // Both text and type are compared, since some stored values are strings such as "3.14".
    QCOMPARE(table.value().toString(), stored.toString());
    QCOMPARE(table.value().userType(), stored.userType());
}

// An editor shows what it can of a value that isn't its kind (a date
// editor shows 2000-01-01); committing it unchanged writes nothing, a change
// is written, and showing the changed value again keeps it.
void TestMetadataGui::shownValueIsNeverWritten_data()
{
    QTest::addColumn<RestFormField>("field");
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<Action>("change");
    QTest::addColumn<QVariant>("changed");

    QTest::newRow("date") << field("DATE", "D") << QVariant("not a date") << Action([](QWidget *w) {
        qobject_cast<QDateEdit *>(w)->setDate(QDate(2024, 3, 6));
    }) << QVariant(QDate(2024, 3, 6));
    QTest::newRow("empty date") << field("DATE", "D", true) << QVariant(QString())
                                << Action([](QWidget *w) {
                                       qobject_cast<QDateEdit *>(w)->setDate(QDate(2000, 1, 2));
                                   })
                                << QVariant(QDate(2000, 1, 2));
    QTest::newRow("date time") << field("DATETIME", "D") << QVariant("31/02/2024")
                               << Action([](QWidget *w) {
                                      qobject_cast<QDateTimeEdit *>(w)->setDateTime(
                                              QDateTime(QDate(2024, 3, 6), QTime(7, 0)));
                                  })
                               << QVariant(QDateTime(QDate(2024, 3, 6), QTime(7, 0)));
    QTest::newRow("time") << field("TIME", "T") << QVariant("later") << Action([](QWidget *w) {
        qobject_cast<QTimeEdit *>(w)->setTime(QTime(9, 30));
    }) << QVariant(QTime(9, 30));
    // In a required box index 1 is "Alpha, A"; in an optional one it is index 2.
    QTest::newRow("required choice left empty")
            << field("CHOICE", "C", true) << QVariant(QString())
            << Action([](QWidget *w) { qobject_cast<QComboBox *>(w)->setCurrentIndex(1); })
            << QVariant("Alpha, A");
    QTest::newRow("choice naming no entry")
            << field("CHOICE", "C") << QVariant("Civil engineering")
            << Action([](QWidget *w) { qobject_cast<QComboBox *>(w)->setCurrentIndex(2); })
            << QVariant("Alpha, A");
}

void TestMetadataGui::shownValueIsNeverWritten()
{
    QFETCH(RestFormField, field);
    QFETCH(QVariant, initial);
    QFETCH(Action, change);
    QFETCH(QVariant, changed);
    Table table(field);
    const QModelIndex index = table.items.index(0, metadataColumn);
    QWidget *editor = table.open(0, initial);
    QVERIFY(editor);
    // Calling setModelData directly does what a commit does. An unchanged editor must leave the
    // initial value, whether committed this way or through commitData.
    table.delegate.setModelData(editor, &table.items, index); // what a commit does
    QCOMPARE(table.value(), initial);
    emit table.delegate.commitData(editor);
    QCOMPARE(table.value(), initial);

    // A change must be written, and showing the model's value again in the editor must not
    // overwrite it.
    change(editor);
    QCOMPARE(table.value().toString(), changed.toString());
    table.delegate.setEditorData(editor, index);
    QCOMPARE(table.value().toString(), changed.toString());
}

void TestMetadataGui::starEditorClicks()
{
    const auto rating = field("RATING", "Stars");
    Table table(rating);
    auto *editor = qobject_cast<StarEditor *>(table.open(0, QVariant::fromValue(StarRating(3, 5))));
    QVERIFY(editor);
    QCOMPARE(editor->getValue().rating, 3);
    // Five positions of 20 pixels each: x = 65 falls in the fourth, giving 4 of 5. After widening
    // to 200, x = 150 falls past the fifth and changes nothing.
    QCOMPARE(editor->sizeHint(), QSize(100, 20));
    int closed = 0;
    // Every click commits and closes the editor, so closeEditor is counted once per click.
    connect(&table.delegate, &QAbstractItemDelegate::closeEditor, this, [&closed] { ++closed; });
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(65, 10)); // the fourth position
    QCOMPARE(table.value().value<StarRating>().rating, 4);
    QCOMPARE(table.value().value<StarRating>().maxRating, 5);
    QCOMPARE(closed, 1);
    // Beyond the last position: unchanged, still committed.
    editor->resize(200, 20);
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(150, 10));
    QCOMPARE(table.value().value<StarRating>().rating, 4);
    QCOMPARE(closed, 2);

    // A whole number sets only the stars; no rating at all gives one of five.
    StarEditor plain;
    plain.setValue(StarRating(2, 10));
    table.delegate.setEditorData(&plain, table.items.index(0, metadataColumn));
    table.items.setData(table.items.index(0, metadataColumn), 7);
    table.delegate.setEditorData(&plain, table.items.index(0, metadataColumn));
    QCOMPARE(plain.getValue().rating, 7);
    QCOMPARE(plain.getValue().maxRating, 5);
    table.items.setData(table.items.index(0, metadataColumn), "x");
    table.delegate.setEditorData(&plain, table.items.index(0, metadataColumn));
    QCOMPARE(plain.getValue().rating, 1);
    QCOMPARE(plain.getValue().maxRating, 5);
}

void TestMetadataGui::lockedEditorsFollowTheEntry()
{
    // Entry 0 replaces a document, entry 2 a reservation; entry 1 is new.
    auto document = std::make_shared<QList<bool>>(QList<bool>{true, false, false});
    auto reservation = std::make_shared<QList<bool>>(QList<bool>{false, false, true});
    Table table(field("TEXT", "T"), 3, document, reservation);
    // Rows are labelled with their entry numbers in column 0, so the proxy can sort them.
    for (int row = 0; row < 3; ++row)
        table.items.setData(table.items.index(row, 0), QString::number(row));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&table.items);
    table.view.setModel(&proxy);
    // Once sorted, view rows and entries differ, so the delegate has to map each index to its
    // source row to find the right flags.
    proxy.sort(0, Qt::DescendingOrder); // rows shown as entries 2, 1, 0
    const QStyleOptionViewItem option;
    // Indexed by entry: only the new entry 1 gets an editable editor.
    const QList<bool> enabled{false, true, false};
    for (int viewRow = 0; viewRow < 3; ++viewRow) {
        const QModelIndex index = proxy.index(viewRow, metadataColumn);
        const int entry = proxy.mapToSource(index).row();
        std::unique_ptr<QWidget> editor(
                table.delegate.createEditor(table.view.viewport(), option, index));
        QVERIFY(editor);
        QCOMPARE(editor->isEnabled(), enabled.at(entry));
    }
    // A form linked to revisions stays editable for a replaced document.
    MetaDataModel linked({form("F", {field("TEXT", "T")}, true)}, document, reservation);
    // Entry 0 is still flagged as a replaced document here.
    MetaDataStyledItemDelegate delegate(&linked);
    std::unique_ptr<QWidget> editor(delegate.createEditor(table.view.viewport(), option,
                                                          table.items.index(0, metadataColumn)));
    QVERIFY(editor->isEnabled());
}

void TestMetadataGui::noEditorOutsideTheModel()
{
    Table table(field("TEXT", "T"));
    const QStyleOptionViewItem option;
    // The column before the metadata column gets no editor. Neither does any column when the model
    // has no forms, and setModelData then writes nothing.
    QVERIFY(!table.delegate.createEditor(table.view.viewport(), option,
                                         table.items.index(0, metadataColumn - 1)));
    MetaDataModel empty;
    MetaDataStyledItemDelegate delegate(&empty);
    QVERIFY(!delegate.createEditor(table.view.viewport(), option,
                                   table.items.index(0, metadataColumn)));
    QLineEdit edit;
    edit.setText("x");
    delegate.setModelData(&edit, &table.items, table.items.index(0, metadataColumn));
    QVERIFY(!table.value().isValid());
}

void TestMetadataGui::paintsRatings()
{
    Table table(field("RATING", "Stars"));
    table.items.setData(table.items.index(0, metadataColumn),
                        QVariant::fromValue(StarRating(3, 5)));
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 120, 20);
    // The stars are drawn in the WindowText colour, set here to pure blue to tell them from the
    // white background.
    option.palette.setBrush(QPalette::WindowText, QColor(0, 0, 255));
    // The size hint stays 100 wide, five positions of 20, though the rect is 120.
    QCOMPARE(table.delegate.sizeHint(option, table.items.index(0, metadataColumn)), QSize(100, 20));
    QImage image(120, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        table.delegate.paint(&painter, option, table.items.index(0, metadataColumn));
    }
    // With 20 pixels a position and a rating of 3, x = 50 lies in the filled third star and x = 70
    // in the empty fourth.
    QCOMPARE(QColor(image.pixel(50, 10)).rgb(), qRgb(0, 0, 255));     // third star
    QCOMPARE(QColor(image.pixel(70, 10)).rgb(), qRgb(255, 255, 255)); // fourth position blank
}

OVT_TEST_MAIN(TestMetadataGui)
#include "tst_metadatagui.moc"
