// The model objects: debug texts, counts, field filtering, query sorting,
// the drag payload JSON and the helpers the readers rely on.
#include "TestMain.h"

#include "base/DateText.h"
#include "base/StarRating.h"
#include "base/TextCase.h"
#include "rest/JSONParser.h"
#include "rest/MetaDataModel.h"
#include "rest/RepositoryLinkSettings.h"

#include <memory>

namespace {

// Builds a field with id 0, query id 0 and not required. The name defaults to the type, so names()
// of type-only fields lists their types.
RestFormField field(const QString &type, const QString &name = QString(),
                    const QList<RestFormField> &children = {},
                    const QList<RestFormFieldOption> &options = {})
{
    return RestFormField("FormField", 0, name.isEmpty() ? type : name, 0, false, type, children,
                         options);
}

// Builds address parts of type TEXT, named part0, part1 and so on.
QList<RestFormField> address(int parts)
{
    QList<RestFormField> children;
    for (int i = 0; i < parts; ++i)
        children << field("TEXT", "part" + QString::number(i));
    return children;
}

// Joins field names with commas, keeping their order, so a test can compare the list kept after
// filtering.
QString names(const QList<RestFormField> &fields)
{
    QStringList list;
    for (const RestFormField &f : fields)
        list << f.name;
    return list.join(',');
}

// Only size and upload time vary between tests. In order, the other arguments give 3 revisions,
// folder 201, description "GA", author 501, revision number 2, revision id 9302, status 2,
// conversion 1, 14 views, nobody checking it out with an empty date, last revision 3 and revision
// name "B".
RestDocument document(double size, const QDateTime &uploaded)
{
    return RestDocument("Document", 301, "Plan \"A\".pdf", 3, 201, "GA", 501, uploaded, 2, 9302,
                        size, 2, 1, 14, 0, "", 3, "B");
}

} // namespace

// Lets data rows hold any RestObject subclass behind a base pointer, and lists of fields.
Q_DECLARE_METATYPE(std::shared_ptr<RestObject>)
Q_DECLARE_METATYPE(QList<RestFormField>)

class TestRestObjects : public QObject
{
    Q_OBJECT

private slots:
    void debugText_data();
    void debugText();
    void folderChildCount();
    void setFields_data();
    void setFields();
    void columns();
    void querySort_data();
    void querySort();
    void queryRecordText();
    void toJson_data();
    void toJson();
    void dragRoundTrip();
    void metaDataModel();
    void starRating();
    void textHelpers_data();
    void textHelpers();
    void utcDateTime_data();
    void utcDateTime();
    void valueCopies();
};

