// The transfer list records: default states, metadata vector bounds, the
// download item's named steps, value copies and the statuses a folder passes on.
#include "TestMain.h"

#include "base/ModelItemStatus.h"
#include "transfer/DownloadItem.h"
#include "transfer/EntryStatuses.h"
#include "transfer/TransferItems.h"
#include "transfer/UploadItem.h"

#include <QDir>
#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <memory>

// Qt Test runs each private slot as one test; a slot ending in _data fills a table of named rows,
// and the slot of the same name without the suffix runs once per row, reading its columns with
// QFETCH.
class TestTransferItems : public QObject
{
    Q_OBJECT

private slots:
    void statusDefaultsAndMetaType();
    void metaDataBounds_data();
    void metaDataBounds();
    void initMetaDataAppends();
    void metaDataStoresOnlyValuesSet_data();
    void metaDataStoresOnlyValuesSet();
    void downloadItemStepsSetTheirFields();
    void uploadItemCopiesAreIndependent_data();
    void uploadItemCopiesAreIndependent();
    void statusTravelsThroughQueuedSignal();
    void folderStatusReachesItsChildren_data();
    void folderStatusReachesItsChildren();
    void statusShownOnlyOnAModelRow();
    void uploadItemReadsItsPathLikeAFileInfo_data();
    void uploadItemReadsItsPathLikeAFileInfo();
    void uploadItemKindIsReadOnce();
};

// A default status is QUEUED with an empty message, and registerTransferTypes makes both the
// status type and the MODELSTATUS enum known to the meta-type system by name.
void TestTransferItems::statusDefaultsAndMetaType()
{
    // The lookups by type name below depend on this registration having run.
    Utils::registerTransferTypes();
    QCOMPARE(ModelItemStatus().status, int(Utils::MODELSTATUS::QUEUED));
    QVERIFY(ModelItemStatus().message.isEmpty());

    const int id = QMetaType::type("ModelItemStatus");
    QVERIFY(id != QMetaType::UnknownType);
    QVariant made(id, nullptr); // default-built by the meta-type system
    // The comparison shows that a status built by the meta-type system from its id carries the
    // same default as ModelItemStatus().
    QCOMPARE(made.value<ModelItemStatus>(), ModelItemStatus(Utils::MODELSTATUS::QUEUED, ""));
    QVERIFY(QMetaType::type("Utils::MODELSTATUS") != QMetaType::UnknownType);

    // The enum value must come back out of a QVariant with its own user type, not as a plain int.
    const QVariant code = QVariant::fromValue(Utils::MODELSTATUS::FAILED);
    QCOMPARE(code.userType(), qMetaTypeId<Utils::MODELSTATUS>());
    QCOMPARE(code.value<Utils::MODELSTATUS>(), Utils::MODELSTATUS::FAILED);

    const QVariant status = QVariant::fromValue(ModelItemStatus(Utils::SUCCESS, "Successful"));
    QCOMPARE(status.value<ModelItemStatus>().message, QString("Successful"));
}

void TestTransferItems::metaDataBounds_data()
{
    // A row is inside only when 0 <= index < size; for example, size 3 with index 3 or index -1 is
    // outside.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("inside");
    QTest::newRow("empty, 0") << 0 << 0 << false;
    QTest::newRow("first") << 3 << 0 << true;
    QTest::newRow("last") << 3 << 2 << true;
    QTest::newRow("size") << 3 << 3 << false;
    QTest::newRow("past the size") << 3 << 4 << false;
    QTest::newRow("negative") << 3 << -1 << false;
}

// An out-of-range set must change nothing, and an out-of-range read must still return a value
// rather than fail.
void TestTransferItems::metaDataBounds()
{
    QFETCH(int, size);
    QFETCH(int, index);
    QFETCH(bool, inside);
    UploadItem item;
    item.initMetaData(size);
    item.setMetaData(index, QVariant(42));
    // The vector keeps exactly the size passed to initMetaData, however the set turns out.
    QCOMPARE(item.getMetaDataValues().size(), size);
    const QVariant value = item.getMetaData(index);
    if (inside) {
        QCOMPARE(value, QVariant(42));
    } else {
        // An outside read gives a QString-typed empty variant, not an invalid QVariant, and after
        // an outside set every value is still that empty text.
        QCOMPARE(value.userType(), int(QMetaType::QString));
        QVERIFY(value.toString().isEmpty());
        for (const QVariant &v : item.getMetaDataValues())
            QCOMPARE(v, QVariant(QString()));
    }
}

