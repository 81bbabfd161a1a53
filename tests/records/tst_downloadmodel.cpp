// The download list model: its table, check propagation, progress states,
// and the model tester, alone and behind the download proxy.
#include "TestMain.h"

#include "base/TransferProxyModels.h"
#include "transfer/DownloadColumns.h"
#include "transfer/DownloadModel.h"

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QSignalSpy>

namespace {

// Derives the text columns from the name so each can be checked on its own: "a.pdf" gives path
// "P/a.pdf", description "d a.pdf" and status name "s a.pdf". The status starts as NONE with empty
// text, a parentIndex of -1 makes a top-level entry, and lastRevisionId defaults to 3.
DownloadItem entry(const QString &type, const QString &name, int parentIndex,
                   const QString &folderType = QString(), int lastRevisionId = 3)
{
    return DownloadItem::of(type, 1, name)
            .withFolderType(folderType)
            .withPath("P/" + name)
            .withDescription("d " + name)
            .withStatusName("s " + name)
            .withStatus(ModelItemStatus(Utils::NONE, ""))
            .withLocalDir("/tmp")
            .withLastRevisionId(lastRevisionId)
            .withParentIndex(parentIndex);
}

// 0 project / 1 folder / 2 doc, 3 subfolder / 4 doc; 5 top document
QList<DownloadItem> tree()
{
    QList<DownloadItem> items;
    // Appends the item, then records its new position among its parent's children, so a parent
    // must already be in the list when its child is added. Adding "a.pdf" under 1 makes the list
    // three long, so items[1] gains child 2.
    auto add = [&items](DownloadItem item) {
        items << item;
        if (item.parentIndex >= 0)
            items[item.parentIndex].addChild(items.size() - 1);
    };
    add(entry("Project", "Alpha", -1));
    add(entry("Folder", "Mail", 0, "mail"));
    add(entry("Document", "a.pdf", 1));
    add(entry("Folder", "Sub", 1, "documents"));
    add(entry("Document", "b.docx", 3));
    add(entry("Document", "top.txt", -1));
    return items;
}

// Collects each item's selected flag in list order, the form the propagation table compares
// against.
QList<bool> selection(const QList<DownloadItem> &items)
{
    QList<bool> selected;
    for (const DownloadItem &item : items)
        selected << item.selected;
    return selected;
}

// Gives the row of each dataChanged emission in emission order. An emission that spans more than
// one index, or lies outside column 0, turns the whole result into {-1}, so it can never match an
// expected row list.
QList<int> changedRows(const QSignalSpy &spy)
{
    QList<int> rows;
    for (const QList<QVariant> &args : spy) {
        const QModelIndex from = args.at(0).toModelIndex();
        if (from != args.at(1).toModelIndex() || from.column() != 0)
            return {-1};
        rows << from.row();
    }
    return rows;
}

// Reaches indexes the model itself would never hand out.
class OpenModel : public DownloadModel
{
public:
    using DownloadModel::createIndex;
    using DownloadModel::DownloadModel;
};

} // namespace

class TestDownloadModel : public QObject
{
    Q_OBJECT

private slots:
    void table();
    void checkPropagation_data();
    void checkPropagation();
    void progressStates();
    void modelTester();
};

