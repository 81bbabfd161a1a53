// The sort proxies' comparison tables, the download name order (a strict
// weak ordering that keeps revisions under their document), the model
// tester over each proxy, and the check-box delegate driven by real events.
#include "TestMain.h"
#include "Waits.h"

#include "base/CheckBoxDelegate.h"
#include "base/ModelItemStatus.h"
#include "base/StarRating.h"
#include "base/TransferProxyModels.h"
#include "browse/KerrelTreeProxyModel.h"
#include "browse/LocalTreeModelProxy.h"
#include "browse/RemoteTreeSortKeys.h"
#include "transfer/DownloadItem.h"
#include "transfer/TransferItems.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTableView>

#include <functional>
#include <memory>

namespace {

// Exposes the protected comparison.
template<typename Proxy>
class Open : public Proxy
{
public:
    using Proxy::lessThan;
};

// A model whose column-0 rows carry the given sort values.
std::unique_ptr<QStandardItemModel> valueModel(const QVariantList &values)
{
    // The display text is the value's toString and the sort value sits in Qt::UserRole, the role
    // these proxies are expected to compare: in revisionsSortUnderTheirDocument the expected order
    // follows the key there, not the shown name.
    auto model = std::make_unique<QStandardItemModel>();
    for (const QVariant &value : values) {
        auto *item = new QStandardItem(value.toString());
        item->setData(value, Qt::UserRole);
        model->appendRow(item);
    }
    return model;
}

// A three-level tree with some columns, for the model tester.
void fillTree(QStandardItemModel &model)
{
    // Four top-level rows of four columns: column 1 holds 10 - i and the others "n" followed by 3
    // - i, so row 0 has 10 and "n3" and an ascending sort on either column reverses the build
    // order. Each row's first item gets three children, each with one leaf, giving three levels.
    model.setColumnCount(4);
    for (int i = 0; i < 4; ++i) {
        QList<QStandardItem *> row;
        for (int c = 0; c < 4; ++c) {
            auto *item = new QStandardItem(QString("r%1c%2").arg(i).arg(c));
            item->setData(c == 1 ? QVariant(10 - i) : QVariant(QString("n%1").arg(3 - i)),
                          Qt::UserRole);
            row << item;
        }
        for (int j = 0; j < 3; ++j) {
            auto *child = new QStandardItem(QString("child %1").arg(j));
            child->setData(QString("c%1").arg(j), Qt::UserRole);
            child->appendRow(new QStandardItem("leaf"));
            row.first()->appendRow(child);
        }
        model.appendRow(row);
    }
}

DownloadItem downloadEntry(int id, const QString &name, int lastRevisionId)
{
    // Every entry is selected and in folder 1 and project 1; the lastRevisionId passed in tells
    // documents (5) from revision rows (-1).
    return DownloadItem::of("Document", id, name)
            .withStatus(ModelItemStatus(Utils::NONE, ""))
            .withFolderId(1)
            .withProjectId(1)
            .withSelected(true)
            .withLastRevisionId(lastRevisionId);
}

// A list where each document is followed by its revision rows, as the
// download dialog builds them.
QList<DownloadItem> listWithRevisions(const QList<QPair<QString, int>> &documents)
{
    // Ids start at 101 and revision rows repeat their document's id. Each revision's name is five
    // spaces, the base, " (rev r)" and the extension cut at the last dot: "Plan.dwg" with two
    // revisions adds "     Plan (rev 1).dwg" and "     Plan (rev 2).dwg", while "plan" with no dot
    // adds "     plan (rev 1)".
    QList<DownloadItem> items;
    int id = 100;
    for (const auto &document : documents) {
        ++id;
        items << downloadEntry(id, document.first, 5);
        const int dot = document.first.lastIndexOf('.');
        const QString base = dot < 0 ? document.first : document.first.left(dot);
        const QString extension = dot < 0 ? QString() : document.first.mid(dot);
        for (int r = 1; r <= document.second; ++r)
            items << downloadEntry(
                    id, QString("     %1 (rev %2)%3").arg(base).arg(r).arg(extension), -1);
    }
    return items;
}

std::unique_ptr<QStandardItemModel> nameKeyModel(const QList<DownloadItem> &items)
{
    auto model = std::make_unique<QStandardItemModel>();
    for (int row = 0; row < items.size(); ++row) {
        auto *item = new QStandardItem(items.at(row).name);
        // downloadNameSortKey sees the whole list and the row, so a row's key can depend on the
        // rows around it; the shown text stays the plain name for column0.
        item->setData(downloadNameSortKey(items, row), Qt::UserRole);
        model->appendRow(item);
    }
    return model;
}

// Reads the top-level display texts in the model's current row order, which for a proxy is the
// sorted order.
QStringList column0(const QAbstractItemModel &model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, 0).data().toString();
    return texts;
}

