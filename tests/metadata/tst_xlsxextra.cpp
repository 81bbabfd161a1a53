/*
 * Checks XlsxReader on fixture workbooks and on workbooks that XlsxBuilder assembles in memory,
 * which firstCell zips into a QBuffer and reads back. Each _data slot fills the rows that its
 * paired test fetches with QFETCH. Whole packages travel as Parts, so Parts is declared as a
 * meta-type before any column holds it. replaced and withSharedStrings make variants of
 * XlsxBuilder::workbook's output by swapping one part's content or name. Most tests check both the
 * value at A1 and whether the reader reported the workbook as loaded.
 */
#include "TestMain.h"
#include "XlsxBuilder.h"
#include "transfer/XlsxReader.h"

#include <QBuffer>
#include <QDateTime>
#include <QTemporaryDir>

namespace {
// The path is built from the compile-time source directory macro, so the fixtures are found from
// any working directory.
QString fixture(const char *name)
{
    return QStringLiteral(OVT_TEST_SOURCE_DIR "/metadata/data/") + QLatin1String(name);
}
using Parts = QList<XlsxBuilder::Part>;

// A1 of a workbook read from memory; an invalid value when it didn't load.
QVariant firstCell(const Parts &parts, bool *loaded = nullptr)
{
    // bytes, buffer and reader are all locals, so isLoaded and read both run before any of them
    // goes away.
    QByteArray bytes = XlsxBuilder::zip(parts);
    QBuffer buffer(&bytes);
    const XlsxReader reader(&buffer);
    // loaded is optional; with the default null pointer the load result is simply not reported.
    if (loaded)
        *loaded = reader.isLoaded();
    return reader.read(1, 1);
}

// Takes the list by value and returns the edited copy, so one workbook can yield several variants.
// Every part with a matching name gets the new content; a non-empty newName also renames it, and
// an empty one keeps the old name. When no part matches, the list comes back unchanged.
Parts replaced(Parts parts, const QString &name, const QByteArray &content,
               const QString &newName = QString())
{
    for (XlsxBuilder::Part &part : parts)
        if (part.first == name) {
            part.second = content;
            if (!newName.isEmpty())
                part.first = newName;
        }
    return parts;
}
// A workbook whose A1 is the first of the shared strings given.
Parts withSharedStrings(const QByteArray &sharedStrings)
{
    // Starts from a sheet whose A1 is a shared-string cell with index 0. It then swaps the
    // workbook relationships for a set that lists sharedStrings.xml next to the worksheet, so the
    // reader looks for the strings part.
    Parts parts = replaced(
            XlsxBuilder::workbook("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"),
            "xl/_rels/workbook.xml.rels",
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)");
    // The strings part is appended exactly as the caller gives it, so trailing white space, CDATA
    // or stray text after the root reaches the reader unchanged.
    parts << XlsxBuilder::Part("xl/sharedStrings.xml", sharedStrings);
    return parts;
}
} // namespace

// Registers Parts with the meta-type system so that addColumn<Parts> and QFETCH can carry whole
// packages.
Q_DECLARE_METATYPE(Parts)

// Workbooks with features the other fixtures leave out (data/make_extra.py).
class TestXlsxExtra : public QObject
{
    Q_OBJECT
private slots:
    void cells_data();
    void cells();
    void hostileReferencesDoNoHarm();
    void serialDates_data();
    void serialDates();
    void partsAndMarkup_data();
    void partsAndMarkup();
    void refused_data();
    void refused();
    void utf8Text_data();
    void utf8Text();
    void textRunCap_data();
    void textRunCap();
    void nestingCapRefusesDeepFile();
};