// Each object prints one "Key: value" line per member. Subclasses append their own lines after the
// base four or, as the last two rows show, keep only the base text.
void TestRestObjects::debugText_data()
{
    QTest::addColumn<std::shared_ptr<RestObject>>("object");
    QTest::addColumn<QString>("expected");

    QTest::newRow("object") << std::make_shared<RestObject>("Folder", 12, "Plans", 3)
                            << "ObjectType: Folder\nId: 12\nName: Plans\nChildcount: 3\n";
    // A negative id and an empty name are printed as they are.
    QTest::newRow("negative id") << std::make_shared<RestObject>("Folder", -1, "", 0)
                                 << "ObjectType: Folder\nId: -1\nName: \nChildcount: 0\n";
    QTest::newRow("project")
            << std::shared_ptr<RestObject>(std::make_shared<RestProject>(
                       "Project", 101, "Harbour", 6, "Quay 1", "Rotterdam", "3011", 150, "Main",
                       "CET", 17, 501, true, true, true))
            << "ObjectType: Project\nId: 101\nName: Harbour\nChildcount: 6\nAddress: Quay 1\n"
               "City: Rotterdam\nZip: 3011\nCountryID: 150\nDetails: Main\nTimezone: CET\n"
               "AdminRoleID: 17\nCreatedByID: 501\nIsLocked: true\nIsActive: true\nIsFree: true\n";
    // false flags print as the words true and false.
    QTest::newRow("project without flags")
            << std::shared_ptr<RestObject>(std::make_shared<RestProject>(
                       "Project", 1, "P", 0, "", "", "", 0, "", "", 0, 0, false, false, false))
            << "ObjectType: Project\nId: 1\nName: P\nChildcount: 0\nAddress: \nCity: \nZip: \n"
               "CountryID: 0\nDetails: \nTimezone: \nAdminRoleID: 0\nCreatedByID: 0\n"
               "IsLocked: false\nIsActive: false\nIsFree: false\n";
    // Childcount is 7, the 2 folders plus the 5 items. The following 1 and 0 arguments do not
    // enter it.
    QTest::newRow("folder")
            << std::shared_ptr<RestObject>(std::make_shared<RestFolder>(
                       "Folder", 201, "Docs", "/Docs", "documents", 0, 101, "https://u", 2, 5, 1, 0,
                       RestFolderAccess()))
            << "ObjectType: Folder\nId: 201\nName: Docs\nChildcount: 7\nPath: /Docs\n"
               "Type: documents\nParentID: 0\nProjectID: 101\nUrl: https://u\nFolderscount: 2\n"
               "Itemscount: 5\n";
    // Size prints with six significant digits, so 1234567 becomes 1.23457e+06. The UTC upload time
    // prints in ISO form with Z.
    QTest::newRow("document, large size")
            << std::shared_ptr<RestObject>(std::make_shared<RestDocument>(
                       document(1234567, QDateTime(QDate(2022, 3, 1), QTime(10, 15), Qt::UTC))))
            << "ObjectType: Document\nId: 301\nName: Plan \"A\".pdf\nChildcount: 0\nNrRevisions: "
               "3\n"
               "FolderId: 201\nDescription: GA\nAuthorId: 501\nUploaded: 2022-03-01T10:15:00Z\n"
               "RevisionNr: 2\nRevisionId: 9302\nSize: 1.23457e+06\nStatusId: 2\nConvStatus: 1\n"
               "NrViews: 14\nCheckedOutById: 0\nCheckedOutOn: \nLastRevision: 3\nRevisionName: B\n";
    // An invalid upload time prints as an empty value, and 1024 stays in plain form.
    QTest::newRow("document, small size, no upload time")
            << std::shared_ptr<RestObject>(
                       std::make_shared<RestDocument>(document(1024, QDateTime())))
            << "ObjectType: Document\nId: 301\nName: Plan \"A\".pdf\nChildcount: 0\nNrRevisions: "
               "3\n"
               "FolderId: 201\nDescription: GA\nAuthorId: 501\nUploaded: \n"
               "RevisionNr: 2\nRevisionId: 9302\nSize: 1024\nStatusId: 2\nConvStatus: 1\n"
               "NrViews: 14\nCheckedOutById: 0\nCheckedOutOn: \nLastRevision: 3\nRevisionName: B\n";
    QTest::newRow("option") << std::shared_ptr<RestObject>(std::make_shared<RestFormFieldOption>(
                                       "FormFieldOption", 7, "Sort", "true"))
                            << "ObjectType: FormFieldOption\nId: 7\nName: Sort\nValue: true\n";
    RestFormFieldOption places("FormFieldOption", 2, "Places", "2");
    // Nested children and options print through their own text, each followed by one more newline,
    // hence the doubled "\n\n". An empty list leaves the key with nothing after it. Required true
    // prints as 1.
    QTest::newRow("field with children and options")
            << std::shared_ptr<RestObject>(std::make_shared<RestFormField>(
                       "FormField", 5, "Addr", 9, true, "ADDRESS",
                       QList<RestFormField>{
                               RestFormField("FormField", 6, "Street", 0, false, "TEXT", {}, {})},
                       QList<RestFormFieldOption>{places}))
            << "ObjectType: FormField\nId: 5\nName: Addr\nQueryID: 9\nRequired: 1\n"
               "FormFieldType: ADDRESS\nChildren: ObjectType: FormField\nId: 6\nName: Street\n"
               "QueryID: 0\nRequired: 0\nFormFieldType: TEXT\nChildren: \nOptions: \n\n"
               "Options: ObjectType: FormFieldOption\nId: 2\nName: Places\nValue: 2\n\n";
    QTest::newRow("form")
            << std::shared_ptr<RestObject>(std::make_shared<RestForm>(
                       "Form", 601, "Data", 201, 501,
                       QList<RestFormField>{
                               RestFormField("FormField", 6, "Ref", 0, false, "TEXT", {}, {})}))
            << "ObjectType: Form\nId: 601\nName: Data\nFolderID: 201\nAuthorID: 501\n"
               "Fields: ObjectType: FormField\nId: 6\nName: Ref\nQueryID: 0\nRequired: 0\n"
               "FormFieldType: TEXT\nChildren: \nOptions: \n\n";
    QTest::newRow("mail keeps the base text")
            << std::shared_ptr<RestObject>(std::make_shared<RestMail>(
                       "Message", 401, "", 204, 501, 0, QDateTime(), "Subject", "Body",
                       QList<int>(), QList<int>(), QList<int>(), RestContact(),
                       QList<RestContact>(), QList<RestContact>(), QList<RestDocument>()))
            << "ObjectType: Message\nId: 401\nName: \nChildcount: 0\n";
    QTest::newRow("repository link keeps the base text")
            << std::shared_ptr<RestObject>(std::make_shared<RestRepositoryLink>())
            << "ObjectType: REPOSITORYLINK\nId: 0\nName: \nChildcount: 0\n";
}