// A source that records expansions like the remote tree model does.
class ExpandingModel : public QStandardItemModel
{
    Q_OBJECT
public:
    // Source indexes passed to expandSlot, in call order.
    QList<QModelIndex> expanded;
public slots:
    void expandSlot(const QModelIndex &index) { expanded << index; }
};

} // namespace

// Declared through the alias: Qt wants the name it registers in normalized
// form, which the spelled-out std::function type is not.
using Less = std::function<bool(const QVariant &, const QVariant &)>;
// The registration lets QTest::addColumn<Less> carry a comparator in each data row.
Q_DECLARE_METATYPE(Less)

class TestProxies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lessThan_data();
    void lessThan();
    void lessThanByColumnKind_data();
    void lessThanByColumnKind();
    void transferProxiesKeepBuildOrderUntilEnabled();
    void revisionsSortUnderTheirDocument();
    void downloadNameOrderIsStrictWeak();
    void modelTesterPassesOverProxies();
    void localProxyHidesTypeColumn();
    void kerrelProxyPassesChildrenAndExpansion();
    void remoteTextKeysRankAsQtCompares_data();
    void remoteTextKeysRankAsQtCompares();
    void checkBoxToggles_data();
    void checkBoxToggles();
    void checkBoxReadOnly();
};

namespace {

// Each call builds a fresh two-row model and proxy, so comparisons share no state. Only the upload
// and download proxies have sortEnabled, hence the compile-time branch; the proxy is declared
// after the model so it is destroyed before its source.
template<typename Proxy>
Less lessOf(bool enable = true)
{
    return [enable](const QVariant &a, const QVariant &b) {
        auto model = valueModel({a, b});
        Open<Proxy> proxy;
        if constexpr (std::is_base_of_v<UploadProxyModel, Proxy> ||
                      std::is_base_of_v<DownloadProxyModel, Proxy>)
            proxy.sortEnabled = enable;
        proxy.setSourceModel(model.get());
        // Compares row 0 (a) with row 1 (b) in column 0.
        return proxy.lessThan(model->index(0, 0), model->index(1, 0));
    };
}

// The comparison of a proxy whose column 0 has the given kind.
template<typename Proxy>
Less lessOfKind(SortKind kind)
{
    return [kind](const QVariant &a, const QVariant &b) {
        auto model = valueModel({a, b});
        Open<Proxy> proxy;
        proxy.sortEnabled = true;
        // The one-entry list gives column 0 the kind under test.
        proxy.setColumnKinds({kind});
        proxy.setSourceModel(model.get());
        return proxy.lessThan(model->index(0, 0), model->index(1, 0));
    };
}

} // namespace

void TestProxies::initTestCase()
{
    // Runs before any test function and its data rows, so whatever registerTransferTypes sets up
    // is in place for the status and star variants built there.
    Utils::registerTransferTypes();
}

