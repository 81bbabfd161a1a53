/*
 * Tests the local file tree's model, its sort proxy and its view against a temporary folder that
 * holds the folders a and c and a three-byte file b.txt. init builds that folder and a fresh model
 * for each test. The model lists the folder asynchronously, so the tests wait for the rows before
 * reading them, through load or through their own polling. The tests cover the values the model
 * gives per role, the drops it refuses, the checks of Qt's model tester on the model and the
 * proxy, and whether the view keeps its top row when rows are added or removed above it.
 */
#include "TestMain.h"
#include "Waits.h"

#include "browse/LocalTreeModel.h"
#include "browse/LocalTreeModelProxy.h"
#include "browse/LocalTreeView.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestLocalTree : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sortValuesAndLook();
    void dropsTakeOnlyRemoteItemsAsCopies_data();
    void dropsTakeOnlyRemoteItemsAsCopies();
    void modelTester();
    void topRowStaysWhenRowsChangeAbove_data();
    void topRowStaysWhenRowsChangeAbove();

private:
    QModelIndex load();

    // Made again for each test, so every test starts from the same three entries.
    QScopedPointer<QTemporaryDir> temp;
    QScopedPointer<LocalTreeModel> model;
    QString localPath;
    QString remotePath;
};

void TestLocalTree::init()
{
    temp.reset(new QTemporaryDir);
    QVERIFY(temp->isValid());
    QVERIFY(QDir(temp->path()).mkpath("a"));
    QVERIFY(QDir(temp->path()).mkpath("c"));
    QFile file(temp->filePath("b.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    // The model receives the addresses of localPath and remotePath, so both must outlive it.
    model.reset(new LocalTreeModel(nullptr, &localPath, &remotePath));
}

void TestLocalTree::cleanup()
{
    // The model goes first, before temp's reset deletes the folder the model is listing.
    model.reset();
    temp.reset();
}

QModelIndex TestLocalTree::load()
{
    // The spy is made before setRootPath so that a directoryLoaded signal sent during that call is
    // not missed.
    QSignalSpy loaded(model.data(), &QFileSystemModel::directoryLoaded);
    const QModelIndex root = model->setRootPath(temp->path());
    // Waits for the signal only when the rows are not there yet. The lambda then polls for up to
    // hangMs, because a QTRY_ macro returns from the enclosing function when it fails, and load
    // has to return an index.
    if (model->rowCount(root) < 3)
        loaded.wait();
    [&] { QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(root), 3, hangMs); }();
    return root;
}

void TestLocalTree::sortValuesAndLook()
{
    load();
    const QModelIndex folder = model->index(temp->filePath("a"));
    const QModelIndex file = model->index(temp->filePath("b.txt"));
    QVERIFY(folder.isValid() && file.isValid());

    // Sort values by column: column 0 gives the name, column 1 the size in bytes (3 for "abc"),
    // and column 3 the modification time.
    QCOMPARE(file.data(Qt::UserRole), QVariant(QStringLiteral("b.txt")));
    QCOMPARE(file.siblingAtColumn(1).data(Qt::UserRole), QVariant(qint64(3)));
    QCOMPARE(file.siblingAtColumn(3).data(Qt::UserRole).toDateTime(),
             QFileInfo(temp->filePath("b.txt")).lastModified());
    QCOMPARE(folder.data(Qt::UserRole), QVariant(QStringLiteral("a")));

    QVERIFY(!folder.data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(!file.data(Qt::DecorationRole).value<QIcon>().isNull());
    // Rows get a fixed height of 20 with no width hint, and the size column is centred only
    // vertically.
    QCOMPARE(file.data(Qt::SizeHintRole).toSize(), QSize(0, 20));
    QCOMPARE(file.siblingAtColumn(1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignVCenter));
    // Files take drops too (a download into the file's folder).
    QVERIFY(model->flags(file) & Qt::ItemIsDropEnabled);
    QVERIFY(model->flags(file) & Qt::ItemIsDragEnabled);
    // The invisible root gives no sort value.
    QVERIFY(!model->data(QModelIndex(), Qt::UserRole).isValid());

    // A drag from here carries local file addresses for the remote tree.
    QScopedPointer<QMimeData> drag(model->mimeData({file}));
    QCOMPARE(drag->urls(), QList<QUrl>{QUrl::fromLocalFile(temp->filePath("b.txt"))});
}

void TestLocalTree::dropsTakeOnlyRemoteItemsAsCopies_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("action");

    QTest::newRow("local files") << "text/uri-list" << int(Qt::CopyAction);
    QTest::newRow("remote items moved") << "application/vnd.text.list" << int(Qt::MoveAction);
}

void TestLocalTree::dropsTakeOnlyRemoteItemsAsCopies()
{
    QFETCH(QString, type);
    QFETCH(int, action);

    // The model offers only the remote tree's item format, and copying is its only drop action.
    QCOMPARE(model->mimeTypes(), QStringList{"application/vnd.text.list"});
    QCOMPARE(model->supportedDropActions(), Qt::CopyAction);
    const QModelIndex root = load();
    QMimeData data;
    data.setData(type, QByteArray("payload"));
    // Both rows must be refused: plain file URLs are not the accepted type, and a move is not a
    // copy. Row and column -1 mean a drop onto the root itself, and the folder must still hold
    // exactly its three entries afterwards.
    QVERIFY(!model->dropMimeData(&data, Qt::DropAction(action), -1, -1, root));
    QCOMPARE(QDir(temp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
}

void TestLocalTree::modelTester()
{
    QAbstractItemModelTester tester(model.data(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    LocalTreeModelProxy proxy;
    proxy.setSourceModel(model.data());
    QAbstractItemModelTester proxyTester(&proxy,
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex root = load();
    QSignalSpy loaded(model.data(), &QFileSystemModel::directoryLoaded);
    // Fetching a's children and then creating a file inside it gives the testers an insertion
    // under a child row to check.
    model->fetchMore(model->index(temp->filePath("a")));
    QFile file(temp->filePath("a/inner.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Sorting the model and then the proxy on different columns makes both send layout changes,
    // which the testers check.
    model->sort(1, Qt::DescendingOrder);
    proxy.sort(0, Qt::AscendingOrder);
    proxy.sort(3, Qt::DescendingOrder);
    QCOMPARE(model->rowCount(root), 3);
    QCOMPARE(proxy.rowCount(proxy.mapFromSource(root)), 3);

    // The view must turn on sorting, whole-row selection and drag and drop in both directions as
    // soon as it gets a model.
    LocalTreeView view;
    view.setModel(model.data());
    QVERIFY(view.isSortingEnabled());
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view.dragDropMode(), QAbstractItemView::DragDrop);
}

void TestLocalTree::topRowStaysWhenRowsChangeAbove_data()
{
    QTest::addColumn<bool>("sortProxy");   // as the main window shows it, or the model directly
    QTest::addColumn<QString>("prefix");   // of files that appear, sorting above the top row
    QTest::addColumn<bool>("removeAbove"); // then files above the top row disappear

    QTest::newRow("through the sort proxy") << true << "a" << true;
    QTest::newRow("the model itself") << false << "a" << true;
    QTest::newRow("files below the top row") << true << "z" << false;
}

void TestLocalTree::topRowStaysWhenRowsChangeAbove()
{
    QFETCH(bool, sortProxy);
    QFETCH(QString, prefix);
    QFETCH(bool, removeAbove);

    const auto touch = [&](const QString &name) {
        QFile file(temp->filePath(name));
        return file.open(QIODevice::WriteOnly);
    };
    // Forty files, m00 to m39, are zero-padded so that name order matches number order. With a, c
    // and b.txt that makes 43 rows.
    for (int i = 0; i < 40; ++i)
        QVERIFY(touch(QStringLiteral("m%1.txt").arg(i, 2, 10, QLatin1Char('0'))));
    const QModelIndex root = model->setRootPath(temp->path());
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(root), 43, hangMs);

    LocalTreeModelProxy proxy;
    proxy.setSourceModel(model.data());
    LocalTreeView view;
    view.setModel(sortProxy ? static_cast<QAbstractItemModel *>(&proxy) : model.data());
    view.setRootIndex(sortProxy ? proxy.mapFromSource(root) : root);
    view.sortByColumn(0, Qt::AscendingOrder);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, hangMs));

    const auto topName = [&] { return view.indexAt(QPoint(1, 1)).data().toString(); };
    const auto indexOf = [&](const QString &name) {
        const QModelIndex index = model->index(temp->filePath(name));
        return sortProxy ? proxy.mapFromSource(index) : index;
    };
    // Folders a and c and b.txt come first; wait for the model's own sort.
    QTRY_COMPARE_WITH_TIMEOUT(indexOf("m20.txt").row(), 23, hangMs);
    // m20 is at row 23 because the three leading entries and m00 to m19 come before it. Scrolling
    // it to the top sets the anchor that the later checks compare against.
    view.scrollTo(indexOf("m20.txt"), QAbstractItemView::PositionAtTop);
    QCOMPARE(topName(), QStringLiteral("m20.txt"));

    // With prefix a, the five new files sort before m20; with prefix z, they sort after every m
    // file.
    for (int i = 0; i < 5; ++i)
        QVERIFY(touch(prefix + QString::number(i) + QLatin1String(".txt")));
    // 43 rows plus 5 new files gives 48.
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(root), 48, hangMs);
    // Comparing the prefix with "m" tells where the files land: a sorts above m20 and z below it.
    const bool above = prefix < QLatin1String("m");
    // Polls until the new files have reached their sorted place, so the row check below sees the
    // final order.
    QTRY_COMPARE_WITH_TIMEOUT(indexOf(prefix + "4.txt").row() < indexOf("m20.txt").row(), above,
                              hangMs);
    // Above means five more rows before m20, so its row is 23 + 5 = 28. Below leaves it at 23. In
    // both cases the top row must still be m20.
    QCOMPARE(indexOf("m20.txt").row(), above ? 28 : 23);
    QCOMPARE(topName(), QStringLiteral("m20.txt"));

    // The user's own scrolling is kept too: the new top row is the anchor.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + 3);
    const QString userTop = topName();
    QVERIFY(userTop != QLatin1String("m20.txt"));
    // Removing m00 to m02, which lie above the user's top row, takes the count from 48 to 45. In
    // the z case nothing is removed, and the top row only has to stay where it is.
    if (removeAbove) {
        for (const char *name : {"m00.txt", "m01.txt", "m02.txt"})
            QVERIFY(QFile::remove(temp->filePath(name)));
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(root), 45, hangMs);
    }
    QCOMPARE(topName(), userTop);
}

OVT_TEST_MAIN(TestLocalTree)
#include "tst_localtree.moc"
