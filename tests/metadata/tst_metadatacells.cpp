/*
 * Checks the MetadataCells conversions with data tables. convertCell gets a ColumnField, a cell
 * and that cell's cellText, and must return the expected value with the right fits and unmatched
 * flags. cellText must equal QVariant::toString. storedValue reads a JSON value, passed through
 * jsonText, against a form field with a two-record query. columnField derives kind, places, stars
 * and the choice lookup from a RestFormField. The helpers build ColumnFields by hand, so each row
 * sets only what it tests.
 */
#include "TestMain.h"
#include "base/FixedDecimal.h"
#include "base/StarRating.h"
#include "transfer/LocalTimes.h"
#include "transfer/MetadataCells.h"

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QTime>

using namespace MetadataCells;

// Needed so ColumnField can be a QTest data column.
Q_DECLARE_METATYPE(MetadataCells::ColumnField)

namespace {

// Only kind, places and required are set; every other member keeps its default.
ColumnField column(FieldKind kind, QVector<int> places = {}, bool required = false)
{
    ColumnField field;
    field.kind = kind;
    field.places = std::move(places);
    field.required = required;
    return field;
}

// Records "A" (first value "a") and "B, x" (first value "b"), and a second
// record with the first value "b" that never wins.
ColumnField choice(bool required, bool withRecords = true)
{
    // Records 8 and 9 share the first value "b", and recordByValue maps "b" to record 8's values
    // only. Without records the field has neither a list nor a lookup.
    ColumnField field = column(FieldKind::Choice, {}, required);
    if (withRecords) {
        field.records = {RestQueryRecord(7, {"a"}), RestQueryRecord(8, {"b", "x"}),
                         RestQueryRecord(9, {"b", "y"})};
        field.records[0].text = QStringLiteral("A");
        field.recordByValue = {{"a", "A"}, {"b", "b, x"}};
    }
    return field;
}

// Id 1, name "Field", and the given type and options; columnField and storedValue read those
// options.
RestFormField formField(const QString &type, const QList<RestFormFieldOption> &options = {})
{
    return RestFormField(QStringLiteral("FormField"), 1, QStringLiteral("Field"), 0, false, type,
                         {}, options);
}

RestFormFieldOption option(const QString &name, const QString &value)
{
    return RestFormFieldOption(QStringLiteral("Option"), 0, name, value);
}

// A number with fixed decimals, held packed.
QVariant decimal(const QString &text)
{
    // A text that doesn't pack gives an invalid QVariant, which no converted value equals.
    FixedDecimal value;
    return FixedDecimal::fromText(text, &value) ? QVariant::fromValue(value) : QVariant();
}

// Star ratings have no comparison of their own.
void compareValues(const QVariant &actual, const QVariant &expected)
{
    if (expected.userType() == qMetaTypeId<StarRating>()) {
        QCOMPARE(actual.userType(), expected.userType());
        QCOMPARE(actual.value<StarRating>().rating, expected.value<StarRating>().rating);
        QCOMPARE(actual.value<StarRating>().maxRating, expected.value<StarRating>().maxRating);
        return;
    }
    // The type is compared first, so that, for example, the text "3.14" can't pass for a packed
    // 3.14.
    QCOMPARE(actual.userType(), expected.userType());
    QCOMPARE(actual, expected);
}

} // namespace

// The conversions of spreadsheet cells and stored values into form values.
class TestMetadataCells : public QObject
{
    Q_OBJECT
private slots:
    void convertsCells_data();
    void convertsCells();
    void cellTextIsTheVariantsText_data();
    void cellTextIsTheVariantsText();
    void readsStoredValues_data();
    void readsStoredValues();
    void columnFieldTakesTheFormsOptions();
};