void TestProxies::lessThan_data()
{
    QTest::addColumn<Less>("less");
    QTest::addColumn<QVariant>("left");
    QTest::addColumn<QVariant>("right");
    QTest::addColumn<bool>("expected");

    const Less up = lessOf<UploadProxyModel>();
    const Less down = lessOf<DownloadProxyModel>();
    const Less kerrel = lessOf<KerrelTreeProxyModel>();
    const Less local = lessOf<LocalTreeModelProxy>();
    // The two times differ by one second.
    const QDateTime t1(QDate(2020, 1, 1), QTime(1, 0), Qt::UTC);
    const QDateTime t2 = t1.addSecs(1);
    const QVariant failed = QVariant::fromValue(Utils::MODELSTATUS::FAILED);
    const QVariant success = QVariant::fromValue(Utils::MODELSTATUS::SUCCESS);

    // Text compares case-insensitively: "apple" comes before "Banana", and "A" against "a" is not
    // less.
    QTest::newRow("up text ci") << up << QVariant("apple") << QVariant("Banana") << true;
    QTest::newRow("up text equal case") << up << QVariant("A") << QVariant("a") << false;
    // The two transfer proxies put checks in opposite orders: upload puts checked rows first,
    // download unchecked ones.
    QTest::newRow("up checked first") << up << QVariant(true) << QVariant(false) << true;
    QTest::newRow("up unchecked after") << up << QVariant(false) << QVariant(true) << false;
    QTest::newRow("up stars") << up << QVariant::fromValue(StarRating(2, 5))
                              << QVariant::fromValue(StarRating(4, 5)) << true;
    QTest::newRow("up stars not less") << up << QVariant::fromValue(StarRating(4, 5))
                                       << QVariant::fromValue(StarRating(2, 5)) << false;
    QTest::newRow("up status") << up << success << failed << true;
    QTest::newRow("up status vs text") << up << success << QVariant("x") << false;
    // Upload leaves integers unordered while still ordering doubles, dates and times.
    QTest::newRow("up int not sorted") << up << QVariant(1) << QVariant(2) << false;
    QTest::newRow("up date-time") << up << QVariant(t1) << QVariant(t2) << true;
    QTest::newRow("up date") << up << QVariant(t1.date()) << QVariant(t1.date().addDays(1)) << true;
    QTest::newRow("up time") << up << QVariant(QTime(1, 0)) << QVariant(QTime(2, 0)) << true;
    QTest::newRow("up double") << up << QVariant(1.5) << QVariant(2.5) << true;
    // With sorting disabled the comparison answers false, which keeps rows in their built order.
    QTest::newRow("up disabled") << lessOf<UploadProxyModel>(false) << QVariant("a")
                                 << QVariant("b") << false;

    QTest::newRow("down text ci") << down << QVariant("apple") << QVariant("Banana") << true;
    QTest::newRow("down unchecked first") << down << QVariant(false) << QVariant(true) << true;
    QTest::newRow("down checked after") << down << QVariant(true) << QVariant(false) << false;
    QTest::newRow("down status") << down << success << failed << true;
    QTest::newRow("down int") << down << QVariant(1) << QVariant(2) << true;
    QTest::newRow("down date-time") << down << QVariant(t1) << QVariant(t2) << true;
    QTest::newRow("down double") << down << QVariant(1.0) << QVariant(2.0) << true;
    QTest::newRow("down disabled")
            << lessOf<DownloadProxyModel>(false) << QVariant(false) << QVariant(true) << false;

    // KerrelTreeProxyModel orders text, integers, date-times and doubles, but answers false for
    // bools, plain dates and status codes.
    QTest::newRow("kerrel text") << kerrel << QVariant("a") << QVariant("B") << true;
    QTest::newRow("kerrel int") << kerrel << QVariant(9) << QVariant(10) << true;
    QTest::newRow("kerrel int reverse") << kerrel << QVariant(10) << QVariant(9) << false;
    QTest::newRow("kerrel bool") << kerrel << QVariant(false) << QVariant(true) << false;
    QTest::newRow("kerrel date-time") << kerrel << QVariant(t1) << QVariant(t2) << true;
    QTest::newRow("kerrel double") << kerrel << QVariant(1.0) << QVariant(2.0) << true;
    QTest::newRow("kerrel date") << kerrel << QVariant(t1.date()) << QVariant(t2.date()) << false;
    QTest::newRow("kerrel status") << kerrel << success << failed << false;

    QTest::newRow("local text") << local << QVariant("b.txt") << QVariant("C") << true;
    // 5 << 32 is 21474836480 and 6 << 32 is 25769803776; both have all low 32 bits zero, so they
    // order correctly only if compared as 64-bit values.
    QTest::newRow("local int64") << local << QVariant(qlonglong(5) << 32)
                                 << QVariant(qlonglong(6) << 32) << true;
    QTest::newRow("local date-time") << local << QVariant(t2) << QVariant(t1) << false;
    QTest::newRow("local bool") << local << QVariant(false) << QVariant(true) << false;
}

