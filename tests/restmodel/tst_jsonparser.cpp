// The answer readers, fed with the fake service's world files.
#include "TestMain.h"

#include "rest/JSONParser.h"
#include "rest/ListingScan.h"
#include "rest/ModelReader.h"
#include "rest/UnreadableAnswerException.h"

#include "WorldFiles.h"

#include <QTextCodec>

#include <functional>

namespace {

// Turns a date-time into comparable text. An invalid value becomes "invalid". A valid one becomes
// its ISO text plus "/utc" or "/other", so one string checks both the instant and the time spec
// the reader set.
QString iso(const QDateTime &dateTime)
{
    // The "reservation, IsLastRevision false" row expects "invalid": an upload time the reader
    // could not fill in shows as this word rather than as an empty string.
    if (!dateTime.isValid())
        return QStringLiteral("invalid");
    // Qt::ISODate writes a UTC time with a trailing "Z". The suffix repeats the spec on purpose: a
    // local time would print the same digits without the "Z" and end in "/other", so rows
    // expecting "Z/utc" catch a reader that forgot to mark the time as UTC.
    return dateTime.toString(Qt::ISODate) + (dateTime.timeSpec() == Qt::UTC ? "/utc" : "/other");
}

// Folds all eighteen rights into one text: the objectType, a colon, then one '1' or '0' per flag
// in a fixed order. For example "FolderAccess:010100000000000000" has positions 1 and 3 set, which
// are canView and canDownload. One compared string then covers every right at once.
QString accessText(const RestFolderAccess &a)
{
    // This order is the contract for every expected access string in the tables and for the key
    // list in oneFolderRight_data. Moving a flag here shifts each digit after it, and those rows
    // stop matching.
    const bool flags[] = {a.canViewOwn,
                          a.canView,
                          a.canPrint,
                          a.canDownload,
                          a.canAdd,
                          a.canAddRevisionOwn,
                          a.canAddRevision,
                          a.canAnnotate,
                          a.canEditOwn,
                          a.canEdit,
                          a.canDeleteOwn,
                          a.canDelete,
                          a.canAttachWorkflowOwn,
                          a.canAttachWorkflow,
                          a.canAddSubfolder,
                          a.canAttachFormOwn,
                          a.canAttachForm,
                          a.isAdmin};
    // An access object with no objectType yields text that starts straight with the colon. The
    // "folder odd: no access, nulls" row expects exactly ":000000000000000000".
    QString text = a.objectType + ':';
    for (bool flag : flags)
        text += flag ? '1' : '0';
    return text;
}

// Joins whole numbers with commas; an empty list gives an empty string. This lets an ID list such
// as a mail's recipients compare as one field, e.g. "502,503".
QString intList(const QList<int> &list)
{
    QStringList parts;
    for (int i : list)
        parts << QString::number(i);
    return parts.join(',');
}

// One map entry per project field. worldReaders compares only the keys a row lists, so each key
// here must spell a name used in the expected maps, or that row fails with "unknown field".
QVariantMap fields(const RestProject &p)
{
    return {{"objectType", p.objectType},
            {"id", p.id},
            {"name", p.name},
            {"childCount", p.childCount},
            {"address", p.address},
            {"city", p.city},
            {"zip", p.zip},
            {"details", p.details},
            {"timezone", p.timezone},
            {"countryId", p.countryId},
            {"adminRoleId", p.adminRoleId},
            {"createdById", p.createdById},
            {"locked", p.locked},
            {"active", p.active},
            {"free", p.free}};
}

// Same flat form for a folder. The rights are folded through accessText so all eighteen flags and
// the access objectType are compared in one value.
QVariantMap fields(const RestFolder &f)
{
    return {{"objectType", f.objectType},
            {"id", f.id},
            {"name", f.name},
            {"childCount", f.childCount},
            {"path", f.path},
            {"type", f.type},
            {"url", f.url},
            {"parentId", f.parentId},
            {"projectId", f.projectId},
            {"foldersCount", f.foldersCount},
            {"itemsCount", f.itemsCount},
            {"nrRepositoryLinks", f.nrRepositoryLinks},
            {"index", f.index},
            {"access", accessText(f.access)}};
}

// Document fields, with the upload time passed through iso so the rows check its time spec as well
// as its value. size stays a double, which is why the rows write it as 1234567.0 or 0.0.
QVariantMap fields(const RestDocument &d)
{
    return {{"objectType", d.objectType},
            {"id", d.id},
            {"name", d.name},
            {"childCount", d.childCount},
            {"nrRevisions", d.nrRevisions},
            {"folderId", d.folderId},
            {"authorId", d.authorId},
            {"revisionNr", d.revisionNr},
            {"revisionId", d.revisionId},
            {"statusId", d.statusId},
            {"conversionStatus", d.conversionStatus},
            {"nrViews", d.nrViews},
            {"checkedOutById", d.checkedOutById},
            {"lastRevision", d.lastRevision},
            {"size", d.size},
            {"description", d.description},
            {"checkedOutOn", d.checkedOutOn},
            {"revisionName", d.revisionName},
            {"uploaded", iso(d.uploaded)}};
}

// Contact fields with no nesting; objectType is compared as the reader left it, e.g. "CONTACT" in
// the own-contact row.
QVariantMap fields(const RestContact &c)
{
    return {{"objectType", c.objectType},
            {"firstName", c.firstName},
            {"lastName", c.lastName},
            {"address", c.address},
            {"city", c.city},
            {"zip", c.zip},
            {"state", c.state},
            {"phone", c.phone},
            {"fax", c.fax},
            {"mobile", c.mobile},
            {"email", c.email},
            {"function", c.function},
            {"id", c.id},
            {"countryId", c.countryId},
            {"organizationId", c.organizationId},
            {"isAdmin", c.isAdmin}};
}

// Document statuses expose their fields through getters, so only ID, name and sequence are
// compared.
QVariantMap fields(const RestDocumentStatus &s)
{
    return {{"id", s.getId()}, {"name", s.getName()}, {"sequence", s.getSequence()}};
}

// Mail fields. The expanded recipients and attachments are reduced to short texts joined by ';',
// so whether the reader filled the nested objects can be checked without one key per nested field.
QVariantMap fields(const RestMail &m)
{
    // Each list stays empty when the mail carries no expanded objects, and its joined text is then
    // "". The "mail ids only" row relies on this and expects "to" to be empty while "toIds" still
    // lists "501,0".
    QStringList to, cc, attachments;
    for (const RestContact &c : m.to)
        to << QString::number(c.id) + ' ' + c.firstName;
    for (const RestContact &c : m.cc)
        cc << QString::number(c.id) + ' ' + c.firstName;
    // Each attachment becomes "ID name size".
    for (const RestDocument &d : m.attachments)
        attachments << QString::number(d.id) + ' ' + d.name + ' ' +
                        QString::number(d.size, 'g', 10);
    return {{"objectType", m.objectType},
            {"id", m.id},
            {"name", m.name},
            {"childCount", m.childCount},
            {"folderId", m.folderId},
            {"authorId", m.authorId},
            {"priority", m.priority},
            {"date", iso(m.date)},
            {"subject", m.subject},
            {"body", m.body},
            {"toIds", intList(m.toIds)},
            {"ccIds", intList(m.ccIds)},
            {"attachmentIds", intList(m.attachmentIds)},
            {"author",
             QString::number(m.author.id) + ' ' + m.author.firstName + ' ' + m.author.lastName +
                     ' ' + m.author.email},
            {"to", to.join(';')},
            {"cc", cc.join(';')},
            {"attachments", attachments.join(';')}};
}

// Repository link fields, with the edit right and form ID read through getters.
QVariantMap fields(const RestRepositoryLink &l)
{
    return {{"objectType", l.objectType},
            {"id", l.id},
            {"name", l.name},
            {"sourceType", l.sourceType},
            {"sourceId", l.sourceId},
            {"targetType", l.targetType},
            {"targetId", l.targetId},
            {"useFieldsInName", l.useFieldsInName},
            {"reservationDelimiter",
             l.reservationDelimiter.isNull() ? QString("null") : QString(l.reservationDelimiter)},
            {"canEdit", l.getCanEdit()},
            {"formId", l.getFormId()}};
}

// A field as "name:TYPE:id:query:required:columns[options]{records}(children)".
QString fieldText(const RestFormField &f)
{
    // Each option becomes "objectType ID name=value", and each query record becomes "ID text".
    // Children are turned into text by this same function, so nesting of any depth reads the same
    // way.
    QStringList options, records, children;
    for (const RestFormFieldOption &o : f.getOptions())
        options << o.objectType + ' ' + QString::number(o.id) + ' ' + o.name + '=' + o.getValue();
    for (const RestQueryRecord &r : f.getQuery().getRecords())
        records << QString::number(r.id) + ' ' + r.text;
    // A parent's children are joined by spaces inside its parentheses. In the form row, the
    // Address field holds Street, City and Country this way.
    for (const RestFormField &c : f.children)
        children << fieldText(c);
    // Trace of "Reference:TEXT:611:0:1:1[FormFieldOption 1 Email=false]{}()": name Reference, type
    // TEXT, ID 611, query ID 0, required 1, one column, one option, empty query objectType, no
    // records, no children. The query's objectType sits between ']' and '{', so a field with a
    // query reads "[...]Query{...}".
    return f.name + ':' + f.getFormFieldType() + ':' + QString::number(f.id) + ':' +
            QString::number(f.queryId) + ':' + (f.isRequired() ? '1' : '0') + ':' +
            QString::number(f.getColumnCount()) + '[' + options.join(',') + ']' +
            f.getQuery().objectType + '{' + records.join(';') + "}(" + children.join(' ') + ')';
}

// Form fields, with every field folded through fieldText and joined by " | ". The row shows field
// order and nesting as one string.
QVariantMap fields(const RestForm &f)
{
    QStringList list;
    for (const RestFormField &field : f.getFields())
        list << fieldText(field);
    return {{"objectType", f.objectType},
            {"id", f.id},
            {"name", f.name},
            {"folderId", f.folderId},
            {"authorId", f.authorId},
            {"columnCount", f.getColumnCount()},
            {"linkToRevision", f.isLinkToRevision()},
            {"fields", list.join(" | ")}};
}

// Form record fields. Each value is written as JSON, so its JSON type stays visible.
QVariantMap fields(const RestFormRecord &r)
{
    QStringList list;
    for (const RestFormRecordField &f : r.getFields())
        list << f.objectType + ' ' + QString::number(f.id) + ' ' + f.name + ' ' + f.formFieldType +
                        '=' +
                        QString::fromUtf8(QJsonDocument(QJsonArray{f.getValue()})
                                                  .toJson(QJsonDocument::Compact));
    // The record's own fields. "form" is the form's ID and "fields" holds the folded list.
    return {{"objectType", r.objectType},
            {"id", r.id},
            {"name", r.name},
            {"form", r.form},
            {"nrLinks", r.nrLinks},
            {"fields", list.join(" | ")}};
}

// Turns a reader's list into maps in the same order, so a row's index selects the item at that
// position in the answer.
template<typename T>
QList<QVariantMap> maps(const QList<T> &list)
{
    QList<QVariantMap> result;
    for (const T &item : list)
        result << fields(item);
    return result;
}

// Makes a single-item reader fit the same table: no value gives an empty list (count 0), a value
// gives a list of one (count 1, index 0).
template<typename T>
QList<QVariantMap> maps(const std::optional<T> &item)
{
    if (!item)
        return {};
    return {fields(*item)};
}

// Runs the reader named by a table row on a body and flattens its result. The row's count and
// index then apply the same way to list readers and single-item readers. An unrecognised name
// returns an empty list.
QList<QVariantMap> read(const QString &reader, const QString &body)
{
    if (reader == "projects")
        return maps(JSONParser::parseProjects(body));
    if (reader == "folders")
        return maps(JSONParser::parseFolders(body));
    if (reader == "documents")
        return maps(JSONParser::parseDocuments(body));
    // Without a parent folder, each item keeps the folder ID written in its own entry. The "binder
    // items without folder keep their folder" row expects folderId 201 on a binder route.
    if (reader == "folderDocuments")
        return maps(JSONParser::parseFolderDocuments(body, nullptr));
    if (reader == "binderDocuments") {
        // A binder folder with ID 203. Every item read with it is expected to carry folderId 203,
        // even one whose entry names another folder.
        RestFolder binder("Folder", 203, "Binder", "/Binder", "binder", 0, 101, "", 0, 3, 0, 0, {});
        return maps(JSONParser::parseFolderDocuments(body, &binder));
    }
    // The revision rows expect folderId 201 and document ID 301 on each revision, the same two
    // numbers passed here.
    if (reader == "revisions")
        return maps(JSONParser::parseRevisions(body, 201, 301));
    if (reader == "contact")
        return maps(JSONParser::parseContact(body));
    if (reader == "statuses")
        return maps(JSONParser::parseDocumentStatuses(body));
    if (reader == "mails")
        return maps(JSONParser::parseMails(body));
    if (reader == "links")
        return maps(JSONParser::parseRepositoryLinks(body));
    if (reader == "forms")
        return maps(JSONParser::parseMetaDataFormsFromRepositoryLinks(body));
    if (reader == "formRecord")
        return maps(JSONParser::parseFormRecord(body));
    return {};
}

// What a reader made of a body: "empty", "items", "refused" (the service's
// own error) or the reason it can't be read.
QString outcomeOf(const std::function<bool()> &read)
{
    // Maps every way a reader can end to one word, so unreadableAnswers can compare all readers
    // against the same expected outcome.
    try {
        // The callable returns whether the reader produced anything, so a readable but empty
        // answer shows as "empty" and not as an error.
        return read() ? QStringLiteral("items") : QStringLiteral("empty");
    } catch (const UnreadableAnswerException &e) {
        // An unreadable answer must still carry status 200 and a what() text made of the shared
        // prefix followed by exactly its reason. If either check fails, the result is the word
        // "bad exception", which matches no row, so the row fails and shows that word.
        if (e.response.statusCode != 200 ||
            QString::fromUtf8(e.what()) != UnreadableAnswerException::prefix() + e.reason)
            return QStringLiteral("bad exception");
        // Otherwise the reason itself is the outcome, e.g. "it is nested too deeply", which the
        // data rows name word for word.
        return e.reason;
    } catch (const RestException &e) {
        // A RestException carrying 200 counts as the service's own refusal. unreadableAnswers
        // throws one when the listing scanner reports an error result, so the scanner and the
        // whole-tree readers can be compared on the same "refused" word.
        return e.response.statusCode == 200 ? QStringLiteral("refused")
                                            : QStringLiteral("bad exception");
    }
}

} // namespace