void TestMetadataCells::convertsCells_data()
{
    QTest::addColumn<ColumnField>("field");
    QTest::addColumn<QVariant>("cell");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<bool>("unmatched");

    // An empty QString stands for an empty cell.
    const QString text;
    const ColumnField checkbox = column(FieldKind::Checkbox);
    // Only the lowercase texts "yes" and "true" check the box; "Yes" and the number 1 give false,
    // yet still fit.
    QTest::newRow("checkbox yes") << checkbox << QVariant("yes") << QVariant(true) << true << false;
    QTest::newRow("checkbox true")
            << checkbox << QVariant("true") << QVariant(true) << true << false;
    QTest::newRow("checkbox Yes") << checkbox << QVariant("Yes") << QVariant(false) << true
                                  << false;
    QTest::newRow("checkbox 1") << checkbox << QVariant(1.0) << QVariant(false) << true << false;

    const ColumnField date = column(FieldKind::Date);
    QTest::newRow("date cell") << date << QVariant(QDate(2024, 2, 29))
                               << QVariant(QDate(2024, 2, 29)) << true << false;
    QTest::newRow("date day first")
            << date << QVariant("29/02/2024") << QVariant(QDate(2024, 2, 29)) << true << false;
    QTest::newRow("date ISO") << date << QVariant("2024-02-29") << QVariant(QDate(2024, 2, 29))
                              << true << false;
    // Impossible or loosely written dates don't fit and give an invalid QDate. A number cell isn't
    // read as a date, and an empty cell fits and stays an empty string.
    QTest::newRow("date no such day")
            << date << QVariant("29/02/2023") << QVariant(QDate()) << false << false;
    QTest::newRow("date ISO short")
            << date << QVariant("2024-2-29") << QVariant(QDate()) << false << false;
    QTest::newRow("date a number")
            << date << QVariant(45351.0) << QVariant(QDate()) << false << false;
    QTest::newRow("date empty") << date << QVariant(text) << QVariant(text) << true << false;

    const ColumnField dateTime = column(FieldKind::DateTime);
    QTest::newRow("date-time text")
            << dateTime << QVariant("29/02/2024 23:59")
            << QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 59))) << true << false;
    // Hours run from 00 to 23 and take two digits, so "24:00" and "9:05" are rejected; a date cell
    // becomes midnight.
    QTest::newRow("date-time hour 24")
            << dateTime << QVariant("29/02/2024 24:00") << QVariant(QDateTime()) << false << false;
    QTest::newRow("date-time short hour")
            << dateTime << QVariant("29/02/2024 9:05") << QVariant(QDateTime()) << false << false;
    QTest::newRow("date-time from a date")
            << dateTime << QVariant(QDate(2024, 2, 29))
            << QVariant(QDateTime(QDate(2024, 2, 29), QTime(0, 0))) << true << false;
    const QDateTime moment(QDate(2024, 2, 29), QTime(8, 30));
    QTest::newRow("date-time cell")
            << dateTime << QVariant(moment) << QVariant(moment) << true << false;
    QTest::newRow("date-time empty")
            << dateTime << QVariant(text) << QVariant(text) << true << false;

    const ColumnField time = column(FieldKind::Time);
    QTest::newRow("time minutes") << time << QVariant("09:30") << QVariant(QTime(9, 30)) << true
                                  << false;
    QTest::newRow("time seconds") << time << QVariant("09:30:15") << QVariant(QTime(9, 30, 15))
                                  << true << false;
    QTest::newRow("time hour 24") << time << QVariant("24:00") << QVariant(QTime()) << false
                                  << false;
    QTest::newRow("time cell") << time << QVariant(QTime(23, 59)) << QVariant(QTime(23, 59)) << true
                               << false;

    ColumnField rating = column(FieldKind::Rating);
    // The stars come from the field: a cell of 4 with stars 10 gives 4 of 10.
    rating.stars = 10;
    QTest::newRow("rating") << rating << QVariant(4.0) << QVariant::fromValue(StarRating(4, 10))
                            << true << false;

    // "b" finds "b, x" through recordByValue. "c" and the record text "A" match no first value, so
    // they fit but are flagged unmatched and kept.
    QTest::newRow("choice by first value")
            << choice(false) << QVariant("b") << QVariant("b, x") << true << false;
    QTest::newRow("choice unmatched kept")
            << choice(false) << QVariant("c") << QVariant("c") << true << true;
    QTest::newRow("choice text is no value")
            << choice(false) << QVariant("A") << QVariant("A") << true << true;
    // An empty optional choice becomes noChoice, and an empty required one becomes the first
    // record's text "A". noChoice in a required field is kept but flagged, and without records an
    // empty required cell stays empty.
    QTest::newRow("choice optional empty")
            << choice(false) << QVariant(text) << QVariant(noChoice) << true << false;
    QTest::newRow("choice optional none")
            << choice(false) << QVariant(noChoice) << QVariant(noChoice) << true << false;
    QTest::newRow("choice required empty")
            << choice(true) << QVariant(text) << QVariant("A") << true << false;
    QTest::newRow("choice required none")
            << choice(true) << QVariant(noChoice) << QVariant(noChoice) << true << true;
    QTest::newRow("choice required, no records")
            << choice(true, false) << QVariant(text) << QVariant(text) << true << false;

    QTest::newRow("number as it is")
            << column(FieldKind::Number) << QVariant(2.5) << QVariant(2.5) << true << false;
    // Places round the number and keep trailing zeros: 3.14159 with 2 gives 3.14, " 2.5" gives
    // 2.50 despite the space, and 1.5 with 7 gives 1.5000000. With {2, 0}, 2.75 ends with no
    // decimals as 3.
    QTest::newRow("number places") << column(FieldKind::Number, {2}) << QVariant(3.14159)
                                   << decimal("3.14") << true << false;
    QTest::newRow("number text places") << column(FieldKind::Number, {2}) << QVariant(" 2.5")
                                        << decimal("2.50") << true << false;
    QTest::newRow("number places in turn")
            << column(FieldKind::Number, {2, 0}) << QVariant(2.75) << decimal("3") << true << false;
    QTest::newRow("number six places") << column(FieldKind::Number, {6}) << QVariant(1.5)
                                       << decimal("1.500000") << true << false;
    QTest::newRow("number seven places") << column(FieldKind::Number, {7}) << QVariant(1.5)
                                         << decimal("1.5000000") << true << false;
    QTest::newRow("number negative") << column(FieldKind::Number, {1}) << QVariant(-12.5)
                                     << decimal("-12.5") << true << false;
    // Text that isn't a finite number doesn't fit and is kept as it is.
    QTest::newRow("number text") << column(FieldKind::Number, {2}) << QVariant("abc")
                                 << QVariant("abc") << false << false;
    QTest::newRow("number infinite")
            << column(FieldKind::Number) << QVariant("inf") << QVariant("inf") << false << false;
    QTest::newRow("number empty") << column(FieldKind::Number, {2}) << QVariant(text)
                                  << QVariant(text) << true << false;

    const ColumnField currency = column(FieldKind::Currency);
    // Currency always has two decimals: 12.5 gives 12.50 and "7" gives 7.00. The negative-zero row
    // takes its expected text from QString::number, so it follows Qt's own sign. "12,5" with a
    // comma doesn't fit.
    QTest::newRow("currency") << currency << QVariant(12.5) << decimal("12.50") << true << false;
    QTest::newRow("currency text") << currency << QVariant("7") << decimal("7.00") << true << false;
    QTest::newRow("currency negative zero")
            << currency << QVariant(-0.0) << decimal(QString::number(-0.0, 'f', 2)) << true
            << false;
    QTest::newRow("currency not a number")
            << currency << QVariant("12,5") << QVariant("12,5") << false << false;

    QTest::newRow("other kept") << column(FieldKind::Other) << QVariant("text") << QVariant("text")
                                << true << false;
}

