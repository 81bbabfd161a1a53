// The remote-to-local drag payload: its exact bytes for ordinary names and a
// round trip of names and paths holding "}", quotes and backslashes.
#include "TestMain.h"

#include "rest/JSONParser.h"
#include "rest/RestDocument.h"
#include "rest/RestFolder.h"
#include "rest/RestProject.h"
#include "transfer/DragPayload.h"

namespace {

RestProject project(int id, const QString &name)
{
    // Only the id and the name vary; every other argument is fixed.
    return RestProject("Project", id, name, 0, "", "", "", 0, "", "", 0, 0, false, false, false);
}

RestFolder folder(int id, const QString &name, const QString &path, int projectId)
{
    // The fixed type "documents" and URL "u" reappear in the expected folder text in
    // exactBytes_data.
    return RestFolder("Folder", id, name, path, "documents", 0, projectId, "u", 0, 0, 0, 0,
                      RestFolderAccess());
}

RestDocument document(int id, const QString &name, int folderId)
{
    // The fixed values here, such as 5, 77, 10 and 2, reappear in the expected document text in
    // exactBytes_data.
    return RestDocument("Document", id, name, 1, folderId, "d", 5, QDateTime(), 1, 77, 10, 2, 0, 0,
                        0, "", 1, "");
}

// QDataStream's QString form written out by hand: 32-bit big-endian byte
// count, then UTF-16 big-endian.
QByteArray streamed(const QStringList &texts)
{
    // Example: "Ab" becomes 00 00 00 04, then 00 41 00 62. The length counts UTF-16 units, so a
    // character stored as a surrogate pair adds four bytes, and an empty list gives an empty
    // array.
    QByteArray bytes;
    for (const QString &text : texts) {
        const quint32 length = quint32(text.size() * 2);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((length >> shift) & 0xff));
        for (const QChar c : text) {
            bytes.append(char(c.unicode() >> 8));
            bytes.append(char(c.unicode() & 0xff));
        }
    }
    return bytes;
}

} // namespace

class TestDragPayload : public QObject
{
    Q_OBJECT

private slots:
    void exactBytes_data();
    void exactBytes();
    void parentRemotePath_data();
    void parentRemotePath();
    void roundTrip_data();
    void roundTrip();
    void brokenEntriesAreInvalid_data();
    void brokenEntriesAreInvalid();
};

void TestDragPayload::exactBytes_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("texts");
    // The expected JSON lists its keys in alphabetical order; each entry's whole text is compared,
    // so key order is part of the format.
    const QString folderAB =
            R"({"ID":12,"Name":"B","NrChildren":0,"NrItems":0,"ObjectType":"Folder","ParentID":0,)"
            R"("Path":"A/B","ProjectID":7,"Type":"documents","URL":"u"})";
    const QString document =
            R"({"AuthorID":5,"CheckedOutByID":0,"CheckedOutOn":"","ConversionStatus":0,)"
            R"("Description":"d","FolderID":12,"ID":30,"LastRevision":1,"Name":"Plan.pdf",)"
            R"("NrRevisions":1,"NrViews":0,"ObjectType":"Document","RevisionID":77,"RevisionNr":1,)"
            R"("Size":"10","StatusID":2,"Uploaded":""})";
    QTest::newRow("empty") << QStringList() << QStringList();
    // A project entry is its object alone, with nothing after it.
    QTest::newRow("project") << QStringList{DragPayload::projectEntry(project(7, "Alpha"))}
                             << QStringList{R"({"ID":7,"Name":"Alpha","ObjectType":"Project"})"};
    // A folder entry is its object followed directly by its parent's remote path; for a top-level
    // folder that is just the project name.
    QTest::newRow("top folder")
            << QStringList{DragPayload::folderEntry(folder(11, "Top", "Top", 7), "Alpha")}
            << QStringList{
                       R"({"ID":11,"Name":"Top","NrChildren":0,"NrItems":0,"ObjectType":"Folder",)"
                       R"("ParentID":0,"Path":"Top","ProjectID":7,"Type":"documents","URL":"u"}Alpha)"};
    // A document entry is its object followed by a second object holding the project id and its
    // folder's remote path, project name first.
    QTest::newRow("folder and its document")
            << QStringList{DragPayload::folderEntry(folder(12, "B", "A/B", 7), "Alpha"),
                           DragPayload::documentEntry(::document(30, "Plan.pdf", 12), 7, "Alpha",
                                                      "A/B")}
            << QStringList{folderAB + "Alpha/A",
                           document + R"({"ProjectID":7,"KerrelPath":"Alpha/A/B"})"};
    // The non-ASCII letter stays as itself rather than being written as a JSON escape.
    QTest::newRow("non-ASCII kept as is")
            << QStringList{DragPayload::documentEntry(::document(30, "Plan.pdf", 12), 7, "Ålpha",
                                                      "A/B")}
            << QStringList{document + R"({"ProjectID":7,"KerrelPath":"Ålpha/A/B"})"};
}