// Test class. By the Qt Test convention, each slot ending in _data fills the rows that the slot of
// the same name without the suffix runs once per row.
class TestJsonParser : public QObject
{
    Q_OBJECT

private slots:
    void worldReaders_data();
    void worldReaders();
    void envelope_data();
    void envelope();
    void documentSummaries_data();
    void documentSummaries();
    void unreadableAnswers_data();
    void unreadableAnswers();
    void utf8_data();
    void utf8();
    void accessToken_data();
    void accessToken();
    void authenticationInfo_data();
    void authenticationInfo();
    void discoveryInfo_data();
    void discoveryInfo();
    void oneFolderRight_data();
    void oneFolderRight();
    void oddBodies();
    void projectPath();
};

// Each row names a reader for read(), a world file and a route (path and query) that worldBody
// looks up, an item count, the index of the item to check, and the fields expected on that item. A
// count of -1 means the answer must be unreadable; an index of -1 means only the count is checked.
// Only the keys a row lists are compared, so short maps check just the point the row's name makes.
void TestJsonParser::worldReaders_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<QVariantMap>("expected");

    // Eighteen ones: every right set, with the objectType the reader gives a rights object.
    const QString all18 = "FolderAccess:111111111111111111";
    QTest::newRow("project full") << "projects"
                                  << "projects.json"
                                  << "api/rest/Project"
                                  << "" << 2 << 0
                                  << QVariantMap{{"objectType", "Project"},
                                                 {"id", 101},
                                                 {"name", "Harbour Bridge"},
                                                 {"address", "Quay 1"},
                                                 {"city", "Rotterdam"},
                                                 {"zip", "3011 AA"},
                                                 {"countryId", 150},
                                                 {"details", "Main construction project"},
                                                 {"adminRoleId", 17},
                                                 {"createdById", 501},
                                                 {"childCount", 6},
                                                 {"timezone", ""},
                                                 {"locked", false},
                                                 {"active", true},
                                                 {"free", false}};
    // The row's name says the file writes the type in lower case, yet the expected objectType is
    // "Project". Flags and a fractional number in the entry still read to the values shown.
    QTest::newRow("project lower-case type, flags, fraction")
            << "projects"
            << "projects.json"
            << "api/rest/Project"
            << "" << 2 << 1 << QVariantMap{{"objectType", "Project"},
                                           {"id", 102},
                                           {"countryId", 56},
                                           {"adminRoleId", 23},
                                           {"locked", true},
                                           {"active", true},
                                           {"free", true},
                                           {"address", ""}};
    // Fields of the wrong JSON type that no caller relies on read as their defaults (childCount 0,
    // empty address, false flags) instead of failing the list. Compare the next row, where the ID
    // is of the wrong type.
    QTest::newRow("project wrong types where nobody looks")
            << "projects"
            << "projects.json"
            << "api/rest/Project"
            << "r=104" << 1 << 0
            << QVariantMap{{"id", 104},         {"name", "Odd Project"}, {"childCount", 0},
                           {"adminRoleId", -4}, {"address", ""},         {"locked", false},
                           {"active", false},   {"free", false}};
    // A count of -1: the answer can't be read.
    QTest::newRow("project with a text ID") << "projects"
                                            << "projects.json"
                                            << "api/rest/Project"
                                            << "r=103" << -1 << -1 << QVariantMap{};
    // A lookup by ID with r= returns a list of one, read by the same reader as the full listing.
    QTest::newRow("project lookup")
            << "projects"
            << "projects.json"
            << "api/rest/Project"
            << "r=101" << 1 << 0 << QVariantMap{{"id", 101}, {"adminRoleId", 17}};
    // A lookup that matches nothing is an empty list, not an unreadable answer: count 0, and index
    // -1 stops the check after the count.
    QTest::newRow("project lookup none") << "projects"
                                         << "projects.json"
                                         << "api/rest/Project"
                                         << "r=999" << 0 << -1 << QVariantMap{};

    // Five folders of one project. Each row's index equals the folder's "index" field, because the
    // reader numbers folders by their position in the answer.
    QTest::newRow("folder documents with all rights")
            << "folders"
            << "folders.json"
            << "api/rest/Folder"
            << "p=101&nritems=true" << 5 << 0
            << QVariantMap{{"objectType", "Folder"},
                           {"id", 201},
                           {"name", "Documents"},
                           {"path", "/Documents"},
                           {"type", "documents"},
                           {"url", "https://service.example/f/201"},
                           {"parentId", 0},
                           {"projectId", 101},
                           {"foldersCount", 1},
                           {"itemsCount", 3},
                           {"childCount", 4},
                           {"nrRepositoryLinks", 2},
                           {"index", 0},
                           {"access", all18}};
    // Rights given with values of the wrong JSON type are not all read as set: only view and
    // download show as '1' in the expected text.
    QTest::newRow("folder drawings, rights of wrong type")
            << "folders"
            << "folders.json"
            << "api/rest/Folder"
            << "p=101&nritems=true" << 5 << 1
            << QVariantMap{{"type", "drawings"},
                           {"childCount", 1},
                           {"index", 1},
                           {"access", "FolderAccess:010100000000000000"}};
    QTest::newRow("folder binder")
            << "folders"
            << "folders.json"
            << "api/rest/Folder"
            << "p=101&nritems=true" << 5 << 2
            << QVariantMap{{"type", "binder"}, {"url", ""}, {"nrRepositoryLinks", 0}, {"index", 2}};
    // The folder type is lower-cased by the reader; oddBodies shows the same for "DRAWINGS".
    QTest::newRow("folder mail type lowered")
            << "folders"
            << "folders.json"
            << "api/rest/Folder"
            << "p=101&nritems=true" << 5 << 3 << QVariantMap{{"type", "mail"}, {"itemsCount", 2}};
    QTest::newRow("folder form") << "folders"
                                 << "folders.json"
                                 << "api/rest/Folder"
                                 << "p=101&nritems=true" << 5 << 4
                                 << QVariantMap{{"type", "form"},
                                                {"childCount", 0},
                                                {"access", "FolderAccess:010000000000000000"}};
    // A folder without any access object gives rights with an empty objectType and every flag
    // clear, hence the leading colon. Null fields read as empty text or 0.
    QTest::newRow("folder odd: no access, nulls") << "folders"
                                                  << "folders.json"
                                                  << "api/rest/Folder"
                                                  << "p=104&nritems=true" << 1 << 0
                                                  << QVariantMap{{"objectType", "Folder"},
                                                                 {"id", 206},
                                                                 {"type", ""},
                                                                 {"path", ""},
                                                                 {"foldersCount", 0},
                                                                 {"itemsCount", 4},
                                                                 {"childCount", 4},
                                                                 {"index", 0},
                                                                 {"access", ":000000000000000000"}};
    // A fractional folder ID fails the whole list. oddBodies shows that ModelReader on its own
    // truncates such a number, so the strictness comes from the list reader.
    QTest::newRow("folder with a fractional ID")
            << "folders"
            << "folders.json"
            << "api/rest/Folder"
            << "p=103&nritems=true" << -1 << -1 << QVariantMap{};
    // An empty rights object still yields the "FolderAccess" objectType with every flag clear.
    // Only when the object is absent altogether is the type empty, as in the row above.
    QTest::newRow("subfolder with empty rights object")
            << "folders"
            << "folders.json"
            << "api/rest/Folder"
            << "p=101&parent=201&nritems=true" << 1 << 0
            << QVariantMap{{"id", 207},
                           {"parentId", 201},
                           {"path", "/Documents/Specs"},
                           {"access", "FolderAccess:000000000000000000"}};
    // A parent with no subfolders gives an empty list, not an error.
    QTest::newRow("no subfolders") << "folders"
                                   << "folders.json"
                                   << "api/rest/Folder"
                                   << "p=101&parent=207&nritems=true" << 0 << -1 << QVariantMap{};
    // The lookup route carries its own rights, different from the listing's: positions 1, 4 and 14
    // are set, which are canView, canAdd and canAddSubfolder.
    QTest::newRow("folder lookup")
            << "folders"
            << "folders.json"
            << "api/rest/Folder"
            << "r=201" << 1 << 0
            << QVariantMap{{"id", 201}, {"access", "FolderAccess:010010000000001000"}};

    // A complete document entry. The size compares as the double 1234567.0 because fields() keeps
    // it as a double.
    QTest::newRow("document full") << "documents"
                                   << "documents.json"
                                   << "api/rest/Document"
                                   << "f=201" << 3 << 0
                                   << QVariantMap{{"objectType", "Document"},
                                                  {"id", 301},
                                                  {"name", "Plan.pdf"},
                                                  {"childCount", 0},
                                                  {"nrRevisions", 3},
                                                  {"folderId", 201},
                                                  {"authorId", 501},
                                                  {"revisionNr", 3},
                                                  {"revisionId", 9303},
                                                  {"statusId", 2},
                                                  {"conversionStatus", 1},
                                                  {"nrViews", 14},
                                                  {"checkedOutById", 0},
                                                  {"lastRevision", 3},
                                                  {"size", 1234567.0},
                                                  {"description", "General arrangement"},
                                                  {"checkedOutOn", ""},
                                                  {"revisionName", "C"},
                                                  {"uploaded", "2022-03-01T10:15:00Z/utc"}};
    // A size written as text is read as the number 2048.0. Without an IsLastRevision key,
    // lastRevision is expected to equal revisionNr, here 4, and nrRevisions takes its default of
    // 1.
    QTest::newRow("document defaults, size text, no IsLastRevision")
            << "documents"
            << "documents.json"
            << "api/rest/Document"
            << "f=201" << 3 << 1
            << QVariantMap{{"objectType", "Document"},
                           {"nrRevisions", 1},
                           {"revisionNr", 4},
                           {"lastRevision", 4},
                           {"size", 2048.0},
                           {"checkedOutById", 502},
                           {"checkedOutOn", "2024-02-01 12:00"},
                           {"uploaded", "2023-11-20T08:00:00Z/utc"}};
    // With IsLastRevision false, lastRevision (2) differs from this entry's revisionNr (1). An
    // upload time the reader cannot turn into a date compares as "invalid".
    QTest::newRow("reservation, IsLastRevision false") << "documents"
                                                       << "documents.json"
                                                       << "api/rest/Document"
                                                       << "f=201" << 3 << 2
                                                       << QVariantMap{{"id", 303},
                                                                      {"size", 0.0},
                                                                      {"revisionNr", 1},
                                                                      {"lastRevision", 2},
                                                                      {"uploaded", "invalid"}};
    // The same route gives three items to the documents reader but four here. The folder-documents
    // reader keeps items of other types, such as this Link with ID 399, that the documents reader
    // leaves out.
    QTest::newRow("all items of a folder")
            << "folderDocuments"
            << "documents.json"
            << "api/rest/Document"
            << "f=201" << 4 << 3
            << QVariantMap{{"objectType", "Link"}, {"id", 399}, {"folderId", 201}};
    QTest::newRow("drawing") << "documents"
                             << "documents.json"
                             << "api/rest/Document"
                             << "f=202" << 1 << 0
                             << QVariantMap{{"name", "Site.dwg"},
                                            {"size", 512.0},
                                            {"nrRevisions", 2},
                                            {"lastRevision", 2},
                                            {"uploaded", "2021-07-04T23:59:59Z/utc"}};
    // Read with the binder folder from read(), a document takes the binder's ID 203 as its
    // folderId.
    QTest::newRow("binder document takes binder id")
            << "binderDocuments"
            << "documents.json"
            << "api/rest/BinderItem"
            << "f=203" << 5 << 0
            << QVariantMap{
                       {"objectType", "Document"}, {"name", "Contract.docx"}, {"folderId", 203}};
    // A revision listed in a binder keeps objectType "Revision" and is named with " (rev B)"
    // before its extension. The row expects revisionNr 2 against lastRevision 3, and a size of
    // 0.0.
    QTest::newRow("binder revision renamed")
            << "binderDocuments"
            << "documents.json"
            << "api/rest/BinderItem"
            << "f=203" << 5 << 1
            << QVariantMap{{"objectType", "Revision"}, {"name", "Plan (rev B).pdf"},
                           {"folderId", 203},          {"lastRevision", 3},
                           {"revisionNr", 2},          {"size", 0.0}};
    // The name is expected unchanged as "Memo", with no mark added.
    QTest::newRow("revision name without dot")
            << "binderDocuments"
            << "documents.json"
            << "api/rest/BinderItem"
            << "f=203" << 5 << 2 << QVariantMap{{"name", "Memo"}};
    QTest::newRow("revision name without bracket")
            << "binderDocuments"
            << "documents.json"
            << "api/rest/BinderItem"
            << "f=203" << 5 << 3 << QVariantMap{{"name", "Sketch"}};
    // The mark goes before the last dot only.
    QTest::newRow("revision name with two dots")
            << "binderDocuments"
            << "documents.json"
            << "api/rest/BinderItem"
            << "f=203" << 5 << 4 << QVariantMap{{"name", "site.plan (rev B).pdf"}};
    // The same binder route read without a parent folder keeps the item's own folderId 201, while
    // the name still carries the revision mark.
    QTest::newRow("binder items without folder keep their folder")
            << "folderDocuments"
            << "documents.json"
            << "api/rest/BinderItem"
            << "f=203" << 5 << 1 << QVariantMap{{"name", "Plan (rev B).pdf"}, {"folderId", 201}};
    // Revisions of document 301. Each comes back as a Document with its own revision number,
    // revision ID and name, while lastRevision stays 3 on every one.
    QTest::newRow("revision 1") << "revisions"
                                << "documents.json"
                                << "api/rest/Document"
                                << "&r=301&expand=REVISION" << 3 << 0
                                << QVariantMap{{"objectType", "Document"},
                                               {"id", 301},
                                               {"folderId", 201},
                                               {"revisionNr", 1},
                                               {"revisionId", 9301},
                                               {"revisionName", "A"},
                                               {"lastRevision", 3},
                                               {"size", 1000.0},
                                               {"uploaded", "2021-01-10T09:00:00Z/utc"}};
    QTest::newRow("revision 3") << "revisions"
                                << "documents.json"
                                << "api/rest/Document"
                                << "&r=301&expand=REVISION" << 3 << 2
                                << QVariantMap{{"id", 301},
                                               {"revisionNr", 3},
                                               {"revisionId", 9303},
                                               {"lastRevision", 3}};
    // A count of -1: the answer can't be read.
    QTest::newRow("revisions not an array")
            << "revisions"
            << "documents.json"
            << "api/rest/Document"
            << "&r=302&expand=REVISION" << -1 << -1 << QVariantMap{};

    // Statuses come with their ID, name and sequence; index 1 is the second status of three.
    QTest::newRow("status") << "statuses"
                            << "documents.json"
                            << "api/rest/DocumentStatus"
                            << "p=101" << 3 << 1
                            << QVariantMap{{"id", 2}, {"name", "For review"}, {"sequence", 2}};
    // Status fields of the wrong JSON type make the list unreadable, unlike the project fields
    // read as defaults above.
    QTest::newRow("status wrong types") << "statuses"
                                        << "documents.json"
                                        << "api/rest/DocumentStatus"
                                        << "p=103" << -1 << -1 << QVariantMap{};
    // An Items value that is an object rather than an array makes the answer unreadable.
    QTest::newRow("statuses Items an object") << "statuses"
                                              << "documents.json"
                                              << "api/rest/DocumentStatus"
                                              << "p=102" << -1 << -1 << QVariantMap{};

    // Own contact, the route without a query. The reader yields at most one contact, so the count
    // is 0 or 1.
    QTest::newRow("own contact") << "contact"
                                 << "contacts.json"
                                 << "api/rest/Contact"
                                 << "" << 1 << 0
                                 << QVariantMap{{"objectType", "CONTACT"},
                                                {"id", 501},
                                                {"firstName", "Anna"},
                                                {"lastName", "de Vries"},
                                                {"address", "Kade 5"},
                                                {"city", "Rotterdam"},
                                                {"zip", "3012 BB"},
                                                {"state", "ZH"},
                                                {"countryId", 150},
                                                {"phone", "+31 10 1234567"},
                                                {"fax", ""},
                                                {"mobile", "+31 6 12345678"},
                                                {"email", "anna@example.com"},
                                                {"function", "Project manager"},
                                                {"organizationId", 0},
                                                {"isAdmin", false}};
    // Only the first contact of the answer is kept; the row expects that contact with isAdmin set.
    QTest::newRow("project contact, first only")
            << "contact"
            << "contacts.json"
            << "api/rest/Contact"
            << "p=101&admin=admin" << 1 << 0 << QVariantMap{{"id", 501}, {"isAdmin", true}};
    // An answer with no contact is empty: the reader gives no value, which maps() turns into a
    // count of 0.
    QTest::newRow("no contact") << "contact"
                                << "contacts.json"
                                << "api/rest/Contact"
                                << "p=102&admin=admin" << 0 << -1 << QVariantMap{};

    // A mail with contacts and documents expanded: "to", "cc" and "attachments" are filled from
    // the nested objects, and the ID lists from their own keys.
    QTest::newRow("mail expanded") << "mails"
                                   << "mails.json"
                                   << "api/rest/Message"
                                   << "f=204&expand=contact,document" << 2 << 0
                                   << QVariantMap{{"objectType", "Message"},
                                                  {"id", 401},
                                                  {"name", ""},
                                                  {"childCount", 0},
                                                  {"folderId", 204},
                                                  {"authorId", 501},
                                                  {"priority", 0},
                                                  {"date", "2024-01-15T09:30:00Z/utc"},
                                                  {"subject", "Site visit"},
                                                  {"body", "<p>See the attached plan.</p>"},
                                                  {"toIds", "502,503"},
                                                  {"ccIds", "504"},
                                                  {"attachmentIds", "301"},
                                                  {"author", "501 Anna de Vries anna@example.com"},
                                                  {"to", "502 Bram;503 Chris"},
                                                  {"cc", "504 Dana"},
                                                  {"attachments", "301 Plan.pdf 1234567"}};
    // Without expanded objects, only the ID lists are filled: "to" is empty while "toIds" is
    // "501,0". An absent subject and name read as empty text.
    QTest::newRow("mail ids only, no subject") << "mails"
                                               << "mails.json"
                                               << "api/rest/Message"
                                               << "f=204&expand=contact,document" << 2 << 1
                                               << QVariantMap{{"subject", ""},
                                                              {"name", ""},
                                                              {"toIds", "501,0"},
                                                              {"to", ""},
                                                              {"ccIds", ""},
                                                              {"author", "0   "},
                                                              {"date", "2024-02-01T14:00:00Z/utc"}};

    // Link rows query folder 201 with the expand part that repositoryLinkExpand gives. The forms
    // rows use the same route, because forms are read from inside the links.
    const QString links = QString("f=201") + repositoryLinkExpand();
    QTest::newRow("link") << "links"
                          << "forms.json"
                          << "api/rest/RepositoryLink" << links << 4 << 0
                          << QVariantMap{{"objectType", "REPOSITORYLINK"},
                                         {"id", 801},
                                         {"name", "Document data"},
                                         {"sourceType", "FOLDER"},
                                         {"sourceId", 201},
                                         {"targetType", "FORM"},
                                         {"targetId", 601},
                                         {"useFieldsInName", true},
                                         {"reservationDelimiter", "_"},
                                         {"canEdit", true},
                                         {"formId", 601}};
    // An empty delimiter reads as a null character, shown as "null", and the edit right defaults
    // to false.
    QTest::newRow("link empty delimiter")
            << "links"
            << "forms.json"
            << "api/rest/RepositoryLink" << links << 4 << 1
            << QVariantMap{{"reservationDelimiter", "null"}, {"canEdit", false}};
    // An entry without its other keys still reads: a source type of "", false flags, and the form
    // ID 603 taken from the entry.
    QTest::newRow("link missing keys") << "links"
                                       << "forms.json"
                                       << "api/rest/RepositoryLink" << links << 4 << 2
                                       << QVariantMap{{"id", 803},
                                                      {"sourceType", ""},
                                                      {"reservationDelimiter", "null"},
                                                      {"canEdit", false},
                                                      {"useFieldsInName", false},
                                                      {"formId", 603}};
    const QString oddLinks = QString("f=207") + repositoryLinkExpand();
    // A source ID written as text reads as 0. The delimiter is expected as the single character
    // "-".
    QTest::newRow("link long delimiter, text source id")
            << "links"
            << "forms.json"
            << "api/rest/RepositoryLink" << QString("f=208") + repositoryLinkExpand() << 1 << 0
            << QVariantMap{{"reservationDelimiter", "-"}, {"sourceId", 0}, {"id", 806}};
    // Folder 207's answer holds a link entry that is not an object, which fails the whole list.
    QTest::newRow("link element not an object")
            << "links"
            << "forms.json"
            << "api/rest/RepositoryLink" << oddLinks << -1 << -1 << QVariantMap{};

    // Three forms come from the four links on the same route. The expected field text walks every
    // field type in order. For example, CHOICE 619 has query 901 and three records; RELATION 620
    // has query 902 and a record with ID 0; ADDRESS 621 has three columns and three children. The
    // last field shows a type kept in lower case, "text".
    QTest::newRow("form with every field type")
            << "forms"
            << "forms.json"
            << "api/rest/RepositoryLink" << links << 3 << 0
            << QVariantMap{{"objectType", "Form"},
                           {"id", 601},
                           {"name", "Document data"},
                           {"folderId", 0},
                           {"authorId", 501},
                           {"columnCount", 14},
                           {"linkToRevision", false},
                           {"fields",
                            "Reference:TEXT:611:0:1:1[FormFieldOption 1 Email=false]{}() | "
                            "Weight:NUMBER:612:0:0:1[FormFieldOption 2 Places=2,FormFieldOption 3 "
                            "Min=10,"
                            "FormFieldOption 4 Max=20]{}() | "
                            "Cost:CURRENCY:613:0:0:1[]{}() | Issued:DATE:614:0:0:1[]{}() | "
                            "Meeting:DATETIME:615:0:0:1[]{}() | Start:TIME:616:0:0:1[]{}() | "
                            "Approved:CHECKBOX:617:0:0:1[]{}() | "
                            "Quality:RATING:618:0:0:1[FormFieldOption 5 NumStars=5]{}() | "
                            "Discipline:CHOICE:619:901:0:1[FormFieldOption 6 Sort=true]"
                            "Query{9012 Alpha, A;9013 alpha2;9011 beta}() | "
                            "Related:RELATION:620:902:0:1[]Query{9021 Spec, X;0 Notes.txt}() | "
                            "Address:ADDRESS:621:0:0:3[]{}(Street:TEXT:6211:0:0:1[]{}() "
                            "City:TEXT:6212:0:0:1[]{}() "
                            "Country:CHOICE:6213:0:0:1[]Query{91 NL}()) | "
                            "Remarks:text:628:0:0:1[]{}()"}};
    // A form whose entry reads as linked to revisions, with two columns and only the two fields
    // the row lists.
    QTest::newRow("form derived from revision field")
            << "forms"
            << "forms.json"
            << "api/rest/RepositoryLink" << links << 3 << 1
            << QVariantMap{{"id", 602},
                           {"authorId", 502},
                           {"columnCount", 2},
                           {"linkToRevision", true},
                           {"fields",
                            "Change:TEXT:631:0:0:1[]{}() | Checked:CHECKBOX:633:0:0:1[]{}()"}};
    // The link's own settings are expected to win for this form: one column, and not linked to
    // revisions.
    QTest::newRow("form overridden by link")
            << "forms"
            << "forms.json"
            << "api/rest/RepositoryLink" << links << 3 << 2
            << QVariantMap{{"id", 604}, {"columnCount", 1}, {"linkToRevision", false}};
    // The same odd answer that fails the links reader fails the forms reader too.
    QTest::newRow("form not an object")
            << "forms"
            << "forms.json"
            << "api/rest/RepositoryLink" << oddLinks << -1 << -1 << QVariantMap{};
    // Folder 202's links yield no forms, an empty list rather than an error.
    QTest::newRow("no forms") << "forms"
                              << "forms.json"
                              << "api/rest/RepositoryLink"
                              << QString("f=202") + repositoryLinkExpand() << 0 << -1
                              << QVariantMap{};

    // A form record's fields in their answer order. The JSON written after '=' shows each value's
    // JSON type: a string, a number, a boolean, a date as text, an object for a choice, and null.
    // The Quality field has an empty formFieldType, hence the double space before '='.
    QTest::newRow("form record, first item")
            << "formRecord"
            << "forms.json"
            << "api/rest/FormRecord"
            << "r=701&f=601&o=301" << 1 << 0
            << QVariantMap{
                       {"objectType", "FormRecord"},
                       {"id", 701},
                       {"name", ""},
                       {"form", 601},
                       {"nrLinks", 2},
                       {"fields",
                        "FormRecordField 611 Reference TEXT=[\"A-12\"] | "
                        "FormRecordField 612 Weight NUMBER=[12.5] | "
                        "FormRecordField 617 Approved CHECKBOX=[true] | "
                        "FormRecordField 614 Issued DATE=[\"2024-03-05\"] | "
                        "FormRecordField 619 Discipline CHOICE=[{\"Code\":\"A\",\"ID\":9012}] | "
                        "FormRecordField 613 Cost CURRENCY=[null] | "
                        "FormRecordField 618 Quality =[null]"}};
    // Record 0 has no record: the reader gives no value, which maps() turns into a count of 0.
    QTest::newRow("no form record") << "formRecord"
                                    << "forms.json"
                                    << "api/rest/FormRecord"
                                    << "r=0&f=601&o=302" << 0 << -1 << QVariantMap{};
}