void TestProxies::lessThan()
{
    QFETCH(Less, less);
    QFETCH(QVariant, left);
    QFETCH(QVariant, right);
    QFETCH(bool, expected);
    QCOMPARE(less(left, right), expected);
}

// The column's kind decides, not the value's type.
void TestProxies::lessThanByColumnKind_data()
{
    QTest::addColumn<Less>("less");
    QTest::addColumn<QVariant>("left");
    QTest::addColumn<QVariant>("right");
    QTest::addColumn<bool>("expected");

    const qlonglong big = qlonglong(1) << 53; // a double's last exact whole number
    const QDate day(2020, 1, 1);
    // big + 1 is 9007199254740993, which a double can't hold; as doubles both values would be
    // equal, so only an integer comparison finds big less.
    QTest::newRow("64-bit just under") << lessOfKind<UploadProxyModel>(SortKind::Number)
                                       << QVariant(big) << QVariant(big + 1) << true;
    QTest::newRow("64-bit just over") << lessOfKind<DownloadProxyModel>(SortKind::Number)
                                      << QVariant(big + 1) << QVariant(big) << false;
    // A whole number and a real compare by value: 2 is less than 2.4.
    QTest::newRow("whole and real") << lessOfKind<DownloadProxyModel>(SortKind::Number)
                                    << QVariant(qlonglong(2)) << QVariant(2.4) << true;
    // As text, "10" comes before "9" because '1' precedes '9'.
    QTest::newRow("numbers as text") << lessOfKind<DownloadProxyModel>(SortKind::Text)
                                     << QVariant(10) << QVariant(9) << true;
    QTest::newRow("dates") << lessOfKind<UploadProxyModel>(SortKind::Time) << QVariant(day)
                           << QVariant(day.addDays(1)) << true;
    QTest::newRow("unsorted") << lessOfKind<UploadProxyModel>(SortKind::Unsorted) << QVariant("a")
                              << QVariant("b") << false;
    // The check kinds set the check order per column, each here the reverse of its proxy's own
    // order in lessThan_data.
    QTest::newRow("upload unchecked first")
            << lessOfKind<UploadProxyModel>(SortKind::UncheckedFirst) << QVariant(false)
            << QVariant(true) << true;
    QTest::newRow("download checked first")
            << lessOfKind<DownloadProxyModel>(SortKind::CheckedFirst) << QVariant(true)
            << QVariant(false) << true;
    QTest::newRow("download stars") << lessOfKind<DownloadProxyModel>(SortKind::Stars)
                                    << QVariant::fromValue(StarRating(2, 5))
                                    << QVariant::fromValue(StarRating(3, 5)) << true;
    // ByValue on the upload proxy with integers gives false, as the upload proxy's own rule for
    // integers does at "up int not sorted".
    QTest::newRow("by value") << lessOfKind<UploadProxyModel>(SortKind::ByValue) << QVariant(1)
                              << QVariant(2) << false;
}

void TestProxies::lessThanByColumnKind()
{
    QFETCH(Less, less);
    QFETCH(QVariant, left);
    QFETCH(QVariant, right);
    QFETCH(bool, expected);
    QCOMPARE(less(left, right), expected);
}

void TestProxies::transferProxiesKeepBuildOrderUntilEnabled()
{
    auto model = valueModel({"c", "a", "b"});
    DownloadProxyModel proxy;
    proxy.setSourceModel(model.get());
    // sort(0) records column 0 as the sort column even while sorting is disabled, so the later
    // invalidate() has a column to sort by; until then the rows stay as built.
    proxy.sort(0);
    QCOMPARE(column0(proxy), QStringList({"c", "a", "b"}));
    proxy.sortEnabled = true;
    // sortEnabled is assigned as a plain field, so invalidate() is what makes the proxy re-sort
    // with the recorded column.
    proxy.invalidate();
    QCOMPARE(column0(proxy), QStringList({"a", "b", "c"}));
}

