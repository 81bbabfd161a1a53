// The upload list model's cells and writes, the selection that spreads down
// and up the tree, and the delegate's editors committing at once.
#include "TestMain.h"

#include "rest/MetaDataModel.h"
#include "transfer/UploadColumns.h"
#include "transfer/UploadDelegate.h"
#include "transfer/UploadModel.h"

#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Builds a three-row upload list on real temporary paths (a folder, its subfolder and a file
// inside that) and drives an UploadModel and an UploadDelegate over copies of it. The statuses,
// the metadata model and the master list are filled once in initTestCase. Every test then copies
// the list, so each data row starts from the same state. The model reads and writes that copy
// through the pointer it is given, so the checks look at the list directly rather than asking the
// model again.
const QList<RestDocumentStatus> statuses{RestDocumentStatus(1, QStringLiteral("Draft"), 0),
                                         RestDocumentStatus(2, QStringLiteral("Final"), 1)};

// Each entry starts at the second status ("Final"), with no transfer status and the given
// description and parent row. initMetaData(2) matches the two metadata columns declared in
// initTestCase.
UploadItem entry(const QString &path, int parentIndex, const QString &description = QString())
{
    UploadItem item = UploadItem::of(QFileInfo(path))
                              .withDocumentStatus(statuses.at(1))
                              .withStatus(ModelItemStatus(Utils::NONE, QString()))
                              .withDescription(description)
                              .withParentIndex(parentIndex);
    item.initMetaData(2);
    return item;
}

} // namespace

class TestUploadModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cells_data();
    void cells();
    void writes_data();
    void writes();
    void selectionSpreads();
    void delegateCommitsAtOnce();

private:
    // Holds the real folders and file that the entries are built from through QFileInfo.
    QTemporaryDir dir;
    // The master list. Each test works on a copy, so writes in one data row never reach the next.
    UploadList items;
    MetaDataModel metaData;
};

