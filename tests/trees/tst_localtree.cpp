#include "TestMain.h"

#include "browse/LocalTreeModel.h"
#include "browse/LocalTreeModelProxy.h"
#include "browse/LocalTreeView.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMimeData>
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

private:
    QModelIndex load();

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
    model.reset(new LocalTreeModel(nullptr, &localPath, &remotePath));
}

void TestLocalTree::cleanup()
{
    model.reset();
    temp.reset();
}

QModelIndex TestLocalTree::load()
{
    QSignalSpy loaded(model.data(), &QFileSystemModel::directoryLoaded);
    const QModelIndex root = model->setRootPath(temp->path());
    if (model->rowCount(root) < 3)
        loaded.wait();
    [&] { QTRY_COMPARE(model->rowCount(root), 3); }();
    return root;
}

void TestLocalTree::sortValuesAndLook()
{
    load();
    const QModelIndex folder = model->index(temp->filePath("a"));
    const QModelIndex file = model->index(temp->filePath("b.txt"));
    QVERIFY(folder.isValid() && file.isValid());

    QCOMPARE(file.data(Qt::UserRole), QVariant(QStringLiteral("b.txt")));
    QCOMPARE(file.siblingAtColumn(1).data(Qt::UserRole), QVariant(qint64(3)));
    QCOMPARE(file.siblingAtColumn(3).data(Qt::UserRole).toDateTime(),
             QFileInfo(temp->filePath("b.txt")).lastModified());
    QCOMPARE(folder.data(Qt::UserRole), QVariant(QStringLiteral("a")));

    QVERIFY(!folder.data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(!file.data(Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(file.data(Qt::SizeHintRole).toSize(), QSize(0, 20));
    QCOMPARE(file.siblingAtColumn(1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignVCenter));
    // Files take drops too (a download into the file's folder).
    QVERIFY(model->flags(file) & Qt::ItemIsDropEnabled);
    QVERIFY(model->flags(file) & Qt::ItemIsDragEnabled);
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

    QCOMPARE(model->mimeTypes(), QStringList{"application/vnd.text.list"});
    QCOMPARE(model->supportedDropActions(), Qt::CopyAction);
    const QModelIndex root = load();
    QMimeData data;
    data.setData(type, QByteArray("payload"));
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
    model->fetchMore(model->index(temp->filePath("a")));
    QFile file(temp->filePath("a/inner.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    model->sort(1, Qt::DescendingOrder);
    proxy.sort(0, Qt::AscendingOrder);
    proxy.sort(3, Qt::DescendingOrder);
    QCOMPARE(model->rowCount(root), 3);
    QCOMPARE(proxy.rowCount(proxy.mapFromSource(root)), 3);

    LocalTreeView view;
    view.setModel(model.data());
    QVERIFY(view.isSortingEnabled());
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view.dragDropMode(), QAbstractItemView::DragDrop);
}

OVT_TEST_MAIN(TestLocalTree)
#include "tst_localtree.moc"
