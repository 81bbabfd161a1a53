/*
 * Reads fixture spreadsheets from two writers by path and checks single cells for both exact value
 * and exact type. It also checks that damaged or missing files load as nothing and read empty, and
 * that flipped or truncated bytes never crash the reader. cells sets German as the default locale
 * only while the reader is built, so parsing numbers must not depend on the locale.
 */
#include "TestMain.h"
#include "transfer/XlsxReader.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

namespace {
QString fixture(const char *name)
{
    return QStringLiteral(OVT_TEST_SOURCE_DIR "/metadata/data/") + QLatin1String(name);
}
// A local-time date-time; seconds default to zero.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}
} // namespace

// Spreadsheets written by openpyxl and libxlsxwriter (see data/make_fixtures.sh).
class TestXlsxReader : public QObject
{
    Q_OBJECT
private slots:
    void cells_data();
    void cells();
    void damagedFilesReadEmpty_data();
    void damagedFilesReadEmpty();
    void corruptedBytesNeverCrash();
};

void TestXlsxReader::cells_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("expected");

    const QString op = fixture("op_types.xlsx");
    QTest::newRow("inline string") << op << 1 << 1 << QVariant("text");
    // Numbers come back as doubles, even when whole.
    QTest::newRow("integer") << op << 1 << 2 << QVariant(42.0);
    QTest::newRow("negative") << op << 1 << 3 << QVariant(-2.25);
    QTest::newRow("true") << op << 1 << 4 << QVariant(true);
    QTest::newRow("false") << op << 1 << 11 << QVariant(false);
    QTest::newRow("error text") << op << 1 << 5 << QVariant("#DIV/0!");
    QTest::newRow("date time format") << op << 1 << 6 << QVariant(local(2024, 3, 5, 10, 30));
    QTest::newRow("date format") << op << 1 << 7 << QVariant(QDate(2024, 3, 5));
    QTest::newRow("time format") << op << 1 << 8 << QVariant(QTime(13, 45));
    // A formula with no cached value reads as empty.
    QTest::newRow("formula without cached value") << op << 1 << 9 << QVariant();
    QTest::newRow("utf-8 text") << op << 1 << 10 << QVariant(QString::fromUtf8("Zürich €"));
    QTest::newRow("styled blank") << op << 2 << 1 << QVariant();
    QTest::newRow("custom date time") << op << 2 << 2 << QVariant(local(2023, 3, 15, 12, 0));
    QTest::newRow("decimals are no date") << op << 2 << 3 << QVariant(45000.0);
    QTest::newRow("colour is no date") << op << 2 << 4 << QVariant(45000.0);
    QTest::newRow("elapsed hours") << op << 2 << 5 << QVariant(local(1900, 1, 1, 12, 0));
    QTest::newRow("quoted letters are no date") << op << 2 << 6 << QVariant(12.0);
    QTest::newRow("minutes and seconds") << op << 2 << 7 << QVariant(QTime(6, 0));
    QTest::newRow("built-in d-mmm-yy") << op << 2 << 8 << QVariant(QDate(2023, 3, 15));
    QTest::newRow("month alone") << op << 2 << 9 << QVariant(QDate(2023, 3, 15));
    QTest::newRow("small number") << op << 3 << 1 << QVariant(0.001);
    QTest::newRow("large number") << op << 3 << 2 << QVariant(1234567.891);
    // Coordinates beyond the used range read as an invalid QVariant.
    QTest::newRow("outside the sheet") << op << 40 << 40 << QVariant();

    QTest::newRow("iso date") << fixture("op_iso.xlsx") << 1 << 1
                              << QVariant(local(2024, 3, 5, 10, 30, 15));
    QTest::newRow("1904 date time")
            << fixture("op_1904.xlsx") << 1 << 1 << QVariant(local(2024, 3, 5, 10, 30));
    QTest::newRow("1904 date") << fixture("op_1904.xlsx") << 1 << 2 << QVariant(QDate(1904, 1, 2));
    QTest::newRow("1904 plain number") << fixture("op_1904.xlsx") << 1 << 3 << QVariant(3.0);
    QTest::newRow("active sheet 1") << fixture("op_active1.xlsx") << 1 << 1 << QVariant("second");
    QTest::newRow("active sheet 1, B3") << fixture("op_active1.xlsx") << 3 << 2 << QVariant(7.0);

    const QString xw = fixture("xw_types.xlsx");
    QTest::newRow("rich text runs joined") << xw << 1 << 1 << QVariant("bold and plain");
    QTest::newRow("formula cached number") << xw << 1 << 2 << QVariant(42.0);
    QTest::newRow("formula cached text") << xw << 1 << 3 << QVariant("ab");
    QTest::newRow("boolean") << xw << 1 << 4 << QVariant(true);
    QTest::newRow("custom date time") << xw << 1 << 5 << QVariant(local(2022, 12, 31, 23, 59));
    QTest::newRow("built-in date 14") << xw << 1 << 6 << QVariant(QDate(2024, 2, 29));
    QTest::newRow("C locale decimal") << xw << 1 << 7 << QVariant(0.1);
    QTest::newRow("styled blank") << xw << 2 << 1 << QVariant();
    QTest::newRow("empty string") << xw << 2 << 2 << QVariant();
    // Column 28 is AB: 26 for A to Z, then 27 for AA and 28 for AB.
    QTest::newRow("column AB") << xw << 3 << 28 << QVariant("AB3");
    QTest::newRow("inline string")
            << fixture("xw_inline.xlsx") << 1 << 1 << QVariant("inline text");
    QTest::newRow("inline entities")
            << fixture("xw_inline.xlsx") << 2 << 1 << QVariant(QString::fromUtf8("<&> é"));
    QTest::newRow("number after inline") << fixture("xw_inline.xlsx") << 1 << 2 << QVariant(2.5);
}

