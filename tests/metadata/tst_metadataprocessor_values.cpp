// The values a sheet's cells give: unfit values, headers linked by name,
// which entries load, choice and rating cells, and the document status.
#include "MetadataProcessorTestSupport.h"
#include "TestMetadataProcessor.h"
#include "XlsxBuilder.h"

#include "base/StarRating.h"
#include "transfer/MetadataProcessor.h"

#include <QFile>
#include <QtTest>

#include <algorithm>

// A value that doesn't fit its field is never replaced by another one: the
// field stays empty and the log names row, column and text. A choice that
// names no record is the user's own text and is kept as written.
void TestMetadataProcessor::importLeavesUnfitValuesEmpty()
{
    // Seven fields follow the file-name column, so the header row fills columns A to H: A is
    // "file", B is "Day" and H is "Price". Kind and Grade are the choice fields; every other
    // header is a plain value field.
    const QStringList headers{"Day", "When", "Start", "Kind", "Grade", "Pages", "Price"};
    // Row a.txt holds only values its fields refuse, such as 31/02/2024 or 25:99. Row b.txt holds
    // accepted forms of every field. Row c.txt fills only Day, so its other cells are left out of
    // the sheet.
    const QList<QStringList> rows{
            {"a.txt", "31/02/2024", "2022-12-31", "25:99", "nomatch", "Medium", "many", "cheap"},
            {"b.txt", "05/03/2024", "31/12/2022 23:59", "08:15", "Letter", "Low", "3.14159", "5"},
            {"c.txt", "2024-03-06", "", "", "", "", "", ""}};
    QByteArray sheet;
    // Writes one sheet row as inline-string cells. An empty text writes no cell at all, which
    // leaves a gap in the row instead of an empty string. The cell reference is 'A' + c plus the
    // row number, so c = 2 in row 3 gives "C3". That form is right here because no row has more
    // than eight cells.
    const auto row = [&](int r, const QStringList &cells) {
        sheet += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 0; c < cells.size(); ++c)
            if (!cells.at(c).isEmpty())
                sheet += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(r) +
                        "\" t=\"inlineStr\"><is><t>" + cells.at(c).toUtf8() + "</t></is></c>";
        sheet += "</row>";
    };
    // Sheet row 1 is the header row. It is "file" followed by the seven field names.
    row(1, QStringList{"file"} + headers);
    // Data rows start at sheet row 2, so rows.at(0) is the "row 2" named in the log checks below.
    for (int i = 0; i < rows.size(); ++i)
        row(i + 2, rows.at(i));
    const QString path = f.localPath("metadata.xlsx");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The sheet is wrapped in a workbook and zipped, so the processor reads a real .xlsx file at
    // path.
    file.write(XlsxBuilder::zip(XlsxBuilder::workbook(sheet)));
    file.close();

    // There is one entry for each data row, matched by the file name in column A.
    list = items({{"a.txt"}, {"b.txt"}, {"c.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    // Passing false here means no header question is raised. The headers are linked to fields by
    // name alone.
    p->processMetadataXlsx(path, false, -1, statuses);

    const UploadItem &a = list.at(0);
    const QStringList choices{"Kind", "Grade"};
    // Starts at 1 because cell 0 is the file name; cell c belongs to header c - 1. For example, c
    // = 4 is "Kind" with "nomatch", which is kept as written, while c = 1 is "Day" with
    // "31/02/2024", which leaves the field empty.
    for (int c = 1; c < rows.at(0).size(); ++c) {
        const QString &header = headers.at(c - 1);
        QCOMPARE(a.getMetaData(col(header)),
                 QVariant(choices.contains(header) ? rows.at(0).at(c) : QString()));
    }
    const QStringList log = lines(f.localPath("metadata_log.txt"));
    for (int c = 1; c < rows.at(0).size(); ++c) {
        const QString &header = headers.at(c - 1);
        // For c = 1 the expected prefix is "row 2, column 'Day': the value '31/02/2024' does not
        // fit the field". startsWith allows the log line to carry more text after it.
        const QString expected =
                QString("row 2, column '%1': the value '%2' %3 the field")
                        .arg(header, rows.at(0).at(c),
                             choices.contains(header) ? "matches no choice of" : "does not fit");
        QVERIFY2(std::any_of(log.cbegin(), log.cend(),
                             [&](const QString &line) { return line.startsWith(expected); }),
                 qPrintable(expected));
    }
    // The counts cover the whole log: 7 − 2 = 5 "does not fit" lines and 2 "matches no choice"
    // lines. All of them come from a.txt, so rows b.txt and c.txt add no such line, not even for
    // their empty cells.
    QCOMPARE(std::count_if(log.cbegin(), log.cend(),
                           [](const QString &line) { return line.contains("does not fit"); }),
             long(headers.size() - choices.size()));
    QCOMPARE(std::count_if(log.cbegin(), log.cend(),
                           [](const QString &line) { return line.contains("matches no choice"); }),
             long(choices.size()));

    const UploadItem &b = list.at(1);
    // Day accepts dd/MM/yyyy, and When accepts dd/MM/yyyy HH:mm. Start accepts HH:mm.
    QCOMPARE(b.getMetaData(col("Day")), QVariant(QDate(2024, 3, 5)));
    QCOMPARE(b.getMetaData(col("When")), QVariant(QDateTime(QDate(2022, 12, 31), QTime(23, 59))));
    QCOMPARE(b.getMetaData(col("Start")), QVariant(QTime(8, 15)));
    QCOMPARE(b.getMetaData(col("Kind")), QVariant("Letter"));
    QCOMPARE(b.getMetaData(col("Grade")), QVariant("Low"));
    // Numbers are stored as text with two decimals: 3.14159 becomes "3.14" and 5 becomes "5.00".
    QCOMPARE(b.getMetaData(col("Pages")), QVariant("3.14"));
    QCOMPARE(b.getMetaData(col("Price")), QVariant("5.00"));
    const UploadItem &c = list.at(2);
    QCOMPARE(c.getMetaData(col("Day")), QVariant(QDate(2024, 3, 6)));
    QCOMPARE(c.getMetaData(col("Grade")), QVariant("High")); // required, empty cell: the first

    // Start: a required relation left empty is refused with the usual message;
    // the text kept as written names no record, and is refused too.
    const MetaDataModel *model = p->getMetaDataModel();
    // validate fills message with the reason it refuses a value.
    QString message;
    QVERIFY(!model->validate(col("Grade"), QString(), false, false, &message));
    QCOMPARE(message, QString("Field 'Grade' is required to be filled in"));
    // The "Medium" kept from a.txt names no record of Grade, so validation refuses it with the
    // field and the text.
    QVERIFY(!model->validate(col("Grade"), a.getMetaData(col("Grade")), false, false, &message));
    QCOMPARE(message, QString("Field 'Grade' has no choice 'Medium'"));
    QVERIFY(model->validate(col("Grade"), b.getMetaData(col("Grade")), false, false, nullptr));
    // The empty Day left on a.txt passes validation, so Day is not a required field.
    QVERIFY(model->validate(col("Day"), a.getMetaData(col("Day")), false, false, nullptr));
}

// Without a question, a header links to the first column whose field has
// exactly its name; else "description" and "status" in any letters link to
// the description and status; any other header is not used.
void TestMetadataProcessor::importLinksHeadersByName()
{
    // There are two forms. Main has Title and Description, and Second has another Title, which
    // gives three columns in that order (checked next).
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
    // The columns follow the order of the forms' fields: 0 is Main's Title, 1 is Description and 2
    // is Second's Title. The first exact name match wins, so column 2 gets nothing from the sheet.
    QCOMPARE(a.getMetaData(0), QVariant("T1"));      // the first Title
    QCOMPARE(a.getMetaData(1), QVariant("D1"));      // the field named Description
    QCOMPARE(a.getMetaData(2), QVariant(QString())); // the second Title
    // "DESCRIPTION" differs in letter case from the field name, so it falls back to the entry's
    // description instead of a field.
    QCOMPARE(a.getDescription(), QString("D2"));
    QCOMPARE(a.getDocumentStatus().getName(), QString("Final"));
    const QStringList log = lines(f.localPath("metadata_log.txt"));
    const QStringList links{"'Title' <-> 'Title' (TEXT)",
                            "'title' is not used",
                            "'Description' <-> 'Description' (TEXT)",
                            "'DESCRIPTION' <->  Description",
                            "'status' <->  Status",
                            "'Other' is not used"};
    // The link lines follow this log line directly, one for each header in sheet order. "'title'
    // is not used" shows that field names must match in letter case and that only description and
    // status are matched in any letters.
    const int at = log.indexOf("and were linked to their corresponding form fields");
    QVERIFY(at >= 0);
    QCOMPARE(log.mid(at + 1, links.size()), links);
}

// A row fills an entry that replaces a document only when the first form
// is linked to revisions; an entry that replaces a reservation never.
void TestMetadataProcessor::importWhichEntriesLoad_data()
{
    // These columns make up the table given by the note above the test: reason holds the log text
    // expected when the row is not loaded.
    QTest::addColumn<bool>("linked"); // the first form to revisions
    QTest::addColumn<bool>("replacesDocument");
    QTest::addColumn<bool>("replacesReservation");
    QTest::addColumn<QString>("reason"); // empty: loaded

    const QString document = "because document already exist on server";
    const QString reservation = "because item will replace reservation";
    // A reservation is refused whatever the flags are. A revision is loaded only when the form is
    // linked to revisions.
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

    // The flag is written into the form's JSON as a literal true or false.
    scriptFormsOfMeta(R"({"Result": "OK", "Items": [
      {"ObjectType": "REPOSITORYLINK", "ID": 1901, "Name": "Main", "FormID": 1601,
       "LinkToRevision": )" +
                      QByteArray(linked ? "true" : "false") +
                      R"(, "Form": {"ID": 1601, "Name": "Main", "Fields": [
         {"ID": 1, "Name": "Title", "FormFieldType": "TEXT"}]}}]})");
    list = items({{"a.txt", -1, replacesDocument, replacesReservation}});
    auto p = processor(&meta, {});
    prepare(*p);
    // This checks that the scripted flag reached the model's first form before importing.
    QCOMPARE(p->getMetaDataModel()->forms.value(0).isLinkToRevision(), linked);
    p->processMetadataXlsx(fixture("import_gap.xlsx"), false, -1, statuses);
    // A loaded entry takes "Alpha" from the fixture in column 0; a refused one stays empty.
    QCOMPARE(list.at(0).getMetaData(0), QVariant(reason.isEmpty() ? "Alpha" : QString()));
    const QStringList log = lines(f.localPath("metadata_log.txt"));
    // The line "a.txt - Title - Alpha" is logged only for a loaded entry.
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
    // Kind is a CHOICE field without Required, and Grade is a required RELATION. Each file row of
    // the fixture fills both fields.
    QTest::addColumn<QString>("field"); // Kind not required, Grade required
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("unmatched"); // logged as kept as written

    QTest::newRow("first record") << "first.txt"
                                  << "Kind"
                                  << "Letter" << false;
    QTest::newRow("first record, required") << "first.txt"
                                            << "Grade"
                                            << "High" << false;
    // "Memo" is the first value of records 12 and 13. The first one wins, and its values are
    // joined as "Memo, M".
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
    // Matching by first value is case sensitive, so "memo" finds no record and is kept as written.
    QTest::newRow("other letter case: no record") << "case.txt"
                                                  << "Kind"
                                                  << "memo" << true;
    QTest::newRow("other letter case, required: no record") << "case.txt"
                                                            << "Grade"
                                                            << "low" << true;
    // An empty cell gives "---" for a field that is not required. For the required Grade it gives
    // the first record, "High".
    QTest::newRow("empty cell") << "empty.txt"
                                << "Kind"
                                << "---" << false;
    QTest::newRow("empty cell, required: the first record") << "empty.txt"
                                                            << "Grade"
                                                            << "High" << false;
    QTest::newRow("---") << "dash.txt"
                         << "Kind"
                         << "---" << false;
    // The text "---" in a required field names no record, so it is kept and logged. The same text
    // in Kind passes without a log line.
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

    // The two fields each have four records. Two of the records share a first value, so the test
    // can show which one wins.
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
    // getColumn looks up the column by field name, and the loop below relies on it existing.
    const int column = model->getColumn(field);
    QVERIFY(column >= 0);
    p->processMetadataXlsx(fixture("import_choices.xlsx"), false, -1, statuses);

    QCOMPARE(list.at(0).getMetaData(column), QVariant(value));
    const QStringList log = lines(f.localPath("metadata_log.txt"));
    const QString kept =
            QString("the value '%1' matches no choice of the field %2").arg(value, field);
    // Exactly one "kept as written" line is expected for an unmatched value, and none otherwise.
    QCOMPARE(std::count_if(log.cbegin(), log.cend(),
                           [&](const QString &line) { return line.contains(kept); }),
             long(unmatched ? 1 : 0));
    // A choice cell never counts as an unfit value, whatever its text.
    QVERIFY(!std::any_of(log.cbegin(), log.cend(),
                         [](const QString &line) { return line.contains("does not fit"); }));
}

