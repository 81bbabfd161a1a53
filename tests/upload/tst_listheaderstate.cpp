// The transfer lists' kept header state: each column's width, place and sort
// follow its key, whatever number a later table gives it, from the keyed
// state and from the state kept by column number alike.
#include "TestMain.h"

#include "transfer/ListHeaderState.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

namespace {

// Keys in column order, so a key's logical number is its index: "status" is 4.
const QStringList six{"select", "name", "path", "description", "status", "progress"};
// Every width differs from the 50 a List starts with, so a restored width is told apart from an
// untouched one.
const QList<int> sixWidths{41, 150, 160, 170, 180, 190};
// Name dragged first; sorted by status, descending.
const QStringList sixOrder{"name", "select", "path", "description", "status", "progress"};
// Absent from the table of the "sort column removed" row, where the sort indicator must stay as it
// was.
const QString sortKey = QStringLiteral("status");

// A list whose columns start 50 wide.
struct List
{
    // The model has no rows and one column per key; it is set on the view first so that the header
    // has the sections whose widths are then set.
    explicit List(const QStringList &keys) : keys(keys), model(0, keys.size())
    {
        view.setModel(&model);
        view.setSortingEnabled(true);
        for (int column = 0; column < keys.size(); ++column)
            view.setColumnWidth(column, 50);
    }
    // A table's columns are the sections of its horizontal header.
    QHeaderView &header() { return *view.horizontalHeader(); }

    QStringList keys;
    // Declared before view, so the view is destroyed before the model it shows.
    QStandardItemModel model;
    QTableView view;
};

// The six columns as the user left them, kept by key or by number.
QJsonObject storedState(bool byNumber)
{
    // The numbered form lists, for each visual place, a logical number taken from six: sixOrder
    // gives 1, 0, 2, 3, 4, 5, and the sort column is 4, descending.
    if (byNumber) {
        QJsonArray numbers;
        for (const QString &key : sixOrder)
            numbers.append(six.indexOf(key));
        return ListHeaderState::fromNumbers(
                QJsonArray::fromVariantList({41, 150, 160, 170, 180, 190}), numbers,
                six.indexOf(sortKey), Qt::DescendingOrder, six);
    }
    // Otherwise a real table is laid out as the user would leave it and captured by key.
    List last(six);
    for (int column = 0; column < six.size(); ++column)
        last.header().resizeSection(column, sixWidths.at(column));
    // Each column is moved to its place in turn; a move only reaches the place it is sent to and
    // those after it, so places already filled stay, e.g. "name" moves from 1 to 0 and "select" is
    // then already at 1.
    for (int visual = 0; visual < sixOrder.size(); ++visual)
        last.header().moveSection(last.header().visualIndex(six.indexOf(sixOrder.at(visual))),
                                  visual);
    last.view.sortByColumn(six.indexOf(sortKey), Qt::DescendingOrder);
    return ListHeaderState::capture(last.header(), six);
}

// logicalIndex gives the column standing at each visual place, read as a key through the list's
// own keys, left to right.
QStringList visualKeys(List &list)
{
    QStringList keys;
    for (int visual = 0; visual < list.keys.size(); ++visual)
        keys << list.keys.at(list.header().logicalIndex(visual));
    return keys;
}

// A table's keys are its columns' own: two alike or one missing don't build.
constexpr ListColumn distinct[] = {{"a", "A", 1, SortKind::Text}, {"b", "B", 1, SortKind::Text}};
constexpr ListColumn twice[] = {{"a", "A", 1, SortKind::Text}, {"a", "B", 1, SortKind::Text}};
// An empty key fails keysDistinct, as two equal keys do.
constexpr ListColumn firstEmpty[] = {{"", "A", 1, SortKind::Text}, {"b", "B", 1, SortKind::Text}};
// Keys that share a prefix, "ab" and "a", still count as distinct.
constexpr ListColumn prefix[] = {{"ab", "A", 1, SortKind::Text}, {"a", "B", 1, SortKind::Text}};
// Checked at compile time, so a wrong answer stops the build, not a test run.
static_assert(keysDistinct(distinct) && keysDistinct(prefix));
static_assert(!keysDistinct(twice) && !keysDistinct(firstEmpty));

} // namespace

class TestListHeaderState : public QObject
{
    Q_OBJECT

private slots:
    void followsKeys_data();
    void followsKeys();
    void numberedSortColumn_data();
    void numberedSortColumn();
};