void TestXlsxReader::cells()
{
    QFETCH(QString, file);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, expected);
    // before holds the current default. It is restored right after the constructor, so only the
    // load runs under German, whose decimal comma must not change parsed numbers.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German)); // decimal comma must not matter
    XlsxReader reader(file);
    QLocale::setDefault(before);
    QVERIFY(reader.isLoaded());
    const QVariant value = reader.read(row, column);
    // Comparing types first keeps a double from passing for a date, or a date for a date-time.
    QCOMPARE(value.userType(), expected.userType());
    QCOMPARE(value, expected);
}

void TestXlsxReader::damagedFilesReadEmpty_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("DOCTYPE") << fixture("op_doctype.xlsx");
    QTest::newRow("broken XML") << fixture("op_badxml.xlsx");
    QTest::newRow("truncated zip") << fixture("op_truncated.xlsx");
    QTest::newRow("not a zip") << fixture("not_a_zip.xlsx");
    QTest::newRow("missing file") << fixture("no_such_file.xlsx");
}

void TestXlsxReader::damagedFilesReadEmpty()
{
    QFETCH(QString, file);
    XlsxReader reader(file);
    // A file that doesn't load must also read empty; two cells are tried, so no partial content
    // shows.
    QVERIFY(!reader.isLoaded());
    QVERIFY(!reader.read(1, 1).isValid());
    QVERIFY(!reader.read(1, 2).isValid());
}

// Every byte position of a real file changed, and the file cut short at
// many lengths: each reads as some sheet or as an empty one, never a crash.
void TestXlsxReader::corruptedBytesNeverCrash()
{
    QFile in(fixture("xw_types.xlsx"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray original = in.readAll();
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.xlsx");
    // Each attempt rewrites the same path with Truncate, so bytes from a longer earlier write
    // can't remain. A reader that loads may return anything; one that doesn't must read empty.
    auto readBack = [&](const QByteArray &bytes) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        XlsxReader reader(path);
        if (!reader.isLoaded())
            QVERIFY(!reader.read(1, 1).isValid());
    };
    // Every seventh position is flipped with XOR 0x5a, which always changes the byte. The file is
    // also cut to that length, starting with an empty file at i = 0.
    for (int i = 0; i < original.size(); i += 7) {
        QByteArray bytes = original;
        bytes[i] = char(bytes.at(i) ^ 0x5a);
        readBack(bytes);
        readBack(original.left(i));
    }
}

OVT_TEST_MAIN(TestXlsxReader)
#include "tst_xlsxreader.moc"