// Runs one row: looks up the body, runs the named reader, checks the count and then the chosen
// item's listed fields.
void TestJsonParser::worldReaders()
{
    QFETCH(QString, reader);
    QFETCH(QString, file);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(QVariantMap, expected);

    const QString body = worldBody(file, path, query);
    // An empty body means the world file has no answer for this path and query, so the row's route
    // is wrong rather than the reader.
    QVERIFY2(!body.isEmpty(), "route missing from the world file");
    // A negative count means the answer must be unreadable; a reader that returns anything, even
    // an empty list, fails the row.
    if (count < 0) {
        QVERIFY_EXCEPTION_THROWN(read(reader, body), UnreadableAnswerException);
        return;
    }
    const QList<QVariantMap> items = read(reader, body);
    QCOMPARE(items.size(), count);
    // Rows that only check the count stop here.
    if (index < 0)
        return;
    const QVariantMap actual = items.at(index);
    QStringList mismatches;
    // A key the flattened item lacks stops the row at once, since its expected map names a field
    // the fields() helpers never produce. Value mismatches are collected instead, so one failure
    // reports every wrong field of the item together.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QVERIFY2(actual.contains(it.key()), qPrintable("unknown field " + it.key()));
        if (actual.value(it.key()) != it.value())
            mismatches << it.key() + ": got '" + actual.value(it.key()).toString() +
                            "' expected '" + it.value().toString() + "'";
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join("\n")));
}

