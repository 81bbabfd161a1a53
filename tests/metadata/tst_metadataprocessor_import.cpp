// Reading a sheet into the entries: which row goes where, the texts of
// numbers and dates, protected entries, gaps, and a sheet that breaks.
#include "MetadataProcessorTestSupport.h"
#include "TestMetadataProcessor.h"
#include "XlsxBuilder.h"

#include "base/StarRating.h"
#include "transfer/MetadataProcessor.h"

#include <QFile>
#include <QtTest>

// Two entries of one name ("a.txt" at the top and in a folder): the row of
// a top-level sheet goes to the first of them in list order only.
void TestMetadataProcessor::rowGoesToTheFirstOfSameNamedEntries_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    // The top-level a.txt comes first (index 0); sub/a.txt at index 2 must stay empty.
    QTest::newRow("top-level first")
            << QList<Entry>{{"a.txt"}, {"sub/"}, {"sub/a.txt", 1}} << 0 << 2;
    // Here sub/a.txt (index 1) comes before the top-level a.txt (index 2), so the top-level
    // sheet's row goes to the one in the folder.
    QTest::newRow("folder's first")
            << QList<Entry>{{"sub/"}, {"sub/a.txt", 0}, {"a.txt"}} << 1 << 2;
}

void TestMetadataProcessor::rowGoesToTheFirstOfSameNamedEntries()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(int, first);
    QFETCH(int, second);
    list = items(entries);
    auto p = processor(&meta, {});
    prepare(*p);
    // A third argument of -1 reads the sheet as a top-level one;
    // importSkipsProtectedEntriesAndGaps passes a folder's index instead.
    p->processMetadataXlsx(fixture("import_basic.xlsx"), false, -1, statuses);
    QCOMPARE(list.at(first).getMetaData(col("Title")), QVariant(QString::fromUtf8("Alpha été")));
    QCOMPARE(list.at(first).getDescription(), QString("first file"));
    // The second entry gets neither the Title nor the description.
    QCOMPARE(list.at(second).getMetaData(col("Title")), QVariant(QString()));
    QCOMPARE(list.at(second).getDescription(), QString());
}