void TestProxies::revisionsSortUnderTheirDocument()
{
    const QList<DownloadItem> items = listWithRevisions(
            {{"Report.pdf", 0}, {"Plan.dwg", 2}, {"plan", 1}, {"     Odd.txt", 0}});
    auto model = nameKeyModel(items);
    DownloadProxyModel proxy;
    proxy.setSourceModel(model.get());
    proxy.sortEnabled = true;
    proxy.sort(0, Qt::AscendingOrder);
    // "     Odd.txt" is a document whose own name starts with spaces and still sorts as a
    // document, first. Case is ignored, so "plan" precedes "Plan.dwg", and each document is
    // followed by its revisions in rising number.
    QCOMPARE(column0(proxy),
             QStringList({"     Odd.txt", "plan", "     plan (rev 1)", "Plan.dwg",
                          "     Plan (rev 1).dwg", "     Plan (rev 2).dwg", "Report.pdf"}));
    proxy.sort(0, Qt::DescendingOrder);
    // Descending reverses the whole sequence, so revisions now come just before their document.
    QCOMPARE(column0(proxy),
             QStringList({"Report.pdf", "     Plan (rev 2).dwg", "     Plan (rev 1).dwg",
                          "Plan.dwg", "     plan (rev 1)", "plan", "     Odd.txt"}));
}

void TestProxies::downloadNameOrderIsStrictWeak()
{
    // Random names from a small alphabet, so prefixes, case twins, dots and
    // names that look like revisions all occur.
    QRandomGenerator random(20240611);
    // The fixed seed gives the same names on every run; dots, spaces and "(" let random names
    // resemble revision names and extensions.
    const QString alphabet = "aAbB. (";
    auto name = [&] {
        QString text;
        // Each name is one to five characters; about one in four gets the five-space prefix, and
        // each document gets zero to two revisions.
        const int length = random.bounded(1, 6);
        for (int i = 0; i < length; ++i)
            text += alphabet.at(random.bounded(alphabet.size()));
        if (random.bounded(4) == 0)
            text.prepend("     ");
        return text;
    };
    QList<QPair<QString, int>> documents;
    for (int i = 0; i < 14; ++i)
        documents << qMakePair(name(), random.bounded(3));
    const QList<DownloadItem> items = listWithRevisions(documents);
    auto model = nameKeyModel(items);
    Open<DownloadProxyModel> proxy;
    proxy.sortEnabled = true;
    proxy.setSourceModel(model.get());

    const int n = model->rowCount();
    // The full table of lessThan answers over all row pairs, used to check irreflexivity,
    // transitivity, and transitivity of incomparability: the rules of a strict weak ordering,
    // which sorting relies on.
    QVector<QVector<bool>> less(n, QVector<bool>(n));
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            less[a][b] = proxy.lessThan(model->index(a, 0), model->index(b, 0));
    for (int a = 0; a < n; ++a) {
        QVERIFY2(!less[a][a], qPrintable(QString("irreflexive at %1").arg(a)));
        for (int b = 0; b < n; ++b) {
            for (int c = 0; c < n; ++c) {
                if (less[a][b] && less[b][c])
                    QVERIFY2(less[a][c],
                             qPrintable(QString("transitive %1 %2 %3").arg(a).arg(b).arg(c)));
                // Two rows neither of which is less than the other count as equal; that equality
                // must chain too.
                const bool abEqual = !less[a][b] && !less[b][a];
                const bool bcEqual = !less[b][c] && !less[c][b];
                if (abEqual && bcEqual)
                    QVERIFY(!less[a][c] && !less[c][a]);
            }
        }
    }

    // Sorted either way, each revision row sits next to its document's block.
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        proxy.sort(0, order);
        for (int row = 0; row < n; ++row) {
            const int source = proxy.mapToSource(proxy.index(row, 0)).row();
            if (items.at(source).lastRevisionId != -1)
                continue;
            // In ascending order a document precedes its revisions, so the walk goes up;
            // descending, it goes down. Other revision rows are skipped until the first document
            // row, which must carry the same id; the walk relies on that document lying in the
            // step direction.
            const int step = order == Qt::AscendingOrder ? -1 : 1;
            int other = row + step;
            while (items.at(proxy.mapToSource(proxy.index(other, 0)).row()).lastRevisionId == -1)
                other += step;
            QCOMPARE(items.at(proxy.mapToSource(proxy.index(other, 0)).row()).id,
                     items.at(source).id);
        }
    }
}