// Each row gives a body and what the envelope readers should find: the Result text, the Message,
// the error message, the number of Details and the number of Items.
void TestJsonParser::envelope_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("errorMessage");
    QTest::addColumn<int>("details");
    QTest::addColumn<int>("items");

    // Bodies that are empty, not JSON or an array at the top level give empty text and zero
    // counts, not an exception.
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "" << 0 << 0;
    QTest::newRow("not json") << "<html>502</html>"
                              << ""
                              << ""
                              << "" << 0 << 0;
    QTest::newRow("array at top") << R"([{"Result":"OK","Items":[1]}])"
                                  << ""
                                  << ""
                                  << "" << 0 << 0;
    QTest::newRow("ok with items") << R"({"Result":"OK","Items":[{},{}]})"
                                   << "OK"
                                   << ""
                                   << "" << 0 << 2;
    // Items given as an object count as zero items, while the Result is still read.
    QTest::newRow("items an object") << R"({"Result":"OK","Items":{"a":1}})"
                                     << "OK"
                                     << ""
                                     << "" << 0 << 0;
    QTest::newRow("multi-factor")
            << R"({"Result":"Token_Authentication","Message":"Enter the code"})"
            << "Token_Authentication"
            << "Enter the code"
            << "" << 0 << 0;
    // For an error, the first detail's Message wins over the top-level one, as does "detail" here
    // over "top". The Result is compared without regard to case, since "error" counts here.
    QTest::newRow("lower-case error prefers detail")
            << R"({"Result":"error","Message":"top","Details":[{"Message":"detail"},{"Message":"second"}]})"
            << "error"
            << "top"
            << "detail" << 2 << 0;
    // Without details, the error message falls back to the top-level Message.
    QTest::newRow("error with top message only")
            << R"({"Result":"Error","Message":"Folder exists"})"
            << "Error"
            << "Folder exists"
            << "Folder exists" << 0 << 0;
    // The error message is empty whenever the Result is not an error, even though a Message is
    // present.
    QTest::newRow("not an error") << R"({"Result":"OK","Message":"fine"})"
                                  << "OK"
                                  << "fine"
                                  << "" << 0 << 0;
    // A null top-level Message reads as empty, yet the error message still comes from the detail.
    QTest::newRow("null message hides details")
            << R"({"Result":"ERROR","Message":null,"Details":[{"Message":"detail"}]})"
            << "ERROR"
            << ""
            << "detail" << 1 << 0;
    QTest::newRow("empty details") << R"({"Result":"ERROR","Details":[]})"
                                   << "ERROR"
                                   << ""
                                   << "" << 0 << 0;
    // A detail without a Message is passed over, and the error message falls back to "top".
    QTest::newRow("detail without message falls back")
            << R"({"Result":"ERROR","Message":"top","Details":[{"Code":1}]})"
            << "ERROR"
            << "top"
            << "top" << 1 << 0;
    // With no top-level Message, parseMessage takes the first detail's Message. With no Result,
    // the error message stays empty.
    QTest::newRow("message from details only") << R"({"Details":[{"Message":"only detail"}]})"
                                               << ""
                                               << "only detail"
                                               << "" << 1 << 0;
    // A Result or Message that is not a string reads as empty text.
    QTest::newRow("numeric result") << R"({"Result":1,"Message":5})"
                                    << ""
                                    << ""
                                    << "" << 0 << 0;
    // Details that are not an array count as none, so the error message falls back to the
    // top-level "m".
    QTest::newRow("details not an array") << R"({"Result":"ERROR","Details":"x","Message":"m"})"
                                          << "ERROR"
                                          << "m"
                                          << "m" << 0 << 0;
}