// A row names a fixture, a one-based row and column, and the exact QVariant expected; an invalid
// QVariant means the cell must read as empty.
void TestXlsxExtra::cells_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("expected");

    const QString hm = fixture("qa_hidden_merged.xlsx");
    QTest::newRow("active third sheet behind a hidden one") << hm << 1 << 1 << QVariant("file");
    QTest::newRow("merged range keeps its value") << hm << 2 << 2 << QVariant("merged title");
    // Cells that a merge covers, other than the one that keeps the value, read as empty.
    QTest::newRow("merged-away cell is empty") << hm << 3 << 3 << QVariant();
    QTest::newRow("date typed as text stays text") << hm << 3 << 1 << QVariant("2024-03-05");
    QTest::newRow("date time typed as text") << hm << 4 << 1 << QVariant("05/03/2024 10:30");
    QTest::newRow("date time cell")
            << hm << 4 << 2 << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 30)));

    // The same content as the hidden-and-merged fixture, stored in a zip whose entry sizes come
    // after the data, so both values must match the rows above.
    const QString st = fixture("qa_streamed.xlsx");
    QTest::newRow("streamed zip: sizes after the data") << st << 2 << 2 << QVariant("merged title");
    QTest::newRow("streamed zip: date time cell")
            << st << 4 << 2 << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 30)));

    const QString sh = fixture("qa_shared.xlsx");
    // Three rows of one shared formula, each expected with its own value: 2, 4 and 6.
    QTest::newRow("shared formula master") << sh << 1 << 2 << QVariant(2.0);
    QTest::newRow("shared formula follower") << sh << 2 << 2 << QVariant(4.0);
    QTest::newRow("shared formula last") << sh << 3 << 2 << QVariant(6.0);
    QTest::newRow("phonetic run left out") << sh << 1 << 3 << QVariant("Tokyo");
    QTest::newRow("string formula") << sh << 2 << 3 << QVariant("ab");
    // Row 4 and its cells carry no r attributes, so their places come from their order; the
    // leading space of " lead" is kept.
    QTest::newRow("row and cells without references") << sh << 4 << 1 << QVariant(" lead");
    QTest::newRow("second cell without reference") << sh << 4 << 2 << QVariant(5.0);
}

void TestXlsxExtra::cells()
{
    QFETCH(QString, file);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, expected);
    // isLoaded is checked first, so a missing or refused fixture fails here and not as a value
    // mismatch.
    const XlsxReader reader(file);
    QVERIFY(reader.isLoaded());
    QCOMPARE(reader.read(row, column), expected);
}

// References past the sheet's limits or overflowing any integer, indices out
// of range and values no writer makes: an empty sheet, or the sound cells.
void TestXlsxExtra::hostileReferencesDoNoHarm()
{
    const XlsxReader reader(fixture("qa_hostile_refs.xlsx"));
    // If the reader refuses the file, the test passes: what it demands is no crash, and the sound
    // values only when the file loads.
    if (!reader.isLoaded())
        return;
    QCOMPARE(reader.read(1, 1), QVariant("ok"));
    QCOMPARE(reader.read(2, 2), QVariant(5.0));
    // These two cells carry bad indices and must read as empty text, whatever their type.
    QVERIFY(reader.read(2, 3).toString().isEmpty());
    QVERIFY(reader.read(2, 4).toString().isEmpty());
    // Columns 5 to 8 are read only to run the code: any value is accepted, a crash is not.
    for (int column = 5; column <= 8; ++column)
        reader.read(2, column);
    // Zero, negative, and one past the sheet's limits (1048577 rows, 16385 columns, against
    // 1048576 and 16384) must all return without harm.
    reader.read(0, 1);
    reader.read(1, 0);
    reader.read(-1, -1);
    reader.read(1048577, 1);
    reader.read(1, 16385);
}