// initMetaData adds columns to those already there rather than resetting them: 3 and then 3 more
// gives 6, and the value set at index 2 survives.
void TestTransferItems::initMetaDataAppends()
{
    UploadItem item;
    item.initMetaData(3);
    item.setMetaData(2, "x");
    item.initMetaData(3);
    QCOMPARE(item.getMetaDataValues().size(), 6);
    QCOMPARE(item.getMetaData(2), QVariant("x"));
}

void TestTransferItems::metaDataStoresOnlyValuesSet_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QVariant>("value");
    // A null QString counts as unset, so nothing is stored; an empty but non-null "" at index 3
    // stores indices 0 to 3, which is 4 values; index 4 stores 5; index 5 lies past the 5 columns
    // and stores nothing.
    QTest::addColumn<int>("stored"); // values kept after the set
    QTest::newRow("empty text") << 3 << QVariant(QString()) << 0;
    QTest::newRow("blank text") << 3 << QVariant(QString("")) << 4;
    QTest::newRow("first column") << 0 << QVariant("x") << 1;
    QTest::newRow("last column") << 4 << QVariant(7) << 5;
    QTest::newRow("past the columns") << 5 << QVariant("x") << 0;
}

// The values of a wide form cost nothing until set, and read alike either way.
void TestTransferItems::metaDataStoresOnlyValuesSet()
{
    QFETCH(int, index);
    QFETCH(QVariant, value);
    QFETCH(int, stored);
    UploadItem item;
    item.initMetaData(5);
    // initMetaData(5) only records the column count; the stored vector stays empty until a value
    // is set.
    QCOMPARE(item.metaData.size(), 0);
    item.setMetaData(index, value);
    QCOMPARE(item.metaData.size(), stored);
    // Storage never grows beyond the column count, even when a late column is set.
    QVERIFY(item.metaData.capacity() <= 5);
    // Reads fill each position that was never stored with an empty QString variant, so all rows
    // expect the same five-value view.
    QVector<QVariant> expected(5, QVariant(QString()));
    if (index < 5)
        expected[index] = value;
    QCOMPARE(item.getMetaDataValues(), expected);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(item.getMetaData(i), expected.at(i));
    item.setMetaData(1, "y"); // inside the stored values or past them
    QCOMPARE(item.getMetaData(1), QVariant("y"));
    // When the row's own index is 1, the second set overwrote it, and when the index is 5 it was
    // never stored; in both cases index 0 is checked instead and must still read as empty text.
    QCOMPARE(item.getMetaData(index < 5 && index != 1 ? index : 0),
             index < 5 && index != 1 ? value : QVariant(QString()));
}

// Each with-step sets one field and returns the item so the steps chain; every field is read back
// to show that no step writes into another's field.
void TestTransferItems::downloadItemStepsSetTheirFields()
{
    const DownloadItem item = DownloadItem::of("Document", 11, "a.pdf")
                                      .withFolderType("documents")
                                      .withPath("P/F")
                                      .withDescription("desc")
                                      .withStatusName("Draft")
                                      .withStatus(ModelItemStatus(Utils::NONE, ""))
                                      .withChildren({4, 5})
                                      .withLocalDir("/tmp/x")
                                      .withFolderId(21)
                                      .withRevisionId(31)
                                      .withProjectId(41)
                                      .withSelected(true)
                                      .withLastRevisionId(7)
                                      .withParentIndex(2);
    QCOMPARE(item.type, QString("Document"));
    QCOMPARE(item.id, 11);
    QCOMPARE(item.name, QString("a.pdf"));
    QCOMPARE(item.folderType, QString("documents"));
    QCOMPARE(item.path, QString("P/F"));
    QCOMPARE(item.description, QString("desc"));
    QCOMPARE(item.statusName, QString("Draft"));
    QCOMPARE(item.status.status, int(Utils::NONE));
    QCOMPARE(item.children, QList<int>({4, 5}));
    QCOMPARE(item.localDir, QString("/tmp/x"));
    QCOMPARE(item.folderId, 21);
    QCOMPARE(item.revisionId, 31);
    QCOMPARE(item.projectId, 41);
    QVERIFY(item.selected);
    QCOMPARE(item.lastRevisionId, 7);
    QCOMPARE(item.parentIndex, 2);
}