void TestDownloadModel::table()
{
    QList<DownloadItem> items = tree();
    items[2].status = ModelItemStatus(Utils::FAILED, "Canceled by user");
    items[4].status = ModelItemStatus(Utils::SUCCESS, "Successful");
    // A top-level revision entry becomes row 6, making seven rows; its Name cell is among those
    // expected to carry a type icon below.
    items << entry("Revision", "plan.dwg", -1);
    OpenModel model(&items);
    QCOMPARE(model.rowCount(), 7);
    QCOMPARE(model.columnCount(), int(DownloadColumns::Count));
    // The model is flat: even an entry with children in the item tree reports no rows under its
    // index.
    QCOMPARE(model.rowCount(model.index(0, DownloadColumns::Select)), 0);

    QStringList headers;
    for (int c : {DownloadColumns::Select, DownloadColumns::Name, DownloadColumns::Path,
                  DownloadColumns::Description, DownloadColumns::Status, DownloadColumns::Progress})
        headers << model.headerData(c, Qt::Horizontal).toString();
    // The Select header shows as "" here only because an invalid QVariant converts to an empty
    // string; the next check requires it to be invalid rather than an empty text.
    QCOMPARE(headers, QStringList({"", "Name", "Path", "Description", "Status", "Progress"}));
    QVERIFY(!model.headerData(DownloadColumns::Select, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(1, Qt::Vertical).isValid());
    // Headers answer only horizontally and only for the display role.
    QVERIFY(!model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());

    QCOMPARE(model.index(2, DownloadColumns::Select).data().userType(), int(QMetaType::Bool));
    QCOMPARE(model.index(2, DownloadColumns::Name).data().toString(), QString("a.pdf"));
    QCOMPARE(model.index(2, DownloadColumns::Path).data().toString(), QString("P/a.pdf"));
    QCOMPARE(model.index(2, DownloadColumns::Description).data().toString(), QString("d a.pdf"));
    QCOMPARE(model.index(2, DownloadColumns::Status).data().toString(), QString("s a.pdf"));
    // The Progress cell has no display text; its status message is shown as a tooltip instead, and
    // the Name column gives no tooltip.
    QVERIFY(!model.index(2, DownloadColumns::Progress).data().isValid());
    QCOMPARE(model.index(2, DownloadColumns::Progress).data(Qt::ToolTipRole).toString(),
             QString("Canceled by user"));
    QVERIFY(!model.index(2, DownloadColumns::Name).data(Qt::ToolTipRole).isValid());
    // For Status the user role repeats the display text, while for Progress it carries the status
    // code as a Utils::MODELSTATUS value.
    QCOMPARE(model.index(2, DownloadColumns::Status).data(Qt::UserRole),
             model.index(2, DownloadColumns::Status).data());
    const QVariant code = model.index(2, DownloadColumns::Progress).data(Qt::UserRole);
    QCOMPARE(code.userType(), qMetaTypeId<Utils::MODELSTATUS>());
    QCOMPARE(code.value<Utils::MODELSTATUS>(), Utils::MODELSTATUS::FAILED);

    // Decorations: type icons by the name, progress icons in their column.
    for (int row : {0, 1, 2, 6})
        QVERIFY(!model.index(row, DownloadColumns::Name)
                         .data(Qt::DecorationRole)
                         .value<QIcon>()
                         .isNull());
    // Rows 2 (FAILED) and 4 (SUCCESS) get progress icons; row 0, still NONE, gets no decoration
    // there.
    QVERIFY(!model.index(2, DownloadColumns::Progress)
                     .data(Qt::DecorationRole)
                     .value<QIcon>()
                     .isNull());
    QVERIFY(!model.index(4, DownloadColumns::Progress)
                     .data(Qt::DecorationRole)
                     .value<QIcon>()
                     .isNull());
    QVERIFY(!model.index(0, DownloadColumns::Progress).data(Qt::DecorationRole).isValid()); // NONE
    QVERIFY(!model.index(0, DownloadColumns::Path).data(Qt::DecorationRole).isValid());

    // Past the last row and column: nothing.
    QVERIFY(!model.data(model.index(7, DownloadColumns::Name)).isValid());
    // model.index refuses row 7, so createIndex builds an index past the end to make data() itself
    // check the row for every role; the next line does the same for column Count.
    for (int role :
         {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::ToolTipRole), int(Qt::UserRole)})
        QVERIFY(!model.data(model.createIndex(7, 1), role).isValid());
    QVERIFY(!model.data(model.createIndex(1, DownloadColumns::Count)).isValid());
}

