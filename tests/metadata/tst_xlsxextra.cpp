#include "TestMain.h"
#include "transfer/XlsxReader.h"

#include <QDateTime>

namespace {
QString fixture(const char *name)
{
    return QStringLiteral(OVT_TEST_SOURCE_DIR "/metadata/data/") + QLatin1String(name);
}
} // namespace

// Workbooks with features the other fixtures leave out (data/make_extra.py).
class TestXlsxExtra : public QObject
{
    Q_OBJECT
private slots:
    void cells_data();
    void cells();
    void hostileReferencesDoNoHarm();
};

void TestXlsxExtra::cells_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("expected");

    const QString hm = fixture("qa_hidden_merged.xlsx");
    QTest::newRow("active third sheet behind a hidden one") << hm << 1 << 1 << QVariant("file");
    QTest::newRow("merged range keeps its value") << hm << 2 << 2 << QVariant("merged title");
    QTest::newRow("merged-away cell is empty") << hm << 3 << 3 << QVariant();
    QTest::newRow("date typed as text stays text") << hm << 3 << 1 << QVariant("2024-03-05");
    QTest::newRow("date time typed as text") << hm << 4 << 1 << QVariant("05/03/2024 10:30");
    QTest::newRow("date time cell")
            << hm << 4 << 2 << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 30)));

    const QString st = fixture("qa_streamed.xlsx");
    QTest::newRow("streamed zip: sizes after the data") << st << 2 << 2 << QVariant("merged title");
    QTest::newRow("streamed zip: date time cell")
            << st << 4 << 2 << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 30)));

    const QString sh = fixture("qa_shared.xlsx");
    QTest::newRow("shared formula master") << sh << 1 << 2 << QVariant(2.0);
    QTest::newRow("shared formula follower") << sh << 2 << 2 << QVariant(4.0);
    QTest::newRow("shared formula last") << sh << 3 << 2 << QVariant(6.0);
    QTest::newRow("phonetic run left out") << sh << 1 << 3 << QVariant("Tokyo");
    QTest::newRow("string formula") << sh << 2 << 3 << QVariant("ab");
    QTest::newRow("row and cells without references") << sh << 4 << 1 << QVariant(" lead");
    QTest::newRow("second cell without reference") << sh << 4 << 2 << QVariant(5.0);
}

void TestXlsxExtra::cells()
{
    QFETCH(QString, file);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, expected);
    const XlsxReader reader(file);
    QVERIFY(reader.isLoaded());
    QCOMPARE(reader.read(row, column), expected);
}

// References past the sheet's limits or overflowing any integer, indices out
// of range and values no writer makes: an empty sheet, or the sound cells.
void TestXlsxExtra::hostileReferencesDoNoHarm()
{
    const XlsxReader reader(fixture("qa_hostile_refs.xlsx"));
    if (!reader.isLoaded())
        return;
    QCOMPARE(reader.read(1, 1), QVariant("ok"));
    QCOMPARE(reader.read(2, 2), QVariant(5.0));
    QVERIFY(reader.read(2, 3).toString().isEmpty());
    QVERIFY(reader.read(2, 4).toString().isEmpty());
    for (int column = 5; column <= 8; ++column)
        reader.read(2, column);
    reader.read(0, 1);
    reader.read(1, 0);
    reader.read(-1, -1);
    reader.read(1048577, 1);
    reader.read(1, 16385);
}

OVT_TEST_MAIN(TestXlsxExtra)
#include "tst_xlsxextra.moc"