// A rating cell's positions are the field's last "NumStars" option, 5
// without one.
void TestMetadataProcessor::importRatingPositions_data()
{
    QTest::addColumn<QByteArray>("options"); // of the field "Score", as JSON
    QTest::addColumn<int>("positions");

    // When a field has several NumStars options the last one counts; other option names are
    // ignored. A value that is not a number gives 0 positions.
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

    // scoreForm builds a form with the single field "Score" and these options, which gives one
    // column.
    scriptFormsOfMeta(scoreForm(options));
    list = items({{"a.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    QCOMPARE(p->getMetaDataModel()->getColumnCount(), 1);
    p->processMetadataXlsx(fixture("import_basic.xlsx"), false, -1, statuses);
    const StarRating rating = list.at(0).getMetaData(0).value<StarRating>();
    // The fixture's cell gives a rating of 4 in every row, even when the field has fewer
    // positions.
    QCOMPARE(rating.rating, 4);
    QCOMPARE(rating.maxRating, positions);
}

// The status a spreadsheet names: the first of that name, letter case
// ignored; else the project's first status; else an empty one.
void TestMetadataProcessor::documentStatusByName_data()
{
    // The project's statuses are created in list order, with ids 1, 2 and 3.
    QTest::addColumn<QStringList>("names"); // the project's statuses, ids from 1
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");

    // Both "Final" and "final" appear, to show that the first name match wins when letter case is
    // ignored.
    const QStringList three{"Draft", "Final", "final"};
    QTest::newRow("first status") << three << "Draft" << 1;
    QTest::newRow("other letter case") << three << "DRAFT" << 1;
    // "final" matches "Final" at id 2 before "final" at id 3.
    QTest::newRow("two of one name: the first") << three << "final" << 2;
    QTest::newRow("last status") << QStringList{"Draft", "Final", "Issued"} << "issued" << 3;
    QTest::newRow("no such name: the first status") << three << "Issued" << 1;
    QTest::newRow("empty name: the first status") << three << "" << 1;
    // With no statuses, the result is an empty status: id 0 and an empty name.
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
    // The expected name is looked up by id: id 2 gives names.at(1).
    QCOMPARE(found.getName(), id > 0 ? names.at(id - 1) : QString());
}
