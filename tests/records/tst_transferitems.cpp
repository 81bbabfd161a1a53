// The transfer list records: default states, metadata vector bounds, the
// download item's argument order and value copies.
#include "TestMain.h"

#include "transfer/DownloadItem.h"
#include "base/ModelItemStatus.h"
#include "transfer/TransferItems.h"
#include "transfer/UploadItem.h"

class TestTransferItems : public QObject
{
    Q_OBJECT

private slots:
    void statusDefaultsAndMetaType();
    void metaDataBounds_data();
    void metaDataBounds();
    void initMetaDataAppends();
    void downloadItemArgumentOrder();
    void uploadItemCopiesAreIndependent();
    void statusTravelsThroughQueuedSignal();
};

void TestTransferItems::statusDefaultsAndMetaType()
{
    Utils::registerTransferTypes();
    QCOMPARE(ModelItemStatus().status, int(Utils::MODELSTATUS::QUEUED));
    QVERIFY(ModelItemStatus().message.isEmpty());

    const int id = QMetaType::type("ModelItemStatus");
    QVERIFY(id != QMetaType::UnknownType);
    QVariant made(id, nullptr); // default-built by the meta-type system
    QCOMPARE(made.value<ModelItemStatus>(), ModelItemStatus(Utils::MODELSTATUS::QUEUED, ""));
    QVERIFY(QMetaType::type("Utils::MODELSTATUS") != QMetaType::UnknownType);

    const QVariant code = QVariant::fromValue(Utils::MODELSTATUS::FAILED);
    QCOMPARE(code.userType(), qMetaTypeId<Utils::MODELSTATUS>());
    QCOMPARE(code.value<Utils::MODELSTATUS>(), Utils::MODELSTATUS::FAILED);

    const QVariant status = QVariant::fromValue(ModelItemStatus(Utils::SUCCESS, "Successful"));
    QCOMPARE(status.value<ModelItemStatus>().message, QString("Successful"));
}

void TestTransferItems::metaDataBounds_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("inside");
    QTest::newRow("empty, 0") << 0 << 0 << false;
    QTest::newRow("first") << 3 << 0 << true;
    QTest::newRow("last") << 3 << 2 << true;
    QTest::newRow("size") << 3 << 3 << false;
    QTest::newRow("negative") << 3 << -1 << false;
}

void TestTransferItems::metaDataBounds()
{
    QFETCH(int, size);
    QFETCH(int, index);
    QFETCH(bool, inside);
    UploadItem item;
    item.initMetaData(size);
    item.setMetaData(index, QVariant(42));
    QCOMPARE(item.getMetaDataValues().size(), size);
    const QVariant value = item.getMetaData(index);
    if (inside) {
        QCOMPARE(value, QVariant(42));
    } else {
        QCOMPARE(value.userType(), int(QMetaType::QString));
        QVERIFY(value.toString().isEmpty());
        for (const QVariant &v : item.getMetaDataValues())
            QCOMPARE(v, QVariant(QString()));
    }
}

void TestTransferItems::initMetaDataAppends()
{
    UploadItem item;
    item.initMetaData(3);
    item.setMetaData(2, "x");
    item.initMetaData(3);
    QCOMPARE(item.getMetaDataValues().size(), 6);
    QCOMPARE(item.getMetaData(2), QVariant("x"));
}

void TestTransferItems::downloadItemArgumentOrder()
{
    const DownloadItem item("Document", 11, "a.pdf", "documents", "P/F", "desc", "Draft",
                            ModelItemStatus(Utils::NONE, ""), {4, 5}, "/tmp/x", 21, 31, 41, true, 7,
                            2);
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

void TestTransferItems::uploadItemCopiesAreIndependent()
{
    UploadItem source(QFileInfo("/tmp/a.txt"), RestDocumentStatus(3, "Final", 2),
                      ModelItemStatus(Utils::NONE, ""), "desc", {1, 2}, -1, -1, true,
                      {QVariant("m")}, 0, 0);
    QVERIFY(!source.getReplacesDocument());
    QVERIFY(source.getFolderType().isEmpty());
    source.setReplacesDocument(true);
    source.setRepositoryLinks({RepositoryLinkSettings(9, true, false, true)});

    UploadItem copy = source;
    QCOMPARE(copy.children, QList<int>({1, 2}));
    QVERIFY(copy.getReplacesDocument());
    QCOMPARE(copy.getMetaData(0), QVariant("m"));
    QCOMPARE(copy.getRepositoryLinks().size(), 1);
    QCOMPARE(copy.getDocumentStatus().getName(), QString("Final"));

    copy.addChild(3);
    copy.setMetaData(0, "changed");
    copy.setReplacesReservation(true);
    copy.setStatus(ModelItemStatus(Utils::FAILED, "x"));
    QCOMPARE(source.children, QList<int>({1, 2}));
    QCOMPARE(source.getMetaData(0), QVariant("m"));
    QVERIFY(!source.getReplacesReservation());
    QCOMPARE(source.getStatus().status, int(Utils::NONE));
}

// A status posted from a worker reaches a receiver on the GUI thread whole.
class StatusSender : public QObject
{
    Q_OBJECT
signals:
    void status(int index, const ModelItemStatus &status);
};

void TestTransferItems::statusTravelsThroughQueuedSignal()
{
    Utils::registerTransferTypes();
    StatusSender sender;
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
    QCOMPARE(receivedIndex, -1);
    QCoreApplication::processEvents();
    QCOMPARE(receivedIndex, 4);
    QCOMPARE(received, ModelItemStatus(Utils::FAILED, "Canceled by user"));
}

OVT_TEST_MAIN(TestTransferItems)
#include "tst_transferitems.moc"