void TestMetadataCells::convertsCells()
{
    QFETCH(ColumnField, field);
    QFETCH(QVariant, cell);
    QFETCH(QVariant, expected);
    QFETCH(bool, fits);
    QFETCH(bool, unmatched);

    LocalTimes times;
    // The flags start opposite to the expected values, so a convertCell that never sets them
    // fails.
    bool actualFits = !fits;
    bool actualUnmatched = !unmatched;
    const QVariant value =
            convertCell(field, cell, cellText(cell), &times, &actualFits, &actualUnmatched);
    QCOMPARE(actualFits, fits);
    QCOMPARE(actualUnmatched, unmatched);
    compareValues(value, expected);
}

void TestMetadataCells::cellTextIsTheVariantsText_data()
{
    QTest::addColumn<QVariant>("cell");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text") << QVariant("abc") << "abc";
    // Numbers print without a trailing ".0" or exponent, with as many digits as needed to read
    // back: 10/3 needs 17.
    QTest::newRow("just under one") << QVariant(0.999999) << "0.999999";
    QTest::newRow("one") << QVariant(1.0) << "1";
    QTest::newRow("six decimals") << QVariant(1.234567) << "1.234567";
    QTest::newRow("seven decimals") << QVariant(1.2345678) << "1.2345678";
    QTest::newRow("a third") << QVariant(10.0 / 3.0) << "3.3333333333333335";
    QTest::newRow("negative") << QVariant(-2.25) << "-2.25";
    QTest::newRow("just under 100000") << QVariant(99999.5) << "99999.5";
    QTest::newRow("100000") << QVariant(100000.0) << "100000";
    QTest::newRow("date") << QVariant(QDate(2024, 1, 5)) << "2024-01-05";
    QTest::newRow("year 1") << QVariant(QDate(1, 1, 1)) << "0001-01-01";
    QTest::newRow("year 9999") << QVariant(QDate(9999, 12, 31)) << "9999-12-31";
    // Beyond year 9999 the expected text is taken from QVariant itself, so the row only ties
    // cellText to Qt.
    QTest::newRow("year 10000") << QVariant(QDate(10000, 1, 1))
                                << QVariant(QDate(10000, 1, 1)).toString();
    QTest::newRow("time") << QVariant(QTime(9, 5)) << "09:05:00.000";
    QTest::newRow("bool") << QVariant(true) << "true";
}

