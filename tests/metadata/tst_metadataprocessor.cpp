// The metadata processor against the fake service. Here: main, the set-up,
// the form model, defaults and the metadata entries already hold; the other
// themes are in tst_metadataprocessor_*.cpp.
#include "MetadataProcessorTestSupport.h"
#include "TestMain.h"
#include "TestMetadataProcessor.h"

#include "base/StarRating.h"
#include "rest/Rest.h"
#include "transfer/MetadataProcessor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <memory>

// Runs once before every test function of the class. Each QVERIFY returns from this function when
// it fails, so a failed start leaves project unfilled. The object built here, of type "Project"
// with id 150, is the destination used by the createModel rows that set toProject.
void TestMetadataProcessor::initTestCase()
{
    QVERIFY(f.start());
    QVERIFY(f.tokenSession("at-0"));
    project.objectType = "Project";
    project.id = 150;
    project.name = "P";
}

// Runs before every test function and before each of its data rows. Clearing the recorded requests
// here means recordQueries only sees what the current row sent.
void TestMetadataProcessor::init()
{
    QVERIFY(f.clearLocal());
    f.service().clearRequests();
}

// Creates each entry on disk and turns it into a selected upload item. The parent of an entry is
// the index, in this same list, of its folder entry, and -1 marks the top level. For example,
// {"d/"}, {"d/b.txt", 1} makes b.txt a child of item 1.
UploadList TestMetadataProcessor::items(const QList<Entry> &entries)
{
    UploadList out;
    for (const Entry &e : entries) {
        const QString path = f.localPath(e.path);
        // A trailing '/' marks a folder entry: only the directory is made and no file is written.
        if (e.path.endsWith('/')) {
            QDir().mkpath(path);
        } else {
            // The parent directories must exist first, because QFile does not create them.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            // Opening for writing creates an empty file; the result is not checked.
            file.open(QIODevice::WriteOnly);
        }
        UploadItem item;
        // cleanPath drops the trailing '/', so ".../sub/" is stored as ".../sub" and the folder's
        // file info names the folder itself.
        item.setFileInfo(QFileInfo(QDir::cleanPath(path)));
        item.parentIndex = e.parent;
        item.selected = true;
        item.replacesDocument = e.replacesDocument;
        item.replacesReservation = e.replacesReservation;
        out << item;
    }
    return out;
}

// Scripts the RepositoryLink answer for query f=1501 with exactly this expand list, so the form
// lookup for the meta destination gets the given body.
void TestMetadataProcessor::scriptFormsOfMeta(const QByteArray &answer)
{
    f.service().scriptAnswer("api/rest/RepositoryLink", 200, answer, 1,
                             "f=1501&expand=CONTACT,FORMFIELD,FORMFIELDOPTION,FORMRECORD,DOCUMENT,"
                             "DOCUMENTREVISION,REVISION");
}