// A number in A1 under a format: the format says whether it is a date at
// all, the value whether it is a date, a time or both.
void TestXlsxExtra::serialDates_data()
{
    QTest::addColumn<QByteArray>("format"); // a built-in id, or a custom code
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<QVariant>("expected");

    // Builds a local-time date-time; seconds and milliseconds default to zero.
    const auto local = [](int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
        return QVariant(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
    };
    // In the 1900 system, serial 1 is 1 January 1900 and serial 59 is 28 February.
    QTest::newRow("serial 1") << QByteArray("14") << QByteArray("1") << false
                              << QVariant(QDate(1900, 1, 1));
    QTest::newRow("serial 59") << QByteArray("14") << QByteArray("59") << false
                               << QVariant(QDate(1900, 2, 28));
    // Serial 60 would be 29 February 1900, a day that doesn't exist; it is expected as 1 March,
    // like 61. Serials from 61 on are therefore one day behind their count, so 62 is 2 March.
    QTest::newRow("serial 60, no 29 February")
            << QByteArray("14") << QByteArray("60") << false << QVariant(QDate(1900, 3, 1));
    QTest::newRow("serial 61") << QByteArray("14") << QByteArray("61") << false
                               << QVariant(QDate(1900, 3, 1));
    QTest::newRow("serial 62") << QByteArray("14") << QByteArray("62") << false
                               << QVariant(QDate(1900, 3, 2));
    // The whole part 60 gives 1 March as above, and .5 of a day gives 12:00.
    QTest::newRow("serial 60 with a time")
            << QByteArray("22") << QByteArray("60.5") << false << local(1900, 3, 1, 12, 0);
    // In the 1904 system, serial 0 is the epoch itself with no whole day, so only a time comes
    // back; serial 1 is 2 January 1904.
    QTest::newRow("1904 serial 0 is a time")
            << QByteArray("14") << QByteArray("0") << true << QVariant(QTime(0, 0));
    QTest::newRow("1904 serial 1")
            << QByteArray("14") << QByteArray("1") << true << QVariant(QDate(1904, 1, 2));
    QTest::newRow("1904 serial 60")
            << QByteArray("14") << QByteArray("60") << true << QVariant(QDate(1904, 3, 1));
    // 0.75 of a day is 18 hours, and a value below 1 gives a bare time even under a date format.
    QTest::newRow("below 1 with a date format is a time")
            << QByteArray("14") << QByteArray("0.75") << false << QVariant(QTime(18, 0));
    QTest::newRow("whole number with a date-time format is a date")
            << QByteArray("22") << QByteArray("45000") << false << QVariant(QDate(2023, 3, 15));
    QTest::newRow("fraction with a time format is a date-time")
            << QByteArray("21") << QByteArray("45000.25") << false << local(2023, 3, 15, 6, 0);
    // 0.0000123456 days is 1.0666598 s, which is 1066.66 ms, rounded to 1067 ms: 1 s and 67 ms
    // past midnight on 15 March 2023.
    QTest::newRow("time rounded to the millisecond")
            << QByteArray("22") << QByteArray("45000.0000123456") << false
            << local(2023, 3, 15, 0, 0, 1, 67);
    // 0.000000001 days short of 45000 is 0.0864 ms; rounding to the millisecond reaches the next
    // whole day, so a plain date comes back.
    QTest::newRow("rounding up to midnight gives the next date")
            << QByteArray("22") << QByteArray("44999.999999999") << false
            << QVariant(QDate(2023, 3, 15));
    QTest::newRow("built-in 17") << QByteArray("17") << QByteArray("45000") << false
                                 << QVariant(QDate(2023, 3, 15));
    QTest::newRow("built-in 45") << QByteArray("45") << QByteArray("0.5") << false
                                 << QVariant(QTime(12, 0));
    QTest::newRow("built-in 47") << QByteArray("47") << QByteArray("0.25") << false
                                 << QVariant(QTime(6, 0));
    // Built-in ids 23 and 27 are expected as plain doubles, not dates.
    QTest::newRow("built-in 27 is a number")
            << QByteArray("27") << QByteArray("45000") << false << QVariant(45000.0);
    QTest::newRow("built-in 23 is a number")
            << QByteArray("23") << QByteArray("45000") << false << QVariant(45000.0);
    QTest::newRow("custom day month year") << QByteArray("dd/mm/yyyy") << QByteArray("45000")
                                           << false << QVariant(QDate(2023, 3, 15));
    QTest::newRow("custom with a locale bracket")
            << QByteArray("[$-409]d/m/yyyy") << QByteArray("45000") << false
            << QVariant(QDate(2023, 3, 15));
    // 1.5 under an elapsed-hours format gives day 1 of the 1900 system plus 12 hours.
    QTest::newRow("custom elapsed hours")
            << QByteArray("[h]:mm") << QByteArray("1.5") << false << local(1900, 1, 1, 12, 0);
    QTest::newRow("custom elapsed seconds")
            << QByteArray("[ss]") << QByteArray("0.5") << false << QVariant(QTime(12, 0));
    // Only the first section decides. A date only in the second section leaves a number, while a
    // text section after a date keeps the date.
    QTest::newRow("custom date in the second section only")
            << QByteArray("0;dd/mm/yyyy") << QByteArray("45000") << false << QVariant(45000.0);
    QTest::newRow("custom date first, text section after")
            << QByteArray("yyyy-mm-dd;@") << QByteArray("45000") << false
            << QVariant(QDate(2023, 3, 15));
    // Letters inside quotes (written as &quot; entities, as they appear in the styles XML), after
    // a backslash, or in a colour bracket are not date codes, so 12 stays a double.
    QTest::newRow("quoted letters")
            << QByteArray("0 &quot;days&quot;") << QByteArray("12") << false << QVariant(12.0);
    QTest::newRow("escaped letters")
            << QByteArray("0\\d") << QByteArray("12") << false << QVariant(12.0);
    QTest::newRow("colour bracket")
            << QByteArray("[Red]0.00") << QByteArray("12") << false << QVariant(12.0);
    QTest::newRow("General") << QByteArray("General") << QByteArray("12") << false
                             << QVariant(12.0);
}

void TestXlsxExtra::serialDates()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, value);
    QFETCH(bool, date1904);
    QFETCH(QVariant, expected);
    bool builtin = false;
    // Text that parses whole as an integer is taken as a built-in id. Anything else, such as
    // "General" or "dd/mm/yyyy", goes in as a custom format with id 164.
    const int id = format.toInt(&builtin);
    const QByteArray styles =
            builtin ? XlsxBuilder::styles({0, id}) : XlsxBuilder::styles({0, 164}, {format});
    const QByteArray sheet = "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>" + value + "</v></c></row>";
    bool loaded = false;
    const QVariant cell = firstCell(
            XlsxBuilder::workbook(sheet, styles, date1904 ? "<workbookPr date1904=\"1\"/>" : ""),
            &loaded);
    QVERIFY(loaded);
    // Comparing user types first keeps a QDate, a QDateTime, a QTime and a double apart, even
    // where QVariant equality might convert between them.
    QCOMPARE(cell.userType(), expected.userType());
    QCOMPARE(cell, expected);
}