void TestDownloadModel::checkPropagation_data()
{
    QTest::addColumn<QList<bool>>("before");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("value");
    QTest::addColumn<QList<bool>>("after");
    QTest::addColumn<QList<int>>("signalled");
    const QList<bool> none{false, false, false, false, false, false};
    const QList<bool> all{true, true, true, true, true, true};
    // Checking row 4 checks its ancestors, climbing 3, 1, 0; the sibling document 2 and row 5 stay
    // unchecked.
    QTest::newRow("check deep document")
            << none << 4 << true << QList<bool>{true, true, false, true, true, false}
            << QList<int>{4, 3, 1, 0};
    // Unchecking row 1 clears its subtree depth-first (1, 2, 3, 4) but leaves its parent 0 checked
    // and emits nothing for it.
    QTest::newRow("uncheck folder keeps its parent")
            << all << 1 << false << QList<bool>{true, false, false, false, false, true}
            << QList<int>{1, 2, 3, 4};
    // A folder signals itself, then its descendants, then its ancestors.
    QTest::newRow("check folder checks below and above")
            << none << 3 << true << QList<bool>{true, true, false, true, true, false}
            << QList<int>{3, 4, 1, 0};
    QTest::newRow("check top entry")
            << none << 5 << true << QList<bool>{false, false, false, false, false, true}
            << QList<int>{5};
    // Row 5 is not under the project, so it stays unchecked and unsignalled.
    QTest::newRow("check project")
            << none << 0 << true << QList<bool>{true, true, true, true, true, false}
            << QList<int>{0, 1, 2, 3, 4};
}

void TestDownloadModel::checkPropagation()
{
    QFETCH(QList<bool>, before);
    QFETCH(int, row);
    QFETCH(bool, value);
    QFETCH(QList<bool>, after);
    QFETCH(QList<int>, signalled);
    QList<DownloadItem> items = tree();
    for (int i = 0; i < items.size(); ++i)
        items[i].selected = before.at(i);
    // The model works on the list it is given, so edits made through setData show up in items.
    DownloadModel model(&items);
    QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(model.index(row, DownloadColumns::Select), value, Qt::EditRole));
    QCOMPARE(selection(items), after);
    QCOMPARE(changedRows(spy), signalled);
}

void TestDownloadModel::progressStates()
{
    QList<DownloadItem> items = tree();
    DownloadModel model(&items);
    QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex progress = model.index(2, DownloadColumns::Progress);
    QVERIFY(model.setData(progress,
                          QVariant::fromValue(ModelItemStatus(Utils::SUCCESS, "Overwritten"))));
    QCOMPARE(items[2].status, ModelItemStatus(Utils::SUCCESS, "Overwritten"));
    // A plain integer in the Progress column is accepted and taken as the QUEUED state with empty
    // text.
    QVERIFY(model.setData(progress, QVariant(1)));
    QCOMPARE(items[2].status, ModelItemStatus(Utils::QUEUED, ""));
    model.setItemStatus(2, ModelItemStatus(Utils::FAILED, "x"));
    QCOMPARE(items[2].status, ModelItemStatus(Utils::FAILED, "x"));
    // Row 99 is past the six items; three emissions so far means the two setData calls and the
    // valid setItemStatus each emitted once and this call emitted none.
    model.setItemStatus(99, ModelItemStatus(Utils::FAILED, "x")); // ignored
    QCOMPARE(spy.count(), 3);

    // Other roles and columns refuse.
    QVERIFY(!model.setData(model.index(2, DownloadColumns::Select), true, Qt::DisplayRole));
    for (int column = 1; column <= 4; ++column)
        QVERIFY(!model.setData(model.index(2, column), "x", Qt::EditRole));
    QCOMPARE(items[2].name, QString("a.pdf"));
    QVERIFY(!items[2].selected);
    QCOMPARE(spy.count(), 3);
}

void TestDownloadModel::modelTester()
{
    QList<DownloadItem> items = tree();
    DownloadModel model(&items);
    // One tester watches the model directly and one watches it through the sorting proxy, so every
    // change below is checked on both.
    QAbstractItemModelTester direct(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    DownloadProxyModel proxy;
    proxy.sortEnabled = true;
    proxy.setDynamicSortFilter(true);
    proxy.setSourceModel(&model);
    QAbstractItemModelTester behind(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Sorts by every column, alternating ascending and descending.
    for (int column = 0; column < DownloadColumns::Count; ++column)
        proxy.sort(column, column % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Sets the check at row 3 with the default edit role, which propagates through the tree as in
    // checkPropagation.
    model.setData(model.index(3, 0), true);
    model.setItemStatus(4, ModelItemStatus(Utils::FAILED, "x"));
    QList<DownloadItem> shorter = tree().mid(0, 3);
    // Replacing the items with the first three rows of a fresh tree must shrink the proxy too.
    model.replaceItems(shorter);
    QCOMPARE(proxy.rowCount(), 3);
}

OVT_TEST_MAIN(TestDownloadModel)
#include "tst_downloadmodel.moc"
