/*
 * Tests XlsxReader::readRows, which hands a sheet's rows one at a time to a callback and reports
 * Whole, Stopped or Failed. rowsOf zips an in-memory workbook and gathers each row into a Taken.
 * The tests compare those rows with a whole-sheet XlsxReader and cover the fall-back from the lean
 * scanner to the full reader. They also check that a fault ends the rows while keeping those
 * already handed on, and count column letters on both paths.
 */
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
    // Failed is the default, so a Taken that readRows never filled in reads as a failure.
    XlsxReader::RowsRead read = XlsxReader::RowsRead::Failed;
    QList<XlsxReader::Row> rows;
};

// The rows of a workbook in memory; stops after stopAfter rows when given.
Taken rowsOf(const QByteArray &sheetData, int stopAfter = -1)
{
    QByteArray bytes = XlsxBuilder::zip(XlsxBuilder::workbook(sheetData));
    QBuffer buffer(&bytes);
    Taken taken;
    // The callback returns false once the count reaches stopAfter; with the default -1 the count
    // never matches, so every row comes.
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

// An inline-string cell. The text goes in raw, so a '>' in it reaches the reader unescaped.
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
    void columnLettersOnBothReaders_data();
    void columnLettersOnBothReaders();
};

void TestXlsxRows::rowsAgreeWithTheReader_data()
{
    QTest::addColumn<QString>("file");
    // Every .xlsx fixture, damaged ones included; the check for at least 15 fails if the directory
    // is missing or emptied.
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
    // A file the reader can't load must make readRows report Failed too.
    if (!reader.isLoaded()) {
        const auto read = XlsxReader::readRows(file, [](const XlsxReader::Row &) { return true; });
        QCOMPARE(int(read), int(XlsxReader::RowsRead::Failed));
        return;
    }
    int handed = 0;
    int lastRow = 0;
    int lastColumn = 0;
    const XlsxReader::RowsRead read = XlsxReader::readRows(file, [&](const XlsxReader::Row &row) {
        // The checks run in a lambda that is called at once, because QVERIFY and QCOMPARE return
        // on failure and so need a void function; the outer callback still returns its bool.
        [&] {
            QVERIFY(row.number > lastRow);
            QVERIFY(!row.columns.isEmpty());
            QCOMPARE(row.values.size(), row.columns.size());
            for (int i = 0; i < row.columns.size(); ++i) {
                // Columns rise strictly within a row, and each value must equal what read gives
                // for the same place.
                QVERIFY(i == 0 || row.columns.at(i) > row.columns.at(i - 1));
                QCOMPARE(row.value(row.columns.at(i)), reader.read(row.number, row.columns.at(i)));
                lastColumn = qMax(lastColumn, row.columns.at(i));
            }
            // One column past the row's last, value gives an invalid QVariant.
            QVERIFY(!row.value(row.columns.last() + 1).isValid());
        }();
        lastRow = row.number;
        handed += row.columns.size();
        return true;
    });
    QCOMPARE(int(read), int(XlsxReader::RowsRead::Whole));
    int kept = 0;
    // The scan runs one row and one column past the largest seen, so a kept cell that no row
    // handed on would make the counts differ.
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
    // Stopping at the last row still reports Stopped: the callback's false decides, not whether
    // rows remained.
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
    // Row 4 has only column A.
    QCOMPARE(taken.rows.at(3).columns, QVector<int>{1});
}

void TestXlsxRows::faultEndsTheRowsAfterThoseBefore_data()
{
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QList<int>>("handed");
    const QByteArray two = "<row r=\"1\">" + textCell("A1", "h") + "</row><row r=\"2\">" +
            textCell("A2", "a") + "</row>";
    // Only this row expects three rows, and faultEndsTheRowsAfterThoseBefore takes a list of three
    // as a Whole read.
    QTest::newRow("in order") << two + "<row r=\"3\">" + textCell("A3", "b") + "</row>"
                              << QList<int>{1, 2, 3};
    // Row 2 ended whole before the fault.
    QTest::newRow("a row before the last")
            << two + "<row r=\"1\">" + textCell("B1", "b") + "</row>" << QList<int>{1, 2};
    // Repeating row 2 counts as out of order; rows 1 and 2 stay handed on.
    QTest::newRow("the same cell twice")
            << two + "<row r=\"2\">" + textCell("A2", "b") + "</row>" << QList<int>{1, 2};
    QTest::newRow("a cell before the last in one row")
            << two + "<row r=\"3\">" + textCell("B3", "b") + textCell("A3", "c") + "</row>"
            << QList<int>{1, 2};
    // B1 before A1 in the only row: row 1 never ends whole, so nothing is handed on.
    QTest::newRow("a column before the last")
            << "<row r=\"1\">" + textCell("B1", "h") + textCell("A1", "g") + "</row>"
            << QList<int>{};
    QTest::newRow("broken markup in row 3")
            << two + "<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"B3\"><v>2</v></x></row>"
            << QList<int>{1, 2};
    // Damage before a cell of the next row: row 2 ended whole all the same.
    QTest::newRow("first cell of row 3 broken")
            << two + "<row r=\"3\"><c r=\"A3\"><v>1</x></row>" << QList<int>{1, 2};
    // A stray end tag right after row 2 fails the sheet, and rows 1 and 2 remain.
    QTest::newRow("broken right after row 2") << two + "</x>" << QList<int>{1, 2};
    // Refused by the lean scanner itself, before another row starts.
    QTest::newRow("a cell past the last row after row 2")
            << two + "<c r=\"A1048577\"><v>1</v></c>" << QList<int>{1, 2};
}