namespace {

// Every field of an upload entry, through its getters where it has them.
QString itemText(const UploadItem &item)
{
    // Fields are joined with '|' into one string, so that a change to any of them changes the text
    // and a whole item compares as a single QString.
    QStringList parts;
    parts << item.getFileInfo().filePath() << item.getDescription()
          << QStringLiteral("%1/%2/%3")
                     .arg(item.getDocumentStatus().getId())
                     .arg(item.getDocumentStatus().getSequence())
                     .arg(item.getDocumentStatus().getName())
          << QString::number(item.parentIndex) << QString::number(item.remoteFolderId)
          << QString::number(item.documentId) << QString::number(item.revisionId)
          << QString::number(item.getStatus().status) + " " + item.getStatus().message;
    QStringList children;
    for (int child : item.children)
        children << QString::number(child);
    parts << children.join(',') << QString::number(item.selected)
          << QString::number(item.getReplacesDocument())
          << QString::number(item.getReplacesReservation());
    QStringList values;
    for (const QVariant &value : item.getMetaDataValues())
        values << value.toString();
    parts << values.join(',');
    // Each link is printed as its form id followed by its three settings, so both the count and
    // the contents of the links show in the text.
    QStringList links;
    for (const RepositoryLinkSettings &link : item.getRepositoryLinks())
        links << QStringLiteral("%1:%2%3%4")
                         .arg(link.getFormId())
                         .arg(link.getEdit())
                         .arg(link.getSubfolders())
                         .arg(link.getSetDefault());
    parts << links.join(',') << item.getFolderType() << item.remoteName;
    return parts.join('|');
}

// Every field gets a value other than its default; changeEveryField relies on this item having at
// least one child, two metadata values and one repository link, because it indexes each of them
// directly.
UploadItem filledItem()
{
    UploadItem item = UploadItem::of(QFileInfo("/tmp/a.txt"))
                              .withDocumentStatus(RestDocumentStatus(3, "Final", 2))
                              .withStatus(ModelItemStatus(Utils::NONE, ""))
                              .withDescription("desc")
                              .withChildren({1, 2})
                              .withSelected(true)
                              .withMetaData({QVariant("m"), QVariant("n")});
    item.setReplacesDocument(true);
    item.setRepositoryLinks({RepositoryLinkSettings(9, true, false, true)});
    item.setFolderType("documents");
    item.remoteName = "a [1].txt";
    return item;
}

// Changes every field in place, as the list model, the processor and the
// worker do: a value that shares its data with another one shows the change
// there too.
void changeEveryField(UploadItem &item, const QString &mark)
{
    // Appending the mark to the path changes the stored file info, so the path column of itemText
    // differs.
    item.setFileInfo(QFileInfo(item.filePath() + mark));
    item.description.append(mark);
    item.documentStatus.name.append(mark);
    ++item.documentStatus.id;
    ++item.parentIndex;
    ++item.remoteFolderId;
    ++item.documentId;
    ++item.revisionId;
    item.status.status = Utils::FAILED;
    item.status.message.append(mark);
    item.addChild(3);
    ++item.children[0];
    item.selected = !item.selected;
    item.replacesDocument = !item.replacesDocument;
    item.setReplacesReservation(!item.getReplacesReservation());
    // Index 0 is changed through the setter and index 1 by writing the metaData vector directly,
    // so both kinds of write are covered.
    item.setMetaData(0, item.getMetaData(0).toString() + mark);
    item.metaData[1] = item.metaData.at(1).toString() + mark;
    ++item.repositoryLinks[0].formId;
    item.repositoryLinks.append(RepositoryLinkSettings(10, false, true, false));
    item.folderType.append(mark);
    item.remoteName.append(mark);
}

} // namespace

void TestTransferItems::uploadItemCopiesAreIndependent_data()
{
    // The ways the program copies entries: a value, an assignment over an
    // entry, the worker's copy of the list, a queued signal's variant.
    QTest::addColumn<QString>("way");
    // Each way becomes a row named after it, and that name picks the copy route in the test.
    for (const char *way : {"construction", "assignment", "list", "variant"})
        QTest::newRow(way) << QString(way);
}