void TestUploadModel::initTestCase()
{
    QVERIFY(dir.isValid());
    // The folder chain and an empty file are created on disk so the entries describe a real
    // folder, subfolder and file.
    QVERIFY(QDir().mkpath(dir.filePath("top/sub")));
    QFile file(dir.filePath("top/sub/plan.pdf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A valid metadata model with two columns is what makes the model report UploadColumns::Count
    // + 2 columns in cells.
    metaData.valid = true;
    metaData.columnCount = 2;
    // 0 top, 1 top/sub, 2 top/sub/plan.pdf
    items = {entry(dir.filePath("top"), -1, "folder text"), entry(dir.filePath("top/sub"), 0),
             entry(dir.filePath("top/sub/plan.pdf"), 1, "a plan")};
    // The child links mirror the parentIndex values (top -> sub -> plan.pdf), giving the tree that
    // selectionSpreads walks in both directions.
    items[0].addChild(1);
    items[1].addChild(2);
    // Only the file gets a metadata value and a failed status with a message. The metadata and
    // tool-tip rows read these back.
    items[2].setMetaData(1, QStringLiteral("value 1"));
    items[2].status = ModelItemStatus(Utils::FAILED, QStringLiteral("why"));
}

void TestUploadModel::cells_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("file name") << 2 << int(UploadColumns::Name) << int(Qt::DisplayRole)
                               << QVariant("plan.pdf");
    QTest::newRow("file description")
            << 2 << int(UploadColumns::Description) << int(Qt::DisplayRole) << QVariant("a plan");
    // Folder cells differ by role. The description shows nothing under DisplayRole yet returns its
    // text under EditRole. The status column is invalid under EditRole but gives the status name
    // under UserRole, the sort key.
    QTest::newRow("folder description hidden")
            << 0 << int(UploadColumns::Description) << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("folder description edit")
            << 0 << int(UploadColumns::Description) << int(Qt::EditRole) << QVariant("folder text");
    QTest::newRow("folder status edit invalid")
            << 0 << int(UploadColumns::Status) << int(Qt::EditRole) << QVariant();
    QTest::newRow("folder status sort key")
            << 0 << int(UploadColumns::Status) << int(Qt::UserRole) << QVariant("Final");
    QTest::newRow("file status") << 2 << int(UploadColumns::Status) << int(Qt::DisplayRole)
                                 << QVariant("Final");
    QTest::newRow("progress tool tip")
            << 2 << int(UploadColumns::Progress) << int(Qt::ToolTipRole) << QVariant("why");
    // Metadata columns start at FirstMetaData, so FirstMetaData + 1 is metadata index 1, set to
    // "value 1" in initTestCase. FirstMetaData + 2 is one past the two declared columns and must
    // give an invalid variant, as must row 3 of a three-row list.
    QTest::newRow("metadata") << 2 << UploadColumns::FirstMetaData + 1 << int(Qt::DisplayRole)
                              << QVariant("value 1");
    QTest::newRow("folder metadata hidden")
            << 0 << UploadColumns::FirstMetaData + 1 << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("past the columns")
            << 2 << UploadColumns::FirstMetaData + 2 << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("past the rows")
            << 3 << int(UploadColumns::Name) << int(Qt::DisplayRole) << QVariant();
}

void TestUploadModel::cells()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    UploadList list = items;
    UploadModel model(&list, statuses, &metaData);
    QCOMPARE(model.columnCount(), UploadColumns::Count + 2);
    const QModelIndex index = model.index(row, column);
    QCOMPARE(model.data(index, role), expected);
    // Besides the row's own cell, every row also checks fixed facts. The Select header is an empty
    // string, vertical headers are invalid, and a folder's name cell carries an icon.
    QCOMPARE(model.headerData(UploadColumns::Select, Qt::Horizontal), QVariant(QString()));
    QCOMPARE(model.headerData(1, Qt::Vertical), QVariant());
    QVERIFY(!model.data(model.index(0, UploadColumns::Name), Qt::DecorationRole)
                     .value<QIcon>()
                     .isNull());
    QCOMPARE(model.data(model.index(0, UploadColumns::Progress), Qt::DecorationRole),
             QVariant()); // NONE: no icon
    // UserRole on Progress gives the raw status enum rather than text: FAILED, as set in
    // initTestCase.
    QCOMPARE(model.data(model.index(2, UploadColumns::Progress), Qt::UserRole)
                     .value<Utils::MODELSTATUS>(),
             Utils::FAILED);
}

// Every row writes to the file (row 2) under EditRole. The result column is what the switch in
// writes reads back afterwards.
void TestUploadModel::writes_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("result");

    QTest::newRow("name refused") << int(UploadColumns::Name) << QVariant("x") << false
                                  << "plan.pdf";
    // Path has no case in the switch below, so the result stays empty and only the refusal and the
    // missing signal are checked.
    QTest::newRow("path refused") << int(UploadColumns::Path) << QVariant("x") << false << "";
    QTest::newRow("description") << int(UploadColumns::Description) << QVariant("new text") << true
                                 << "new text";
    QTest::newRow("status by name")
            << int(UploadColumns::Status) << QVariant("Draft") << true << "Draft";
    // A name that differs only in letter case is still accepted, but the item is expected to end
    // up at "Draft", the first status, not at "Final".
    QTest::newRow("status other case")
            << int(UploadColumns::Status) << QVariant("final") << true << "Draft";
    // The result is the status number, a space, then the message. A QDate that cannot become a
    // ModelItemStatus is still accepted, and the expected outcome is "2 " with an empty message.
    QTest::newRow("progress status")
            << int(UploadColumns::Progress)
            << QVariant::fromValue(ModelItemStatus(Utils::SUCCESS, "done")) << true << "1 done";
    QTest::newRow("progress unconvertible")
            << int(UploadColumns::Progress) << QVariant(QDate(2020, 1, 1)) << true << "2 ";
    QTest::newRow("metadata") << UploadColumns::FirstMetaData << QVariant("m") << true << "m";
}

