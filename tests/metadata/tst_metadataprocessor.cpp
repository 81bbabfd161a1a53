#include "TestMain.h"
#include "TransferFixture.h"
#include "Waits.h"
#include "XlsxBuilder.h"
#include "base/StarRating.h"
#include "rest/Rest.h"
#include "rest/RestFolder.h"
#include "rest/RestProject.h"
#include "transfer/MetadataProcessor.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <memory>

namespace {

struct Entry
{
    QString path; // relative; a trailing "/" makes a folder
    int parent = -1;
    bool replacesDocument = false;
    bool replacesReservation = false;
};

const QStringList columns = {"Title", "Kind",   "Grade", "Empty", "Stars",    "Score",
                             "Day",   "When",   "Later", "Pages", "Approved", "Price",
                             "Start", "Street", "City",  "Change"};
int col(const QString &name)
{
    return columns.indexOf(name);
}

QString fixture(const char *name)
{
    return QStringLiteral(OVT_TEST_SOURCE_DIR "/metadata/data/") + QLatin1String(name);
}

RestFolder folder(int id, const QString &name, int links)
{
    return RestFolder("Folder", id, name, QString(), "documents", 0, 150, QString(), 0, 0, links, 0,
                      RestFolderAccess());
}

QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringList out;
    const QRegularExpression stamp("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2} ");
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        if (!line.endsWith('\r'))
            return {"line without CRLF: " + QString::fromUtf8(line)};
        const QString text = QString::fromUtf8(line.chopped(1));
        if (!stamp.match(text).hasMatch())
            return {"line without date: " + text};
        out << text.mid(17);
    }
    return out;
}

// Runs work on a worker thread while this thread keeps serving queued calls;
// false when the worker hasn't ended after a generous while (a deadlock).
bool runOnWorker(const std::function<void()> &work)
{
    std::unique_ptr<QThread> worker(QThread::create(work));
    QEventLoop loop;
    bool timedOut = false;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(hangMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    worker->start();
    loop.exec();
    if (timedOut && !worker->isFinished()) {
        worker->terminate(); // don't leave a thread blocked for ever behind the test
        worker->wait();
        return false;
    }
    worker->wait(); // finished() comes just before the thread has returned
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Entry)

class TestMetadataProcessor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void createModel_data();
    void createModel();
    void defaults();
    void existingMetadata();
    void existingChoiceByNumber_data();
    void existingChoiceByNumber();
    void ratingDefaults_data();
    void ratingDefaults();
    void existingMetadataOfRemoteName_data();
    void existingMetadataOfRemoteName();
    void storedChoice_data();
    void storedChoice();
    void importAutomatic();
    void rowGoesToTheFirstOfSameNamedEntries_data();
    void rowGoesToTheFirstOfSameNamedEntries();
    void importSkipsProtectedEntriesAndGaps();
    void importEndsWhereTheSheetBreaks_data();
    void importEndsWhereTheSheetBreaks();
    void importTextsOfNumbersAndDates();
    void importLeavesUnfitValuesEmpty();
    void importLinksHeadersByName();
    void importWhichEntriesLoad_data();
    void importWhichEntriesLoad();
    void importChoiceCells_data();
    void importChoiceCells();
    void importRatingPositions_data();
    void importRatingPositions();
    void documentStatusByName_data();
    void documentStatusByName();
    void questionAnswered_data();
    void questionAnswered();
    void cancelAnswersTheQuestion();
    void skipAnswerLeavesTheSheetUnused();
    void detectsSpreadsheets();
    void logLinesStayWhole();

private:
    QList<UploadItem> items(const QList<Entry> &entries);
    std::unique_ptr<MetadataProcessor> processor(RestObject *destination,
                                                 QList<int> foldersWithForms);
    void prepare(MetadataProcessor &p);
    QList<QByteArray> recordQueries();
    // The repository links of the folder "Meta" (1501), as the processor asks for them.
    void scriptFormsOfMeta(const QByteArray &answer);
    // One form with a rating field "Score" of these options.
    static QByteArray scoreForm(const QByteArray &options);

    // One token session for the run; its local folder holds each test's
    // entries and the metadata log.
    TransferFixture f;
    QList<UploadItem> list;
    RestFolder meta = folder(1501, "Meta", 2);
    RestProject project;
    const QList<RestDocumentStatus> statuses{{1, "Draft", 1}, {2, "Final", 2}};
};

void TestMetadataProcessor::initTestCase()
{
    QVERIFY(f.start());
    QVERIFY(f.tokenSession("at-0"));
    project.objectType = "Project";
    project.id = 150;
    project.name = "P";
}

void TestMetadataProcessor::init()
{
    QVERIFY(f.clearLocal());
    f.service().clearRequests();
}

