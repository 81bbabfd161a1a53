// Request bodies the client sends, byte for byte.
#include "TestMain.h"

#include "TimeZonePin.h"
#include "WorldFiles.h"
#include "base/FixedDecimal.h"
#include "base/StarRating.h"
#include "rest/JSONParser.h"
#include "rest/JSONWriter.h"
#include "rest/MetaDataModel.h"

namespace {

// Times go up in UTC: local times here are 5:30 ahead of it.
const bool pinned = pinFixedTimeZone();

// The forms of the world's Documents folder: 601 (14 columns, document
// metadata), 602 (2 columns, revision metadata), 604 (1 column, forced to
// document metadata by its link).
QList<RestForm> worldForms()
{
    // Parses the world's repository-link body, fetched with folder filter f=201 plus the expand
    // options. Both initTestCase, which expects three forms, and bodies_data rely on this list.
    return JSONParser::parseMetaDataFormsFromRepositoryLinks(worldBody(
            "forms.json", "api/rest/RepositoryLink", QString("f=201") + repositoryLinkExpand()));
}

QString item(const QString &members)
{
    // Wraps the given members in a one-item "Items" array whose Charset and Description are fixed.
    // The expected bodies list keys alphabetically, so callers pass members whose keys all sort
    // after "Description", already in order and without a leading comma. The third argument to
    // uploadMetaDataToJson must therefore be "GA".
    return R"({"Items":[{"Charset":"UTF-8","Description":"GA",)" + members + "}]}";
}

} // namespace

// Each data row pairs a body built by JSONWriter with the exact text it must equal, so key order,
// escaping and omitted keys are all checked. fileNameAndNul parses a body instead, to look at NUL
// and non-ASCII input.
class TestRequestBodies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bodies_data();
    void bodies();
    void fileNameAndNul();
};

void TestRequestBodies::initTestCase()
{
    // pinned is set during static initialisation, before any test builds a QDateTime. The offset
    // check confirms local time is 19800 s (5:30) ahead of UTC, which the DATETIME and TIME
    // expectations in bodies_data depend on.
    QVERIFY(pinned);
    QCOMPARE(QDateTime::currentDateTime().offsetFromUtc(), 5 * 3600 + 30 * 60);
    // bodies_data expects exactly the three forms 601, 602 and 604. The StarRating name lookup
    // confirms that type is registered, so a rating value in the row data is recognised.
    QCOMPARE(worldForms().size(), 3);
    QVERIFY(QMetaType::type("StarRating") != QMetaType::UnknownType);
}