// Checks every envelope reader against the same body.
void TestJsonParser::envelope()
{
    QFETCH(QString, body);
    QFETCH(QString, result);
    QFETCH(QString, message);
    QFETCH(QString, errorMessage);
    QFETCH(int, details);
    QFETCH(int, items);

    QCOMPARE(JSONParser::parseResult(body), result);
    QCOMPARE(JSONParser::parseMessage(body), message);
    QCOMPARE(JSONParser::parseErrorMessage(body), errorMessage);
    QCOMPARE(JSONParser::getDetailsArray(body).size(), details);
    // getItemsArray takes a parsed document rather than text. A body that is not JSON parses to an
    // empty document, which gives zero items.
    QCOMPARE(JSONParser::getItemsArray(QJsonDocument::fromJson(body.toUtf8())).size(), items);
    // The Result found by three routes must agree: the whole-body reader, the single-key reader
    // and the byte reader resultOf.
    QCOMPARE(JSONParser::getStringValue(body, "Result"), result);
    QCOMPARE(JSONParser::resultOf(body.toUtf8()), result);
}

// Rows for the listing scanner that reads document summaries straight from the bytes. "listed"
// means it returned true, "error" that it returned false for an error Result, and "unreadable"
// that it threw. An "unreadable: " outcome also fixes the reason. The expected text joins
// "ID:name:revision:status:description" per summary with '|'.
void TestJsonParser::documentSummaries_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("outcome");  // listed, error (the "Result"), unreadable
    QTest::addColumn<QString>("expected"); // id:name:revision:status:description|...

    // Upper-case "DOCUMENT" is accepted, the Folder element is left out, and the third element's
    // absent StatusID and Description read as 0 and "", giving "36:b.txt:8:0:".
    const QByteArray two =
            R"({"Result":"OK","Items":[{"ObjectType":"DOCUMENT","ID":34,"Name":"a.pdf",)"
            R"("RevisionID":7,"StatusID":2,"Description":"first","Size":12},)"
            R"({"ObjectType":"Folder","ID":35,"Name":"sub"},)"
            R"({"ObjectType":"Document","ID":36,"Name":"b.txt","RevisionID":8}]})";
    QTest::newRow("documents, a folder left out") << two << "listed"
                                                  << "34:a.pdf:7:2:first|36:b.txt:8:0:";
    // A leading byte order mark, whitespace around tokens and an absent Result still give a
    // listing.
    QTest::newRow("spaces, a byte order mark and no result")
            << QByteArray("\xef\xbb\xbf \r\n{ \"Items\" :\t[ "
                          "{\"ObjectType\":\"Document\",\"ID\":1,\"Name\":\"a\"} ] }\n")
            << "listed"
            << "1:a:0:0:";
    // Braces, brackets and quotes inside strings do not confuse the scanner, and escapes are
    // decoded. The nested "Items" inside "Extra" does not add an item: only the top-level list is
    // read, so ID 9 is not listed.
    QTest::newRow("braces, quotes and escapes inside names")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":2,"Name":"a}\"],{b\\","Description":"caf\u00e9 \ud83d\ude00"},)"
                       R"({"ObjectType":"Document","ID":3,"Name":"z","Extra":{"Items":[{"ID":9}],"n":[1,-2.5e3,true,false,null]}}]})")
            << "listed" << QString::fromUtf8("2:a}\"],{b\\:0:0:caf\u00e9 \U0001F600|3:z:0:0:");
    QTest::newRow("utf-8 names") << QByteArray("{\"Items\":[{\"ObjectType\":\"Document\",\"ID\":4,"
                                               "\"Name\":\"\xc3\xa9t\xc3\xa9.txt\"}]}")
                                 << "listed" << QString::fromUtf8("4:\u00e9t\u00e9.txt:0:0:");
    QTest::newRow("every escape JSON has")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":1,"Name":"a\"\\\/\b\f\n\r\t\u0041"}]})")
            << "listed"
            << "1:a\"\\/\b\f\n\r\tA:0:0:";
    // Numbers that no summary uses are accepted even when they are too long for 64-bit integers,
    // as long as they are valid JSON within double range. 1e400 and 1e-400 in the list of bad
    // texts below are not.
    QTest::newRow("numbers JSON has")
            << QByteArray(
                       R"({"N":[1.0,-0.5,1e5,1E+5,1e-5,-0,0.0,123456789012345678901234567890,1.7976931348623157e308],)"
                       R"("Items":[{"ObjectType":"Document","ID":1,"Name":"n"}]})")
            << "listed"
            << "1:n:0:0:";
    // Keys are compared after their escapes are decoded, so an escaped spelling of "Items" is
    // still the list.
    QTest::newRow("Items written with an escape")
            << QByteArray(R"({"\u0049tems":[{"ObjectType":"Document","ID":7,"Name":"n"}]})")
            << "listed"
            << "7:n:0:0:";
    // A key given twice fails the whole answer, whichever copy is written with an escape.
    QTest::newRow("two lists")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n"}],"Items":[{"ObjectType":"Document","ID":6,"Name":"n"}]})")
            << "unreadable: it has the key \"Items\" twice"
            << "";
    QTest::newRow("two lists, one written with an escape")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n"}],"\u0049tems":[]})")
            << "unreadable: it has the key \"Items\" twice"
            << "";
    // The duplicate check reaches into nested objects. The reason counts items from 1, so the
    // second element is "item 2".
    QTest::newRow("a key twice deep inside an element")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n"},)"
                       R"({"ObjectType":"Document","ID":6,"Name":"n","X":[{"a":1,"b":2,"a":3}]}]})")
            << "unreadable: item 2 has the key \"a\" twice"
            << "";
    // Builds one element with forty extra keys "k0" to "k39" and then writes "k17" again with an
    // escape. A repeat must be found in a large object too, after decoding.
    QTest::newRow("a key twice in a large object") <<
            [] {
                QByteArray keys;
                for (int i = 0; i < 40; ++i)
                    keys += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
                return R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n",)" + keys +
                        R"("\u006b17":0}]})";
            }() << "unreadable: item 1 has the key \"k17\" twice"
                                                   << "";
    // Keys that differ once decoded are distinct: "a\/" decodes to "a/", which is neither "a/b"
    // nor "a\" (a backslash), so nothing repeats.
    QTest::newRow("keys alike but for an escape")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n","a\/":1,"a/b":2,"a\\":3}]})")
            << "listed"
            << "5:n:0:0:";
    // One element without ObjectType fails the whole list, even though the element before it was
    // good.
    QTest::newRow("a second element without ObjectType")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n"},{"ID":6,"Name":"m"}]})")
            << "unreadable: item 2 has no usable \"ObjectType\""
            << "";
    // An element whose type is left out is not checked further, so its ID written as text does no
    // harm.
    QTest::newRow("an element left out by its type alone")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Binder","ID":"6"},{"ObjectType":"Document","ID":5,"Name":"n"}]})")
            << "listed"
            << "5:n:0:0:";
    // Each of the following keys of a listed document must be a whole number that fits in 32 bits.
    // Text, fractions, objects, booleans or larger numbers make the listing unreadable and name
    // the key.
    QTest::newRow("a revision id as text")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n","RevisionID":"7"}]})")
            << "unreadable: item 1 has no usable \"RevisionID\""
            << "";
    // The revision numbers and the folder decide what a synch does with a
    // document: one of another kind makes the listing unreadable.
    QTest::newRow("a revision number as text")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n","RevisionNr":"2"}]})")
            << "unreadable: item 1 has no usable \"RevisionNr\""
            << "";
    QTest::newRow("a revision number a fraction")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n","RevisionNr":2.5}]})")
            << "unreadable: item 1 has no usable \"RevisionNr\""
            << "";
    QTest::newRow("a last revision as text")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n","LastRevision":"3"}]})")
            << "unreadable: item 1 has no usable \"LastRevision\""
            << "";
    QTest::newRow("a last revision an object")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n","LastRevision":{}}]})")
            << "unreadable: item 1 has no usable \"LastRevision\""
            << "";
    QTest::newRow("a folder id as text")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n","FolderID":"201"}]})")
            << "unreadable: item 1 has no usable \"FolderID\""
            << "";
    QTest::newRow("a folder id true")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n","FolderID":true}]})")
            << "unreadable: item 1 has no usable \"FolderID\""
            << "";
    // 2147483648 is one more than the largest 32-bit int, so it is refused rather than saturated.
    // oddBodies shows that ModelReader on its own saturates such values.
    QTest::newRow("a status id beyond 32 bits")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n","StatusID":2147483648}]})")
            << "unreadable: item 1 has no usable \"StatusID\""
            << "";
    // A null description reads as empty text.
    QTest::newRow("a description null")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n","Description":null}]})")
            << "listed"
            << "5:n:0:0:";
    // Only shown: read as its default.
    QTest::newRow("a description a number")
            << QByteArray(
                       R"({"Items":[{"ObjectType":"Document","ID":5,"Name":"n","Description":5}]})")
            << "listed"
            << "5:n:0:0:";
    // An empty list and an answer without Items both count as listed with no summaries.
    QTest::newRow("an empty list") << QByteArray(R"({"Result":"OK","Items":[]})") << "listed"
                                   << "";
    // Items present but not an array is unreadable, and so is Items set to null, unlike an answer
    // without Items.
    QTest::newRow("items not an array")
            << QByteArray(R"({"Result":"OK","Items":{"ObjectType":"Document","ID":5}})")
            << "unreadable"
            << "";
    QTest::newRow("a list, then Items not an array")
            << QByteArray(R"({"Items":[{"ObjectType":"Document","ID":5}],"Items":null})")
            << "unreadable: it has the key \"Items\" twice"
            << "";
    QTest::newRow("no Items") << QByteArray(R"({"Result":"OK"})") << "listed"
                              << "";
    QTest::newRow("Items null") << QByteArray(R"({"Result":"OK","Items":null})") << "unreadable"
                                << "";
    // The first element, 1, is not an object, so the reason names item 1 before the later elements
    // are looked at.
    QTest::newRow("elements not objects")
            << QByteArray(R"({"Items":[1,"a",null,[{"ObjectType":"Document","ID":5}]]})")
            << "unreadable: item 1 is not an object"
            << "";
    // The Result is compared without regard to case, and an error Result wins over any items
    // present, so no summaries are kept.
    QTest::newRow("error result")
            << QByteArray(R"({"Result":"eRRor","Items":[{"ObjectType":"Document","ID":1}]})")
            << "error"
            << "";
    QTest::newRow("error result without Items")
            << QByteArray(R"({"Result":"Error","Message":"down"})") << "error"
            << "";
    // No bytes at all is unreadable. A byte order mark alone gives the reason "it is empty", so
    // the mark is dropped before emptiness is judged.
    QTest::newRow("empty") << QByteArray() << "unreadable"
                           << "";
    QTest::newRow("a byte order mark alone")
            << QByteArray("\xef\xbb\xbf") << "unreadable: it is empty"
            << "";
    QTest::newRow("array at top") << QByteArray(R"([{"Items":[{"ObjectType":"Document","ID":1}]}])")
                                  << "unreadable"
                                  << "";
    // Nesting: Qt's parser takes 1024 levels, the top one included.
    const auto nested = [](int levels) {
        // The levels are counted as the top object, the Items array and the element object, plus
        // levels - 3 arrays. nested(1024) therefore has 1021 brackets, 1024 levels, and still
        // reads; nested(1025) is one too many.
        return "{\"Items\":[{\"ObjectType\":\"Document\",\"ID\":1,\"Name\":\"n\",\"Deep\":" +
                QByteArray(levels - 3, '[') + QByteArray(levels - 3, ']') + "}]}";
    };
    QTest::newRow("1023 levels") << nested(1023) << "listed"
                                 << "1:n:0:0:";
    QTest::newRow("1024 levels") << nested(1024) << "listed"
                                 << "1:n:0:0:";
    QTest::newRow("1025 levels") << nested(1025) << "unreadable: it is nested too deeply"
                                 << "";
    // A text that isn't JSON as a whole can't be read, not even the part before the fault.
    const QByteArray bad[] = {
            R"({"Items":[{"ObjectType":"Document","ID":1},{"ObjectType":"Document","ID":2)",
            R"({"Items":[{"ObjectType":"Document","ID":1}]} x)",
            R"({"Items":[{"ObjectType":"Document","ID":1}],})",
            R"({"Items":[{"ObjectType":"Document","ID":1},]})",
            R"({"Items":[{"ObjectType":"Document","ID":01}]})",
            R"({"Items":[{"ObjectType":"Document","ID":1,"Name":"a\u12"}]})",
            R"({"Items":[{"ObjectType":"Document","ID":1,"Name":tru}]})",
            "{\"Items\":[{\"ObjectType\":\"Document\",\"ID\":1,\"Name\":\"\xff\"}]}",
            "{\"Result\":\"\xc3\",\"Items\":[{\"ObjectType\":\"Document\",\"ID\":1}]}",
            QByteArray(2000, '[') + QByteArray(2000, ']'),
            "{\"Items\":[{\"ObjectType\":\"Document\",\"ID\":1,\"Deep\":" + QByteArray(1100, '[') +
                    QByteArray(1100, ']') + "}]}",
            R"({"N":1e400,"Items":[{"ObjectType":"Document","ID":1}]})",
            R"({"N":-,"Items":[{"ObjectType":"Document","ID":1}]})",
            "{\"N\":\"\\\xc3\xa9\",\"Items\":[{\"ObjectType\":\"Document\",\"ID\":1}]}",
            "{\"N\":\"\xc3\xa9\xed\xa0\x80\",\"Items\":[]}",
            "<html><body>502 Bad Gateway</body></html>",
            "\xef\xbb\xbf\xef\xbb\xbf{\"Items\":[]}",
            // What a lenient parser takes but JSON doesn't.
            R"({"Items":[],"x":.94})",
            R"({"Items":[],"x":-.5})",
            R"({"Items":[],"x":1.})",
            R"({"Items":[],"x":1.e5})",
            R"({"Items":[],"x":1e})",
            R"({"Items":[],"x":+1})",
            R"({"Items":[],"x":"\q"})",
            "{\"Items\":[],\"x\":\"a\tb\"}",
            "{\"Items\":[],\"x\":\"\x1f\"}",
            "{\"Items\":[],\"x\":1}\f",
            R"({"Items":[],"x":1e-400})",
    };
    // Rows are numbered from 1 in the order of the array, as "not JSON 1" and on.
    int n = 0;
    for (const QByteArray &bytes : bad)
        QTest::addRow("not JSON %d", ++n) << bytes << "unreadable"
                                          << "";
}