void TestProxies::modelTesterPassesOverProxies()
{
    QStandardItemModel source;
    fillTree(source);
    KerrelTreeProxyModel kerrel;
    LocalTreeModelProxy local;
    UploadProxyModel upload;
    DownloadProxyModel download;
    // Chained assignment enables sorting on both transfer proxies; the other two have no such
    // switch.
    upload.sortEnabled = download.sortEnabled = true;
    for (QSortFilterProxyModel *proxy :
         std::initializer_list<QSortFilterProxyModel *>{&kerrel, &local, &upload, &download}) {
        proxy->setSourceModel(&source);
        QAbstractItemModelTester tester(proxy,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy->sort(0);
        proxy->sort(1, Qt::DescendingOrder);
        // Each pass adds a child under row 0, changes row 1's column-1 sort value to 99, and
        // removes the first child of row 2, so the testers see inserts, data changes and removals
        // after sorting. The source isn't restored, so each later proxy starts from the tree the
        // earlier passes left.
        source.item(0, 0)->appendRow(new QStandardItem("late"));
        source.item(1, 1)->setData(99, Qt::UserRole);
        source.removeRow(0, source.index(2, 0));
        // The tester reports through QtTest, so the loop stops at the first failing proxy.
        if (QTest::currentTestFailed())
            return;
        // Detaching before the iteration ends keeps this proxy from following later source changes
        // once its tester is gone.
        proxy->setSourceModel(nullptr);
    }
}

void TestProxies::localProxyHidesTypeColumn()
{
    QStandardItemModel source(2, 4);
    LocalTreeModelProxy proxy;
    proxy.setSourceModel(&source);
    QCOMPARE(proxy.columnCount(), 3);
    // With four source columns the proxy shows three, and its column 2 is source column 3, so one
    // column before it is skipped.
    QCOMPARE(proxy.mapToSource(proxy.index(0, 2)).column(), 3);
}

void TestProxies::kerrelProxyPassesChildrenAndExpansion()
{
    // A source that claims children it hasn't loaded yet.
    class Lazy : public ExpandingModel
    {
    public:
        bool hasChildren(const QModelIndex &parent) const override
        {
            // The invisible root always has children; an item claims them when its UserRole + 1
            // flag is set, though no item has rows.
            return !parent.isValid() || parent.data(Qt::UserRole + 1).toBool();
        }
    } source;
    auto *folder = new QStandardItem("folder");
    folder->setData("folder", Qt::UserRole);
    folder->setData(true, Qt::UserRole + 1);
    source.appendRow(folder);
    auto *document = new QStandardItem("document");
    document->setData("document", Qt::UserRole);
    source.appendRow(document);
    KerrelTreeProxyModel proxy;
    proxy.setSourceModel(&source);
    // hasChildren must be passed through from the source: the folder claims children it hasn't
    // loaded, the document none.
    QVERIFY(proxy.hasChildren(proxy.index(0, 0)));
    QVERIFY(!proxy.hasChildren(proxy.index(1, 0)));
    proxy.sort(0, Qt::AscendingOrder);
    // "document" sorts before "folder", moving the folder to proxy row 1 while it stays at source
    // row 0.
    QCOMPARE(proxy.index(1, 0).data().toString(), QString("folder"));
    proxy.expand(proxy.index(1, 0));
    // expand must map the proxy index back and reach the source's expandSlot with source row 0.
    QCOMPARE(source.expanded, QList<QModelIndex>({source.index(0, 0)}));
}

// The remote tree ranks texts once, folded; each pair of rows still orders as
// Qt's case-insensitive comparison orders the texts.
void TestProxies::remoteTextKeysRankAsQtCompares_data()
{
    QTest::addColumn<QStringList>("texts");
    // Includes an empty text, a space and an underscore among letters of both cases.
    QTest::newRow("plain") << QStringList{"b", "A", "a", "", "ab", "a b", "_x", "Z"};
    QTest::newRow("accents and sharp s")
            << QStringList{"Straße", "STRASSE", "straße", "Éa", "éA", "ea", "ÿ", "Ÿ", "ǅ", "ǆ"};
    QTest::newRow("surrogate pairs") << QStringList{
            QString::fromUtf8("\xF0\x90\x90\x80x"), QString::fromUtf8("\xF0\x90\x90\xA8x"),
            QString::fromUtf8("\xF0\x90\x90\xA8y"), "a",
            QString::fromUtf8("\xEE\x80\x80"),      "A"};
    // Only texts whose letters need a pair: none gives away that they fold.
    QTest::newRow("surrogate pairs only") << QStringList{QString::fromUtf8("\xF0\x90\x90\x80x"),
                                                         QString::fromUtf8("\xF0\x90\x90\xA8x"),
                                                         QString::fromUtf8("\xF0\x90\x90\xA8y")};
    // Past what every text shares, four units are compared as one number and
    // the rest only where those are equal: texts that end, or differ, just
    // before, at and just after the fourth unit, and a text ending in zeros.
    QTest::newRow("shared start, fourth unit")
            << QStringList{"Doc abc",  "Doc abcd", "Doc abcde",
                           "Doc abce", "Doc abcD", "Doc abcd",
                           "DOC ABC",  "Doc ab",   "Doc abc" + QString(QChar(0)),
                           "Doc abcdf"};
    QTest::newRow("shared start, eighth unit") << QStringList{"Doc abcdefg",
                                                              "Doc abcdefgh",
                                                              "Doc abcdefghi",
                                                              "Doc abcdefgi",
                                                              "Doc abcdefgH",
                                                              "Doc abcdefh",
                                                              "Doc abcdefgh" + QString(QChar(0)),
                                                              "Doc abcdefghj"};
    // Characters just outside both ASCII letter ranges, where case folding changes the order: "Z"
    // precedes "[" by code, but compared case-insensitively "[" comes first, since "Z" counts as
    // "z".
    QTest::newRow("around the ASCII letters") << QStringList{"@",
                                                             "A",
                                                             "Z",
                                                             "[",
                                                             "`",
                                                             "a",
                                                             "z",
                                                             "{",
                                                             "\x7f",
                                                             QString(QChar(0x80)),
                                                             QString(QChar(0xC0)),
                                                             QString(QChar(0xE0))};
    // Texts that differ only in case must each be not less than the others.
    QTest::newRow("all alike") << QStringList{"same", "Same", "SAME"};
    // "x" is a prefix of all the others, and "xyzz" of the two longer ones.
    QTest::newRow("one shorter than every other") << QStringList{"x", "xyzzy1", "xyzzy0", "xyzz"};
    // Digits compare as characters: "Document 10 a" precedes "Document 9 a".
    QTest::newRow("numbers as texts")
            << QStringList{"Document 10 a",   "Document 9 a",     "Document 100 a", "Document 10",
                           "Document 1000 b", "Document 10000 a", "Document 1000 a"};
}

void TestProxies::remoteTextKeysRankAsQtCompares()
{
    QFETCH(QStringList, texts);
    // All texts are appended first, ranked once, and then queried by their append position.
    RemoteTreeSortKeys keys(nullptr, RemoteTreeColumns::NameColumn);
    for (const QString &text : texts)
        keys.append(text);
    keys.rank();
    for (int a = 0; a < texts.size(); ++a) {
        for (int b = 0; b < texts.size(); ++b) {
            // Every ordered pair is checked, including a text with itself, which must give false.
            QVERIFY2(keys.less(a, b) ==
                             (QString::compare(texts[a], texts[b], Qt::CaseInsensitive) < 0),
                     qPrintable(texts[a] + " / " + texts[b]));
        }
    }
}

void TestProxies::checkBoxToggles_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("expected");
    // Row 0 starts checked, so false marks a gesture that toggles it: a left click on the box,
    // Space or Select. Clicks beside the box, right and double clicks, and other keys leave it
    // checked.
    QTest::newRow("left click on box") << "click" << false;
    QTest::newRow("click beside box") << "beside" << true;
    QTest::newRow("right click on box") << "right" << true;
    QTest::newRow("double click on box") << "double" << true;
    QTest::newRow("space") << "space" << false;
    QTest::newRow("select") << "select" << false;
    QTest::newRow("other key") << "key" << true;
}

