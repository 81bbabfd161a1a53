/*
 * Checks MetaDataModel and StarRating with Qt Test's data-driven rows: how forms flatten into
 * columns, how columns are looked up by name, how the document and reservation flag lists are
 * owned, which values validate accepts with which message, and where stars are painted. The
 * helpers in the anonymous namespace build forms, fields and options with zero ids, so each row
 * reads as plain data. Each *_data slot declares columns and adds rows, and its partner slot
 * fetches one row at a time with QFETCH. It then builds a model from the fetched data and compares
 * the results.
 */
#include "TestMain.h"
#include "base/StarRating.h"
#include "rest/MetaDataModel.h"

#include <QImage>
#include <QPainter>
#include <QPalette>

namespace {
// Builds a field with id 0; the RestFormField constructor takes children before options, the
// reverse of this helper's parameter order.
RestFormField field(const QString &type, const QString &name, bool required = false,
                    QList<RestFormFieldOption> options = {}, QList<RestFormField> children = {})
{
    return RestFormField("FormField", 0, name, 0, required, type, children, options);
}
RestFormFieldOption option(const QString &name, const QString &value)
{
    return RestFormFieldOption("FormFieldOption", 0, name, value);
}
// Fields and the revision link are set after construction; the link only matters to the validate
// rows that check it.
RestForm form(const QString &name, QList<RestFormField> fields, bool linkToRevision = false)
{
    RestForm f("Form", 0, name, 0, 0, {});
    f.setFields(fields);
    f.setLinkToRevision(linkToRevision);
    return f;
}
} // namespace

// Both declarations let these types serve as QTest columns and QFETCH targets, including the
// QList<RestForm> column.
Q_DECLARE_METATYPE(RestFormField)
Q_DECLARE_METATYPE(RestForm)

class TestMetaDataModel : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs each slot with the _data slot of the same name and runs it once per row added
    // there.
    void layout_data();
    void layout();
    void getColumn();
    void flagListsAreShared();
    void validate_data();
    void validate();
    void starPainting_data();
    void starPainting();
};

void TestMetaDataModel::layout_data()
{
    // names lists the expected columns in order; formIndices gives, per column, the position of
    // the form it comes from.
    QTest::addColumn<QList<RestForm>>("forms");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("formIndices");

    const RestFormField street = field("TEXT", "Street");
    const RestFormField city = field("TEXT", "City");
    const RestFormField zip = field("TEXT", "Zip");
    // An ADDRESS with three parts becomes one column per part, in order, before the form's next
    // field. The second form's field gets index 1, so indices count forms, not columns.
    QTest::newRow("address parts, then a second form")
            << QList<RestForm>{form("A",
                                    {field("ADDRESS", "Address", false, {}, {street, city, zip}),
                                     field("TEXT", "Ref")}),
                               form("B", {field("CHECKBOX", "Done")})}
            << QStringList{"Street", "City", "Zip", "Ref", "Done"} << QList<int>{0, 0, 0, 0, 1};
    // With a single part, the column carries the address's own name, not the part's.
    QTest::newRow("address with one part is the address itself")
            << QList<RestForm>{form("A", {field("ADDRESS", "Address", false, {}, {street})})}
            << QStringList{"Address"} << QList<int>{0};
    // An address without parts adds nothing, so the DATE field becomes column 0.
    QTest::newRow("address without parts takes no column")
            << QList<RestForm>{form("A", {field("ADDRESS", "Address"), field("DATE", "Day")})}
            << QStringList{"Day"} << QList<int>{0};
    // TITLE and DOCUMENT fields get no column, while RATING and an unrecognised type such as ODD
    // do.
    QTest::newRow("fields without metadata are left out")
            << QList<RestForm>{form("A",
                                    {field("TITLE", "Head"), field("RATING", "Stars"),
                                     field("DOCUMENT", "Link"), field("ODD", "Other")})}
            << QStringList{"Stars", "Other"} << QList<int>{0, 0};
    // Even with no columns, the model must still report itself valid, because layout checks
    // isValid for every row.
    QTest::newRow("form without fields")
            << QList<RestForm>{form("A", {})} << QStringList{} << QList<int>{};
}