// Part names as producers spell them, prefixed elements, and markup the
// reader leaves out or turns into text, also across the reader's pieces.
void TestXlsxExtra::partsAndMarkup_data()
{
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<QVariant>("expected");

    const QByteArray cell = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>v</t></is></c></row>";
    const Parts plain = XlsxBuilder::workbook(cell);
    QTest::newRow("plain") << plain << QVariant("v");
    // 1000 spaces after the root's end tag must be passed over.
    QTest::newRow("shared strings, white space after the root")
            << withSharedStrings("<sst><si><t>a</t></si></sst>" + QByteArray(1000, ' '))
            << QVariant("a");
    // The scanner's buffer moves as the section breaks the text cap; the full
    // reader then takes the part, and ends it at the root's end.
    QTest::newRow("shared strings, CDATA beyond the text cap after the root")
            << withSharedStrings("<sst><si><t>a</t></si></sst><![CDATA[" +
                                 QByteArray(9 * 1024 * 1024, ' ') + "]]>")
            << QVariant("a");
    // Renaming the sheet part to other letter case must not stop the reader from finding it.
    QTest::newRow("part name in other letter case")
            << replaced(plain, "xl/worksheets/sheet1.xml", XlsxBuilder::sheetPart(cell),
                        "xl/Worksheets/Sheet1.xml")
            << QVariant("v");
    // plain.at(3) is taken as the relationships part's content, which depends on the order of
    // XlsxBuilder::workbook's parts.
    QTest::newRow("relationships part in capitals")
            << replaced(plain, "xl/_rels/workbook.xml.rels", plain.at(3).second,
                        "XL/_RELS/WORKBOOK.XML.RELS")
            << QVariant("v");
    QTest::newRow("prefixed elements")
            << replaced(plain, "xl/worksheets/sheet1.xml",
                        "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/"
                        "2006/main\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\">"
                        "<x:is><x:t>v</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>")
            << QVariant("v");
    // Comments and processing instructions are dropped, and the text around them joins, so a, b
    // and c give "abc"; the <c> inside the comment is not a cell.
    QTest::newRow("comments and instructions between and inside cells")
            << XlsxBuilder::workbook("<!-- a <c> in a comment --><row r=\"1\"><?pi x?><c r=\"A1\" "
                                     "t=\"inlineStr\"><is><t>a<!--x-->b<?p ?>c</t></is></c></row>")
            << QVariant("abc");
    // CDATA content is literal text: <a&b> keeps its angle brackets and ampersand, and the two ]
    // before the closing ]]> belong to the content.
    QTest::newRow("CDATA becomes text")
            << XlsxBuilder::workbook(
                       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x<![CDATA[<a&b>]]]]>"
                       "</t></is></c></row>")
            << QVariant("x<a&b>]]");
    // 300 KiB of text, so the comment and the CDATA below cross the reader's piece boundaries.
    const QByteArray longText(300 * 1024, 'q');
    // Dashes and a stray "->" near the end must not close the comment early; only the final -->
    // does.
    QTest::newRow("long comment across pieces")
            << XlsxBuilder::workbook("<!--" + longText +
                                     "-- - ->--><row r=\"1\"><c r=\"A1\" "
                                     "t=\"inlineStr\"><is><t>v</t></is></c></row>")
            << QVariant("v");
    QTest::newRow("long CDATA across pieces")
            << XlsxBuilder::workbook("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[" +
                                     longText + "]]></t></is></c></row>")
            << QVariant(QString::fromLatin1(longText));
    QByteArray accents;
    for (int i = 0; i < 100 * 1024; ++i)
        accents += "\xc3\xa9"; // a character's two bytes fall apart at some piece boundary
    QTest::newRow("long UTF-8 text across pieces")
            << XlsxBuilder::workbook("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + accents +
                                     "</t></is></c></row>")
            << QVariant(QString::fromUtf8(accents));
    // Hex and decimal character references and the five predefined entities must all decode.
    QTest::newRow("character references")
            << XlsxBuilder::workbook(
                       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&#x1F600;&#233;"
                       "&amp;&quot;&apos;&lt;&gt;</t></is></c></row>")
            << QVariant(QString::fromUtf8("\xf0\x9f\x98\x80\xc3\xa9&\"'<>"));
    // CR LF and a lone CR both become LF, as XML's line-end handling requires.
    QTest::newRow("line ends as written on another system")
            << XlsxBuilder::workbook("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a\r\nb\rc</t>"
                                     "</is></c></row>")
            << QVariant("a\nb\nc");
    // A UTF-8 byte order mark before the declaration must be skipped.
    QTest::newRow("UTF-8 byte order mark")
            << replaced(plain, "xl/worksheets/sheet1.xml",
                        "\xef\xbb\xbf" + XlsxBuilder::sheetPart(cell))
            << QVariant("v");
    // The same sheet as UTF-16: UTF-8 in the declaration is renamed UTF-16, and the string's
    // UTF-16 code units follow a two-byte byte order mark.
    const QString utf16 =
            QString::fromUtf8(
                    XlsxBuilder::sheetPart(
                            "<row r=\"1\"><c r=\"A1\" "
                            "t=\"inlineStr\"><is><t>\xc3\xa9t\xc3\xa9</t></is></c></row>"))
                    .replace("UTF-8", "UTF-16");
    QByteArray utf16Bytes("\xff\xfe", 2);
    utf16Bytes.append(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2);
    QTest::newRow("UTF-16 part") << replaced(plain, "xl/worksheets/sheet1.xml", utf16Bytes)
                                 << QVariant(QString::fromUtf8("été"));
}