void TestMetadataProcessor::importAutomatic()
{
    // Items: a.txt 0, sub/ 1, sub/b.txt 2, c.txt 3, and r.txt 4, which replaces a reservation.
    list = items({{"a.txt"}, {"sub/"}, {"sub/b.txt", 1}, {"c.txt"}, {"r.txt", -1, false, true}});
    auto p = processor(&meta, {});
    prepare(*p);
    const QString sheet = fixture("import_basic.xlsx");
    p->processMetadataXlsx(sheet, false, -1, statuses);

    const UploadItem &a = list.at(0);
    QCOMPARE(a.getMetaData(col("Title")), QVariant(QString::fromUtf8("Alpha été")));
    QCOMPARE(a.getDescription(), QString("first file"));
    QCOMPARE(a.getDocumentStatus().getName(), QString("Final"));
    // The cell holds 3.14159 (see the log below); a number field keeps two fixed decimals, giving
    // "3.14".
    QCOMPARE(a.getMetaData(col("Pages")), QVariant("3.14"));
    QCOMPARE(a.getMetaData(col("Approved")), QVariant(true));
    // The text "31/12/2022 23:59" is read as day/month/year with hours and minutes.
    QCOMPARE(a.getMetaData(col("When")), QVariant(QDateTime(QDate(2022, 12, 31), QTime(23, 59))));
    // The cell says "Memo"; it is stored as the matching choice "Memo, M".
    QCOMPARE(a.getMetaData(col("Kind")), QVariant("Memo, M"));
    // The cell 5 is stored as "5.00" in the currency field.
    QCOMPARE(a.getMetaData(col("Price")), QVariant("5.00"));
    QCOMPARE(a.getMetaData(col("Score")).value<StarRating>().rating, 4);
    QCOMPARE(a.getMetaData(col("Score")).value<StarRating>().maxRating, 4);
    QCOMPARE(a.getMetaData(col("Day")), QVariant(QDate(2024, 3, 5)));
    QCOMPARE(a.getMetaData(col("Grade")), QVariant("High")); // required, empty cell

    const UploadItem &b = list.at(2); // a top-level sheet reaches any depth
    QCOMPARE(b.getMetaData(col("Title")), QVariant("Beta"));
    QCOMPARE(b.getDocumentStatus().getName(), QString("Draft")); // unknown: the first status
    QCOMPARE(b.getMetaData(col("Pages")), QVariant(QString()));
    QCOMPARE(b.getMetaData(col("Approved")), QVariant(false)); // "True" is not "true"
    // A text that fits no date and time stays empty; a choice that names no
    // record is kept as written.
    QCOMPARE(b.getMetaData(col("When")), QVariant(QString()));
    QCOMPARE(b.getMetaData(col("Kind")), QVariant("nomatch"));
    // An empty Score cell gives 0 stars rather than the default of 2.
    QCOMPARE(b.getMetaData(col("Score")).value<StarRating>().rating, 0);
    QCOMPARE(b.getMetaData(col("Grade")), QVariant("Low"));

    const UploadItem &c = list.at(3);
    // An ISO text, "2023-01-02T03:04:00.000", is accepted for a date-time field.
    QCOMPARE(c.getMetaData(col("When")), QVariant(QDateTime(QDate(2023, 1, 2), QTime(3, 4))));
    QCOMPARE(c.getMetaData(col("Kind")), QVariant("---"));
    QCOMPARE(c.getMetaData(col("Approved")), QVariant(true)); // a boolean cell

    QCOMPARE(list.at(4).getMetaData(col("Title")), QVariant(QString())); // reservation

    // The log follows the sheet's row order (a, b, missing, r, c), not the list order. It shows
    // each cell's raw text, e.g. "3.14159", while the stored value is "3.14".
    const QStringList expected = {
            "a metadata.xlsx file has been detected: " + sheet,
            "following headers were found in the metadata.xlsx file",
            "and were linked to their corresponding form fields",
            "'Title' <-> 'Title' (TEXT)",
            "'DESCRIPTION' <->  Description",
            "'Status' <->  Status",
            "'Pages' <-> 'Pages' (NUMBER)",
            "'Approved' <-> 'Approved' (CHECKBOX)",
            "'When' <-> 'When' (DATETIME)",
            "'Kind' <-> 'Kind' (CHOICE)",
            "'Unknown' is not used",
            "'Price' <-> 'Price' (CURRENCY)",
            "'Score' <-> 'Score' (RATING)",
            "'Day' <-> 'Day' (DATE)",
            "'Grade' <-> 'Grade' (RELATION)",
            "reading file names",
            "filename 'a.txt' matched upload item " + list.at(0).getFileInfo().absoluteFilePath(),
            "the following values have been read from the metadata.xlsx file",
            QString::fromUtf8("a.txt - Title - Alpha été"),
            "a.txt - Pages - 3.14159",
            "a.txt - Approved - yes",
            "a.txt - When - 31/12/2022 23:59",
            "a.txt - Kind - Memo",
            "a.txt - Price - 5",
            "a.txt - Score - 4",
            "a.txt - Day - 2024-03-05",
            "a.txt - Grade - ",
            "filename 'b.txt' matched upload item " + list.at(2).getFileInfo().absoluteFilePath(),
            "the following values have been read from the metadata.xlsx file",
            "b.txt - Title - Beta",
            "b.txt - Pages - ",
            "b.txt - Approved - True",
            "b.txt - When - 2022-12-31",
            "row 3, column 'When': the value '2022-12-31' does not fit the field When (DATETIME) "
            "and was left empty",
            "b.txt - Kind - nomatch",
            "row 3, column 'Kind': the value 'nomatch' matches no choice of the field Kind "
            "(CHOICE) and was kept as written",
            "b.txt - Price - ",
            "b.txt - Score - ",
            "b.txt - Day - ",
            "b.txt - Grade - Low",
            "filename 'missing.txt' did not match any upload item",
            "filename 'r.txt' matched upload item " + list.at(4).getFileInfo().absoluteFilePath(),
            "values were not loaded from the metadata.xlsx file because item will replace "
            "reservation which already has metadata",
            "filename 'c.txt' matched upload item " + list.at(3).getFileInfo().absoluteFilePath(),
            "the following values have been read from the metadata.xlsx file",
            "c.txt - Title - Delta",
            "c.txt - Pages - ",
            "c.txt - Approved - true",
            "c.txt - When - 2023-01-02T03:04:00.000",
            "c.txt - Kind - ---",
            "c.txt - Price - ",
            "c.txt - Score - ",
            "c.txt - Day - ",
            "c.txt - Grade - ",
    };
    // Comparing line by line up to the shorter length first makes a failure name the first line
    // that differs; the sizes are checked after that.
    const QStringList got = lines(f.localPath("metadata_log.txt"));
    for (int i = 0; i < qMin(got.size(), expected.size()); ++i)
        QCOMPARE(got.at(i), expected.at(i));
    QCOMPARE(got.size(), expected.size());
    // It names the user's files: private, like the other logs.
    QCOMPARE(QFile::permissions(f.localPath("metadata_log.txt")) &
                     (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther),
             QFileDevice::Permissions());
}