void TestRestObjects::debugText()
{
    QFETCH(std::shared_ptr<RestObject>, object);
    // Called through the base pointer, so each subclass's own text is chosen at run time.
    QTEST(object->toString(), "expected");
}

// childCount is recomputed on each setter as folders plus items: 2+5=7, then 0+5=5, then 0+1=1.
void TestRestObjects::folderChildCount()
{
    RestFolder folder("Folder", 1, "F", "/F", "documents", 0, 1, "", 2, 5, 0, 0, {});
    QCOMPARE(folder.childCount, 7);
    folder.setFoldersCount(0);
    QCOMPARE(folder.childCount, 5);
    folder.setItemsCount(1);
    QCOMPARE(folder.childCount, 1);

    // The 18 access flags. This object has no object type, and its text is empty.
    RestFolderAccess all(true, true, true, true, true, true, true, true, true, true, true, true,
                         true, true, true, true, true, true);
    QVERIFY(all.isAdmin && all.canViewOwn && all.canAttachForm);
    QVERIFY(all.objectType.isEmpty());
    QCOMPARE(all.toString(), QString());
}

void TestRestObjects::setFields_data()
{
    QTest::addColumn<QList<RestFormField>>("fields");
    QTest::addColumn<bool>("linkedBefore");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("linked");

    // IMAGE and DOCUMENTREVISION are dropped. Columns are 1 for TEXT, 3 for the three-part address
    // and 1 for NUMBER, so 5. DOCUMENTREVISION turns the link flag on.
    QTest::newRow("mixed") << QList<RestFormField>{field("TEXT"), field("IMAGE"),
                                                   field("DOCUMENTREVISION"),
                                                   field("ADDRESS", "ADDRESS", address(3)),
                                                   field("NUMBER")}
                           << false << "TEXT,ADDRESS,NUMBER" << 5 << true;
    // Both document types are removed. The later DOCUMENT sets the flag false even though it was
    // true before.
    QTest::newRow("last document type decides")
            << QList<RestFormField>{field("DOCUMENTREVISION"), field("DOCUMENT")} << true << "" << 0
            << false;
    // Four removable types in a row, checking that removing one does not skip its neighbour. Only
    // CHOICE is left.
    QTest::newRow("adjacent removals")
            << QList<RestFormField>{field("TITLE"), field("TABLE"), field("COUNTER"),
                                    field("CALCULATION"), field("CHOICE")}
            << true << "CHOICE" << 1 << true;
    // Without a document-type field the earlier flag stays as it was. The lower-case "text" is
    // kept.
    QTest::newRow("no document type keeps the flag")
            << QList<RestFormField>{field("TEXT"), field("text")} << true << "TEXT,text" << 2
            << true;
    // An ADDRESS without parts counts 0 columns, so only RATING counts.
    QTest::newRow("address without parts")
            << QList<RestFormField>{field("ADDRESS"), field("RATING")} << false << "ADDRESS,RATING"
            << 1 << false;
}