// Runs the listing scanner on one row. When the bytes are UTF-8, it also runs the whole-tree
// reader on the decoded text and requires the same outcome and summaries.
void TestJsonParser::documentSummaries()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, outcome);
    QFETCH(QString, expected);

    // A copy is handed to the scanner because the scanner may change it: the check after the loop
    // expects it emptied after a listing and left whole after a failure.
    QByteArray listing = bytes;
    QVector<RestDocumentSummary> summaries;
    // "unreadable: " and a reason compares the reason too.
    const bool withReason = outcome.startsWith(QLatin1String("unreadable: "));
    QString found = QStringLiteral("listed");
    try {
        if (!JSONParser::parseDocumentSummaries(listing, &summaries))
            found = QStringLiteral("error");
    } catch (const UnreadableAnswerException &e) {
        found = withReason ? QStringLiteral("unreadable: ") + e.reason
                           : QStringLiteral("unreadable");
        // An unreadable listing still arrived with status 200. It carries the body as UTF-8 text,
        // and its what() begins with the shared prefix.
        QCOMPARE(e.response.statusCode, 200);
        QCOMPARE(e.response.body, QString::fromUtf8(bytes));
        QVERIFY(QString::fromUtf8(e.what()).startsWith(UnreadableAnswerException::prefix()));
    }
    QCOMPARE(found, outcome);
    QStringList texts;
    for (const RestDocumentSummary &summary : summaries) {
        texts << QStringLiteral("%1:%2:%3:%4:%5")
                         .arg(summary.id)
                         .arg(summary.name)
                         .arg(summary.revisionId)
                         .arg(summary.statusId)
                         .arg(summary.description);
        // The document made back holds what was listed.
        const RestDocument document = summary.document();
        // The document is expected to have objectType "Document" even when the listing wrote
        // "DOCUMENT", since it is made from the summary.
        QCOMPARE(document.objectType, QStringLiteral("Document"));
        QCOMPARE(document.id, summary.id);
        QCOMPARE(document.name, summary.name);
    }
    QCOMPARE(texts.join(QLatin1Char('|')), expected);
    // A failure keeps the text for its report; otherwise it is let go.
    QCOMPARE(listing, outcome != QLatin1String("listed") ? bytes : QByteArray());
    // A failure leaves no partial list: summaries stay empty for "error" and "unreadable" even
    // when good items came before the fault.
    QCOMPARE(summaries.isEmpty(), outcome != QLatin1String("listed") || expected.isEmpty());

    // Where the text is UTF-8 throughout, the whole-tree reader agrees (as
    // the session uses it: the "Result" first).
    if (ListingScan::isUtf8(bytes)) {
        // Follows the session's order: compare the Result to "Error" without regard to case, and
        // only otherwise read the documents.
        const QString body = QString::fromUtf8(bytes);
        QString whole = QStringLiteral("listed");
        QStringList wholeTexts;
        try {
            if (JSONParser::parseResult(body).compare("Error", Qt::CaseInsensitive) == 0)
                whole = QStringLiteral("error");
            else
                for (const RestDocument &document : JSONParser::parseDocuments(body))
                    wholeTexts << QStringLiteral("%1:%2:%3:%4:%5")
                                          .arg(document.id)
                                          .arg(document.name)
                                          .arg(document.revisionId)
                                          .arg(document.statusId)
                                          .arg(document.description);
        } catch (const UnreadableAnswerException &e) {
            whole = withReason ? QStringLiteral("unreadable: ") + e.reason
                               : QStringLiteral("unreadable");
        }
        // Both readers must agree on the outcome, the reason and each summary's text, and resultOf
        // on bytes must give the same Result as parseResult on the decoded text.
        QCOMPARE(whole, outcome);
        QCOMPARE(texts, wholeTexts);
        QCOMPARE(JSONParser::resultOf(bytes), JSONParser::parseResult(body));
    }
}