// Cells out of order or damaged markup end the sheet; the rows before it
// were handed on already.
void TestXlsxRows::faultEndsTheRowsAfterThoseBefore()
{
    QFETCH(QByteArray, sheet);
    QFETCH(QList<int>, handed);
    const Taken taken = rowsOf(sheet);
    QCOMPARE(numbers(taken.rows), handed);
    // whole depends on the list's size alone: only the in-order sheet expects three rows.
    const bool whole = handed.size() == 3;
    QCOMPARE(int(taken.read),
             int(whole ? XlsxReader::RowsRead::Whole : XlsxReader::RowsRead::Failed));
}

void TestXlsxRows::columnLettersOnBothReaders_data()
{
    QTest::addColumn<QByteArray>("letters");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("scannerGivesUp");
    // Letters count in base 26 with no zero: AA is 26 + 1 = 27, ZZ is 26 * 26 + 26 = 702, and XFD
    // is 24 * 676 + 6 * 26 + 4 = 16384, the last column.
    const QList<QPair<QByteArray, int>> places = {{"Y", 25},    {"Z", 26},
                                                  {"AA", 27},   {"AZ", 52},
                                                  {"BA", 53},   {"ZZ", 702},
                                                  {"AAA", 703}, {"XFD", 16384},
                                                  {"XFE", -1}}; // past the last column: refused
    // Each place is tried twice, once on the scanner's path and once on the full reader's.
    for (const bool givesUp : {false, true})
        for (const auto &place : places)
            QTest::newRow(qPrintable(place.first + (givesUp ? " full reader" : " scanner")))
                    << place.first << place.second << givesUp;
}

// Each letter of a cell's place counts, on the lean scanner's path and on
// the full reader's (a raw '>' in a text makes the scanner give up).
void TestXlsxRows::columnLettersOnBothReaders()
{
    QFETCH(QByteArray, letters);
    QFETCH(int, column);
    QFETCH(bool, scannerGivesUp);
    // A1 holds "a>b" to make the scanner give up, or "ab" to keep it on its path.
    const QByteArray sheet = "<row r=\"1\">" + textCell("A1", scannerGivesUp ? "a>b" : "ab") +
            textCell(letters + "1", "here") + "</row>";
    const Taken taken = rowsOf(sheet);
    QByteArray bytes = XlsxBuilder::zip(XlsxBuilder::workbook(sheet));
    QBuffer buffer(&bytes);
    const XlsxReader reader(&buffer);
    // A refused place fails both readers: no rows, Failed, and no load.
    if (column < 0) {
        QCOMPARE(int(taken.read), int(XlsxReader::RowsRead::Failed));
        QVERIFY(taken.rows.isEmpty());
        QVERIFY(!reader.isLoaded());
        return;
    }
    QCOMPARE(int(taken.read), int(XlsxReader::RowsRead::Whole));
    QCOMPARE(taken.rows.size(), 1);
    QCOMPARE(taken.rows.at(0).columns, (QVector<int>{1, column}));
    QCOMPARE(taken.rows.at(0).value(column), QVariant("here"));
    QVERIFY(reader.isLoaded());
    QCOMPARE(reader.read(1, column), QVariant("here"));
    // The column before the place reads empty, so the letters aren't off by one.
    QCOMPARE(reader.read(1, column - 1), QVariant());
}

OVT_TEST_MAIN(TestXlsxRows)
#include "tst_xlsxrows.moc"