void TestRestObjects::setFields()
{
    QFETCH(QList<RestFormField>, fields);
    QFETCH(bool, linkedBefore);
    // A new form has no columns and no link. The flag is set before setFields, so each row shows
    // whether setFields overwrites it.
    RestForm form("Form", 1, "F", 0, 0, {});
    QCOMPARE(form.getColumnCount(), 0);
    QCOMPARE(form.isLinkToRevision(), false);
    form.setLinkToRevision(linkedBefore);
    form.setFields(fields);
    QTEST(names(form.getFields()), "kept");
    QTEST(form.getColumnCount(), "columns");
    QTEST(form.isLinkToRevision(), "linked");
}

void TestRestObjects::columns()
{
    // With a single part, sub-field 0 is the address field itself, not part0.
    RestFormField single = field("ADDRESS", "Addr", address(1));
    QCOMPARE(single.getColumnCount(), 1);
    QCOMPARE(single.getSubField(0).name, QString("Addr"));

    RestFormField two = field("ADDRESS", "Addr", address(2));
    QCOMPARE(two.getColumnCount(), 2);
    QCOMPARE(two.getSubField(1).name, QString("part1"));
    // The column count follows the type and the children each time they change: 2 parts as
    // ADDRESS, 1 as TEXT, 2 again, then 4.
    two.setFormFieldType("TEXT");
    QCOMPARE(two.getColumnCount(), 1);
    two.setFormFieldType("ADDRESS");
    QCOMPARE(two.getColumnCount(), 2);
    two.setChildren(address(4));
    QCOMPARE(two.getColumnCount(), 4);
}

void TestRestObjects::querySort_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("sortValue");
    QTest::addColumn<QString>("order");

    // Records are reordered only for CHOICE or RELATION fields whose "Sort" option is exactly
    // "true". "TRUE", or a TEXT field, keeps the given order beta, Alpha, alpha2.
    QTest::newRow("choice sorted") << "CHOICE"
                                   << "true"
                                   << "Alpha,alpha2,beta";
    QTest::newRow("relation sorted") << "RELATION"
                                     << "true"
                                     << "Alpha,alpha2,beta";
    QTest::newRow("option in capitals") << "CHOICE"
                                        << "TRUE"
                                        << "beta,Alpha,alpha2";
    QTest::newRow("text field") << "TEXT"
                                << "true"
                                << "beta,Alpha,alpha2";
}

void TestRestObjects::querySort()
{
    QFETCH(QString, type);
    QFETCH(QString, sortValue);
    // The Sort option is on the field before setQuery, and getQuery then returns the records in
    // the order they come out.
    RestFormField f =
            field(type, "F", {}, {RestFormFieldOption("FormFieldOption", 1, "Sort", sortValue)});
    f.setQuery(RestQuery("Query", 0,
                         {RestQueryRecord(1, {"beta"}), RestQueryRecord(2, {"Alpha"}),
                          RestQueryRecord(3, {"alpha2"})}));
    QStringList order;
    for (const RestQueryRecord &record : f.getQuery().getRecords())
        order << record.text;
    QTEST(order.join(','), "order");
}

void TestRestObjects::queryRecordText()
{
    // text is the values joined with ", ". An empty value is not added, and firstValue of a record
    // without values is empty.
    RestQueryRecord record(4, {"a", "b"});
    QCOMPARE(record.text, QString("a, b"));
    record.addValue(QString());
    QCOMPARE(record.values.size(), 2);
    record.addValue("c");
    QCOMPARE(record.text, QString("a, b, c"));
    QCOMPARE(record.firstValue(), QString("a"));

    RestQueryRecord none(0, {});
    QCOMPARE(none.text, QString());
    QCOMPARE(none.firstValue(), QString());

    // A default link has the object type REPOSITORYLINK, a null delimiter, form 0 and no edit
    // right.
    RestRepositoryLink link;
    QCOMPARE(link.objectType, QString("REPOSITORYLINK"));
    QVERIFY(link.reservationDelimiter.isNull());
    QCOMPARE(link.getFormId(), 0);
    QCOMPARE(link.getCanEdit(), false);

    // The settings arguments are, in order, form id, edit, subfolders and set-default.
    RepositoryLinkSettings settings(601, true, false, true);
    QCOMPARE(settings.getFormId(), 601);
    QCOMPARE(settings.getEdit(), true);
    QCOMPARE(settings.getSubfolders(), false);
    QCOMPARE(settings.getSetDefault(), true);
}