// One link to form 1601 "Main" with a single RATING field "Score". The options text is spliced in
// raw and must be a JSON array, e.g. "[]". That single field is why ratingDefaults expects one
// column.
QByteArray TestMetadataProcessor::scoreForm(const QByteArray &options)
{
    return R"({"Result": "OK", "Items": [
      {"ObjectType": "REPOSITORYLINK", "ID": 1901, "Name": "Main", "FormID": 1601,
       "Form": {"ID": 1601, "Name": "Main", "Fields": [
         {"ID": 6, "Name": "Score", "FormFieldType": "RATING", "Options": )" +
            options + "}]}}]}";
}

// The processor gets a pointer to the member list, so whatever it writes into the upload items is
// what the tests read back from list. Its log goes to metadata_log.txt under the local path, which
// the import tests read with lines().
std::unique_ptr<MetadataProcessor> TestMetadataProcessor::processor(RestObject *destination,
                                                                    QList<int> foldersWithForms)
{
    auto p = std::make_unique<MetadataProcessor>(foldersWithForms, &list, f.held(), destination);
    p->setLogPath(f.localPath("metadata_log.txt"));
    return p;
}

// The order matters: the model has to exist before initMetaData can size the values by its column
// count, and applyDefaults then fills those values.
void TestMetadataProcessor::prepare(MetadataProcessor &p)
{
    MetaDataModel *model = p.createMetadataModel({});
    p.initMetaData(model->getColumnCount());
    p.applyDefaults();
}

// Keeps only FormRecord requests, in the order they were recorded, minus the prefix. For example,
// "/api/rest/FormRecord?r=1601&f=1501&o=1701" gives "r=1601&f=1501&o=1701".
QList<QByteArray> TestMetadataProcessor::recordQueries()
{
    QList<QByteArray> out;
    for (const FakeRequest &r : f.service().requests())
        if (r.target.startsWith("/api/rest/FormRecord?"))
            out << r.target.mid(int(strlen("/api/rest/FormRecord?")));
    return out;
}

// foldersWithForms holds indices into entries, not folder ids. columnCount is the total number of
// columns of the forms the model ends up with.
void TestMetadataProcessor::createModel_data()
{
    QTest::addColumn<bool>("toProject");
    QTest::addColumn<int>("destinationFolder"); // 1501 with forms, 1504 without
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QList<int>>("foldersWithForms");
    QTest::addColumn<QStringList>("forms");
    QTest::addColumn<int>("columnCount");

    QTest::newRow("destination's forms") << false << 1501 << QList<Entry>{{"a.txt"}} << QList<int>{}
                                         << QStringList{"Main", "Revision"} << 16;
    QTest::newRow("destination without forms")
            << false << 1504 << QList<Entry>{{"a.txt"}} << QList<int>{} << QStringList{} << 0;
    QTest::newRow("project root") << true << 0 << QList<Entry>{{"a.txt"}} << QList<int>{}
                                  << QStringList{} << 0;
    // The folder entry at index 0 is listed as having forms; its single form "Sub form" replaces
    // the destination's own forms and brings 1 column.
    QTest::newRow("one existing folder with forms wins, any letter case")
            << false << 1501 << QList<Entry>{{"sub/"}, {"sub/x.txt", 0}} << QList<int>{0}
            << QStringList{"Sub form"} << 1;
    QTest::newRow("existing folder in the project root")
            << true << 0 << QList<Entry>{{"META/"}} << QList<int>{0}
            << QStringList{"Main", "Revision"} << 16;
    // With two folders holding forms, neither is chosen: the model has no forms and is not valid.
    QTest::newRow("two folders with forms: none")
            << false << 1501 << QList<Entry>{{"Sub/"}, {"Other/"}} << QList<int>{0, 1}
            << QStringList{} << 0;
    // Index 0 names a folder entry that the row expects to find no forms for, so the model stays
    // empty.
    QTest::newRow("folder that isn't there: none")
            << false << 1501 << QList<Entry>{{"Gone/"}} << QList<int>{0} << QStringList{} << 0;
}

void TestMetadataProcessor::createModel()
{
    QFETCH(bool, toProject);
    QFETCH(int, destinationFolder);
    QFETCH(QList<Entry>, entries);
    QFETCH(QList<int>, foldersWithForms);
    QFETCH(QStringList, forms);
    QFETCH(int, columnCount);
    list = items(entries);
    RestFolder destination = folder(destinationFolder, "D", destinationFolder == 1501 ? 2 : 0);
    // The two pointers have different types, so the conditional needs the cast to give them
    // RestObject * as a common type.
    auto p = processor(toProject ? static_cast<RestObject *>(&project) : &destination,
                       foldersWithForms);
    MetaDataModel *model = p->createMetadataModel({});
    QVERIFY(model);
    // The model is valid exactly when at least one form was found.
    QCOMPARE(model->isValid(), !forms.isEmpty());
    QStringList names;
    for (const RestForm &form : model->getForms())
        names << form.name;
    QCOMPARE(names, forms);
    QCOMPARE(model->getColumnCount(), columnCount);
    // The processor keeps the model it created and hands the same pointer back.
    QCOMPARE(p->getMetaDataModel(), model);
    // When replacesDocument is set it must hold one value per entry; when it is null the
    // comparison holds trivially.
    QCOMPARE(model->replacesDocument ? model->replacesDocument->size() : entries.size(),
             entries.size());
}

// Items 0 and 2 are files (2 sits in folder d/) and item 1 is the folder. The file checks run for
// both, so depth does not change the defaults.
void TestMetadataProcessor::defaults()
{
    list = items({{"a.txt"}, {"d/"}, {"d/b.txt", 1}});
    auto p = processor(&meta, {});
    prepare(*p);
    // today is read after applyDefaults, so the Day check below allows one day of difference in
    // case midnight passes in between.
    const QDate today = QDate::currentDate();
    for (int i : {0, 2}) {
        const UploadItem &item = list.at(i);
        QCOMPARE(item.getMetaDataValues().size(), columns.size());
        QCOMPARE(item.getMetaData(col("Title")), QVariant(QString()));
        QCOMPARE(item.getMetaData(col("Kind")), QVariant("---"));
        QCOMPARE(item.getMetaData(col("Grade")), QVariant("High"));
        QCOMPARE(item.getMetaData(col("Empty")), QVariant(QString()));
        // Stars defaults to 3 of 10 and Score to 2 of 4; these are the values the later tests
        // compare against.
        QCOMPARE(item.getMetaData(col("Stars")).value<StarRating>().rating, 3);
        QCOMPARE(item.getMetaData(col("Stars")).value<StarRating>().maxRating, 10);
        QCOMPARE(item.getMetaData(col("Score")).value<StarRating>().rating, 2);
        QCOMPARE(item.getMetaData(col("Score")).value<StarRating>().maxRating, 4);
        QVERIFY(qAbs(item.getMetaData(col("Day")).toDate().daysTo(today)) <= 1);
        QCOMPARE(item.getMetaData(col("When")).userType(), int(QMetaType::QDateTime));
        QCOMPARE(item.getMetaData(col("Later")), QVariant(QString()));
        QCOMPARE(item.getMetaData(col("Approved")), QVariant(QString()));
    }
    // Folders get empty values only.
    QCOMPARE(list.at(1).getMetaDataValues(), QVector<QVariant>(columns.size(), QString()));
}

// Three items replace documents: report.pdf and Broken.pdf at the top level, and Report.pdf inside
// the new folder newdir. plain.txt replaces nothing.
void TestMetadataProcessor::existingMetadata()
{
    list = items({{"report.pdf", -1, true},
                  {"newdir/"},
                  {"newdir/Report.pdf", 1, true},
                  {"Broken.pdf", -1, true},
                  {"plain.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    // The only folder given is 1501 with its documents, so just the top-level items are looked up
    // in it.
    p->fillInExistingMetadata({{1501, f.session()->getFolderDocuments(meta)}});

    // The record requests: r (form), f (folder), o (document or revision), in that
    // order; nothing for the same-named document one folder down; a failed form
    // doesn't stop the next one.
    QCOMPARE(recordQueries(),
             (QList<QByteArray>{"r=1601&f=1501&o=1701", "r=1602&f=1501&o=1801",
                                "r=1601&f=1501&o=1703", "r=1602&f=1501&o=1803"}));
    // report.pdf reads both its document record (form 1601) and its revision record (form 1602);
    // Change comes from the second.
    const UploadItem &report = list.at(0);
    QCOMPARE(report.getMetaData(col("Title")), QVariant("Stored title"));
    QCOMPARE(report.getMetaData(col("Kind")), QVariant("Memo, M")); // the second record
    QCOMPARE(report.getMetaData(col("Grade")), QVariant("High"));   // 3 is past the last record
    QCOMPARE(report.getMetaData(col("Stars")).value<StarRating>().rating, 4); // sent as a number
    QCOMPARE(report.getMetaData(col("Stars")).value<StarRating>().maxRating, 10);
    QCOMPARE(report.getMetaData(col("Day")), QVariant(QDate(2024, 3, 5)));
    QVERIFY(report.getMetaData(col("When")).toDateTime().isValid()); // the default stays
    QCOMPARE(report.getMetaData(col("Pages")), QVariant(12.5));
    QCOMPARE(report.getMetaData(col("Approved")), QVariant(true)); // sent as a boolean
    QCOMPARE(report.getMetaData(col("Price")), QVariant(7.25));
    QCOMPARE(report.getMetaData(col("City")), QVariant("Delft"));
    QCOMPARE(report.getMetaData(col("Change")), QVariant("revision note"));

    // Report.pdf in newdir sent no request, so its Title stays at the default.
    QCOMPARE(list.at(2).getMetaData(col("Title")), QVariant(QString()));
    QCOMPARE(list.at(3).getMetaData(col("Title")), QVariant(QString()));
    // Broken.pdf has no Title, yet its second form still filled Change.
    QCOMPARE(list.at(3).getMetaData(col("Change")), QVariant("after a failed form"));
    QCOMPARE(list.at(4).getMetaData(col("Title")), QVariant(QString()));
}

// A stored choice is the number of its record in the field's list, from 1
// ("Kind" has two); any other number leaves the default.
void TestMetadataProcessor::existingChoiceByNumber_data()
{
    // The text is spliced into the record JSON unquoted, so a quoted value reaches the processor
    // as a JSON string and a bare one as a JSON number.
    QTest::addColumn<QByteArray>("stored"); // JSON value
    QTest::addColumn<QString>("value");

    // Counting starts at 1, so 0 names no record and the default "---" stays.
    QTest::newRow("0") << QByteArray(R"("0")") << "---";
    QTest::newRow("1: the first record") << QByteArray(R"("1")") << "Letter";
    QTest::newRow("1 as a number") << QByteArray("1") << "Letter";
    QTest::newRow("2: the last record") << QByteArray(R"("2")") << "Memo, M";
    QTest::newRow("3: past the last") << QByteArray(R"("3")") << "---";
    QTest::newRow("-1") << QByteArray(R"("-1")") << "---";
    QTest::newRow("not a number") << QByteArray(R"("Letter")") << "---";
}

void TestMetadataProcessor::existingChoiceByNumber()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, value);
    // Only the first record request of report.pdf, for form 1601 and document 1701, gets this
    // scripted answer.
    f.service().scriptAnswer("api/rest/FormRecord", 200,
                             R"({"Result": "OK", "Items": [
        {"ObjectType": "FORMRECORD", "ID": 2001, "Form": 1601, "Fields": [
           {"Name": "Kind", "FormFieldType": "CHOICE", "Value": )" +
                                     stored + "}]}]}",
                             1, "r=1601&f=1501&o=1701");
    list = items({{"report.pdf", -1, true}});
    auto p = processor(&meta, {});
    prepare(*p);
    p->fillInExistingMetadata({{1501, f.session()->getFolderDocuments(meta)}});
    // This confirms that the first record request is the scripted one, so Kind really came from
    // the stored value.
    QCOMPARE(recordQueries().value(0), QByteArray("r=1601&f=1501&o=1701"));
    QCOMPARE(list.at(0).getMetaData(col("Kind")), QVariant(value));
}

// A rating's default: 3 stars of 5, changed by the last "DefaultStar" and
// "NumStars" options.
void TestMetadataProcessor::ratingDefaults_data()
{
    QTest::addColumn<QByteArray>("options"); // of the field "Score", as JSON
    QTest::addColumn<int>("stars");
    QTest::addColumn<int>("positions");

    // With no options the rating is 3 of 5.
    QTest::newRow("no option") << QByteArray("[]") << 3 << 5;
    QTest::newRow("ten positions")
            << QByteArray(R"([{"Name": "NumStars", "Value": "10"}])") << 3 << 10;
    QTest::newRow("two of each: the last") << QByteArray(R"([{"Name": "NumStars", "Value": "4"},
        {"Name": "DefaultStar", "Value": "1"}, {"Name": "NumStars", "Value": "7"},
        {"Name": "DefaultStar", "Value": "2"}])")
                                           << 2 << 7;
    // A DefaultStar that is not a number gives 0 stars, while the 5 positions stay.
    QTest::newRow("not a number") << QByteArray(R"([{"Name": "DefaultStar", "Value": "x"}])") << 0
                                  << 5;
}

// The list has a file and a folder, so both the rating default and the folder's empty value can be
// checked.
void TestMetadataProcessor::ratingDefaults()
{
    QFETCH(QByteArray, options);
    QFETCH(int, stars);
    QFETCH(int, positions);

    scriptFormsOfMeta(scoreForm(options));
    list = items({{"a.txt"}, {"d/"}});
    auto p = processor(&meta, {});
    prepare(*p);
    // The scored form has only "Score", so column 0 is that field.
    QCOMPARE(p->getMetaDataModel()->getColumnCount(), 1);
    const StarRating rating = list.at(0).getMetaData(0).value<StarRating>();
    QCOMPARE(rating.rating, stars);
    QCOMPARE(rating.maxRating, positions);
    QCOMPARE(list.at(1).getMetaData(0), QVariant(QString())); // a folder gets none
}

void TestMetadataProcessor::existingMetadataOfRemoteName_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("remoteName"); // of the last entry
    QTest::addColumn<QList<QByteArray>>("queries");
    QTest::addColumn<QString>("title"); // of the last entry

    // The folder holds "Plan [A].pdf" (1711), "PLAN [A].PDF" (1712) and a
    // document named like the sanitised local file, "Plan _A_.pdf" (1713).
    const QList<Entry> top{{"Plan _A_.pdf", -1, true}};
    // The queries that follow a match with document 1711: its document record, then the record of
    // its revision 1811.
    const QList<QByteArray> plan{"r=1601&f=1501&o=1711", "r=1602&f=1501&o=1811"};
    QTest::newRow("remote name, not the local one")
            << top << "Plan [A].pdf" << plan << "Plan title";
    // Both 1711 and 1712 match when letter case is ignored; 1711 comes first in the folder's
    // answer and is the one used.
    QTest::newRow("letter case ignored, first match")
            << top << "plan [a].PDF" << plan << "Plan title";
    // With no remote name, the local name "Plan _A_.pdf" matches 1713. No record is scripted for
    // it, so Title stays empty.
    QTest::newRow("without a remote name the local name")
            << top << QString() << QList<QByteArray>{"r=1601&f=1501&o=1713", "r=1602&f=1501&o=1813"}
            << QString();
    // The file sits in the new folder, not in 1501, so it is never matched and sends no request.
    QTest::newRow("one folder down: none") << QList<Entry>{{"new/"}, {"new/Plan _A_.pdf", 0, true}}
                                           << "Plan [A].pdf" << QList<QByteArray>{} << QString();
}

void TestMetadataProcessor::existingMetadataOfRemoteName()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, remoteName);
    QFETCH(QList<QByteArray>, queries);
    QFETCH(QString, title);
    // The folder 1501 answer lists the three documents in this order; that order decides the first
    // match in the letter-case row.
    f.service().scriptAnswer("api/rest/Document", 200, R"({"Result": "OK", "Items": [
        {"ObjectType": "DOCUMENT", "ID": 1711, "Name": "Plan [A].pdf", "FolderID": 1501,
         "RevisionID": 1811, "RevisionNr": 3, "Size": 10, "StatusID": 1},
        {"ObjectType": "DOCUMENT", "ID": 1712, "Name": "PLAN [A].PDF", "FolderID": 1501,
         "RevisionID": 1812, "RevisionNr": 1, "Size": 10, "StatusID": 1},
        {"ObjectType": "DOCUMENT", "ID": 1713, "Name": "Plan _A_.pdf", "FolderID": 1501,
         "RevisionID": 1813, "RevisionNr": 1, "Size": 10, "StatusID": 1}]})",
                             1, "f=1501");
    if (!title.isEmpty()) { // only what's asked for, so no answer is left for later tests
        f.service().scriptAnswer("api/rest/FormRecord", 200, R"({"Result": "OK", "Items": [
        {"ObjectType": "FORMRECORD", "ID": 2011, "Form": 1601, "Fields": [
           {"Name": "Title", "FormFieldType": "TEXT", "Value": "Plan title"}]}]})",
                                 1, "r=1601&f=1501&o=1711");
        f.service().scriptAnswer("api/rest/FormRecord", 200, R"({"Result": "OK", "Items": [
        {"ObjectType": "FORMRECORD", "ID": 2012, "Form": 1602, "Fields": [
           {"Name": "Change", "FormFieldType": "TEXT", "Value": "plan note"}]}]})",
                                 1, "r=1602&f=1501&o=1811");
    }
    list = items(entries);
    // Only the last entry gets the remote name, because it is the one being matched.
    list.last().remoteName = remoteName;
    auto p = processor(&meta, {});
    prepare(*p);
    p->fillInExistingMetadata({{1501, f.session()->getFolderDocuments(meta)}});

    QCOMPARE(recordQueries(), queries);
    QCOMPARE(list.last().getMetaData(col("Title")), QVariant(title));
    // Change is filled exactly when a title is expected, since both records are scripted together.
    QCOMPARE(list.last().getMetaData(col("Change")).toString().isEmpty(), title.isEmpty());
}