void TestRequestBodies::bodies_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");

    // The folder type comes out upper-cased. Sequence is the largest 32-bit int, and Password,
    // Server and Username are each a single space.
    QTest::newRow("create folder")
            << JSONWriter::newFolderToJson("Plans", "drawings")
            << R"({"FolderType":"DRAWINGS","Name":"Plans","Password":" ","Sequence":2147483647,"Server":" ","Username":" "})";
    QTest::newRow("create folder escapes the name")
            << JSONWriter::newFolderToJson("A \"quoted\" \\ name", "documents")
            << R"({"FolderType":"DOCUMENTS","Name":"A \"quoted\" \\ name","Password":" ","Sequence":2147483647,"Server":" ","Username":" "})";

    // Only adminRoleId is set. It becomes the string key "17" of FolderAccess, and every right
    // under it is true.
    RestProject project;
    project.adminRoleId = 17;
    QTest::newRow("full rights")
            << JSONWriter::fullFolderAccessToJson(project)
            << R"({"FolderAccess":{"17":{"Add":true,"AddRevision":true,"AddRevisionOwn":true,"AddSubfolder":true,"Annotate":true,"AttachForm":true,"AttachFormOwn":true,"AttachWorkflow":true,"AttachWorkflowOwn":true,"Delete":true,"DeleteOwn":true,"Download":true,"Edit":true,"EditOwn":true,"Print":true,"Share":true,"ShareOwn":true,"View":true,"ViewOwn":true}}})";

    // With a null model, document id 0 and the revision flag false, the body has neither a
    // MetaData nor a DocumentID key. The folder id 201 does not appear in the body.
    QTest::newRow("upload without model")
            << JSONWriter::uploadMetaDataToJson("Plan.pdf", "Plan.pdf", "GA", 2, 201, nullptr, {},
                                                0, false)
            << item(R"("FileName":"Plan.pdf","Name":"Plan.pdf","StatusID":2)");
    MetaDataModel empty;
    // An empty model leaves out the MetaData key altogether rather than writing an empty list. The
    // document id 42 with the flag true adds DocumentID.
    QTest::newRow("upload with empty model, new revision")
            << JSONWriter::uploadMetaDataToJson("Plan.pdf", "Plan.pdf", "GA", 2, 201, &empty, {},
                                                42, true)
            << item(R"("DocumentID":42,"FileName":"Plan.pdf","Name":"Plan.pdf","StatusID":2)");

    const QList<RestForm> forms = worldForms();
    MetaDataModel model(forms, nullptr, nullptr);
    // 17 columns are the 14 of form 601, the 2 of form 602 and the 1 of form 604. The address
    // spans several of them.
    QCOMPARE(model.getColumnCount(), 17);

    // meeting is a local time at +5:30.
    const QDateTime meeting(QDate(2024, 3, 5), QTime(9, 7));
    // There is one value per model column, in column order. The types vary on purpose: an empty
    // string for Cost, a null QString for the checkbox, a StarRating, and a bool for the revision
    // checkbox.
    const QVector<QVariant> values = {"A-12",                                // Reference TEXT
                                      "12.5",                                // Weight NUMBER
                                      "",                                    // Cost CURRENCY
                                      QDate(2024, 3, 5),                     // Issued DATE
                                      meeting,                               // Meeting DATETIME
                                      QTime(14, 30),                         // Start TIME
                                      QString(),                             // Approved CHECKBOX
                                      QVariant::fromValue(StarRating(3, 5)), // Quality RATING
                                      "Alpha, A",                            // Discipline CHOICE
                                      "nothing matches",                     // Related RELATION
                                      "Quay 1",                              // Address: Street
                                      "",                                    // Address: City
                                      "---",     // Address: Country CHOICE
                                      "x\"y",    // Remarks
                                      "changed", // form 602 Change TEXT
                                      true,      // form 602 Checked CHECKBOX
                                      "note"};   // form 604 Note TEXT
    // Fields with nothing to send are left out: the empty Cost (613), the empty City and the "---"
    // Country. A relation text matching no record gives a bare {"ID":620}. The null checkbox gives
    // "false", and the 3-of-5 rating gives "3". The choice "Alpha, A" gives Code "Alpha" and the
    // matching record's id as Value. Dates keep a local Code but send UTC epoch milliseconds:
    // 09:07 local on 2024-03-05 is 03:37 UTC, that is 1709596800 + 13020 s, or 1709609820000 ms.
    const QString form601 =
            QString(R"({"Fields":[{"Code":"A-12","ID":611,"Value":"A-12"},)"
                    R"({"Code":"12.5","ID":612,"Value":"12.5"},)"
                    R"({"Code":"2024-03-05","ID":614,"Value":"2024-03-05"},)"
                    // 09:07 here is 03:37 UTC; 14:30 here is 09:00 UTC (9 hours in ms)
                    R"({"Code":"2024-03-05 09:07","ID":615,"Value":"1709609820000"},)"
                    R"({"Code":"09:00","ID":616,"Value":"32400000"},)"
                    R"({"Code":"false","ID":617,"Value":"false"},)"
                    R"({"Code":"3","ID":618,"Value":"3"},)"
                    R"({"Code":"Alpha","ID":619,"Value":"9012"},)"
                    R"({"ID":620},)"
                    R"({"Code":"Quay 1","ID":6211,"Value":"Quay 1"},)"
                    R"({"Code":"x\"y","ID":628,"Value":"x\"y"}],"Form":601})");
    // The bool true gives "true" for the revision checkbox.
    const QString form602 =
            R"({"Fields":[{"Code":"changed","ID":631,"Value":"changed"},{"Code":"true","ID":633,"Value":"true"}],"Form":602})";
    const QString form604 = R"({"Fields":[{"Code":"note","ID":641,"Value":"note"}],"Form":604})";

    // A new document carries every form, document and revision alike, in model order.
    QTest::newRow("upload of a new document with every field type")
            << JSONWriter::uploadMetaDataToJson("Plan.pdf", "Plan.pdf", "GA", 2, 201, &model,
                                                values, 0, false)
            << item(R"("FileName":"Plan.pdf","MetaData":[)" + form601 + ',' + form602 + ',' +
                    form604 + R"(],"Name":"Plan.pdf","StatusID":2)");
    // A revision upload (flag true, document 301) keeps only form 602. Form 604 is treated as
    // document metadata by its link and is dropped with 601. The status argument 3 reaches
    // StatusID.
    QTest::newRow("upload of a revision carries only revision forms")
            << JSONWriter::uploadMetaDataToJson("Plan.pdf", "Plan.pdf", "GA", 3, 201, &model,
                                                values, 301, true)
            << item(R"("DocumentID":301,"FileName":"Plan.pdf","MetaData":[)" + form602 +
                    R"(],"Name":"Plan.pdf","StatusID":3)");

    // Numbers read from a sheet are held packed: the body is the one their texts give.
    QVector<QVariant> texts = values;
    // A non-empty Cost, so the texts body actually contains field 613.
    texts[2] = "7.00";
    QVector<QVariant> packed = texts;
    // The same numbers held as FixedDecimal must write exactly the body their texts give, trailing
    // zeros included.
    packed[1] = FixedDecimal::valueOf("12.5");
    packed[2] = FixedDecimal::valueOf("7.00");
    // Guards that the variant really holds a FixedDecimal, so the row does not just compare
    // strings with strings.
    QCOMPARE(packed.at(2).userType(), qMetaTypeId<FixedDecimal>());
    const QString textsBody = JSONWriter::uploadMetaDataToJson("Plan.pdf", "Plan.pdf", "GA", 2, 201,
                                                               &model, texts, 0, false);
    // Confirms the reference body carries "7.00" unchanged, so the next row cannot pass merely
    // because both bodies leave Cost out.
    QVERIFY(textsBody.contains(R"({"Code":"7.00","ID":613,"Value":"7.00"})"));
    QTest::newRow("packed numbers give their texts' body")
            << JSONWriter::uploadMetaDataToJson("Plan.pdf", "Plan.pdf", "GA", 2, 201, &model,
                                                packed, 0, false)
            << textsBody;

    // Every one of the 17 columns is an empty string.
    const QVector<QVariant> unset(17, QString());
    // With nothing set, the checkbox still sends "false" and the rating sends its default "1". The
    // choice, relation and now-empty Country still appear as bare IDs, while text, number and date
    // fields vanish. Form 604 stays in the list with an empty Fields array.
    QTest::newRow("unset values: only checkbox, rating and choices")
            << JSONWriter::uploadMetaDataToJson("Plan.pdf", "Plan.pdf", "GA", 2, 201, &model, unset,
                                                0, false)
            << item(R"("FileName":"Plan.pdf","MetaData":[{"Fields":[)"
                    R"({"Code":"false","ID":617,"Value":"false"},{"Code":"1","ID":618,"Value":"1"},)"
                    R"({"ID":619},{"ID":620},{"ID":6213}],"Form":601},)"
                    R"({"Fields":[{"Code":"false","ID":633,"Value":"false"}],"Form":602},)"
                    R"({"Fields":[],"Form":604}],"Name":"Plan.pdf","StatusID":2)");

    // A model holding only form 601. Uploading a revision then leaves no forms, yet the key is
    // written as "MetaData":[], unlike the empty-model row, which leaves the key out.
    MetaDataModel documentOnly({forms.at(0)}, nullptr, nullptr);
    QTest::newRow("revision without revision forms gives an empty list")
            << JSONWriter::uploadMetaDataToJson("Plan.pdf", "Plan.pdf", "GA", 2, 201, &documentOnly,
                                                unset, 301, true)
            << item(R"("DocumentID":301,"FileName":"Plan.pdf","MetaData":[],"Name":"Plan.pdf","StatusID":2)");
}