// Keys come out sorted. Project and mail write only ID, Name and ObjectType. Folder writes
// NrChildren from its folder count (2), and its last two numeric arguments do not appear. Document
// writes Size and the times as strings, with an empty Uploaded when the time is invalid.
void TestRestObjects::toJson_data()
{
    QTest::addColumn<std::shared_ptr<RestObject>>("object");
    QTest::addColumn<QString>("expected");

    QTest::newRow("project uses the base writer")
            << std::shared_ptr<RestObject>(
                       std::make_shared<RestProject>("Project", 101, "Harbour", 6, "Quay 1", "", "",
                                                     150, "", "", 17, 501, true, false, false))
            << R"({"ID":101,"Name":"Harbour","ObjectType":"Project"})";
    QTest::newRow("folder")
            << std::shared_ptr<RestObject>(std::make_shared<RestFolder>(
                       "Folder", 201, "Docs \"1\"", "/Docs", "documents", 0, 101, "https://u", 2, 5,
                       1, 3, RestFolderAccess()))
            << R"({"ID":201,"Name":"Docs \"1\"","NrChildren":2,"NrItems":5,"ObjectType":"Folder","ParentID":0,"Path":"/Docs","ProjectID":101,"Type":"documents","URL":"https://u"})";
    QTest::newRow("document")
            << std::shared_ptr<RestObject>(std::make_shared<RestDocument>(
                       document(1234567, QDateTime(QDate(2022, 3, 1), QTime(10, 15), Qt::UTC))))
            << R"({"AuthorID":501,"CheckedOutByID":0,"CheckedOutOn":"","ConversionStatus":1,"Description":"GA","FolderID":201,"ID":301,"LastRevision":3,"Name":"Plan \"A\".pdf","NrRevisions":3,"NrViews":14,"ObjectType":"Document","RevisionID":9302,"RevisionNr":2,"Size":"1.23457e+06","StatusID":2,"Uploaded":"2022-03-01T10:15:00Z"})";
    QTest::newRow("document without upload time")
            << std::shared_ptr<RestObject>(
                       std::make_shared<RestDocument>(document(512, QDateTime())))
            << R"({"AuthorID":501,"CheckedOutByID":0,"CheckedOutOn":"","ConversionStatus":1,"Description":"GA","FolderID":201,"ID":301,"LastRevision":3,"Name":"Plan \"A\".pdf","NrRevisions":3,"NrViews":14,"ObjectType":"Document","RevisionID":9302,"RevisionNr":2,"Size":"512","StatusID":2,"Uploaded":""})";
    QTest::newRow("mail uses the base writer")
            << std::shared_ptr<RestObject>(std::make_shared<RestMail>(
                       "Message", 401, "", 204, 501, 0, QDateTime(), "Subject", "Body",
                       QList<int>(), QList<int>(), QList<int>(), RestContact(),
                       QList<RestContact>(), QList<RestContact>(), QList<RestDocument>()))
            << R"({"ID":401,"Name":"","ObjectType":"Message"})";
}

void TestRestObjects::toJson()
{
    QFETCH(std::shared_ptr<RestObject>, object);
    QTEST(object->toJson(), "expected");
}