void TestMetadataCells::cellTextIsTheVariantsText()
{
    QFETCH(QVariant, cell);
    QFETCH(QString, expected);

    QCOMPARE(cellText(cell), expected);
    // Holds in every row: cellText is the variant's own text.
    QCOMPARE(cellText(cell), cell.toString());
}

void TestMetadataCells::readsStoredValues_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QVariant>("expected");

    // A choice or relation value that is a record id picks that record ("8" and 7). Otherwise a
    // whole number counts the records from 1, so "2" is B, while "3", "0" and text give nothing.
    QTest::newRow("choice by id") << "CHOICE" << QJsonValue("8") << QVariant("B");
    QTest::newRow("relation by id") << "RELATION" << QJsonValue(7) << QVariant("A");
    QTest::newRow("choice counted from 1") << "CHOICE" << QJsonValue("2") << QVariant("B");
    QTest::newRow("choice past the last") << "CHOICE" << QJsonValue("3") << QVariant();
    QTest::newRow("choice zero") << "CHOICE" << QJsonValue("0") << QVariant();
    QTest::newRow("choice text") << "CHOICE" << QJsonValue("A") << QVariant();
    // Only JSON true checks a box; the text "1" gives false.
    QTest::newRow("checkbox true") << "CHECKBOX" << QJsonValue(true) << QVariant(true);
    QTest::newRow("checkbox other") << "CHECKBOX" << QJsonValue("1") << QVariant(false);
    QTest::newRow("date") << "DATE" << QJsonValue("2024-02-29") << QVariant(QDate(2024, 2, 29));
    QTest::newRow("date no such day") << "DATE" << QJsonValue("2023-02-29") << QVariant();
    const QDateTime utc(QDate(2024, 2, 29), QTime(10, 0), Qt::UTC);
    // Date-times are read as UTC and shown in local time; an impossible day gives nothing.
    QTest::newRow("date-time") << "DATETIME" << QJsonValue("2024-02-29T10:00:00Z")
                               << QVariant(utc.toLocalTime());
    QTest::newRow("date-time broken")
            << "DATETIME" << QJsonValue("2024-02-30T10:00:00") << QVariant();
    // A stored time is shifted by the current UTC offset, so the expected value is computed when
    // the test runs and follows the machine's zone.
    QTest::newRow("time") << "TIME" << QJsonValue("10:00:00")
                          << QVariant(QTime(10, 0).addSecs(
                                     QDateTime::currentDateTime().offsetFromUtc()));
    QTest::newRow("time broken") << "TIME" << QJsonValue("25:00:00") << QVariant();
    QTest::newRow("rating") << "RATING" << QJsonValue(4) << QVariant::fromValue(StarRating(4, 7));
    QTest::newRow("number") << "NUMBER" << QJsonValue(2.5) << QVariant(2.5);
    // Text in a currency field reads as 0.0, and a huge number stays a double.
    QTest::newRow("currency text") << "CURRENCY" << QJsonValue("x") << QVariant(0.0);
    QTest::newRow("large number") << "NUMBER" << QJsonValue(1e21) << QVariant(1e21);
    QTest::newRow("text") << "TEXT" << QJsonValue("plain") << QVariant("plain");
    // JSON null in a text field gives a null QString.
    QTest::newRow("text from null") << "TEXT" << QJsonValue() << QVariant(QString());
}

