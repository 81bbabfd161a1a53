#include "TestMain.h"
#include "XlsxBuilder.h"
#include "transfer/XlsxReader.h"

#include <QBuffer>
#include <QDir>

namespace {
QString fixture(const QString &name)
{
    return QStringLiteral(OVT_TEST_SOURCE_DIR "/metadata/data/") + name;
}

struct Taken
{
    XlsxReader::RowsRead read = XlsxReader::RowsRead::Failed;
    QList<XlsxReader::Row> rows;
};

// The rows of a workbook in memory; stops after stopAfter rows when given.
Taken rowsOf(const QByteArray &sheetData, int stopAfter = -1)
{
    QByteArray bytes = XlsxBuilder::zip(XlsxBuilder::workbook(sheetData));
    QBuffer buffer(&bytes);
    Taken taken;
    taken.read = XlsxReader::readRows(&buffer, [&](const XlsxReader::Row &row) {
        taken.rows << row;
        return taken.rows.size() != stopAfter;
    });
    return taken;
}

QList<int> numbers(const QList<XlsxReader::Row> &rows)
{
    QList<int> out;
    for (const XlsxReader::Row &row : rows)
        out << row.number;
    return out;
}

QByteArray textCell(const QByteArray &place, const QByteArray &text)
{
    return "<c r=\"" + place + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
} // namespace

// The sheet row by row, as the metadata import reads it.
class TestXlsxRows : public QObject
{
    Q_OBJECT
private slots:
    void rowsAgreeWithTheReader_data();
    void rowsAgreeWithTheReader();
    void takerStopsTheRows();
    void rowsAfterTheScannerGaveUpComeOnce();
    void faultEndsTheRowsAfterThoseBefore_data();
    void faultEndsTheRowsAfterThoseBefore();
};

void TestXlsxRows::rowsAgreeWithTheReader_data()
{
    QTest::addColumn<QString>("file");
    const QStringList files = QDir(fixture(QString())).entryList({"*.xlsx"}, QDir::Files);
    QVERIFY(files.size() >= 15);
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << fixture(file);
}

// Every cell the reader keeps comes in its row, in order, and no other; a
// file the reader reads as empty fails.
void TestXlsxRows::rowsAgreeWithTheReader()
{
    QFETCH(QString, file);
    const XlsxReader reader(file);
    if (!reader.isLoaded()) {
        const auto read = XlsxReader::readRows(file, [](const XlsxReader::Row &) { return true; });
        QCOMPARE(int(read), int(XlsxReader::RowsRead::Failed));
        return;
    }
    int handed = 0;
    int lastRow = 0;
    int lastColumn = 0;
    const XlsxReader::RowsRead read = XlsxReader::readRows(file, [&](const XlsxReader::Row &row) {
        [&] {
            QVERIFY(row.number > lastRow);
            QVERIFY(!row.columns.isEmpty());
            QCOMPARE(row.values.size(), row.columns.size());
            for (int i = 0; i < row.columns.size(); ++i) {
                QVERIFY(i == 0 || row.columns.at(i) > row.columns.at(i - 1));
                QCOMPARE(row.value(row.columns.at(i)), reader.read(row.number, row.columns.at(i)));
                lastColumn = qMax(lastColumn, row.columns.at(i));
            }
            QVERIFY(!row.value(row.columns.last() + 1).isValid());
        }();
        lastRow = row.number;
        handed += row.columns.size();
        return true;
    });
    QCOMPARE(int(read), int(XlsxReader::RowsRead::Whole));
    int kept = 0;
    for (int row = 1; row <= lastRow + 1; ++row)
        for (int column = 1; column <= lastColumn + 1; ++column)
            kept += reader.read(row, column).isValid() ? 1 : 0;
    QVERIFY(handed > 0);
    QCOMPARE(handed, kept);
}

void TestXlsxRows::takerStopsTheRows()
{
    QByteArray sheet;
    for (int r = 1; r <= 4; ++r)
        sheet += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                "\"><v>" + QByteArray::number(r) + "</v></c></row>";
    const Taken all = rowsOf(sheet);
    QCOMPARE(int(all.read), int(XlsxReader::RowsRead::Whole));
    QCOMPARE(numbers(all.rows), (QList<int>{1, 2, 3, 4}));
    const Taken two = rowsOf(sheet, 2);
    QCOMPARE(int(two.read), int(XlsxReader::RowsRead::Stopped));
    QCOMPARE(numbers(two.rows), (QList<int>{1, 2}));
    const Taken last = rowsOf(sheet, 4);
    QCOMPARE(int(last.read), int(XlsxReader::RowsRead::Stopped));
}

// A '>' in a text makes the fast scanner give up in row 3: the full reader
// reads the sheet again, and rows 1 and 2 are not handed on twice.
void TestXlsxRows::rowsAfterTheScannerGaveUpComeOnce()
{
    const QByteArray sheet = "<row r=\"1\">" + textCell("A1", "one") + textCell("B1", "x") +
            "</row><row r=\"2\">" + textCell("A2", "two") + "</row><row r=\"3\">" +
            textCell("A3", "three") + textCell("B3", "a>b") + "</row><row r=\"4\">" +
            textCell("A4", "four") + "</row>";
    const Taken taken = rowsOf(sheet);
    QCOMPARE(int(taken.read), int(XlsxReader::RowsRead::Whole));
    QCOMPARE(numbers(taken.rows), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(taken.rows.at(0).values, (QVector<QVariant>{"one", "x"}));
    QCOMPARE(taken.rows.at(2).values, (QVector<QVariant>{"three", "a>b"}));
    QCOMPARE(taken.rows.at(3).columns, QVector<int>{1});
}

void TestXlsxRows::faultEndsTheRowsAfterThoseBefore_data()
{
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QList<int>>("handed");
    const QByteArray two = "<row r=\"1\">" + textCell("A1", "h") + "</row><row r=\"2\">" +
            textCell("A2", "a") + "</row>";
    QTest::newRow("in order") << two + "<row r=\"3\">" + textCell("A3", "b") + "</row>"
                              << QList<int>{1, 2, 3};
    QTest::newRow("a row before the last")
            << two + "<row r=\"1\">" + textCell("B1", "b") + "</row>" << QList<int>{1};
    QTest::newRow("the same cell twice")
            << two + "<row r=\"2\">" + textCell("A2", "b") + "</row>" << QList<int>{1};
    QTest::newRow("a column before the last")
            << "<row r=\"1\">" + textCell("B1", "h") + textCell("A1", "g") + "</row>"
            << QList<int>{};
    QTest::newRow("broken markup in row 3")
            << two + "<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"B3\"><v>2</v></x></row>"
            << QList<int>{1, 2};
}

// Cells out of order or damaged markup end the sheet; the rows before it
// were handed on already.
void TestXlsxRows::faultEndsTheRowsAfterThoseBefore()
{
    QFETCH(QByteArray, sheet);
    QFETCH(QList<int>, handed);
    const Taken taken = rowsOf(sheet);
    QCOMPARE(numbers(taken.rows), handed);
    const bool whole = handed.size() == 3;
    QCOMPARE(int(taken.read),
             int(whole ? XlsxReader::RowsRead::Whole : XlsxReader::RowsRead::Failed));
}

OVT_TEST_MAIN(TestXlsxRows)
#include "tst_xlsxrows.moc"