// Each table row runs twice, restoring from the keyed and from the numbered state, and expects the
// same result from both.
void TestListHeaderState::followsKeys_data()
{
    QTest::addColumn<bool>("byNumber");
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<bool>("sorted");
    for (const bool byNumber : {false, true}) {
        const QString form = byNumber ? "by number: " : "by key: ";
        QTest::newRow(qPrintable(form + "same columns"))
                << byNumber << six << sixWidths << sixOrder << true;
        // "size" is new: it keeps its 50 and stays in its own place between path and description,
        // while the other columns keep their stored widths and order.
        QTest::newRow(qPrintable(form + "one added between"))
                << byNumber << QStringList{"select",      "name",   "path",    "size",
                                           "description", "status", "progress"}
                << QList<int>{41, 150, 160, 50, 170, 180, 190}
                << QStringList{"name",        "select", "path",    "size",
                               "description", "status", "progress"}
                << true;
        // A column added first shifts every logical number by one, yet each stored column still
        // finds its width and place by key.
        QTest::newRow(qPrintable(form + "one added first"))
                << byNumber << QStringList{"mark"} + six << QList<int>{50} + sixWidths
                << QStringList{"mark"} + sixOrder << true;
        QTest::newRow(qPrintable(form + "one removed"))
                << byNumber << QStringList{"select", "name", "description", "status", "progress"}
                << QList<int>{41, 150, 170, 180, 190}
                << QStringList{"name", "select", "description", "status", "progress"} << true;
        // status and description trade logical numbers; the widths follow the keys (180 now at
        // column 3), and the visual order by key is unchanged.
        QTest::newRow(qPrintable(form + "two swapped in the table"))
                << byNumber
                << QStringList{"select", "name", "path", "status", "description", "progress"}
                << QList<int>{41, 150, 160, 180, 170, 190} << sixOrder << true;
        // With status gone, no sort is applied, so sorted is false.
        QTest::newRow(qPrintable(form + "the sort column removed"))
                << byNumber << QStringList{"select", "name", "path", "description", "progress"}
                << QList<int>{41, 150, 160, 170, 190}
                << QStringList{"name", "select", "path", "description", "progress"} << false;
    }
}

void TestListHeaderState::followsKeys()
{
    QFETCH(bool, byNumber);
    QFETCH(QStringList, table);
    QFETCH(QList<int>, widths);
    QFETCH(QStringList, order);
    QFETCH(bool, sorted);
    List list(table);
    // The sort indicator before apply, to show that a state whose sort column is missing leaves it
    // alone.
    const int unsorted = list.header().sortIndicatorSection();
    // The table's own keys map stored keys to this table's columns.
    ListHeaderState::apply(list.view, storedState(byNumber), table);
    for (int column = 0; column < table.size(); ++column)
        QCOMPARE(list.header().sectionSize(column), widths.at(column));
    QCOMPARE(visualKeys(list), order);
    if (sorted) {
        QCOMPARE(list.header().sortIndicatorSection(), table.indexOf(sortKey));
        QCOMPARE(list.header().sortIndicatorOrder(), Qt::DescendingOrder);
    } else {
        QCOMPARE(list.header().sortIndicatorSection(), unsorted);
    }
}

// Only a number from 0 to 5 names a column of six: -1 and 6, one past the last, give no key.
void TestListHeaderState::numberedSortColumn_data()
{
    QTest::addColumn<int>("sortBy");
    QTest::addColumn<QString>("column");
    QTest::newRow("none") << -1 << QString();
    QTest::newRow("first") << 0 << "select";
    QTest::newRow("last") << 5 << "progress";
    QTest::newRow("just past the last") << 6 << QString();
}

void TestListHeaderState::numberedSortColumn()
{
    QFETCH(int, sortBy);
    QFETCH(QString, column);
    // Empty width and order arrays, so only the sort number is turned into a key.
    const QJsonObject state = ListHeaderState::fromNumbers(QJsonArray(), QJsonArray(), sortBy,
                                                           Qt::AscendingOrder, six);
    // A missing column reads as an empty string, as toString gives for an undefined value.
    QCOMPARE(state.value("sort").toObject().value("column").toString(), column);
    // The converted state counts as keyed whether or not it names a sort column.
    QVERIFY(ListHeaderState::isKeyed(state));
}

OVT_TEST_MAIN(TestListHeaderState)
#include "tst_listheaderstate.moc"