void TestRequestBodies::bodies()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    // An exact text compare, so any change in key order, spacing or escaping fails.
    QCOMPARE(body, expected);
}

// The name has a NUL in the middle and a non-ASCII start. The file name is a separate non-ASCII
// value, and the folder id is 0.
void TestRequestBodies::fileNameAndNul()
{
    const QString body = JSONWriter::uploadMetaDataToJson(
            QString::fromUtf8("Überplan") + QChar(0) + "tail", QString::fromUtf8("Über.pdf"), "GA",
            1, 0, nullptr, {}, 0, false);
    // Reads back the first element of Items. The body must still be valid JSON for this to yield
    // fields.
    const QJsonObject object = QJsonDocument::fromJson(body.toUtf8())
                                       .object()
                                       .value("Items")
                                       .toArray()
                                       .first()
                                       .toObject();
    // Everything from the NUL onward is dropped from Name, while the non-ASCII start survives.
    QCOMPARE(object.value("Name").toString(), QString::fromUtf8("Überplan"));
    // In FileName the leading non-ASCII character arrives as U+FFFD, and the rest is kept.
    QCOMPARE(object.value("FileName").toString(), QString(QChar(0xFFFD)) + "ber.pdf");
}

OVT_TEST_MAIN(TestRequestBodies)
#include "tst_requestbodies.moc"