void TestProxies::checkBoxToggles()
{
    QFETCH(QString, gesture);
    QFETCH(bool, expected);
    QStandardItemModel model(2, 2);
    model.setData(model.index(0, 0), true);
    model.setData(model.index(1, 0), false);
    QTableView view;
    CheckBoxDelegate delegate(nullptr, false);
    view.setItemDelegateForColumn(0, &delegate);
    view.setModel(&model);
    // The column width and window size fix the cell geometry from which the click points below are
    // taken.
    view.setColumnWidth(0, 120);
    view.resize(400, 200);
    view.show();
    // Events are sent only once the window is exposed and laid out; hangMs bounds the wait.
    QVERIFY(QTest::qWaitForWindowExposed(&view, hangMs));

    const QModelIndex cell = model.index(0, 0);
    // Makes cell (0,0) current so the key events below act on it.
    view.setCurrentIndex(cell);
    QStyleOptionViewItem option;
    // visualRect is in viewport coordinates, the space the mouse events are sent to, so the box
    // center found from it lands on the box.
    option.rect = view.visualRect(cell);
    const QPoint box = CheckBoxDelegate::checkBoxRect(option).center();
    // Same height as the box but 3 pixels inside the cell's left edge.
    const QPoint beside(option.rect.left() + 3, box.y());
    QWidget *viewport = view.viewport();
    if (gesture == "click")
        QTest::mouseClick(viewport, Qt::LeftButton, {}, box);
    else if (gesture == "beside")
        QTest::mouseClick(viewport, Qt::LeftButton, {}, beside);
    else if (gesture == "right")
        QTest::mouseClick(viewport, Qt::RightButton, {}, box);
    else if (gesture == "double")
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, box);
    else if (gesture == "space")
        QTest::keyClick(&view, Qt::Key_Space);
    else if (gesture == "select") {
        // QTest has no text for Select; send the key press itself.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Select, Qt::NoModifier);
        // sendEvent delivers the press synchronously, so the model is already updated when it is
        // checked.
        QApplication::sendEvent(&view, &press);
    } else
        QTest::keyClick(&view, Qt::Key_X);
    QCOMPARE(model.data(cell).toBool(), expected);
    // Row 1 must stay unchecked: a gesture acts only on the current cell.
    QCOMPARE(model.data(model.index(1, 0)).toBool(), false);
}

void TestProxies::checkBoxReadOnly()
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), true);
    QTableView view;
    CheckBoxDelegate delegate(nullptr, false);
    // Read-only covers both the click on the box and the Space press below; the value must stay
    // checked.
    delegate.setReadOnly(true);
    view.setItemDelegateForColumn(0, &delegate);
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, hangMs));
    const QModelIndex cell = model.index(0, 0);
    view.setCurrentIndex(cell);
    QStyleOptionViewItem option;
    option.rect = view.visualRect(cell);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      CheckBoxDelegate::checkBoxRect(option).center());
    QTest::keyClick(&view, Qt::Key_Space);
    QCOMPARE(model.data(cell).toBool(), true);
    // Painting read-only doesn't fail.
    QVERIFY(!view.grab().isNull());
}

OVT_TEST_MAIN(TestProxies)
#include "tst_proxies.moc"