void TestDragPayload::exactBytes()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, texts);
    // The builders must produce the literal texts, encode must match the hand-streamed bytes, and
    // decode must give the texts back.
    QCOMPARE(entries, texts);
    const QByteArray payload = DragPayload::encode(entries);
    QCOMPARE(payload, streamed(texts));
    QCOMPARE(DragPayload::decode(payload), texts);
}

void TestDragPayload::parentRemotePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // The last path segment is dropped and the project name put in front: "A/B/C" gives
    // "Alpha/A/B", and "Top" leaves only "Alpha". A trailing slash makes the dropped segment
    // empty, so "A/B/" keeps all of "A/B".
    QTest::newRow("top") << "Top"
                         << "Alpha";
    QTest::newRow("nested") << "A/B"
                            << "Alpha/A";
    QTest::newRow("deep") << "A/B/C"
                          << "Alpha/A/B";
    QTest::newRow("document's") << "A/B/"
                                << "Alpha/A/B";
}

void TestDragPayload::parentRemotePath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(DragPayload::parentRemotePath("Alpha", path), expected);
}

void TestDragPayload::roundTrip_data()
{
    QTest::addColumn<QString>("projectName");
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("folderPath");
    QTest::addColumn<QString>("documentName");
    QTest::newRow("ordinary") << "Alpha"
                              << "B"
                              << "A/B"
                              << "Plan.pdf";
    // Location text follows the object's closing brace directly, so braces inside names and paths
    // check that the object's end is found with JSON strings taken into account.
    QTest::newRow("braces") << "Al}pha{"
                            << "B}"
                            << "A}/B}"
                            << "Plan}.pdf";
    QTest::newRow("quotes") << "\"Alpha\""
                            << "B\""
                            << "A\"/B"
                            << "\"Plan\".pdf";
    QTest::newRow("backslashes") << "Al\\pha\\"
                                 << "B\\"
                                 << "A\\/B\\"
                                 << "P\\lan.pdf\\";
    // Names holding the text of a type key check that the kind comes from the parsed object, not
    // from where that text appears.
    QTest::newRow("markers in names") << R"("ObjectType":"Project")"
                                      << R"("ObjectType":"Project"})"
                                      << "A/B"
                                      << R"(x"ObjectType":"Folder"})";
    // Tab, newline and other control characters must survive JSON escaping both ways.
    QTest::newRow("control characters") << "A\tB\n"
                                        << "B\x01"
                                        << "A/B"
                                        << "C\x7f";
}

void TestDragPayload::roundTrip()
{
    QFETCH(QString, projectName);
    QFETCH(QString, folderName);
    QFETCH(QString, folderPath);
    QFETCH(QString, documentName);
    const QByteArray payload = DragPayload::encode(
            {DragPayload::projectEntry(project(7, projectName)),
             DragPayload::folderEntry(folder(12, folderName, folderPath, 7), projectName),
             DragPayload::documentEntry(document(30, documentName, 12), 7, projectName,
                                        folderPath)});
    // read splits each entry into its kind, the object's JSON and the location text after it.
    const QList<DragPayload::Entry> entries = DragPayload::read(payload);
    QCOMPARE(entries.size(), 3);

    QCOMPARE(entries[0].kind, DragPayload::Entry::Project);
    QCOMPARE(JSONParser::parseProject(entries[0].objectJson).name, projectName);
    // A project carries no location.
    QVERIFY(entries[0].location.isEmpty());

    QCOMPARE(entries[1].kind, DragPayload::Entry::Folder);
    const RestFolder folderBack = JSONParser::parseFolder(entries[1].objectJson);
    QCOMPARE(folderBack.name, folderName);
    QCOMPARE(folderBack.path, folderPath);
    QCOMPARE(entries[1].location, DragPayload::parentRemotePath(projectName, folderPath));

    QCOMPARE(entries[2].kind, DragPayload::Entry::Document);
    const RestDocument documentBack = JSONParser::parseDocument(entries[2].objectJson);
    QCOMPARE(documentBack.name, documentName);
    QCOMPARE(documentBack.id, 30);
    int projectId = 0;
    QString kerrelPath;
    // The document's location is itself an object, read back here into a project id and a path.
    JSONParser::parseProjectPath(entries[2].location, &projectId, &kerrelPath);
    QCOMPARE(projectId, 7);
    QCOMPARE(kerrelPath, projectName + "/" + folderPath);
}

void TestDragPayload::brokenEntriesAreInvalid_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("no object") << "Alpha";
    // The string "A} never closes, so the brace lies inside it and the object has no end.
    QTest::newRow("unclosed") << R"({"ID":7,"Name":"A})";
    // A document needs its trailing location object; without it, or with it cut short, the entry
    // is invalid.
    QTest::newRow("document without location") << R"({"ID":30,"ObjectType":"Document"})";
    QTest::newRow("document with broken location")
            << R"({"ID":30,"ObjectType":"Document"}{"ProjectID":7,)";
}

void TestDragPayload::brokenEntriesAreInvalid()
{
    QFETCH(QString, text);
    QCOMPARE(DragPayload::parseEntry(text).kind, DragPayload::Entry::Invalid);
}

OVT_TEST_MAIN(TestDragPayload)
#include "tst_dragpayload.moc"