void TestUploadModel::writes()
{
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    QFETCH(QString, result);
    UploadList list = items;
    UploadModel model(&list, statuses, &metaData);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QCOMPARE(model.setData(model.index(2, column), value, Qt::EditRole), accepted);
    // The same value written under DisplayRole must be refused and must not emit a signal. As a
    // result, the spy below counts only the EditRole write.
    QCOMPARE(model.setData(model.index(2, column), value, Qt::DisplayRole), false);
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    const UploadItem &item = list.at(2);
    QString actual;
    switch (column) {
    case UploadColumns::Name:
        actual = item.fileName();
        break;
    case UploadColumns::Description:
        actual = item.description;
        break;
    case UploadColumns::Status:
        actual = item.documentStatus.name;
        break;
    case UploadColumns::Progress:
        actual = QString::number(item.status.status) + " " + item.status.message;
        break;
    // The FirstMetaData column maps to metadata index 0.
    case UploadColumns::FirstMetaData:
        actual = item.getMetaData(0).toString();
        break;
    default:
        break;
    }
    QCOMPARE(actual, result);
}

void TestUploadModel::selectionSpreads()
{
    UploadList list = items;
    UploadModel model(&list, statuses, &metaData);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Checking the file checks its folder and that folder's folder.
    QVERIFY(model.setData(model.index(2, UploadColumns::Select), true));
    // One dataChanged for the file and one for each of its two ancestors.
    QCOMPARE(changed.count(), 3);
    QVERIFY(list.at(0).selected && list.at(1).selected && list.at(2).selected);
    // Unchecking it leaves them.
    QVERIFY(model.setData(model.index(2, UploadColumns::Select), false));
    QVERIFY(list.at(0).selected && list.at(1).selected && !list.at(2).selected);
    // Unchecking the top clears everything below, one change per row.
    changed.clear();
    QVERIFY(model.setData(model.index(0, UploadColumns::Select), false));
    // Again three signals: the top row and both rows beneath it.
    QCOMPARE(changed.count(), 3);
    QVERIFY(!list.at(0).selected && !list.at(1).selected && !list.at(2).selected);
}

void TestUploadModel::delegateCommitsAtOnce()
{
    UploadList list = items;
    UploadModel model(&list, statuses, &metaData);
    UploadDelegate delegate(statuses);
    QWidget parent;
    // Counts commits that the editors emit on their own, before any setModelData call.
    QSignalSpy commits(&delegate, &QAbstractItemDelegate::commitData);

    // The unique_ptr is declared after parent, so the editor is deleted first, and a deleted
    // QWidget detaches from its parent.
    std::unique_ptr<QWidget> combo(
            delegate.createEditor(&parent, {}, model.index(2, UploadColumns::Status)));
    auto *box = qobject_cast<QComboBox *>(combo.get());
    QVERIFY(box);
    // One combo entry per status.
    QCOMPARE(box->count(), 2);
    delegate.setEditorData(box, model.index(2, UploadColumns::Status));
    QCOMPARE(box->currentText(), QStringLiteral("Final"));
    // Choosing index 0 ("Draft") must emit commitData straight away, without the editor closing.
    box->setCurrentIndex(0);
    QCOMPARE(commits.count(), 1);
    // Writing the combo's choice stores status id 1, the Draft entry.
    delegate.setModelData(box, &model, model.index(2, UploadColumns::Status));
    QCOMPARE(list.at(2).documentStatus.id, 1);

    std::unique_ptr<QWidget> line(
            delegate.createEditor(&parent, {}, model.index(2, UploadColumns::Description)));
    auto *edit = qobject_cast<QLineEdit *>(line.get());
    QVERIFY(edit);
    delegate.setEditorData(edit, model.index(2, UploadColumns::Description));
    QCOMPARE(edit->text(), QStringLiteral("a plan"));
    edit->setText(QStringLiteral("typed"));
    // editingFinished is emitted by hand, standing in for Return or loss of focus. That alone must
    // produce the second commit.
    emit edit->editingFinished();
    QCOMPARE(commits.count(), 2);
    delegate.setModelData(edit, &model, model.index(2, UploadColumns::Description));
    QCOMPARE(list.at(2).description, QStringLiteral("typed"));

    // Metadata columns get no editor from this delegate.
    QVERIFY(!delegate.createEditor(&parent, {}, model.index(2, UploadColumns::FirstMetaData)));
}

OVT_TEST_MAIN(TestUploadModel)
#include "tst_uploadmodel.moc"