// Numbers of every magnitude and dates across the calendar: the log shows
// each value as Qt writes it, and number and currency fields get its fixed
// decimals. Repeated date-time texts all read as that date-time.
void TestMetadataProcessor::importTextsOfNumbersAndDates()
{
    // Row i of import_numbers.xlsx belongs to n<i>.txt and holds numbers[i] in Pages, Price and
    // Title.
    const QList<double> numbers = {
            0,          1,     7,      12.5,  3.14159,          0.1,          0.125,
            2.675,      -2.25, 7498.5, 45292, 99999.5,          99999.999999, 100000,
            123456.789, 1e-05, 0.001,  1e15,  1234567890123.25, -0.5,         1.0 / 3,
            12.0000001};
    QList<Entry> entries;
    for (int i = 0; i < numbers.size(); ++i)
        entries.append({QString("n%1.txt").arg(i)});
    list = items(entries);
    auto p = processor(&meta, {});
    prepare(*p);
    p->processMetadataXlsx(fixture("import_numbers.xlsx"), false, -1, statuses);

    const QStringList got = lines(f.localPath("metadata_log.txt"));
    const QDateTime when(QDate(2022, 12, 31), QTime(23, 59));
    for (int i = 0; i < numbers.size(); ++i) {
        const UploadItem &item = list.at(i);
        // Two fixed decimals, e.g. 12.5 gives "12.50" and 1e15 gives "1000000000000000.00".
        const QString fixed = QString::number(numbers.at(i), 'f', 2);
        // The log text is the value as QVariant writes a double, e.g. 12.5 gives "12.5".
        const QString text = QVariant(numbers.at(i)).toString();
        // A date per row spread over the calendar: i = 0 gives 1900-01-01, and i = 21 gives
        // 3937-10-22. Days stay at 22 or below, so every month holds them.
        const QDate day(1900 + 97 * i, 1 + i % 12, 1 + i);
        QCOMPARE(item.getMetaData(col("Pages")), QVariant(fixed));
        QCOMPARE(item.getMetaData(col("Price")), QVariant(fixed));
        // Title is a text field but keeps the number itself as a double.
        QCOMPARE(item.getMetaData(col("Title")), QVariant(numbers.at(i)));
        QCOMPARE(item.getMetaData(col("Day")), QVariant(day));
        QCOMPARE(item.getMetaData(col("When")), QVariant(when));
        const QString name = item.getFileInfo().fileName();
        for (const QString &line :
             {name + " - Pages - " + text, name + " - Price - " + text, name + " - Title - " + text,
              name + " - Day - " + day.toString(Qt::ISODate), name + " - When - 31/12/2022 23:59"})
            QVERIFY2(got.contains(line), qPrintable(line));
    }
}

void TestMetadataProcessor::importSkipsProtectedEntriesAndGaps()
{
    // A spreadsheet inside a folder names only that folder's own entries;
    // an empty header cell ends the headers.
    list = items({{"a.txt", -1, true}, {"sub/"}, {"sub/a.txt", 1}});
    auto p = processor(&meta, {});
    prepare(*p);
    p->processMetadataXlsx(fixture("import_gap.xlsx"), false, 1, statuses);
    QCOMPARE(list.at(2).getMetaData(col("Title")), QVariant("Alpha"));
    // Pages comes after the empty header cell, so it is never read.
    QCOMPARE(list.at(2).getMetaData(col("Pages")), QVariant(QString()));
    QCOMPARE(list.at(0).getMetaData(col("Title")), QVariant(QString()));

    // The first form isn't linked to revisions: a replaced document keeps its values.
    list = items({{"a.txt", -1, true}});
    auto q = processor(&meta, {});
    prepare(*q);
    // Read as a top-level sheet, the row now names the top-level a.txt. That item replaces a
    // document, so the row is refused and the log gives the reason.
    q->processMetadataXlsx(fixture("import_gap.xlsx"), false, -1, statuses);
    QCOMPARE(list.at(0).getMetaData(col("Title")), QVariant(QString()));
    QVERIFY(lines(f.localPath("metadata_log.txt"))
                    .contains("values were not loaded from the metadata.xlsx file because document "
                              "already exist on server with metadata that can not be changed"));
}