// One body per row, with the single outcome every reader must reach: "empty", "refused" or a
// reason text. "items" never appears in these rows.
void TestJsonParser::unreadableAnswers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("outcome");

    // Levels are the top object plus levels - 1 arrays under "Deep". deep(1024) has 1023 brackets
    // and reads as empty; deep(1025) is too deep.
    const auto deep = [](int levels) {
        return "{\"Items\":[],\"Deep\":" + QByteArray(levels - 1, '[') +
                QByteArray(levels - 1, ']') + "}";
    };
    // An HTML page sent with status 200 is not JSON, and every reader must say so rather than
    // report an empty list.
    QTest::newRow("HTML 200") << QByteArray("<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1>"
                                            "</body></html>")
                              << "it is not JSON";
    QTest::newRow("cut JSON")
            << QByteArray(R"({"Result":"OK","Items":[{"ObjectType":"DOCUMENT","ID":1,"Name":"a)")
            << "it is not JSON";
    QTest::newRow("empty body") << QByteArray() << "it is empty";
    // Even very deep nesting ends with the depth reason, not with the general "it is not JSON".
    QTest::newRow("nested 100,000 levels")
            << "{\"Items\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"
            << "it is nested too deeply";
    QTest::newRow("nested 1023 levels") << deep(1023) << "empty";
    QTest::newRow("nested 1024 levels") << deep(1024) << "empty";
    QTest::newRow("nested 1025 levels") << deep(1025) << "it is nested too deeply";
    QTest::newRow("object without Items")
            << QByteArray(R"({"Result":"OK","Message":"fine"})") << "empty";
    QTest::newRow("Items not an array")
            << QByteArray(R"({"Result":"OK","Items":{"ObjectType":"DOCUMENT","ID":1}})")
            << "its \"Items\" is not a list";
    // Bytes that are not valid UTF-8 get their own reason from the scanner. The whole-tree readers
    // are skipped for this row, since they only see decoded text.
    QTest::newRow("invalid UTF-8 name")
            << QByteArray("{\"Result\":\"OK\",\"Items\":[{\"ObjectType\":\"DOCUMENT\",\"ID\":1,"
                          "\"Name\":\"Plan\xff\xfe.pdf\"}]}")
            << "it is not UTF-8 text";
    QTest::newRow("array at the top")
            << QByteArray(R"([{"Result":"OK","Items":[]}])") << "it is not a JSON object";
    // An error Result without items is "refused" for every reader: the scanner returns false and
    // the callable turns that into a RestException.
    QTest::newRow("refusal without Items")
            << QByteArray(R"({"Result":"ERROR","Message":"down"})") << "refused";
    QTest::newRow("well-formed empty list")
            << QByteArray(R"({"Result":"OK","Items":[]})") << "empty";
    // A byte order mark and no Result still give a readable empty list.
    QTest::newRow("empty list, no Result, byte order mark")
            << QByteArray("\xef\xbb\xbf{\"Items\":[]}") << "empty";
}

// Checks that the listing scanner and every whole-tree reader end the same way on each body.
void TestJsonParser::unreadableAnswers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, outcome);

    // The listing scanner reads the bytes as they came.
    QByteArray listing = bytes;
    QVector<RestDocumentSummary> summaries;
    QCOMPARE(outcomeOf([&] {
                 // A false return, meaning the service's error Result, is thrown as a status-200
                 // RestException, so outcomeOf calls it "refused" just as it does for the
                 // whole-tree readers.
                 if (!JSONParser::parseDocumentSummaries(listing, &summaries))
                     throw RestException(RestResponse(200, QString()));
                 return !summaries.isEmpty();
             }),
             outcome);

    // The other readers get the text the client decoded; the session reads
    // none that wasn't UTF-8.
    QCOMPARE(ListingScan::isUtf8(bytes), outcome != QLatin1String("it is not UTF-8 text"));
    if (!ListingScan::isUtf8(bytes))
        return;
    const QString body = QString::fromUtf8(bytes);
    const RestFolder binder("Folder", 203, "Binder", "/Binder", "binder", 0, 101, "", 0, 3, 0, 0,
                            {});
    // Each reader is wrapped to report whether it produced anything. The single-item readers count
    // a value as items, so all twelve fit outcomeOf.
    const std::pair<const char *, std::function<bool()>> readers[] = {
            {"projects", [&] { return !JSONParser::parseProjects(body).isEmpty(); }},
            {"folders", [&] { return !JSONParser::parseFolders(body).isEmpty(); }},
            {"documents", [&] { return !JSONParser::parseDocuments(body).isEmpty(); }},
            {"folder documents",
             [&] { return !JSONParser::parseFolderDocuments(body, nullptr).isEmpty(); }},
            {"binder documents",
             [&] { return !JSONParser::parseFolderDocuments(body, &binder).isEmpty(); }},
            {"revisions", [&] { return !JSONParser::parseRevisions(body, 1, 2).isEmpty(); }},
            {"statuses", [&] { return !JSONParser::parseDocumentStatuses(body).isEmpty(); }},
            {"mails", [&] { return !JSONParser::parseMails(body).isEmpty(); }},
            {"contact", [&] { return JSONParser::parseContact(body).has_value(); }},
            {"links", [&] { return !JSONParser::parseRepositoryLinks(body).isEmpty(); }},
            {"forms",
             [&] { return !JSONParser::parseMetaDataFormsFromRepositoryLinks(body).isEmpty(); }},
            {"form record", [&] { return JSONParser::parseFormRecord(body).has_value(); }},
    };
    for (const auto &reader : readers) {
        const QString found = outcomeOf(reader.second);
        // The message names the reader, so a failure shows which reader broke ranks and what it
        // said.
        QVERIFY2(found == outcome, qPrintable(QString::fromLatin1(reader.first) + ": " + found));
    }
}

// Each row gives bytes and whether they are valid UTF-8. The rows probe the edges of each sequence
// length, overlong forms, surrogates and the top of the code space. U+FFFE and U+FFFF count as
// valid.
void TestJsonParser::utf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");

    // The length is given because a QByteArray built from a C string stops at the first NUL. An
    // embedded NUL is valid UTF-8.
    QTest::newRow("ascii and NUL") << QByteArray("a\0b", 3) << true;
    QTest::newRow("U+007F") << QByteArray("\x7f") << true;
    QTest::newRow("U+0080") << QByteArray("\xc2\x80") << true;
    QTest::newRow("overlong U+007F") << QByteArray("\xc1\xbf") << false;
    QTest::newRow("U+07FF") << QByteArray("\xdf\xbf") << true;
    QTest::newRow("U+0800") << QByteArray("\xe0\xa0\x80") << true;
    QTest::newRow("overlong U+07FF") << QByteArray("\xe0\x9f\xbf") << false;
    QTest::newRow("U+D7FF") << QByteArray("\xed\x9f\xbf") << true;
    QTest::newRow("U+D800") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("U+DFFF") << QByteArray("\xed\xbf\xbf") << false;
    QTest::newRow("U+E000") << QByteArray("\xee\x80\x80") << true;
    QTest::newRow("U+FFFE") << QByteArray("\xef\xbf\xbe") << true;
    QTest::newRow("U+FFFF") << QByteArray("\xef\xbf\xbf") << true;
    QTest::newRow("overlong U+FFFF") << QByteArray("\xf0\x8f\xbf\xbf") << false;
    QTest::newRow("U+10000") << QByteArray("\xf0\x90\x80\x80") << true;
    QTest::newRow("U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("U+110000") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("lead F5") << QByteArray("\xf5\x80\x80\x80") << false;
    QTest::newRow("lone continuation") << QByteArray("a\x80") << false;
    QTest::newRow("cut at the end") << QByteArray("a\xe2\x82") << false;
    // The literal is split in two because a \x escape runs on through every hex digit, and 'a' is
    // one. Written together, "a" would become part of the escape.
    QTest::newRow("cut by ASCII") << QByteArray("\xe2\x82"
                                                "a")
                                  << false;
    QTest::newRow("FF") << QByteArray("\xff") << false;
    // Long ASCII runs are passed over eight bytes at a time: a byte that
    // matters is found wherever it lies in such a run, and a character is
    // still checked whole when it starts in one group and ends in the next.
    const QByteArray ascii(24, 'a');
    // Positions chosen around the edges of eight-byte groups: 7, 8 and 9, and 15 and 16, plus the
    // first and last bytes. A three-byte character inserted at 6 or 7 crosses from one group into
    // the next.
    for (int at : {0, 6, 7, 8, 9, 15, 16, 23}) {
        QByteArray bad = ascii;
        bad[at] = '\xff';
        QTest::addRow("FF at %d of 24 ASCII", at) << bad << false;
        QTest::addRow("U+20AC from %d of 24 ASCII", at)
                << QByteArray(ascii).insert(at, "\xe2\x82\xac") << true;
        QTest::addRow("cut U+20AC at %d of 24 ASCII", at)
                << QByteArray(ascii).insert(at, "\xe2\x82") << false;
    }
    QTest::newRow("24 ASCII") << ascii << true;
}

// Compares the scanner's UTF-8 check with Qt's own decoder on the same bytes.
void TestJsonParser::utf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(ListingScan::isUtf8(bytes), valid);
    // Qt's own decoder agrees.
    QTextCodec::ConverterState state;
    // MIB 106 is the IANA number for UTF-8. The state counts bad sequences in invalidChars and
    // bytes of a cut sequence at the end in remainingChars, so valid text must leave both at 0.
    QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    QCOMPARE(state.invalidChars == 0 && state.remainingChars == 0, valid);
}