void TestMetadataCells::readsStoredValues()
{
    QFETCH(QString, type);
    QFETCH(QJsonValue, stored);
    QFETCH(QVariant, expected);

    // NumStars: the first one counts for stored values.
    RestFormField field = formField(type, {option("NumStars", "7"), option("NumStars", "9")});
    // Records 7 "A" and 8 "B" serve both the choice rows and the relation row.
    field.query = RestQuery(QStringLiteral("Query"), 1,
                            {RestQueryRecord(7, {"A"}), RestQueryRecord(8, {"B"})});
    compareValues(storedValue(field, type, jsonText(stored)), expected);
}

void TestMetadataCells::columnFieldTakesTheFormsOptions()
{
    // Relations convert like choices; types without a conversion of their own, such as TEXT, are
    // Other.
    QCOMPARE(columnField(formField("RELATION")).kind, FieldKind::Choice);
    QCOMPARE(columnField(formField("TEXT")).kind, FieldKind::Other);
    QCOMPARE(columnField(formField("CURRENCY")).kind, FieldKind::Currency);

    // Places in turn, empty ones left out; NumStars: the last one counts.
    const ColumnField number = columnField(
            formField("NUMBER",
                      {option("Places", "2"), option("Places", ""), option("Places", "0"),
                       option("NumStars", "7"), option("NumStars", "9")}));
    // Unlike storedValue, which takes the first NumStars, columnField takes the last, so 9 wins
    // over 7 here.
    QCOMPARE(number.places, QVector<int>({2, 0}));
    QCOMPARE(number.stars, 9);
    // With no NumStars option, a rating has 5 stars.
    QCOMPARE(columnField(formField("RATING")).stars, 5);

    // A first value names the first record that has it.
    RestFormField choiceField = formField("CHOICE");
    choiceField.query =
            RestQuery(QStringLiteral("Query"), 1,
                      {RestQueryRecord(1, {"a", "one"}), RestQueryRecord(2, {"a", "two"})});
    const ColumnField field = columnField(choiceField);
    // The lookup's value is the record's values joined by ", "; record 2 also begins with "a" but
    // loses to record 1.
    QCOMPARE(field.recordByValue.value("a"), QStringLiteral("a, one"));
    QCOMPARE(field.name, QStringLiteral("Field"));
    QCOMPARE(field.type, QStringLiteral("CHOICE"));
    // The log text puts the field's name between " - " separators.
    QCOMPARE(field.logText, QByteArray(" - Field - "));
}

OVT_TEST_MAIN(TestMetadataCells)
#include "tst_metadatacells.moc"