void TestRestObjects::dragRoundTrip()
{
    const RestProject project("Project", 101, "Harbour", 6, "", "", "", 0, "", "", 17, 0, false,
                              false, false);
    // Each object must be read back by the parser from its own toJson text.
    const RestProject projectBack = JSONParser::parseProject(project.toJson());
    QCOMPARE(projectBack.id, 101);
    QCOMPARE(projectBack.name, QString("Harbour"));
    QCOMPARE(projectBack.objectType, QString("Project"));

    const RestFolder folder("Folder", 201, "Docs", "/Docs", "drawings", 7, 101, "https://u", 2, 5,
                            1, 3, RestFolderAccess());
    const RestFolder folderBack = JSONParser::parseFolder(folder.toJson());
    QCOMPARE(folderBack.id, 201);
    QCOMPARE(folderBack.name, QString("Docs"));
    QCOMPARE(folderBack.path, QString("/Docs"));
    QCOMPARE(folderBack.type, QString("drawings"));
    QCOMPARE(folderBack.url, QString("https://u"));
    QCOMPARE(folderBack.parentId, 7);
    QCOMPARE(folderBack.projectId, 101);
    // childCount is rebuilt from the counts, 2+5=7.
    QCOMPARE(folderBack.childCount, 7);

    const QDateTime uploaded(QDate(2022, 3, 1), QTime(10, 15), Qt::UTC);
    const RestDocument doc = document(1234567, uploaded);
    const RestDocument back = JSONParser::parseDocument(doc.toJson());
    QCOMPARE(back.id, doc.id);
    QCOMPARE(back.name, doc.name);
    QCOMPARE(back.folderId, doc.folderId);
    QCOMPARE(back.revisionNr, doc.revisionNr);
    QCOMPARE(back.revisionId, doc.revisionId);
    QCOMPARE(back.nrRevisions, doc.nrRevisions);
    QCOMPARE(back.statusId, doc.statusId);
    QCOMPARE(back.description, doc.description);
    // Six significant digits survive the text form of the size.
    QCOMPARE(back.size, 1234570.0);
    QCOMPARE(back.uploaded, uploaded);
    QCOMPARE(back.uploaded.timeSpec(), Qt::UTC);
    // Without "IsLastRevision" a document counts as its own last revision.
    QCOMPARE(back.lastRevision, doc.revisionNr);
}

// Columns are laid out across forms in order: the 3 address parts and Ref of form 0, then Done of
// form 1, for 5 in all. Each column reports the index of its form.
void TestRestObjects::metaDataModel()
{
    RestForm first("Form", 601, "A", 0, 0, {});
    first.setFields({field("ADDRESS", "Addr", address(3)), field("TEXT", "Ref")});
    RestForm second("Form", 602, "B", 0, 0, {});
    second.setFields({field("CHECKBOX", "Done")});
    MetaDataModel model({first, second}, nullptr, nullptr);
    QVERIFY(model.isValid());
    QCOMPARE(model.getColumnCount(), 5);
    QCOMPARE(model.getForms().size(), 2);

    const QStringList expected = {"part0", "part1", "part2", "Ref", "Done"};
    const QList<int> forms = {0, 0, 0, 0, 1};
    for (int column = 0; column < 5; ++column) {
        int formIndex = -1;
        QCOMPARE(model.getFormField(column, &formIndex).name, expected.at(column));
        QCOMPARE(formIndex, forms.at(column));
    }
    int untouched = 9;
    // Out of range, the model returns an empty default field and leaves the form index untouched.
    // A null pointer is accepted for it.
    const RestFormField outside = model.getFormField(5, &untouched);
    QCOMPARE(untouched, 9);
    QCOMPARE(outside.id, 0);
    QVERIFY(outside.name.isEmpty());
    QVERIFY(outside.getFormFieldType().isEmpty());
    QVERIFY(outside.getOptions().isEmpty());
    QCOMPARE(model.getFormField(-1, nullptr).id, 0);

    // A model without forms is invalid, while a form with no fields gives a valid model of zero
    // columns.
    MetaDataModel empty;
    QVERIFY(!empty.isValid());
    QCOMPARE(empty.getColumnCount(), 0);
    MetaDataModel noFields({RestForm("Form", 1, "E", 0, 0, {})}, nullptr, nullptr);
    QVERIFY(noFields.isValid());
    QCOMPARE(noFields.getColumnCount(), 0);
}