// The token info is present only when access_token is a non-empty string. Other tokens of the
// wrong type read as "". A lifetime counts only when it is a positive whole number; text,
// fractions, zero and negatives all read as 0.
void TestJsonParser::accessToken_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("idToken");
    QTest::addColumn<QString>("refreshToken");
    QTest::addColumn<int>("expiresIn");
    QTest::addColumn<int>("refreshExpiresIn");

    QTest::newRow("full")
            << R"({"access_token":"a","id_token":"i","refresh_token":"r","expires_in":3600,"refresh_expires_in":1800})"
            << true << "i"
            << "r" << 3600 << 1800;
    QTest::newRow("no id token") << R"({"access_token":"a","expires_in":300})" << true << ""
                                 << "" << 300 << 0;
    QTest::newRow("lifetime as text") << R"({"access_token":"a","expires_in":"3600"})" << true << ""
                                      << "" << 0 << 0;
    QTest::newRow("lifetime with fraction")
            << R"({"access_token":"a","expires_in":3600.5})" << true << ""
            << "" << 0 << 0;
    QTest::newRow("zero and negative")
            << R"({"access_token":"a","expires_in":0,"refresh_expires_in":-5})" << true << ""
            << "" << 0 << 0;
    QTest::newRow("tokens of wrong type")
            << R"({"access_token":"a","id_token":5,"refresh_token":null})" << true << ""
            << "" << 0 << 0;
    QTest::newRow("empty access token")
            << R"({"access_token":"","id_token":"i","expires_in":3600})" << false << ""
            << "" << 0 << 0;
    QTest::newRow("numeric access token")
            << R"({"access_token":12345,"expires_in":3600})" << false << ""
            << "" << 0 << 0;
    QTest::newRow("not json") << "oops" << false << ""
                              << "" << 0 << 0;
    QTest::newRow("array") << R"([{"access_token":"a"}])" << false << ""
                           << "" << 0 << 0;
}

// QTEST compares each member with the current row's column of the given name.
void TestJsonParser::accessToken()
{
    QFETCH(QString, body);
    QFETCH(bool, present);
    const std::optional<AccessTokenInfo> info = JSONParser::parseAccessTokenInfo(body);
    QCOMPARE(info.has_value(), present);
    if (!present)
        return;
    // Every present row writes the access token as "a", so one fixed comparison covers them all.
    QCOMPARE(info->accessToken, QString("a"));
    QTEST(info->idToken, "idToken");
    QTEST(info->refreshToken, "refreshToken");
    QTEST(info->expiresIn, "expiresIn");
    QTEST(info->refreshExpiresIn, "refreshExpiresIn");
}

// The method column holds the enum value as an int: 0, 1 and 2 for the three accepted method
// strings. A different spelling of case, an unknown method, a non-string method or an empty auth
// URL all give no info. The discovery URL may be absent and is then "".
void TestJsonParser::authenticationInfo_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("discoveryUrl");

    QTest::newRow("keycloak")
            << R"({"authmethod":"OrvaniKeycloak","authurl":"https://a","discoveryUrl":"https://d"})"
            << true << 0 << "https://d";
    QTest::newRow("oidc")
            << R"({"authmethod":"OIDC","authurl":"https://a","discoveryUrl":"https://d"})" << true
            << 1 << "https://d";
    QTest::newRow("openid without discovery")
            << R"({"authmethod":"OpenID","authurl":"https://a"})" << true << 2 << "";
    QTest::newRow("method in other case")
            << R"({"authmethod":"oidc","authurl":"https://a"})" << false << 0 << "";
    QTest::newRow("unknown method")
            << R"({"authmethod":"SAML","authurl":"https://a"})" << false << 0 << "";
    QTest::newRow("empty auth url") << R"({"authmethod":"OIDC","authurl":""})" << false << 0 << "";
    QTest::newRow("method not a string")
            << R"({"authmethod":1,"authurl":"https://a"})" << false << 0 << "";
    QTest::newRow("empty body") << "" << false << 0 << "";
}

void TestJsonParser::authenticationInfo()
{
    QFETCH(QString, body);
    QFETCH(bool, present);
    const std::optional<AuthenticationInfo> info = JSONParser::parseAuthenticationInfo(body);
    QCOMPARE(info.has_value(), present);
    if (!present)
        return;
    QCOMPARE(info->authUrl, QString("https://a"));
    // The enum is cast to int to match the column's type.
    QTEST(static_cast<int>(info->method), "method");
    QTEST(info->discoveryUrl, "discoveryUrl");
}

// Discovery info needs both the authorization and the token endpoint; either alone, or a body that
// is not JSON, gives no info.
void TestJsonParser::discoveryInfo_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("present");

    QTest::newRow("both")
            << R"({"issuer":"x","authorization_endpoint":"https://a","token_endpoint":"https://t"})"
            << true;
    QTest::newRow("no token endpoint") << R"({"authorization_endpoint":"https://a"})" << false;
    QTest::newRow("no authorization endpoint") << R"({"token_endpoint":"https://t"})" << false;
    QTest::newRow("not json") << "<html/>" << false;
}

void TestJsonParser::discoveryInfo()
{
    QFETCH(QString, body);
    QFETCH(bool, present);
    const std::optional<DiscoveryInfo> info = JSONParser::parseDiscoveryInfo(body);
    QCOMPARE(info.has_value(), present);
    if (present) {
        QCOMPARE(info->authorizationEndpoint, QString("https://a"));
        QCOMPARE(info->tokenEndpoint, QString("https://t"));
    }
}

// Each right on its own, so two rights read into each other's place show.
void TestJsonParser::oneFolderRight_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("position");
    // The keys in the order of accessText's flags, so a key's position is its digit's place in the
    // access text. A right read into the wrong flag shows as a '1' in the wrong place.
    const char *const keys[] = {"VIEW_OWN",
                                "VIEW",
                                "PRINT",
                                "DOWNLOAD",
                                "ADD",
                                "ADD_REVISION_OWN",
                                "ADD_REVISION",
                                "ANNOTATE",
                                "EDIT_OWN",
                                "EDIT",
                                "DELETE_OWN",
                                "DELETE",
                                "ATTACH_WORKFLOW_OWN",
                                "ATTACH_WORKFLOW",
                                "ADD_SUBFOLDER",
                                "ATTACH_FORM_OWN",
                                "ATTACH_FORM",
                                "IsAdmin"};
    int position = 0;
    // Each row is named after its key and gets the next position, starting at 0.
    for (const char *key : keys)
        QTest::newRow(key) << QString::fromLatin1(key) << position++;
}

// Sets a single right to true and expects exactly one '1'.
void TestJsonParser::oneFolderRight()
{
    QFETCH(QString, key);
    QFETCH(int, position);
    QString expected = QStringLiteral("FolderAccess:000000000000000000");
    // The digit sits after the 13 characters of "FolderAccess:". For DOWNLOAD at position 3, the
    // '1' goes at index 16.
    expected[QStringLiteral("FolderAccess:").size() + position] = '1';
    // The object holds only the one right, yet the expected objectType is "FolderAccess", the same
    // type the reader gives an empty rights object.
    QCOMPARE(accessText(ModelReader::parseRestFolderAccess(QJsonObject{{key, true}})), expected);
}

void TestJsonParser::oddBodies()
{
    // An element that isn't an object fails the whole list.
    try {
        // A non-object element second in the list fails the whole list, and its reason counts from
        // 1.
        JSONParser::parseFolders(
                QString(R"({"Items":[{"ObjectType":"Folder","ID":4,"Name":"a"},7]})"));
        // Reached only if the reader returned instead of throwing.
        QFAIL("read");
    } catch (const UnreadableAnswerException &e) {
        QCOMPARE(e.reason, QStringLiteral("item 2 is not an object"));
    }
    // Valid folders get their position as index, and their type is lower-cased: "DRAWINGS" becomes
    // "drawings".
    const QList<RestFolder> folders = JSONParser::parseFolders(
            QString(R"({"Items":[{"ObjectType":"Folder","ID":4,"Name":"a"},)"
                    R"({"ObjectType":"Folder","ID":5,"Name":"b","Type":"DRAWINGS"}]})"));
    QCOMPARE(folders.size(), 2);
    QCOMPARE(folders.at(0).id, 4);
    QCOMPARE(folders.at(0).index, 0);
    QCOMPARE(folders.at(1).id, 5);
    QCOMPARE(folders.at(1).index, 1);
    QCOMPARE(folders.at(1).type, QString("drawings"));

    // Whole numbers are truncated toward zero; values beyond 32 bits saturate
    // (a list refuses them where its callers use them).
    const RestDocument doc = ModelReader::parseRestDocument(
            QJsonDocument::fromJson(
                    R"({"ID":-2.9,"FolderID":1e300,"AuthorID":-1e300,"NrViews":2.9})")
                    .object());
    // Worked: -2.9 truncates to -2 and 2.9 to 2. 1e300 saturates to the largest int and -1e300 to
    // the smallest.
    QCOMPARE(doc.id, -2);
    QCOMPARE(doc.nrViews, 2);
    QCOMPARE(doc.folderId, std::numeric_limits<int>::max());
    QCOMPARE(doc.authorId, std::numeric_limits<int>::min());

    // A body that isn't an answer is no empty list: it can't be read.
    for (const QString &body : {QString(), QString("nonsense"), QString("[1,2]")}) {
        QVERIFY_EXCEPTION_THROWN(JSONParser::parseProjects(body), UnreadableAnswerException);
        QVERIFY_EXCEPTION_THROWN(JSONParser::parseMails(body), UnreadableAnswerException);
        QVERIFY_EXCEPTION_THROWN(JSONParser::parseContact(body), UnreadableAnswerException);
        QVERIFY_EXCEPTION_THROWN(JSONParser::parseFormRecord(body), UnreadableAnswerException);
        QVERIFY_EXCEPTION_THROWN(JSONParser::parseMetaDataFormsFromRepositoryLinks(body),
                                 UnreadableAnswerException);
    }
    // An empty list is one.
    const QString empty = R"({"Result":"OK","Items":[]})";
    // An answer with an empty list reads as nothing: empty lists, and no value for the contact and
    // form record.
    QVERIFY(JSONParser::parseProjects(empty).isEmpty());
    QVERIFY(JSONParser::parseMails(empty).isEmpty());
    QVERIFY(!JSONParser::parseContact(empty));
    QVERIFY(!JSONParser::parseFormRecord(empty));
    QVERIFY(JSONParser::parseMetaDataFormsFromRepositoryLinks(empty).isEmpty());
}

// Each call sets only the outputs whose keys appear in the body and leaves the others as they
// were.
void TestJsonParser::projectPath()
{
    // Sentinels show an output left untouched: the path stays "unchanged" after a body with only a
    // project ID.
    int projectId = -1;
    QString path = "unchanged";
    JSONParser::parseProjectPath(R"({"ProjectID":101,"Other":1})", &projectId, &path);
    QCOMPARE(projectId, 101);
    QCOMPARE(path, QString("unchanged"));
    // A body with only the path keeps the project ID set by the first call.
    JSONParser::parseProjectPath(R"({"KerrelPath":"Harbour Bridge/Documents"})", &projectId, &path);
    QCOMPARE(projectId, 101);
    QCOMPARE(path, QString("Harbour Bridge/Documents"));
}

OVT_TEST_MAIN(TestJsonParser)
#include "tst_jsonparser.moc"