void TestXlsxExtra::partsAndMarkup()
{
    QFETCH(Parts, parts);
    QFETCH(QVariant, expected);
    bool loaded = false;
    // The value is compared before the load flag, so a failure shows what was actually read.
    QCOMPARE(firstCell(parts, &loaded), expected);
    QVERIFY(loaded);
}

// Inputs a spreadsheet never holds, refused before they cost much.
void TestXlsxExtra::refused_data()
{
    QTest::addColumn<Parts>("parts");
    const QByteArray cell = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>v</t></is></c></row>";
    // A row start tag with 100 extra attributes, a count the reader refuses.
    QByteArray attributes = "<row r=\"1\"";
    for (int i = 0; i < 100; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"1\"";
    QTest::newRow("a hundred attributes") << XlsxBuilder::workbook(
            attributes + "><c r=\"A1\" t=\"inlineStr\"><is><t>v</t></is></c></row>");
    // mid(38) drops the first 38 bytes of the sheet part, taken as its XML declaration. The
    // comment then comes first, so the DOCTYPE must be caught even when it isn't at the start.
    QTest::newRow("DOCTYPE after a comment")
            << replaced(XlsxBuilder::workbook(cell), "xl/worksheets/sheet1.xml",
                        "<!-- x --><!DOCTYPE worksheet [<!ENTITY e \"v\">]>" +
                                XlsxBuilder::sheetPart(cell).mid(38));
    QTest::newRow("unclosed comment") << XlsxBuilder::workbook("<!-- " + cell);
    // 9 MiB of non-blank text in one run, over the 8 MiB cap that textRunCap measures.
    QTest::newRow("text run beyond the cap")
            << XlsxBuilder::workbook("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                     QByteArray(9 * 1024 * 1024, 'x') + "</t></is></c></row>");
    // Text after the root, longer than what came before it.
    QTest::newRow("shared strings with text after the root")
            << withSharedStrings("<sst><si><t>a</t></si></sst>x" + QByteArray(1000, ' '));
}

void TestXlsxExtra::refused()
{
    QFETCH(Parts, parts);
    // loaded starts true, so the test shows that the reader reported false rather than leaving the
    // flag untouched.
    bool loaded = true;
    QVERIFY(!firstCell(parts, &loaded).isValid());
    QVERIFY(!loaded);
}

// Text the lean scanner decodes from UTF-8 itself, inline and shared, one
// character a workbook: a character it can't place sends the whole sheet to
// the full reader, which would hide another's wrong value.
void TestXlsxExtra::utf8Text_data()
{
    QTest::addColumn<QByteArray>("character");
    QTest::newRow("two bytes") << QByteArray("\xc3\xa9");
    QTest::newRow("three bytes") << QByteArray("\xe2\x82\xac");
    QTest::newRow("four bytes, emoji") << QByteArray("\xf0\x9f\x98\x80");
    QTest::newRow("four bytes, CJK beyond 16 bits") << QByteArray("\xf0\xa0\xae\xb7");
    // Of a plane no script uses yet, still a character XML allows. Its lead
    // byte carries a bit, and shifted a place either way the value is still
    // a character: only the exact text tells.
    QTest::newRow("four bytes, lead byte with a bit") << QByteArray("\xf1\x80\x80\x81");
}

void TestXlsxExtra::utf8Text()
{
    QFETCH(QByteArray, character);
    // The ASCII letters on both sides put the character between plain bytes; the whole text is
    // checked, once inline and once through shared strings.
    const QByteArray text = "x" + character + "y";
    // The expected value comes from Qt's own UTF-8 decoder.
    const QVariant expected(QString::fromUtf8(text));
    bool loaded = false;
    QCOMPARE(firstCell(XlsxBuilder::workbook("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                             text + "</t></is></c></row>"),
                       &loaded),
             expected);
    QVERIFY(loaded);
    loaded = false;
    QCOMPARE(firstCell(withSharedStrings("<sst><si><t>" + text + "</t></si></sst>"), &loaded),
             expected);
    QVERIFY(loaded);
}

// A run of text between two tags is held to 8 MiB; here white space a
// reader passes over, so no cell's own cap comes first.
void TestXlsxExtra::textRunCap_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("loaded");
    // 8 MiB is 8388608 bytes: a run of exactly the cap loads, and one byte more is refused.
    const int cap = 8 * 1024 * 1024;
    QTest::newRow("just under the cap") << cap - 1 << true;
    QTest::newRow("at the cap") << cap << true;
    QTest::newRow("just over the cap") << cap + 1 << false;
}

void TestXlsxExtra::textRunCap()
{
    QFETCH(int, length);
    QFETCH(bool, loaded);
    // The spaces come after the row's end tag, outside any cell.
    const QByteArray sheet =
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>v</t></is></c></row>" +
            QByteArray(length, ' ');
    // wasLoaded starts opposite to the expectation, so a reader that never writes the flag fails.
    bool wasLoaded = !loaded;
    const QVariant cell = firstCell(XlsxBuilder::workbook(sheet), &wasLoaded);
    QCOMPARE(wasLoaded, loaded);
    // A refused workbook must also read A1 as an invalid QVariant.
    QCOMPARE(cell, loaded ? QVariant("v") : QVariant());
}

// Nesting as deep as a spreadsheet's reads; a small file of deeper nesting
// is refused (unclosed tags would otherwise each cost the parser memory).
void TestXlsxExtra::nestingCapRefusesDeepFile()
{
    const QByteArray cell = "<c r=\"A1\" t=\"inlineStr\"><is><t>v</t></is></c>";
    // Builds a given number of empty <x> wrappers, opened and then closed inside the row before
    // the cell.
    const auto nested = [&](int levels) {
        return "<row r=\"1\">" + QByteArray("<x>").repeated(levels) +
                QByteArray("</x>").repeated(levels) + cell + "</row>";
    };
    bool loaded = false;
    // At 20 levels the workbook loads and A1 still reads.
    QCOMPARE(firstCell(XlsxBuilder::workbook(nested(20)), &loaded), QVariant("v"));
    QVERIFY(loaded);

    // 100000 levels compress to under 64 KiB, so the refusal below comes from the depth and not
    // from the file's size.
    const QByteArray deep = XlsxBuilder::zip(XlsxBuilder::workbook(nested(100000)));
    QVERIFY(deep.size() < 64 * 1024);
    // The deep file is written to disk and opened by path, the reader's other way in besides a
    // device.
    QTemporaryDir dir;
    QFile file(dir.filePath("deep.xlsx"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(deep);
    file.close();
    const XlsxReader reader(file.fileName());
    QVERIFY(!reader.isLoaded());
    QVERIFY(!reader.read(1, 1).isValid());
}

OVT_TEST_MAIN(TestXlsxExtra)
#include "tst_xlsxextra.moc"