// First the defaults of the fields the builder left unset are checked; then a filled entry is
// copied by the row's route, and the copy and its source are each changed to show that neither
// sees the other's change.
void TestTransferItems::uploadItemCopiesAreIndependent()
{
    QFETCH(QString, way);
    const UploadItem built = UploadItem::of(QFileInfo("/tmp/a.txt"))
                                     .withDocumentStatus(RestDocumentStatus(3, "Final", 2))
                                     .withStatus(ModelItemStatus(Utils::NONE, ""))
                                     .withDescription("desc")
                                     .withSelected(true);
    QVERIFY(!built.getReplacesDocument());
    QVERIFY(!built.getReplacesReservation());
    QVERIFY(built.getRepositoryLinks().isEmpty());
    QVERIFY(built.getFolderType().isEmpty());

    UploadList sources{filledItem()};
    const QString original = itemText(sources.at(0));
    // A separate filled item changed with the same mark gives the text that a fully independent
    // copy must show after its own change.
    UploadItem changedOnce = filledItem();
    changeEveryField(changedOnce, "+copy");
    const QString copyChanged = itemText(changedOnce);
    QVERIFY(copyChanged != original);

    Utils::registerTransferTypes();
    // held owns the copy for three of the routes; the list route leaves it null and uses
    // copies[0], which is what the choice of copy below depends on.
    std::unique_ptr<UploadItem> held;
    UploadList copies;
    if (way == "construction") {
        held = std::make_unique<UploadItem>(sources.at(0));
    } else if (way == "assignment") {
        held = std::make_unique<UploadItem>(built);
        // Giving the target a metadata column first means the assignment must replace the existing
        // values; if they were kept or appended, the text would not match the original.
        held->initMetaData(1);
        *held = sources.at(0);
    } else if (way == "variant") {
        // This route goes through QVariant as a queued signal argument does, which is why the
        // types are registered above.
        const QVariant variant = QVariant::fromValue(sources.at(0));
        held = std::make_unique<UploadItem>(variant.value<UploadItem>());
    } else {
        copies = sources;
    }
    UploadItem &copy = held ? *held : copies[0];
    QCOMPARE(itemText(copy), original);

    // Changing the copy leaves the source as it was, and the other way round.
    changeEveryField(copy, "+copy");
    // The copy, changed once, must read exactly like a fresh filled item changed once.
    QCOMPARE(itemText(copy), copyChanged);
    QCOMPARE(itemText(sources.at(0)), original);
    // The reverse direction: the source's change, with a different mark, must not reach the copy.
    changeEveryField(sources[0], "+source");
    QVERIFY(itemText(sources.at(0)) != original);
    QCOMPARE(itemText(copy), copyChanged);
}

// A status posted from a worker reaches a receiver on the GUI thread whole.
class StatusSender : public QObject
{
    Q_OBJECT
signals:
    // The index and status travel together; a queued delivery of ModelItemStatus needs the type
    // registered.
    void status(int index, const ModelItemStatus &status);
};

void TestTransferItems::statusTravelsThroughQueuedSignal()
{
    Utils::registerTransferTypes();
    StatusSender sender;
    // Starting from NONE and index -1 makes the arrival of FAILED at index 4 visible.
    ModelItemStatus received(Utils::NONE, "");
    int receivedIndex = -1;
    connect(
            &sender, &StatusSender::status, this,
            [&](int index, const ModelItemStatus &s) {
                receivedIndex = index;
                received = s;
            },
            Qt::QueuedConnection);
    emit sender.status(4, ModelItemStatus(Utils::FAILED, "Canceled by user"));
    // With a queued connection, emitting only posts an event, so nothing arrives before the event
    // loop runs.
    QCOMPARE(receivedIndex, -1);
    // Sender and receiver are on the same thread, so processing the pending events delivers the
    // queued call.
    QCoreApplication::processEvents();
    QCOMPARE(receivedIndex, 4);
    QCOMPARE(received, ModelItemStatus(Utils::FAILED, "Canceled by user"));
}

void TestTransferItems::folderStatusReachesItsChildren_data()
{
    QTest::addColumn<QList<QList<int>>>("children"); // of each entry
    QTest::addColumn<QStringList>("statuses");       // "" where none was set
    const QString failed = "3 no folder";
    const QString below = "3 Parent directory creation failed";
    // In the nested row, entry 0 lists 1 and 3 and entry 1 lists 2, so 1, 2 and 3 get the
    // parent-failure message, while 4 belongs to no one and stays unset.
    QTest::newRow("nested") << QList<QList<int>>{{1, 3}, {2}, {}, {}, {}}
                            << QStringList{failed, below, below, below, ""};
    // Children follow their parent; anything else is a malformed list.
    QTest::newRow("child before its parent")
            << QList<QList<int>>{{}, {0, 1}, {}} << QStringList{"", failed, ""};
    // Index 3 lies past the three entries and is skipped, while the valid child 2 is still
    // reached.
    QTest::newRow("child past the list")
            << QList<QList<int>>{{}, {3, 2}, {}} << QStringList{"", failed, below};
}