void TestMetaDataModel::layout()
{
    QFETCH(QList<RestForm>, forms);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, formIndices);
    // Both flag lists are null here; layout never reads them.
    const MetaDataModel model(forms, nullptr, nullptr);
    QVERIFY(model.isValid());
    QCOMPARE(model.getColumnCount(), names.size());
    for (int column = 0; column < names.size(); ++column) {
        int formIndex = -1;
        // getFormField reports the owning form's index through the pointer as well as returning
        // the field.
        QCOMPARE(model.getFormField(column, &formIndex).name, names.at(column));
        QCOMPARE(formIndex, formIndices.at(column));
        QCOMPARE(model.getFieldName(column), names.at(column));
    }
    // The cases cover column -1, exactly the count, and past it. Each must give a field with id 0
    // and an empty type, an empty name, and a passing validate. The form index stays at 42 and the
    // message stays "untouched", so any write would show.
    for (int outside : {-1, names.size(), names.size() + 5}) {
        int formIndex = 42;
        QCOMPARE(model.getFormField(outside, &formIndex).id, 0);
        QVERIFY(model.getFormField(outside, nullptr).getFormFieldType().isEmpty());
        QCOMPARE(formIndex, 42);
        QVERIFY(model.getFieldName(outside).isEmpty());
        QString message = "untouched";
        QVERIFY(model.validate(outside, QString(), false, false, &message));
        QCOMPARE(message, QString("untouched"));
    }
}

void TestMetaDataModel::getColumn()
{
    // The expected columns are Street 0, City 1, Title 2 (form A), Title 3 (form B, NUMBER) and
    // title 4.
    const MetaDataModel model({form("A",
                                    {field("ADDRESS", "Address", false, {},
                                           {field("TEXT", "Street"), field("TEXT", "City")}),
                                     field("TEXT", "Title")}),
                               form("B", {field("NUMBER", "Title"), field("TEXT", "title")})},
                              nullptr, nullptr);
    QCOMPARE(model.getColumn("Street"), 0);
    QCOMPARE(model.getColumn("City"), 1);
    // Once an address has two or more parts, its own name no longer names a column.
    QCOMPARE(model.getColumn("Address"), -1);
    // The lookup scans columns in order and returns the first match; the match is case-sensitive,
    // so "TITLE" finds nothing.
    QCOMPARE(model.getColumn("Title"), 2); // the first of two
    QCOMPARE(model.getColumn("title"), 4);
    QCOMPARE(model.getColumn("TITLE"), -1);
    // A default-constructed model has no forms: no columns, not valid, and every lookup gives -1.
    QCOMPARE(MetaDataModel().getColumn("Title"), -1);
    QCOMPARE(MetaDataModel().getColumnCount(), 0);
    QVERIFY(!MetaDataModel().isValid());
}

void TestMetaDataModel::flagListsAreShared()
{
    // The weak_ptr watches the document flag list without keeping it alive, so expiry shows when
    // the last model lets go.
    std::weak_ptr<QList<bool>> watch;
    MetaDataModel copy;
    {
        // The list is created inside this scope so that, after the scope ends, only models can
        // still own it.
        auto flags = std::make_shared<QList<bool>>(QList<bool>{false, true});
        watch = flags;
        const MetaDataModel model({form("A", {field("TEXT", "T")})}, flags,
                                  std::make_shared<QList<bool>>(QList<bool>{true, false}));
        copy = model;
    }
    QVERIFY(!watch.expired()); // the copy keeps them
    // Index 1 of the first list and index 0 of the second are true. The copy still answers from
    // the lists, which it shares rather than losing them with the original.
    QVERIFY(copy.entryReplacesDocument(1));
    QVERIFY(copy.entryReplacesReservation(0));
    // Index 7 lies beyond the two-entry list and reads as false.
    QVERIFY(!copy.entryReplacesDocument(7));
    // Replacing the copy with an empty model drops the last owner.
    copy = MetaDataModel();
    QVERIFY(watch.expired()); // and the last owner frees them
}