QList<UploadItem> TestMetadataProcessor::items(const QList<Entry> &entries)
{
    QList<UploadItem> out;
    for (const Entry &e : entries) {
        const QString path = f.localPath(e.path);
        if (e.path.endsWith('/')) {
            QDir().mkpath(path);
        } else {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
        }
        UploadItem item;
        item.fileInfo = QFileInfo(QDir::cleanPath(path));
        item.parentIndex = e.parent;
        item.selected = true;
        item.replacesDocument = e.replacesDocument;
        item.replacesReservation = e.replacesReservation;
        out << item;
    }
    return out;
}

void TestMetadataProcessor::scriptFormsOfMeta(const QByteArray &answer)
{
    f.service().scriptAnswer("api/rest/RepositoryLink", 200, answer, 1,
                             "f=1501&expand=CONTACT,FORMFIELD,FORMFIELDOPTION,FORMRECORD,DOCUMENT,"
                             "DOCUMENTREVISION,REVISION");
}

QByteArray TestMetadataProcessor::scoreForm(const QByteArray &options)
{
    return R"({"Result": "OK", "Items": [
      {"ObjectType": "REPOSITORYLINK", "ID": 1901, "Name": "Main", "FormID": 1601,
       "Form": {"ID": 1601, "Name": "Main", "Fields": [
         {"ID": 6, "Name": "Score", "FormFieldType": "RATING", "Options": )" +
            options + "}]}}]}";
}

std::unique_ptr<MetadataProcessor> TestMetadataProcessor::processor(RestObject *destination,
                                                                    QList<int> foldersWithForms)
{
    auto p = std::make_unique<MetadataProcessor>(foldersWithForms, &list, f.held(), destination);
    p->setLogPath(f.localPath("metadata_log.txt"));
    return p;
}

void TestMetadataProcessor::prepare(MetadataProcessor &p)
{
    MetaDataModel *model = p.createMetadataModel({});
    p.initMetaData(model->getColumnCount());
    p.applyDefaults();
}

QList<QByteArray> TestMetadataProcessor::recordQueries()
{
    QList<QByteArray> out;
    for (const FakeRequest &r : f.service().requests())
        if (r.target.startsWith("/api/rest/FormRecord?"))
            out << r.target.mid(int(strlen("/api/rest/FormRecord?")));
    return out;
}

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
    QTest::newRow("one existing folder with forms wins, any letter case")
            << false << 1501 << QList<Entry>{{"sub/"}, {"sub/x.txt", 0}} << QList<int>{0}
            << QStringList{"Sub form"} << 1;
    QTest::newRow("existing folder in the project root")
            << true << 0 << QList<Entry>{{"META/"}} << QList<int>{0}
            << QStringList{"Main", "Revision"} << 16;
    QTest::newRow("two folders with forms: none")
            << false << 1501 << QList<Entry>{{"Sub/"}, {"Other/"}} << QList<int>{0, 1}
            << QStringList{} << 0;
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
    auto p = processor(toProject ? static_cast<RestObject *>(&project) : &destination,
                       foldersWithForms);
    MetaDataModel *model = p->createMetadataModel({});
    QVERIFY(model);
    QCOMPARE(model->isValid(), !forms.isEmpty());
    QStringList names;
    for (const RestForm &form : model->getForms())
        names << form.name;
    QCOMPARE(names, forms);
    QCOMPARE(model->getColumnCount(), columnCount);
    QCOMPARE(p->getMetaDataModel(), model);
    QCOMPARE(model->replacesDocument ? model->replacesDocument->size() : entries.size(),
             entries.size());
}

void TestMetadataProcessor::defaults()
{
    list = items({{"a.txt"}, {"d/"}, {"d/b.txt", 1}});
    auto p = processor(&meta, {});
    prepare(*p);
    const QDate today = QDate::currentDate();
    for (int i : {0, 2}) {
        const UploadItem &item = list.at(i);
        QCOMPARE(item.getMetaDataValues().size(), columns.size());
        QCOMPARE(item.getMetaData(col("Title")), QVariant(QString()));
        QCOMPARE(item.getMetaData(col("Kind")), QVariant("---"));
        QCOMPARE(item.getMetaData(col("Grade")), QVariant("High"));
        QCOMPARE(item.getMetaData(col("Empty")), QVariant(QString()));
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

void TestMetadataProcessor::existingMetadata()
{
    list = items({{"report.pdf", -1, true},
                  {"newdir/"},
                  {"newdir/Report.pdf", 1, true},
                  {"Broken.pdf", -1, true},
                  {"plain.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    p->fillInExistingMetadata({{1501, f.session()->getFolderDocuments(meta)}});

    // The record requests: r (form), f (folder), o (document or revision), in that
    // order; nothing for the same-named document one folder down; a failed form
    // doesn't stop the next one.
    QCOMPARE(recordQueries(),
             (QList<QByteArray>{"r=1601&f=1501&o=1701", "r=1602&f=1501&o=1801",
                                "r=1601&f=1501&o=1703", "r=1602&f=1501&o=1803"}));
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

    QCOMPARE(list.at(2).getMetaData(col("Title")), QVariant(QString()));
    QCOMPARE(list.at(3).getMetaData(col("Title")), QVariant(QString()));
    QCOMPARE(list.at(3).getMetaData(col("Change")), QVariant("after a failed form"));
    QCOMPARE(list.at(4).getMetaData(col("Title")), QVariant(QString()));
}

// A stored choice is the number of its record in the field's list, from 1
// ("Kind" has two); any other number leaves the default.
void TestMetadataProcessor::existingChoiceByNumber_data()
{
    QTest::addColumn<QByteArray>("stored"); // JSON value
    QTest::addColumn<QString>("value");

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

    QTest::newRow("no option") << QByteArray("[]") << 3 << 5;
    QTest::newRow("ten positions")
            << QByteArray(R"([{"Name": "NumStars", "Value": "10"}])") << 3 << 10;
    QTest::newRow("two of each: the last") << QByteArray(R"([{"Name": "NumStars", "Value": "4"},
        {"Name": "DefaultStar", "Value": "1"}, {"Name": "NumStars", "Value": "7"},
        {"Name": "DefaultStar", "Value": "2"}])")
                                           << 2 << 7;
    QTest::newRow("not a number") << QByteArray(R"([{"Name": "DefaultStar", "Value": "x"}])") << 0
                                  << 5;
}

void TestMetadataProcessor::ratingDefaults()
{
    QFETCH(QByteArray, options);
    QFETCH(int, stars);
    QFETCH(int, positions);

    scriptFormsOfMeta(scoreForm(options));
    list = items({{"a.txt"}, {"d/"}});
    auto p = processor(&meta, {});
    prepare(*p);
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
    const QList<QByteArray> plan{"r=1601&f=1501&o=1711", "r=1602&f=1501&o=1811"};
    QTest::newRow("remote name, not the local one")
            << top << "Plan [A].pdf" << plan << "Plan title";
    QTest::newRow("letter case ignored, first match")
            << top << "plan [a].PDF" << plan << "Plan title";
    QTest::newRow("without a remote name the local name")
            << top << QString() << QList<QByteArray>{"r=1601&f=1501&o=1713", "r=1602&f=1501&o=1813"}
            << QString();
    QTest::newRow("one folder down: none") << QList<Entry>{{"new/"}, {"new/Plan _A_.pdf", 0, true}}
                                           << "Plan [A].pdf" << QList<QByteArray>{} << QString();
}

void TestMetadataProcessor::existingMetadataOfRemoteName()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, remoteName);
    QFETCH(QList<QByteArray>, queries);
    QFETCH(QString, title);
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
    list.last().remoteName = remoteName;
    auto p = processor(&meta, {});
    prepare(*p);
    p->fillInExistingMetadata({{1501, f.session()->getFolderDocuments(meta)}});

    QCOMPARE(recordQueries(), queries);
    QCOMPARE(list.last().getMetaData(col("Title")), QVariant(title));
    QCOMPARE(list.last().getMetaData(col("Change")).toString().isEmpty(), title.isEmpty());
}

// A stored choice names the option's record by its id ("Kind" offers 11
// "Letter" and 12 "Memo, M"); a number that is no record's id counts the
// records from 1; anything else leaves the default.
void TestMetadataProcessor::storedChoice_data()
{
    QTest::addColumn<QByteArray>("stored"); // the JSON value
    QTest::addColumn<QString>("shown");
    QTest::newRow("id just under the first") << QByteArray(R"("10")") << "---";
    QTest::newRow("id of the first") << QByteArray(R"("11")") << "Letter";
    QTest::newRow("id of the last") << QByteArray(R"("12")") << "Memo, M";
    QTest::newRow("id just over the last") << QByteArray(R"("13")") << "---";
    QTest::newRow("id as a JSON number") << QByteArray("12") << "Memo, M";
    QTest::newRow("position 0") << QByteArray(R"("0")") << "---";
    QTest::newRow("position 1") << QByteArray(R"("1")") << "Letter";
    QTest::newRow("last position") << QByteArray(R"("2")") << "Memo, M";
    QTest::newRow("one past the last position") << QByteArray(R"("3")") << "---";
    QTest::newRow("no number") << QByteArray(R"("Memo")") << "---";
}

void TestMetadataProcessor::storedChoice()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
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

// Two entries of one name ("a.txt" at the top and in a folder): the row of
// a top-level sheet goes to the first of them in list order only.
void TestMetadataProcessor::rowGoesToTheFirstOfSameNamedEntries_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("top-level first")
            << QList<Entry>{{"a.txt"}, {"sub/"}, {"sub/a.txt", 1}} << 0 << 2;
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
    p->processMetadataXlsx(fixture("import_basic.xlsx"), false, -1, statuses);
    QCOMPARE(list.at(first).getMetaData(col("Title")), QVariant(QString::fromUtf8("Alpha été")));
    QCOMPARE(list.at(first).getDescription(), QString("first file"));
    QCOMPARE(list.at(second).getMetaData(col("Title")), QVariant(QString()));
    QCOMPARE(list.at(second).getDescription(), QString());
}

void TestMetadataProcessor::importAutomatic()
{
    list = items({{"a.txt"}, {"sub/"}, {"sub/b.txt", 1}, {"c.txt"}, {"r.txt", -1, false, true}});
    auto p = processor(&meta, {});
    prepare(*p);
    const QString sheet = fixture("import_basic.xlsx");
    p->processMetadataXlsx(sheet, false, -1, statuses);

    const UploadItem &a = list.at(0);
    QCOMPARE(a.getMetaData(col("Title")), QVariant(QString::fromUtf8("Alpha été")));
    QCOMPARE(a.getDescription(), QString("first file"));
    QCOMPARE(a.getDocumentStatus().getName(), QString("Final"));
    QCOMPARE(a.getMetaData(col("Pages")), QVariant("3.14"));
    QCOMPARE(a.getMetaData(col("Approved")), QVariant(true));
    QCOMPARE(a.getMetaData(col("When")), QVariant(QDateTime(QDate(2022, 12, 31), QTime(23, 59))));
    QCOMPARE(a.getMetaData(col("Kind")), QVariant("Memo, M"));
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
    QCOMPARE(b.getMetaData(col("Score")).value<StarRating>().rating, 0);
    QCOMPARE(b.getMetaData(col("Grade")), QVariant("Low"));

    const UploadItem &c = list.at(3);
    QCOMPARE(c.getMetaData(col("When")), QVariant(QDateTime(QDate(2023, 1, 2), QTime(3, 4))));
    QCOMPARE(c.getMetaData(col("Kind")), QVariant("---"));
    QCOMPARE(c.getMetaData(col("Approved")), QVariant(true)); // a boolean cell

    QCOMPARE(list.at(4).getMetaData(col("Title")), QVariant(QString())); // reservation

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
        const QString fixed = QString::number(numbers.at(i), 'f', 2);
        const QString text = QVariant(numbers.at(i)).toString();
        const QDate day(1900 + 97 * i, 1 + i % 12, 1 + i);
        QCOMPARE(item.getMetaData(col("Pages")), QVariant(fixed));
        QCOMPARE(item.getMetaData(col("Price")), QVariant(fixed));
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
    QCOMPARE(list.at(2).getMetaData(col("Pages")), QVariant(QString()));
    QCOMPARE(list.at(0).getMetaData(col("Title")), QVariant(QString()));

    // The first form isn't linked to revisions: a replaced document keeps its values.
    list = items({{"a.txt", -1, true}});
    auto q = processor(&meta, {});
    prepare(*q);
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
    QCOMPARE(log.last(), lastLine);
}

void TestMetadataProcessor::questionAnswered_data()
{
    QTest::addColumn<bool>("early"); // answered inside the signal, before the worker waits
    QTest::newRow("answer after the worker waits") << false;
    QTest::newRow("answer before the worker waits") << true;
}

void TestMetadataProcessor::questionAnswered()
{
    QFETCH(bool, early);
    list = items({{"a.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    const QVector<QVariant> initial = list.at(0).metaData;
    QList<QString> asked;
    MetaDataModel *shown = nullptr;
    QObject gui;
    connect(
            p.get(), &MetadataProcessor::metadataVerificationRequested, &gui,
            [&](QList<QString> headers, MetaDataModel *model, QList<int> *mapping) {
                asked = headers;
                shown = model;
                // Shorter than the headers: the rest are not used.
                *mapping = {col("Title"), -2};
                p->setVerified(true);
            },
            early ? Qt::DirectConnection : Qt::AutoConnection);
    // The same processor asks again and again; no answer is lost or reused.
    for (int round = 0; round < 100; ++round) {
        asked.clear();
        QVERIFY(runOnWorker(
                [&] { p->processMetadataXlsx(fixture("import_basic.xlsx"), true, -1, statuses); }));
        QCOMPARE(asked.size(), 12);
        QCOMPARE(shown, p->getMetaDataModel());
        QCOMPARE(list.at(0).getMetaData(col("Title")), QVariant(QString::fromUtf8("Alpha été")));
        QCOMPARE(list.at(0).getDescription(), QString("first file"));
        QCOMPARE(list.at(0).getMetaData(col("Pages")), QVariant(QString()));
        list[0].metaData = initial;
        list[0].description.clear();
    }
}

void TestMetadataProcessor::cancelAnswersTheQuestion()
{
    list = items({{"a.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    QObject gui;
    connect(p.get(), &MetadataProcessor::metadataVerificationRequested, &gui, [&] { p->cancel(); });
    QVERIFY(runOnWorker(
            [&] { p->processMetadataXlsx(fixture("import_basic.xlsx"), true, -1, statuses); }));
    QCOMPARE(list.at(0).getMetaData(col("Title")), QVariant(QString()));
    QCOMPARE(lines(f.localPath("metadata_log.txt")).last(),
             QString("the usage of the metadata.xlsx file was skipped"));
    // A later question is answered at once.
    p->processMetadataXlsx(fixture("import_basic.xlsx"), true, -1, statuses);
    QCOMPARE(list.at(0).getMetaData(col("Title")), QVariant(QString()));
}

// "Skip" in the header dialog: nothing from the sheet, and the log says so.
void TestMetadataProcessor::skipAnswerLeavesTheSheetUnused()
{
    list = items({{"a.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    QObject gui;
    connect(p.get(), &MetadataProcessor::metadataVerificationRequested, &gui,
            [&](QList<QString>, MetaDataModel *, QList<int> *mapping) {
                *mapping = {col("Title"), -2};
                p->setVerified(false);
            });
    QVERIFY(runOnWorker(
            [&] { p->processMetadataXlsx(fixture("import_basic.xlsx"), true, -1, statuses); }));
    QCOMPARE(list.at(0).getMetaData(col("Title")), QVariant(QString()));
    QCOMPARE(list.at(0).getDescription(), QString());
    QCOMPARE(lines(f.localPath("metadata_log.txt")).last(),
             QString("the usage of the metadata.xlsx file was skipped"));
}

void TestMetadataProcessor::detectsSpreadsheets()
{
    // Two spreadsheets in two folders: both read, neither asks, both left out.
    list = items({{"one/"},
                  {"one/metadata.xlsx", 0},
                  {"one/a.txt", 0},
                  {"two/"},
                  {"two/metadata.xlsx", 3},
                  {"two/a.txt", 3},
                  {"Metadata.xlsx"}});
    QFile::remove(list.at(1).fileInfo.absoluteFilePath());
    QFile::copy(fixture("import_gap.xlsx"), list.at(1).fileInfo.absoluteFilePath());
    QFile::remove(list.at(4).fileInfo.absoluteFilePath());
    QFile::copy(fixture("import_basic.xlsx"), list.at(4).fileInfo.absoluteFilePath());
    auto p = processor(&meta, {});
    prepare(*p);
    int questions = 0;
    connect(p.get(), &MetadataProcessor::metadataVerificationRequested, this, [&] { ++questions; });
    p->detectMetadataFiles(statuses);
    QCOMPARE(questions, 0);
    QCOMPARE(list.at(2).getMetaData(col("Title")), QVariant("Alpha"));
    QCOMPARE(list.at(5).getMetaData(col("Title")), QVariant(QString::fromUtf8("Alpha été")));
    QVERIFY(!list.at(1).selected);
    QVERIFY(!list.at(4).selected);
    QVERIFY(list.at(6).selected); // another letter case is an ordinary file
}

// A name or cell text with control characters can't break or forge a
// line of the metadata log; the log is private.
void TestMetadataProcessor::logLinesStayWhole()
{
    QFile::remove(f.localPath("metadata_log.txt"));
    auto p = processor(&meta, {});
    p->writeMetadataLog(QStringLiteral("filename 'a\r\nforged line.txt' matched\x01"));
    QCOMPARE(lines(f.localPath("metadata_log.txt")),
             QStringList{"filename 'a\\r\\nforged line.txt' matched\\x01"});
    QCOMPARE(QFile::permissions(f.localPath("metadata_log.txt")) &
                     (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther),
             QFileDevice::Permissions());
}

// A value that doesn't fit its field is never replaced by another one: the
// field stays empty and the log names row, column and text. A choice that
// names no record is the user's own text and is kept as written.
void TestMetadataProcessor::importLeavesUnfitValuesEmpty()
{
    const QStringList headers{"Day", "When", "Start", "Kind", "Grade", "Pages", "Price"};
    const QList<QStringList> rows{
            {"a.txt", "31/02/2024", "2022-12-31", "25:99", "nomatch", "Medium", "many", "cheap"},
            {"b.txt", "05/03/2024", "31/12/2022 23:59", "08:15", "Letter", "Low", "3.14159", "5"},
            {"c.txt", "2024-03-06", "", "", "", "", "", ""}};
    QByteArray sheet;
    const auto row = [&](int r, const QStringList &cells) {
        sheet += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 0; c < cells.size(); ++c)
            if (!cells.at(c).isEmpty())
                sheet += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(r) +
                        "\" t=\"inlineStr\"><is><t>" + cells.at(c).toUtf8() + "</t></is></c>";
        sheet += "</row>";
    };
    row(1, QStringList{"file"} + headers);
    for (int i = 0; i < rows.size(); ++i)
        row(i + 2, rows.at(i));
    const QString path = f.localPath("metadata.xlsx");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(XlsxBuilder::zip(XlsxBuilder::workbook(sheet)));
    file.close();

    list = items({{"a.txt"}, {"b.txt"}, {"c.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    p->processMetadataXlsx(path, false, -1, statuses);

    const UploadItem &a = list.at(0);
    const QStringList choices{"Kind", "Grade"};
    for (int c = 1; c < rows.at(0).size(); ++c) {
        const QString &header = headers.at(c - 1);
        QCOMPARE(a.getMetaData(col(header)),
                 QVariant(choices.contains(header) ? rows.at(0).at(c) : QString()));
    }
    const QStringList log = lines(f.localPath("metadata_log.txt"));
    for (int c = 1; c < rows.at(0).size(); ++c) {
        const QString &header = headers.at(c - 1);
        const QString expected =
                QString("row 2, column '%1': the value '%2' %3 the field")
                        .arg(header, rows.at(0).at(c),
                             choices.contains(header) ? "matches no choice of" : "does not fit");
        QVERIFY2(std::any_of(log.cbegin(), log.cend(),
                             [&](const QString &line) { return line.startsWith(expected); }),
                 qPrintable(expected));
    }
    QCOMPARE(std::count_if(log.cbegin(), log.cend(),
                           [](const QString &line) { return line.contains("does not fit"); }),
             long(headers.size() - choices.size()));
    QCOMPARE(std::count_if(log.cbegin(), log.cend(),
                           [](const QString &line) { return line.contains("matches no choice"); }),
             long(choices.size()));

    const UploadItem &b = list.at(1);
    QCOMPARE(b.getMetaData(col("Day")), QVariant(QDate(2024, 3, 5)));
    QCOMPARE(b.getMetaData(col("When")), QVariant(QDateTime(QDate(2022, 12, 31), QTime(23, 59))));
    QCOMPARE(b.getMetaData(col("Start")), QVariant(QTime(8, 15)));
    QCOMPARE(b.getMetaData(col("Kind")), QVariant("Letter"));
    QCOMPARE(b.getMetaData(col("Grade")), QVariant("Low"));
    QCOMPARE(b.getMetaData(col("Pages")), QVariant("3.14"));
    QCOMPARE(b.getMetaData(col("Price")), QVariant("5.00"));
    const UploadItem &c = list.at(2);
    QCOMPARE(c.getMetaData(col("Day")), QVariant(QDate(2024, 3, 6)));
    QCOMPARE(c.getMetaData(col("Grade")), QVariant("High")); // required, empty cell: the first

    // Start: a required relation left empty is refused with the usual message;
    // the text kept as written names no record, and is refused too.
    const MetaDataModel *model = p->getMetaDataModel();
    QString message;
    QVERIFY(!model->validate(col("Grade"), QString(), false, false, &message));
    QCOMPARE(message, QString("Field 'Grade' is required to be filled in"));
    QVERIFY(!model->validate(col("Grade"), a.getMetaData(col("Grade")), false, false, &message));
    QCOMPARE(message, QString("Field 'Grade' has no choice 'Medium'"));
    QVERIFY(model->validate(col("Grade"), b.getMetaData(col("Grade")), false, false, nullptr));
    QVERIFY(model->validate(col("Day"), a.getMetaData(col("Day")), false, false, nullptr));
}

// Without a question, a header links to the first column whose field has
// exactly its name; else "description" and "status" in any letters link to
// the description and status; any other header is not used.
void TestMetadataProcessor::importLinksHeadersByName()
{
    scriptFormsOfMeta(R"({"Result": "OK", "Items": [
      {"ObjectType": "REPOSITORYLINK", "ID": 1901, "Name": "Main", "FormID": 1601,
       "Form": {"ID": 1601, "Name": "Main", "Fields": [
         {"ID": 1, "Name": "Title", "FormFieldType": "TEXT"},
         {"ID": 2, "Name": "Description", "FormFieldType": "TEXT"}]}},
      {"ObjectType": "REPOSITORYLINK", "ID": 1902, "Name": "Second", "FormID": 1602,
       "Form": {"ID": 1602, "Name": "Second", "Fields": [
         {"ID": 3, "Name": "Title", "FormFieldType": "TEXT"}]}}]})");
    list = items({{"a.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    QCOMPARE(p->getMetaDataModel()->getColumnCount(), 3);
    p->processMetadataXlsx(fixture("import_headers.xlsx"), false, -1, statuses);

    const UploadItem &a = list.at(0);
    QCOMPARE(a.getMetaData(0), QVariant("T1"));      // the first Title
    QCOMPARE(a.getMetaData(1), QVariant("D1"));      // the field named Description
    QCOMPARE(a.getMetaData(2), QVariant(QString())); // the second Title
    QCOMPARE(a.getDescription(), QString("D2"));
    QCOMPARE(a.getDocumentStatus().getName(), QString("Final"));
    const QStringList log = lines(f.localPath("metadata_log.txt"));
    const QStringList links{"'Title' <-> 'Title' (TEXT)",
                            "'title' is not used",
                            "'Description' <-> 'Description' (TEXT)",
                            "'DESCRIPTION' <->  Description",
                            "'status' <->  Status",
                            "'Other' is not used"};
    const int at = log.indexOf("and were linked to their corresponding form fields");
    QVERIFY(at >= 0);
    QCOMPARE(log.mid(at + 1, links.size()), links);
}

// A row fills an entry that replaces a document only when the first form
// is linked to revisions; an entry that replaces a reservation never.
void TestMetadataProcessor::importWhichEntriesLoad_data()
{
    QTest::addColumn<bool>("linked"); // the first form to revisions
    QTest::addColumn<bool>("replacesDocument");
    QTest::addColumn<bool>("replacesReservation");
    QTest::addColumn<QString>("reason"); // empty: loaded

    const QString document = "because document already exist on server";
    const QString reservation = "because item will replace reservation";
    QTest::newRow("new file") << false << false << false << QString();
    QTest::newRow("new file, linked form") << true << false << false << QString();
    QTest::newRow("revision") << false << true << false << document;
    QTest::newRow("revision, linked form") << true << true << false << QString();
    QTest::newRow("reservation") << false << false << true << reservation;
    QTest::newRow("reservation, linked form") << true << false << true << reservation;
    QTest::newRow("revision of a reservation, linked form") << true << true << true << reservation;
}

void TestMetadataProcessor::importWhichEntriesLoad()
{
    QFETCH(bool, linked);
    QFETCH(bool, replacesDocument);
    QFETCH(bool, replacesReservation);
    QFETCH(QString, reason);

    scriptFormsOfMeta(R"({"Result": "OK", "Items": [
      {"ObjectType": "REPOSITORYLINK", "ID": 1901, "Name": "Main", "FormID": 1601,
       "LinkToRevision": )" +
                      QByteArray(linked ? "true" : "false") +
                      R"(, "Form": {"ID": 1601, "Name": "Main", "Fields": [
         {"ID": 1, "Name": "Title", "FormFieldType": "TEXT"}]}}]})");
    list = items({{"a.txt", -1, replacesDocument, replacesReservation}});
    auto p = processor(&meta, {});
    prepare(*p);
    QCOMPARE(p->getMetaDataModel()->forms.value(0).isLinkToRevision(), linked);
    p->processMetadataXlsx(fixture("import_gap.xlsx"), false, -1, statuses);
    QCOMPARE(list.at(0).getMetaData(0), QVariant(reason.isEmpty() ? "Alpha" : QString()));
    const QStringList log = lines(f.localPath("metadata_log.txt"));
    QCOMPARE(log.contains("a.txt - Title - Alpha"), reason.isEmpty());
    if (!reason.isEmpty())
        QVERIFY2(std::any_of(log.cbegin(), log.cend(),
                             [&](const QString &line) { return line.contains(reason); }),
                 qPrintable(log.join('\n')));
}

// A choice cell names a record by its first value: the first record with
// that value gives its full text; a text that names none is the user's own
// and is kept as written, with a log line.
void TestMetadataProcessor::importChoiceCells_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("field"); // Kind not required, Grade required
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("unmatched"); // logged as kept as written

    QTest::newRow("first record") << "first.txt"
                                  << "Kind"
                                  << "Letter" << false;
    QTest::newRow("first record, required") << "first.txt"
                                            << "Grade"
                                            << "High" << false;
    QTest::newRow("two records of one first value: the first") << "shared.txt"
                                                               << "Kind"
                                                               << "Memo, M" << false;
    QTest::newRow("two records of one first value, required: the first") << "shared.txt"
                                                                         << "Grade"
                                                                         << "Low, first" << false;
    QTest::newRow("last record") << "last.txt"
                                 << "Kind"
                                 << "Note" << false;
    QTest::newRow("last record, required") << "last.txt"
                                           << "Grade"
                                           << "Top" << false;
    QTest::newRow("no record: kept as written") << "none.txt"
                                                << "Kind"
                                                << "Notes" << true;
    QTest::newRow("no record, required: kept as written") << "none.txt"
                                                          << "Grade"
                                                          << "Medium" << true;
    QTest::newRow("other letter case: no record") << "case.txt"
                                                  << "Kind"
                                                  << "memo" << true;
    QTest::newRow("other letter case, required: no record") << "case.txt"
                                                            << "Grade"
                                                            << "low" << true;
    QTest::newRow("empty cell") << "empty.txt"
                                << "Kind"
                                << "---" << false;
    QTest::newRow("empty cell, required: the first record") << "empty.txt"
                                                            << "Grade"
                                                            << "High" << false;
    QTest::newRow("---") << "dash.txt"
                         << "Kind"
                         << "---" << false;
    QTest::newRow("---, required: no record") << "dash.txt"
                                              << "Grade"
                                              << "---" << true;
}

void TestMetadataProcessor::importChoiceCells()
{
    QFETCH(QString, file);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, unmatched);

    scriptFormsOfMeta(R"({"Result": "OK", "Items": [
      {"ObjectType": "REPOSITORYLINK", "ID": 1901, "Name": "Main", "FormID": 1601,
       "Form": {"ID": 1601, "Name": "Main", "Fields": [
         {"ID": 2, "Name": "Kind", "FormFieldType": "CHOICE", "Records": [
           {"ID": 11, "Fields": [{"FormFieldType": "TEXT", "Value": "Letter"}]},
           {"ID": 12, "Fields": [{"FormFieldType": "TEXT", "Value": "Memo"},
                                 {"FormFieldType": "TEXT", "Value": "M"}]},
           {"ID": 13, "Fields": [{"FormFieldType": "TEXT", "Value": "Memo"},
                                 {"FormFieldType": "TEXT", "Value": "N"}]},
           {"ID": 14, "Fields": [{"FormFieldType": "TEXT", "Value": "Note"}]}]},
         {"ID": 3, "Name": "Grade", "FormFieldType": "RELATION", "Required": true, "Records": [
           {"ID": 21, "Fields": [{"FormFieldType": "TEXT", "Value": "High"}]},
           {"ID": 22, "Fields": [{"FormFieldType": "TEXT", "Value": "Low"},
                                 {"FormFieldType": "TEXT", "Value": "first"}]},
           {"ID": 23, "Fields": [{"FormFieldType": "TEXT", "Value": "Low"},
                                 {"FormFieldType": "TEXT", "Value": "second"}]},
           {"ID": 24, "Fields": [{"FormFieldType": "TEXT", "Value": "Top"}]}]}
       ]}}]})");
    list = items({{file}});
    auto p = processor(&meta, {});
    prepare(*p);
    const MetaDataModel *model = p->getMetaDataModel();
    QCOMPARE(model->getColumnCount(), 2);
    const int column = model->getColumn(field);
    QVERIFY(column >= 0);
    p->processMetadataXlsx(fixture("import_choices.xlsx"), false, -1, statuses);

    QCOMPARE(list.at(0).getMetaData(column), QVariant(value));
    const QStringList log = lines(f.localPath("metadata_log.txt"));
    const QString kept =
            QString("the value '%1' matches no choice of the field %2").arg(value, field);
    QCOMPARE(std::count_if(log.cbegin(), log.cend(),
                           [&](const QString &line) { return line.contains(kept); }),
             long(unmatched ? 1 : 0));
    QVERIFY(!std::any_of(log.cbegin(), log.cend(),
                         [](const QString &line) { return line.contains("does not fit"); }));
}

// A rating cell's positions are the field's last "NumStars" option, 5
// without one.
void TestMetadataProcessor::importRatingPositions_data()
{
    QTest::addColumn<QByteArray>("options"); // of the field "Score", as JSON
    QTest::addColumn<int>("positions");

    QTest::newRow("no option") << QByteArray("[]") << 5;
    QTest::newRow("one") << QByteArray(R"([{"Name": "NumStars", "Value": "4"}])") << 4;
    QTest::newRow("two: the last") << QByteArray(R"([{"Name": "NumStars", "Value": "4"},
        {"Name": "DefaultStar", "Value": "2"}, {"Name": "NumStars", "Value": "7"}])")
                                   << 7;
    QTest::newRow("not a number") << QByteArray(R"([{"Name": "NumStars", "Value": "x"}])") << 0;
}

void TestMetadataProcessor::importRatingPositions()
{
    QFETCH(QByteArray, options);
    QFETCH(int, positions);

    scriptFormsOfMeta(scoreForm(options));
    list = items({{"a.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    QCOMPARE(p->getMetaDataModel()->getColumnCount(), 1);
    p->processMetadataXlsx(fixture("import_basic.xlsx"), false, -1, statuses);
    const StarRating rating = list.at(0).getMetaData(0).value<StarRating>();
    QCOMPARE(rating.rating, 4);
    QCOMPARE(rating.maxRating, positions);
}

// The status a spreadsheet names: the first of that name, letter case
// ignored; else the project's first status; else an empty one.
void TestMetadataProcessor::documentStatusByName_data()
{
    QTest::addColumn<QStringList>("names"); // the project's statuses, ids from 1
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");

    const QStringList three{"Draft", "Final", "final"};
    QTest::newRow("first status") << three << "Draft" << 1;
    QTest::newRow("other letter case") << three << "DRAFT" << 1;
    QTest::newRow("two of one name: the first") << three << "final" << 2;
    QTest::newRow("last status") << QStringList{"Draft", "Final", "Issued"} << "issued" << 3;
    QTest::newRow("no such name: the first status") << three << "Issued" << 1;
    QTest::newRow("empty name: the first status") << three << "" << 1;
    QTest::newRow("no statuses") << QStringList{} << "Draft" << 0;
}

void TestMetadataProcessor::documentStatusByName()
{
    QFETCH(QStringList, names);
    QFETCH(QString, name);
    QFETCH(int, id);
    QList<RestDocumentStatus> projectStatuses;
    for (int i = 0; i < names.size(); ++i)
        projectStatuses.append(RestDocumentStatus(i + 1, names.at(i), i + 1));
    const RestDocumentStatus found = MetadataProcessor::findDocumentStatus(projectStatuses, name);
    QCOMPARE(found.getId(), id);
    QCOMPARE(found.getName(), id > 0 ? names.at(id - 1) : QString());
}

OVT_TEST_MAIN(TestMetadataProcessor)
#include "tst_metadataprocessor.moc"