void TestTransferItems::folderStatusReachesItsChildren()
{
    QFETCH(QList<QList<int>>, children);
    QFETCH(QStringList, statuses);
    UploadList entries;
    for (const QList<int> &own : children) {
        entries << UploadItem();
        entries.last().children = own;
    }
    QStringList set;
    for (int i = 0; i < entries.size(); ++i)
        set << QString();
    // The start entry is the row position that expects the given status itself.
    const int start = statuses.indexOf("3 no folder");
    // The callback records each status it is handed; entries it never reaches stay null strings,
    // which compare equal to the "" in the row.
    EntryStatuses::setWithChildren(entries, start, ModelItemStatus(Utils::FAILED, "no folder"),
                                   [&](int index, const ModelItemStatus &status) {
                                       set[index] = QString::number(status.status) + " " +
                                               status.message;
                                   });
    QCOMPARE(set, statuses);
}

void TestTransferItems::statusShownOnlyOnAModelRow()
{
    // Two rows and three columns: the call passes the column and then the row, so (2, 1) lands on
    // the model index at row 1, column 2.
    QStandardItemModel model(2, 3);
    const ModelItemStatus status(Utils::SUCCESS, "done");
    QVERIFY(EntryStatuses::show(&model, 2, 1, status));
    // The status is stored whole under the edit role, so a delegate can read it back as a
    // ModelItemStatus.
    QCOMPARE(model.index(1, 2).data(Qt::EditRole).value<ModelItemStatus>(), status);
    // Row 2 lies past the model's two rows, and a null model is refused; both return false.
    QVERIFY(!EntryStatuses::show(&model, 2, 2, status));
    QVERIFY(!EntryStatuses::show(nullptr, 2, 0, status));
}

void TestTransferItems::uploadItemReadsItsPathLikeAFileInfo_data()
{
    QTest::addColumn<QString>("path");
    // The rows cover spaces, relative paths, a one-character name, a hidden name, a trailing
    // slash, the root and a doubled slash.
    QTest::newRow("absolute") << "/upload/a b.txt";
    QTest::newRow("relative") << "sub/a.txt";
    QTest::newRow("name alone") << "a.txt";
    QTest::newRow("one character") << "/x";
    QTest::newRow("hidden") << "/upload/.hidden";
    QTest::newRow("folder with a slash") << "/upload/folder/";
    QTest::newRow("root") << "/";
    QTest::newRow("two slashes") << "/upload//a.txt";
}

// The entry keeps its path as text: what it tells of the name and path is
// what a QFileInfo of the same path tells.
void TestTransferItems::uploadItemReadsItsPathLikeAFileInfo()
{
    QFETCH(QString, path);
    const QFileInfo info(path);
    const UploadItem item = UploadItem::of(info);
    // fileNameRef is a view into the kept path, and its text must match the owned name.
    QCOMPARE(item.fileName(), info.fileName());
    QCOMPARE(item.fileNameRef().toString(), info.fileName());
    QCOMPARE(item.filePath(), info.filePath());
    QCOMPARE(item.getFileInfo(), info);
    // With no other name set, the upload name is the file's own name.
    QCOMPARE(item.uploadName(), info.fileName());
}

// Whether the entry is a folder or a file is asked once and kept, as a
// QFileInfo keeps it; a new file info asks again.
void TestTransferItems::uploadItemKindIsReadOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("a.txt");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // The three entries cover a folder that exists, a file that exists and a path that does not
    // exist.
    UploadItem folder = UploadItem::of(QFileInfo(dir.path()));
    UploadItem entry = UploadItem::of(QFileInfo(file));
    const UploadItem missing = UploadItem::of(QFileInfo(dir.filePath("none")));
    QVERIFY(folder.isDir());
    QVERIFY(!folder.isFile());
    QVERIFY(entry.isFile());
    QVERIFY(!entry.isDir());
    QVERIFY(!missing.isFile());
    QVERIFY(!missing.isDir());

    // The file is deleted on disk, but the entry still answers from the kind it read before.
    QVERIFY(QFile::remove(file));
    QVERIFY(entry.isFile()); // kept
    // A new file info for the same path reads the disk again, and now finds no file.
    entry.setFileInfo(QFileInfo(file));
    QVERIFY(!entry.isFile());
    // Pointing the folder entry at the deleted file's path replaces its kept kind, so it is no
    // longer a folder.
    folder.setFileInfo(QFileInfo(dir.filePath("a.txt")));
    QVERIFY(!folder.isDir());
}

// Because the Q_OBJECT classes are declared in this .cpp, the generated moc file is included at
// the end of it.
OVT_TEST_MAIN(TestTransferItems)
#include "tst_transferitems.moc"