void TestMetaDataModel::validate_data()
{
    QTest::addColumn<RestFormField>("field");
    QTest::addColumn<bool>("linkToRevision");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("replacesDocument");
    QTest::addColumn<bool>("replacesReservation");
    // An empty message also means the out-parameter must stay untouched.
    QTest::addColumn<QString>("message"); // empty: accepted

    const auto text = field("TEXT", "Title", true);
    QTest::newRow("required text empty")
            << text << false << QVariant("") << false << false << "Field 'Title' can not be empty";
    QTest::newRow("required text set") << text << false << QVariant("x") << false << false << "";
    // A reservation or document replacement skips every check, even for a required empty value.
    QTest::newRow("reservation skips checks") << text << false << QVariant() << false << true << "";
    QTest::newRow("replaced document skips checks")
            << text << false << QVariant() << true << false << "";
    // When the form links to a revision, replacing the document no longer skips the check.
    QTest::newRow("revision-linked form still checks")
            << text << true << QVariant() << true << false << "Field 'Title' can not be empty";

    // The option value "true" turns on the email check, and an empty value then fails even though
    // the field is not required.
    const auto email = field("TEXT", "Mail", false, {option("Email", "true")});
    QTest::newRow("email empty") << email << false << QVariant("") << false << false
                                 << "Field 'Mail' can not be empty";
    QTest::newRow("email lower case")
            << email << false << QVariant("jo.doe@example.com") << false << false << "";
    // By these rows, a five-letter ending after the last dot is rejected.
    QTest::newRow("email five-letter end")
            << email << false << QVariant("jo@example.abcde") << false << false
            << "Field 'Mail' has to be a valid email address";
    QTest::newRow("email without at") << email << false << QVariant("example.com") << false << false
                                      << "Field 'Mail' has to be a valid email address";
    // With the option set to "false", no email check runs and an empty value passes.
    QTest::newRow("email option false") << field("TEXT", "Mail", false, {option("Email", "false")})
                                        << false << QVariant("") << false << false << "";
    const auto url = field("TEXT", "Site", false, {option("Url", "true")});
    QTest::newRow("url fine") << url << false << QVariant("https://example.com/a") << false << false
                              << "";
    QTest::newRow("url empty") << url << false << QVariant("") << false << false
                               << "Field 'Site' can not be empty";
    // A space in the host and port 99999 make the URL invalid.
    QTest::newRow("url invalid") << url << false << QVariant("http://exa mple.com:99999") << false
                                 << false << "Field 'Site' has to be a valid URL";

    // Min and Max bound the number: 5 and 25 fail, 15 and the double 12.5 pass.
    const auto range = field("NUMBER", "Count", false, {option("Min", "10"), option("Max", "20")});
    QTest::newRow("number below min") << range << false << QVariant("5") << false << false
                                      << "Field 'Count' can not have a value lower than 10";
    QTest::newRow("number above max") << range << false << QVariant("25") << false << false
                                      << "Field 'Count' can not have a value higher than 20";
    QTest::newRow("number in range") << range << false << QVariant("15") << false << false << "";
    // Non-numeric text reads as 0, so "abc" fails against Min 10.
    QTest::newRow("not a number reads as 0") << range << false << QVariant("abc") << false << false
                                             << "Field 'Count' can not have a value lower than 10";
    QTest::newRow("double in range") << range << false << QVariant(12.5) << false << false << "";
    // With no options, 0 passes; any other option, even Places, makes 0 fail with its own message.
    QTest::newRow("number without options accepts 0")
            << field("NUMBER", "N") << false << QVariant("0") << false << false << "";
    QTest::newRow("number with other option refuses 0")
            << field("NUMBER", "N", false, {option("Places", "2")}) << false << QVariant("0")
            << false << false << "Field 'N' can not be 0";
    // An empty Min does not act as a bound, so "x" reads as 0 and gets the zero message, not the
    // minimum one.
    QTest::newRow("empty min counts as other option")
            << field("NUMBER", "N", false, {option("Min", "")}) << false << QVariant("x") << false
            << false << "Field 'N' can not be 0";
    // Empty is checked before range: required and empty fails, while optional and empty passes
    // despite Min 10.
    QTest::newRow("required number empty")
            << field("NUMBER", "N", true) << false << QVariant("") << false << false
            << "Field 'N' is required to be filled in";
    QTest::newRow("optional number empty") << field("NUMBER", "N", false, {option("Min", "10")})
                                           << false << QVariant("") << false << false << "";

    // For these four types only a required empty value is refused; addRow puts the type into the
    // row name.
    for (const char *type : {"DATE", "DATETIME", "TIME", "CURRENCY"}) {
        QTest::addRow("required %s empty", type)
                << field(type, "F", true) << false << QVariant("") << false << false
                << "Field 'F' is required to be filled in";
        QTest::addRow("optional %s empty", type)
                << field(type, "F") << false << QVariant("") << false << false << "";
    }
    QTest::newRow("required date set") << field("DATE", "F", true) << false
                                       << QVariant(QDate(2024, 1, 2)) << false << false << "";
    // A null QDateTime counts as empty.
    QTest::newRow("invalid date time is empty")
            << field("DATETIME", "F", true) << false << QVariant(QDateTime()) << false << false
            << "Field 'F' is required to be filled in";

    // A required checkbox fails on false and on empty text, and an optional one accepts false.
    QTest::newRow("required checkbox false")
            << field("CHECKBOX", "Ok", true) << false << QVariant(false) << false << false
            << "Field 'Ok' must be checked";
    QTest::newRow("required checkbox empty text")
            << field("CHECKBOX", "Ok", true) << false << QVariant("") << false << false
            << "Field 'Ok' must be checked";
    QTest::newRow("required checkbox true")
            << field("CHECKBOX", "Ok", true) << false << QVariant(true) << false << false << "";
    QTest::newRow("optional checkbox false")
            << field("CHECKBOX", "Ok") << false << QVariant(false) << false << false << "";
    // With no query records, a required empty value of these types passes.
    for (const char *type : {"CHOICE", "RELATION", "RATING"})
        QTest::addRow("required %s accepted", type)
                << field(type, "F", true) << false << QVariant("") << false << false << "";

    // A choice is one of the field's records, by its whole text.
    const QString noChoice = "Field 'Discipline' has no choice ";
    const QString unfilled = "Field 'Discipline' is required to be filled in";
    // Each choice case runs once required and once optional, because only the empty cases differ
    // between them.
    for (const bool required : {true, false}) {
        const char *kind = required ? "required" : "optional";
        RestFormField choice = field("CHOICE", "Discipline", required);
        choice.setQuery(RestQuery(
                "Query", 1,
                {RestQueryRecord(1, {"Structural"}), RestQueryRecord(2, {"Mechanical", "M"})}));
        // A record's values joined by ", " form its text. Only that whole text matches, so
        // "Mechanical" alone and "structural" in another case fail.
        QTest::addRow("%s choice, a record's text", kind)
                << choice << false << QVariant("Mechanical, M") << false << false << "";
        QTest::addRow("%s choice, the first record", kind)
                << choice << false << QVariant("Structural") << false << false << "";
        QTest::addRow("%s choice, an unknown text", kind)
                << choice << false << QVariant("Civil engineering") << false << false
                << noChoice + "'Civil engineering'";
        QTest::addRow("%s choice, a record's first value only", kind)
                << choice << false << QVariant("Mechanical") << false << false
                << noChoice + "'Mechanical'";
        QTest::addRow("%s choice, another case", kind)
                << choice << false << QVariant("structural") << false << false
                << noChoice + "'structural'";
        // "---" counts as unfilled, just like an empty value, and fails only when the field is
        // required.
        QTest::addRow("%s choice, ---", kind) << choice << false << QVariant("---") << false
                                              << false << (required ? unfilled : "");
        QTest::addRow("%s choice, empty", kind)
                << choice << false << QVariant("") << false << false << (required ? unfilled : "");
        // Replacing the document skips the choice check as well.
        QTest::addRow("%s choice of a replaced document", kind)
                << choice << false << QVariant("Civil engineering") << true << false << "";
    }
    // Relations follow the same record-text rule, with the same message.
    RestFormField relation = field("RELATION", "Discipline");
    relation.setQuery(RestQuery("Query", 1, {RestQueryRecord(7, {"Pump", "P-1"})}));
    QTest::newRow("relation, a record's text")
            << relation << false << QVariant("Pump, P-1") << false << false << "";
    QTest::newRow("relation, an unknown text")
            << relation << false << QVariant("Pump") << false << false << noChoice + "'Pump'";
    // With no records, any non-empty text fails.
    QTest::newRow("choice without records, a text")
            << field("CHOICE", "Discipline") << false << QVariant("x") << false << false
            << noChoice + "'x'";
}