void TestRestObjects::starRating()
{
    QCOMPARE(QMetaType::type("StarRating"), qMetaTypeId<StarRating>());
    // A variant not holding a StarRating yields the default 1 of 5. Both outlines have 5 points.
    const StarRating defaults = QVariant("text").value<StarRating>();
    QCOMPARE(defaults.rating, 1);
    QCOMPARE(defaults.maxRating, 5);
    const QVariant held = QVariant::fromValue(StarRating(3, 7));
    QCOMPARE(held.value<StarRating>().rating, 3);
    QCOMPARE(held.value<StarRating>().maxRating, 7);
    QCOMPARE(StarRating::starOutline().size(), 5);
    QCOMPARE(StarRating::diamondOutline().size(), 5);
}

void TestRestObjects::textHelpers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("capitalized");
    QTest::addColumn<QString>("lower");

    QTest::newRow("upper") << "FOLDER"
                           << "Folder"
                           << "folder";
    QTest::newRow("lower") << "folder"
                           << "Folder"
                           << "folder";
    // capitalize upper-cases the first character and lower-cases the rest, so FormRecord becomes
    // Formrecord. Non-ASCII letters are handled the same way.
    QTest::newRow("mixed") << "FormRecord"
                           << "Formrecord"
                           << "formrecord";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("non-ascii") << QString::fromUtf8("ÉTUDE") << QString::fromUtf8("Étude")
                               << QString::fromUtf8("étude");
}

void TestRestObjects::textHelpers()
{
    QFETCH(QString, text);
    QTEST(Utils::capitalize(text), "capitalized");
    QTEST(Utils::toLower(text), "lower");
}

void TestRestObjects::utcDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("utc") << "2022-03-01T10:15:00Z"
                         << "2022-03-01T10:15:00Z";
    // Text without a zone is read as UTC. An offset is dropped, not applied: 09:30+01:00 stays
    // 09:30Z rather than becoming 08:30Z.
    QTest::newRow("no zone taken as utc") << "2023-11-20T08:00:00"
                                          << "2023-11-20T08:00:00Z";
    QTest::newRow("offset not applied") << "2024-01-15T09:30:00+01:00"
                                        << "2024-01-15T09:30:00Z";
    QTest::newRow("milliseconds") << "2024-01-15T09:30:00.250Z"
                                  << "2024-01-15T09:30:00.250Z";
    // An empty or unparsable text gives an invalid time.
    QTest::newRow("empty") << ""
                           << "invalid";
    QTest::newRow("not a date") << "yesterday"
                                << "invalid";
}

void TestRestObjects::utcDateTime()
{
    QFETCH(QString, text);
    const QDateTime dateTime = Utils::utcDateTimeFromIso(text);
    // An invalid result is compared as the word "invalid", matching those rows.
    if (!dateTime.isValid()) {
        QTEST(QString("invalid"), "expected");
        return;
    }
    QCOMPARE(dateTime.timeSpec(), Qt::UTC);
    // The result must be UTC. Milliseconds are printed and then cut when zero, so whole-second
    // rows compare in plain ISO form.
    QTEST(dateTime.toString(Qt::ISODateWithMs).replace(".000Z", "Z"), "expected");
}

void TestRestObjects::valueCopies()
{
    // The positional RestContact makes author 501 with a first name, and the To, Cc and attachment
    // lists each hold one entry.
    RestMail mail(
            "Message", 401, "", 204, 501, 0, QDateTime(), "S", "B", {502}, {}, {301},
            RestContact(501, "Anna", "de Vries", "", "", "", "", 0, "", "", "", "", "", 0, false),
            {RestContact()}, {}, {RestDocument()});
    // Changing the copy's lists, nested contact and id list leaves the original as it was. Child
    // count and priority stay 0.
    RestMail copy = mail;
    copy.to.clear();
    copy.attachments.append(RestDocument());
    copy.author.firstName = "Bram";
    copy.toIds << 503;
    QCOMPARE(mail.to.size(), 1);
    QCOMPARE(mail.attachments.size(), 1);
    QCOMPARE(mail.author.firstName, QString("Anna"));
    QCOMPARE(mail.toIds, QList<int>{502});
    QCOMPARE(mail.childCount, 0);
    QCOMPARE(mail.priority, 0);
}

OVT_TEST_MAIN(TestRestObjects)
#include "tst_restobjects.moc"