void TestMetadataProcessor::importEndsWhereTheSheetBreaks_data()
{
    QTest::addColumn<QByteArray>("rowFour");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("lastLine");
    // The titles' log lines are UTF-8 wherever their first character
    // outside ASCII stands.
    QTest::newRow("whole") << QByteArray("<c r=\"B4\"><v>1</v></c>") << QStringList{"Éa", "éé", "1"}
                           << "c.txt - Title - 1";
    QTest::newRow("broken in row 4")
            << QByteArray("<c r=\"B4\"><v>1</v></x>") << QStringList{"Éa", "éé", ""}
            << "the metadata.xlsx file could not be read past row 3: the rows after it were not "
               "loaded";
}

// The sheet streams into the entries: a fault part of the way leaves the
// rows before it loaded, and the log says where the reading ended.
void TestMetadataProcessor::importEndsWhereTheSheetBreaks()
{
    QFETCH(QByteArray, rowFour);
    QFETCH(QStringList, titles);
    QFETCH(QString, lastLine);
    // Builds an inline-string cell; the value is inserted without XML escaping.
    const auto text = [](const QByteArray &place, const QByteArray &value) {
        return "<c r=\"" + place + "\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
    };
    const QByteArray sheet = "<row r=\"1\">" + text("A1", "file") + text("B1", "Title") +
            "</row><row r=\"2\">" + text("A2", "a.txt") + text("B2", "Éa") + "</row><row r=\"3\">" +
            text("A3", "b.txt") + text("B3", "éé") + "</row><row r=\"4\">" + text("A4", "c.txt") +
            rowFour + "</row>";
    const QString path = f.localPath("metadata.xlsx");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(XlsxBuilder::zip(XlsxBuilder::workbook(sheet)));
    file.close();
    // The old log is removed, so log.last() below is the line from this run.
    QFile::remove(f.localPath("metadata_log.txt"));

    list = items({{"a.txt"}, {"b.txt"}, {"c.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    p->processMetadataXlsx(path, false, -1, statuses);
    for (int i = 0; i < titles.size(); ++i)
        QCOMPARE(list.at(i).getMetaData(col("Title")), QVariant(titles.at(i)));
    const QStringList log = lines(f.localPath("metadata_log.txt"));
    QVERIFY(log.contains(QString::fromUtf8("a.txt - Title - Éa")));
    QVERIFY(log.contains(QString::fromUtf8("b.txt - Title - éé")));
    // The last line is either row 4's value or the note saying the reading stopped after row 3.
    QCOMPARE(log.last(), lastLine);
}

namespace {
// Same as the lambdas of the other tests: the value goes in unescaped, so it must not hold '<' or
// '&'.
QByteArray inlineCell(const QByteArray &place, const QByteArray &value)
{
    return "<c r=\"" + place + "\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
}
} // namespace

void TestMetadataProcessor::importKeepsTheLastWholeRow_data()
{
    QTest::addColumn<QByteArray>("sheetPart");
    const QByteArray threeRows = "<row r=\"1\">" + inlineCell("A1", "file") +
            inlineCell("B1", "Title") + "</row><row r=\"2\">" + inlineCell("A2", "a.txt") +
            inlineCell("B2", "one") + "</row><row r=\"3\">" + inlineCell("A3", "b.txt") +
            inlineCell("B3", "two") + "</row>";
    const QByteArray whole = XlsxBuilder::sheetPart(threeRows + "<row r=\"4\">" +
                                                    inlineCell("A4", "c.txt") + "</row>");
    // open is the sheet part cut just before row 4: rows 1–3 are whole, and every closing tag
    // after them is dropped.
    const QByteArray open = whole.left(whole.indexOf("<row r=\"4\">"));
    QTest::newRow("first cell of row 4 broken")
            << open + "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>c.txt</t></x>";
    QTest::newRow("row 4 broken before its cells") << open + "<row r=\"4\"></x>";
    QTest::newRow("broken right after row 3") << open + "</x>";
    // The reference A1048577 lies one row past the sheet's last possible row, 1048576.
    QTest::newRow("a cell past the last row after row 3")
            << open + "<c r=\"A1048577\"><v>1</v></c>";
    // Without any break, the part simply stops after row 3 with its closing tags missing.
    QTest::newRow("part ends after row 3") << open;
}

// A sheet damaged after its third row: the rows up to it are loaded, and
// the log says where the reading ended.
void TestMetadataProcessor::importKeepsTheLastWholeRow()
{
    QFETCH(QByteArray, sheetPart);
    // Starts from an empty workbook and gives its last part the broken body.
    QList<XlsxBuilder::Part> parts = XlsxBuilder::workbook({});
    parts.last().second = sheetPart;
    const QString path = f.localPath("metadata.xlsx");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(XlsxBuilder::zip(parts));
    file.close();
    QFile::remove(f.localPath("metadata_log.txt"));

    list = items({{"a.txt"}, {"b.txt"}, {"c.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    p->processMetadataXlsx(path, false, -1, statuses);
    QCOMPARE(list.at(0).getMetaData(col("Title")), QVariant("one"));
    QCOMPARE(list.at(1).getMetaData(col("Title")), QVariant("two"));
    // In every row c.txt stays empty, even when the part just stops after row 3.
    QCOMPARE(list.at(2).getMetaData(col("Title")), QVariant(QString()));
    QCOMPARE(lines(f.localPath("metadata_log.txt")).last(),
             QString("the metadata.xlsx file could not be read past row 3: the rows after it "
                     "were not loaded"));
}

void TestMetadataProcessor::importNamesCellsOfMissingSharedTexts_data()
{
    QTest::addColumn<int>("nameIndex");
    QTest::addColumn<int>("titleIndex");
    QTest::addColumn<QString>("aTitle");
    QTest::addColumn<QString>("bTitle");
    // Shared texts are indexed from 0: "a.txt" 0, "b.txt" 1, "Beta" 2, "x" 3, "Alpha" 4.
    QTest::addColumn<QString>("line"); // the one line about a missing text; empty: none
    // Five shared texts: "a.txt" at 0 and "Alpha" at 4, the last.
    QTest::newRow("title the last text") << 0 << 4 << "Alpha"
                                         << "Beta" << QString();
    QTest::newRow("title one past the last")
            << 0 << 5 << ""
            << "Beta"
            << "row 2, column 'Title': the cell refers to a shared text the metadata.xlsx file "
               "does not hold and was read as empty";
    // An index far out of range must also give an empty value and the same single log line.
    QTest::newRow("title far past the last")
            << 0 << 1000000 << ""
            << "Beta"
            << "row 2, column 'Title': the cell refers to a shared text the metadata.xlsx file "
               "does not hold and was read as empty";
    // When the name cell of row 2 is missing, loading stops there, so row 3's "Beta" is lost as
    // well.
    QTest::newRow("name one past the last")
            << 5 << 4 << ""
            << ""
            << "row 2, column A: the file name refers to a shared text the metadata.xlsx file "
               "does not hold: the rows from here were not loaded";
}

// A cell that names a shared text the file lacks reads as empty; the log
// names its row and column. In the name column it ends the rows.
void TestMetadataProcessor::importNamesCellsOfMissingSharedTexts()
{
    QFETCH(int, nameIndex);
    QFETCH(int, titleIndex);
    QFETCH(QString, aTitle);
    QFETCH(QString, bTitle);
    QFETCH(QString, line);
    // A cell of type "s" holds the index of a shared text instead of the text itself.
    const auto shared = [](const QByteArray &place, int index) {
        return "<c r=\"" + place + "\" t=\"s\"><v>" + QByteArray::number(index) + "</v></c>";
    };
    // Row 3 is always b.txt with "Beta" (indices 1 and 2), so it shows whether reading continued
    // past row 2.
    const QByteArray sheet = "<row r=\"1\">" + inlineCell("A1", "file") +
            inlineCell("B1", "Title") + "</row><row r=\"2\">" + shared("A2", nameIndex) +
            shared("B2", titleIndex) + "</row><row r=\"3\">" + shared("A3", 1) + shared("B3", 2) +
            "</row>";
    const QString path = f.localPath("metadata.xlsx");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(XlsxBuilder::zip(XlsxBuilder::withSharedStrings(
            XlsxBuilder::workbook(sheet), {"a.txt", "b.txt", "Beta", "x", "Alpha"})));
    file.close();
    QFile::remove(f.localPath("metadata_log.txt"));

    list = items({{"a.txt"}, {"b.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    p->processMetadataXlsx(path, false, -1, statuses);
    QCOMPARE(list.at(0).getMetaData(col("Title")), QVariant(aTitle));
    QCOMPARE(list.at(1).getMetaData(col("Title")), QVariant(bTitle));
    // Only the lines about missing shared texts are kept; each row expects at most one.
    const QStringList missing = lines(f.localPath("metadata_log.txt")).filter("does not hold");
    QCOMPARE(missing, line.isEmpty() ? QStringList() : QStringList{line});
}