void TestMetaDataModel::validate()
{
    QFETCH(RestFormField, field);
    QFETCH(bool, linkToRevision);
    QFETCH(QVariant, value);
    QFETCH(bool, replacesDocument);
    QFETCH(bool, replacesReservation);
    QFETCH(QString, message);
    // The form "Other" comes first, so the field under test is column 1 and its form index is 1.
    // The ::field call is qualified because the fetched variable named field hides the helper.
    const MetaDataModel model(
            {form("Other", {::field("TEXT", "Before")}), form("F", {field}, linkToRevision)},
            nullptr, nullptr);
    QString got = "untouched";
    const bool ok = model.validate(1, value, replacesDocument, replacesReservation, &got);
    // The result must be true exactly when no message is expected, and the message is written only
    // on failure.
    QCOMPARE(ok, message.isEmpty());
    QCOMPARE(got, message.isEmpty() ? QString("untouched") : message);
}

void TestMetaDataModel::starPainting_data()
{
    QTest::addColumn<int>("mode");
    // centres holds the expected colour at the centre of each star, from left to right.
    QTest::addColumn<QList<QRgb>>("centres");
    const QRgb highlight = qRgb(255, 0, 0);
    const QRgb text = qRgb(0, 0, 255);
    const QRgb blank = qRgb(255, 255, 255);
    // Read-only mode paints the three rated stars in the WindowText colour and leaves the other
    // two blank. Editable mode paints all five centres in the Highlight colour.
    QTest::newRow("read-only") << int(StarRating::DrawReadOnly)
                               << QList<QRgb>{text, text, text, blank, blank};
    QTest::newRow("editable") << int(StarRating::DrawEditable)
                              << QList<QRgb>{highlight, highlight, highlight, highlight, highlight};
}