// A stored choice names the option's record by its id ("Kind" offers 11
// "Letter" and 12 "Memo, M"); a number that is no record's id counts the
// records from 1; anything else leaves the default.
void TestMetadataProcessor::storedChoice_data()
{
    QTest::addColumn<QByteArray>("stored"); // the JSON value
    QTest::addColumn<QString>("shown");
    // 10 and 13 lie just outside the ids 11 and 12. They are also no valid position, so the
    // default stays.
    QTest::newRow("id just under the first") << QByteArray(R"("10")") << "---";
    QTest::newRow("id of the first") << QByteArray(R"("11")") << "Letter";
    QTest::newRow("id of the last") << QByteArray(R"("12")") << "Memo, M";
    QTest::newRow("id just over the last") << QByteArray(R"("13")") << "---";
    // A bare JSON 12 is taken as an id, the same as the text "12".
    QTest::newRow("id as a JSON number") << QByteArray("12") << "Memo, M";
    QTest::newRow("position 0") << QByteArray(R"("0")") << "---";
    QTest::newRow("position 1") << QByteArray(R"("1")") << "Letter";
    QTest::newRow("last position") << QByteArray(R"("2")") << "Memo, M";
    // Position 3 is past the two records, and 3 is no id either.
    QTest::newRow("one past the last position") << QByteArray(R"("3")") << "---";
    QTest::newRow("no number") << QByteArray(R"("Memo")") << "---";
}

void TestMetadataProcessor::storedChoice()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    // The record is scripted only for form 1601 and document 1701, the first request for
    // report.pdf.
    f.service().scriptAnswer("api/rest/FormRecord", 200,
                             R"({"Result": "OK", "Items": [{"ObjectType": "FORMRECORD",
                                 "ID": 2001, "Form": 1601, "Fields": [{"Name": "Kind",
                                 "FormFieldType": "CHOICE", "Value": )" +
                                     stored + "}]}]}",
                             1, "r=1601&f=1501&o=1701");
    list = items({{"report.pdf", -1, true}});
    auto p = processor(&meta, {});
    prepare(*p);
    p->fillInExistingMetadata({{1501, f.session()->getFolderDocuments(meta)}});
    QCOMPARE(list.at(0).getMetaData(col("Kind")), QVariant(shown));
}

OVT_TEST_MAIN(TestMetadataProcessor)