void TestMetaDataModel::starPainting()
{
    QFETCH(int, mode);
    QFETCH(QList<QRgb>, centres);
    const StarRating rating(3, 5);
    // A hint of 100 by 20 gives 20 pixels per star for five stars, which the centre positions
    // below rely on.
    QCOMPARE(rating.sizeHint(), QSize(100, 20));
    QPalette palette;
    palette.setBrush(QPalette::Highlight, QColor(255, 0, 0));
    palette.setBrush(QPalette::WindowText, QColor(0, 0, 255));
    // The white fill makes every unpainted pixel read as blank.
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setPen(Qt::green); // the painting must not leave its state behind
        // The rect starts at x 10 and is 100 wide, so star i spans 10 + 20*i to 30 + 20*i; for i =
        // 2, the centre is x 60.
        rating.paint(&painter, QRect(10, 0, 100, 40), palette, mode);
        QCOMPARE(painter.pen().color(), QColor(Qt::green));
    }
    // Vertically centred: a 40 pixel rect puts the stars at y 10..30.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(QColor(image.pixel(10 + 20 * i + 10, 20)).rgb(), centres.at(i));
    // Above the stars, at y 5, and left of the rect, at x 5, the image stays white.
    QCOMPARE(QColor(image.pixel(20, 5)).rgb(), qRgb(255, 255, 255));
    QCOMPARE(QColor(image.pixel(5, 20)).rgb(), qRgb(255, 255, 255));
    // Between a diamond's centre and its corner stays blank in editable mode too.
    QCOMPARE(QColor(image.pixel(10 + 60 + 2, 12)).rgb(), qRgb(255, 255, 255));
}

// The .moc include below is required because a Q_OBJECT class is declared in this .cpp.
OVT_TEST_MAIN(TestMetaDataModel)
#include "tst_metadatamodel.moc"
