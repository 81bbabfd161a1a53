/*
 * Drives the Rest client against a local FakeService over HTTP and checks what each operation
 * sends and what it makes of each answer: exact request lines, headers and bodies, thrown
 * exceptions, rest-timer signals, stored settings and log text. init resets the fake and deletes
 * the settings file before every test, so each test builds its own session through tokenSession or
 * passwordSession. Table tests take rows from their _data slots, and call maps an operation name
 * to one session method with fixed arguments and renders the result as text. LogCapture sends the
 * log to a file so it can be searched, SignalCounts counts timer signals, and leftovers checks
 * that upload copies are removed from the temporary folders.
 */
#include "FakeService.h"
#include "TestMain.h"
#include "Waits.h"

#include "base/CredentialObfuscator.h"
#include "base/Globals.h"
#include "rest/CurlConnectionException.h"
#include "rest/FailureText.h"
#include "rest/IOException.h"
#include "rest/MetaDataModel.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/MultiFactorPrompt.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "rest/UnreadableAnswerException.h"

#include <easylogging++.h>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Path of the version file below the fake's base URL. init stores the full URL as
// update/versionUrl so checkNewVersionAvailable asks the fake, and versionCheck scripts its
// answers at this same path.
const QString versionPath = QStringLiteral("software/vezevovoruzu/Zalt/versions.json");

// Renders a project as objectType:id:name. The calls rows expect "Project:7:Alpha" for an answer
// spelled "PROJECT", so the text shows the object type the session produced, not the raw JSON.
QString projectText(const RestProject &p)
{
    // Each arg fills the lowest remaining placeholder, so the three calls fill %1, %2 and %3 in
    // order.
    return QStringLiteral("%1:%2:%3").arg(p.objectType).arg(p.id).arg(p.name);
}

// Renders a folder as id:name:type:canView. The bool goes through the integer overload of arg, so
// canView shows as 1 or 0, as in "12:Plans:documents:1".
QString folderText(const RestFolder &f)
{
    // The two-string arg fills %2 and %3 in one call, leaving %4 for canView.
    return QStringLiteral("%1:%2:%3:%4")
            .arg(f.id)
            .arg(f.name, f.getType())
            .arg(f.getAccess().canView);
}

// Renders a document as id:name:folderId. A folder entry that getFolderDocuments keeps has no
// FolderID, so it shows 0, as in "35:sub:0".
QString documentText(const RestDocument &d)
{
    return QStringLiteral("%1:%2:%3").arg(d.id).arg(d.name).arg(d.folderId);
}

// Renders every item with text and joins the pieces with '|'. An empty list gives an empty string,
// which the "a document without Revisions" row and the empty-list results of unreadableAnswers
// expect.
template<typename T, typename F>
QString join(const QList<T> &list, F text)
{
    QStringList parts;
    for (const T &item : list)
        parts << text(item);
    return parts.join(QLatin1Char('|'));
}

// Builds a documents-type folder with the given id, for session methods that take a RestFolder
// rather than an id and for the two-thread cache test, which varies only the id.
RestFolder documentsFolder(int id)
{
    return RestFolder(QStringLiteral("Folder"), id, QStringLiteral("Plans"), QString(),
                      QStringLiteral("documents"), 0, 7, QString(), 0, 0, 0, 0, RestFolderAccess());
}

// Files and folders left below a folder.
QStringList leftovers(const QString &folder)
{
    QStringList found;
    // Walks recursively and includes hidden entries but not "." and "..", so an empty result means
    // nothing at all was left below the folder.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// Sends the log to a file while it lives.
class LogCapture
{
public:
    // Starts writing the log to path at construction. The destructor switches back to the test
    // logging, so log output goes to the file only for the object's scope.
    explicit LogCapture(const QString &path) : path(path) { logToFile(path); }
    ~LogCapture() { initTestLogging(); }
    // Copying is deleted, so only one object can switch the log back for each redirection.
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Flushes every logger before reading so lines still held in buffers are in the file. An
    // unopenable file gives an empty array, so later contains checks then fail instead of
    // crashing.
    QByteArray contents() const
    {
        el::Loggers::flushAll();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString path;
};

// Counts the session's resetRestTimer, enableRestTimer and disableRestTimer signals from the
// moment it is built. Signals sent while the session itself is constructed are therefore not
// counted, because every test builds the spies after the session.
struct SignalCounts
{
    explicit SignalCounts(Rest *session)
        : reset(session, &Rest::resetRestTimer), enable(session, &Rest::enableRestTimer),
          disable(session, &Rest::disableRestTimer)
    { }
    // One string for all three counts, such as "reset=1 enable=0 disable=0", so a single QCOMPARE
    // checks all of them and prints every count when one differs.
    QString text() const
    {
        return QStringLiteral("reset=%1 enable=%2 disable=%3")
                .arg(reset.count())
                .arg(enable.count())
                .arg(disable.count());
    }
    QSignalSpy reset;
    QSignalSpy enable;
    QSignalSpy disable;
};

} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private:
    // Makes the fake accept access token at-0 and the given refresh token, then builds a token
    // session against the fake's base URL and its oidc/token endpoint with client id cid. With the
    // default expiresIn of 0 the refresh timer stays inactive (see tokenTimerIntervals), and
    // building the session sends no request.
    std::unique_ptr<Rest> tokenSession(const QString &refreshToken = QString(), int expiresIn = 0)
    {
        fake.issueTokens(QStringLiteral("at-0"), refreshToken);
        return std::make_unique<Rest>(fake.baseUrl(), QStringLiteral("at-0"),
                                      fake.baseUrl() + QStringLiteral("oidc/token"),
                                      QStringLiteral("cid"), refreshToken, expiresIn, QString(),
                                      QString(), QString(), QString());
    }
    // Builds a session that logs on by user and password. Its constructor posts to api/Logon and
    // throws RestException when the logon is refused; destroying it sends the logoff (see
    // passwordLogonAndLogoff).
    std::unique_ptr<Rest> passwordSession()
    {
        return std::make_unique<Rest>(fake.baseUrl(), QStringLiteral("ovt-user"),
                                      QStringLiteral("ovt-pass"), QString(), QString(), QString(),
                                      QString());
    }
    // Each call opens the settings file anew in INI format. Tests write through one object inside
    // its own scope so its destructor syncs the file before another object or the session reads
    // it.
    QSettings settings() const
    {
        return QSettings(Globals::settingsFilePath(), QSettings::IniFormat);
    }
    // Runs one session call by name and gives its result as text.
    QString call(Rest &session, const QString &op);

    // Shared by every test; init resets its scripts and recorded requests before each one.
    FakeService fake;
    // Made the config folder in initTestCase, so the settings file lives below it.
    QTemporaryDir configDir;
    // Made the temp-docs folder in initTestCase; the upload tests require it to be empty after
    // every upload.
    QTemporaryDir tempDocsDir;
    // TMPDIR points here, so copies of files with names beyond Latin-1 land here and can be
    // checked for leftovers.
    QTemporaryDir systemTempDir;
    // Source files, downloads and some log captures are written here.
    QTemporaryDir filesDir;
    // uploadCopies writes one log per row here, outside filesDir, so its log files are never part
    // of the paths being uploaded.
    QTemporaryDir logsDir;

    // A path below filesDir of exactly length characters.
    QString relativePathOfLength(int length) const
    {
        // Room left for the relative part after the folder path and its separator. Example with a
        // 30-character folder and length 255: room 224 takes three 51-character segments, leaving
        // 71 for a 67-'e' name plus ".txt"; 30 + 1 + 153 + 71 = 255.
        int room = length - filesDir.path().size() - 1;
        QString relative;
        // Segments are added only while more than 100 characters remain, so no path component, the
        // file name included, grows past 100 characters. The last room must still be at least 4 so
        // ".txt" fits.
        while (room > 100) {
            relative += QString(50, QLatin1Char('p')) + QLatin1Char('/');
            room -= 51;
        }
        return relative + QString(room - 4, QLatin1Char('e')) + QStringLiteral(".txt");
    }

private slots:
    void initTestCase();
    void init();

    void calls_data();
    void calls();
    void statusRule_data();
    void statusRule();
    void answersReportingFailure_data();
    void answersReportingFailure();
    void unreadableAnswers_data();
    void unreadableAnswers();
    void badItems_data();
    void badItems();
    void unreadableSignInRecords_data();
    void unreadableSignInRecords();

    void passwordLogonAndLogoff();
    void logonRefused_data();
    void logonRefused();
    void destructorContainsFailures_data();
    void destructorContainsFailures();

    void signInWithoutSession();
    void signInRefused();
    void tokenTimerIntervals_data();
    void tokenTimerIntervals();
    void refreshStoresTokens();
    void refreshWithoutRefreshToken();
    void refreshFailureKeepsTokens();
    void secretsStayOutOfTheLog();

    void createTopFolderGrantsFullRights();
    void refusedRightsChangeKeepsTheFolder_data();
    void refusedRightsChangeKeepsTheFolder();
    void folderRightsCache();
    void folderRightsCacheFromTwoThreads();

    void upload();
    void uploadAnswers_data();
    void uploadAnswers();
    void shownFieldsWarnOnce();
    void uploadCopies_data();
    void uploadCopies();
    void uploadFailureRemovesCopy();

    void downloads_data();
    void downloads();
    void failedDownloadKeepsFile_data();
    void failedDownloadKeepsFile();

    void versionCheck_data();
    void versionCheck();
    void multiFactorPromptIsInstalled();
};

void TestSession::initTestCase()
{
    // Every temporary folder must exist before any test uses its path.
    QVERIFY(configDir.isValid() && tempDocsDir.isValid() && systemTempDir.isValid() &&
            filesDir.isValid() && logsDir.isValid());
    QVERIFY(fake.start());
    // Points the program's config and temp-docs folders at the test's own folders, so the settings
    // file and document copies go below them.
    Globals::setConfigFolder(configDir.path());
    Globals::setTempDocsFolder(tempDocsDir.path());
    // Copies of files with names beyond Latin-1 go below the system's temporary folder.
    qputenv("TMPDIR", systemTempDir.path().toLocal8Bit());
    // Confirms the TMPDIR change took effect before any upload test depends on where copies are
    // made.
    QCOMPARE(QDir::tempPath(), QDir(systemTempDir.path()).canonicalPath());
}

void TestSession::init()
{
    // Drops scripted answers and recorded requests from the previous test; the
    // createTopFolderGrantsFullRights comment relies on the fake numbering new objects from 90001
    // after this.
    fake.reset();
    // Removes the settings file, so tokens or version data stored by one test can't be seen by the
    // next.
    QFile::remove(Globals::settingsFilePath());
    QSettings s = settings();
    // Written first, so checkNewVersionAvailable fetches the version file from the fake and not
    // from elsewhere.
    s.setValue(QStringLiteral("update/versionUrl"), fake.baseUrl() + versionPath);
}

QString TestSession::call(Rest &session, const QString &op)
{
    // Every branch uses fixed arguments (project 7, folder 12, document 34, and so on) that the
    // calls table's request lines mirror; getFolders(7, 12), for example, must send
    // "?p=7&parent=12&nritems=true".
    if (op == QLatin1String("getProjects"))
        return join(session.getProjects(), projectText);
    if (op == QLatin1String("getProject"))
        return projectText(session.getProject(7));
    if (op == QLatin1String("getRootFolders"))
        return join(session.getRootFolders(7), folderText);
    if (op == QLatin1String("getFolders"))
        return join(session.getFolders(7, 12), folderText);
    if (op == QLatin1String("getFolder"))
        return folderText(session.getFolder(12));
    if (op == QLatin1String("getFolderDocuments"))
        return join(session.getFolderDocuments(documentsFolder(12)), documentText);
    if (op == QLatin1String("getDocuments"))
        return join(session.getDocuments(QStringLiteral("12")), documentText);
    if (op == QLatin1String("getDocumentSummaries")) {
        QStringList texts;
        // A summary renders as id:name:revisionId:statusId:description, as in "34:a.pdf:5:2:d".
        for (const RestDocumentSummary &s : session.getDocumentSummaries(QStringLiteral("12")))
            texts << QStringLiteral("%1:%2:%3:%4:%5")
                             .arg(s.id)
                             .arg(s.name)
                             .arg(s.revisionId)
                             .arg(s.statusId)
                             .arg(s.description);
        return texts.join(QLatin1Char('|'));
    }
    if (op == QLatin1String("getRevisions"))
        return join(session.getRevisions(12, 34), [](const RestDocument &d) {
            return documentText(d) + QLatin1Char(':') + d.revisionName;
        });
    if (op == QLatin1String("getDocumentStatuses"))
        return join(session.getDocumentStatuses(7), [](const RestDocumentStatus &s) {
            return QStringLiteral("%1:%2:%3").arg(s.getId()).arg(s.getName()).arg(s.getSequence());
        });
    if (op == QLatin1String("getMails"))
        return join(session.getMails(12), [](const RestMail &m) {
            return QStringLiteral("%1:%2").arg(m.id).arg(m.subject);
        });
    if (op.startsWith(QLatin1String("getContact"))) {
        // The "Self" form passes -1, which the table expects to send "GET /api/rest/Contact" with
        // no query; the other form passes 7 and expects "?p=7&admin=admin".
        const RestContact c = session.getContact(op.endsWith(QLatin1String("Self")) ? -1 : 7);
        return QStringLiteral("%1:%2 %3").arg(c.id).arg(c.firstName, c.lastName);
    }
    if (op == QLatin1String("getMetaDataForms"))
        return join(session.getMetaDataForms(documentsFolder(12)), [](const RestForm &f) {
            return QStringLiteral("%1:%2:%3").arg(f.id).arg(f.name).arg(f.folderId);
        });
    if (op == QLatin1String("getRepositoryLinks"))
        return join(session.getRepositoryLinks(12), [](const RestRepositoryLink &l) {
            return QStringLiteral("%1:%2").arg(l.id).arg(l.formId);
        });
    if (op == QLatin1String("getFormRecord")) {
        const RestFormRecord r = session.getFormRecord(1, 2, 3);
        return QStringLiteral("%1:%2").arg(r.id).arg(r.form);
    }
    if (op == QLatin1String("createRepositoryLink")) {
        // The table expects these arguments to appear as
        // "form=5&edit=true&subfolders=false&set+default=true". The call returns nothing, so its
        // result is an empty string.
        session.createRepositoryLink(12, RepositoryLinkSettings(5, true, false, true));
        return QString();
    }
    if (op == QLatin1String("logDownload")) {
        // Returns nothing; the table checks only the form-encoded body it posts.
        session.logDownload(7, 34, QStringLiteral("Document"));
        return QString();
    }
    if (op == QLatin1String("createDirectory"))
        return folderText(
                session.createDirectory(QStringLiteral("{\"Name\":\"New\"}"), 7, 12, true));
    if (op == QLatin1String("downloadDocumentList")) {
        // The list is written to a file, not returned. The file is read back as hex so any bytes
        // compare as text, and "missing" marks a list that was never written.
        const QString path = filesDir.filePath(QStringLiteral("12.xls"));
        session.downloadDocumentList(12, path);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().toHex())
                                              : QStringLiteral("missing");
    }
    // An unknown name returns text that matches no expected result, so a mistyped op in a row
    // fails rather than passing silently.
    return QStringLiteral("unknown op ") + op;
}

void TestSession::calls_data()
{
    // Columns: the operation, the path its answer is scripted at, the answer body, the exact
    // request line, the request's own headers, its body, the rendered result, and how many
    // resetRestTimer signals the call sends.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("requestLine");
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("resets");

    // Every REST call of a token session carries the access token tokenSession issued.
    const QList<QByteArray> bearer{"Authorization: Bearer at-0"};
    // Two folders: the first has "DOCUMENTS" in capitals and VIEW rights, the second has no Access
    // at all, so the expected text shows "documents" in lower case and canView 0 for the second.
    const QByteArray folders =
            R"({"Items":[{"ObjectType":"FOLDER","ID":12,"Name":"Plans","Type":"DOCUMENTS","Access":{"VIEW":true}},{"ObjectType":"Folder","ID":13,"Name":"Mail","Type":"mail"}]})";
    // A document and a folder entry in one listing: getFolderDocuments keeps both
    // ("34:a.pdf:12|35:sub:0"), while getDocuments and getDocumentSummaries drop the folder.
    const QByteArray documents =
            R"({"Result":"OK","Items":[{"ObjectType":"DOCUMENT","ID":34,"Name":"a.pdf","FolderID":12},{"ObjectType":"Folder","ID":35,"Name":"sub"}]})";

    QTest::newRow("projects")
            << "getProjects"
            << "api/rest/Project"
            << QByteArray(
                       R"({"Items":[{"ObjectType":"PROJECT","ID":7,"Name":"Alpha"},{"ObjectType":"Project","ID":8,"Name":"Beta"}]})")
            << QByteArray("GET /api/rest/Project HTTP/1.1") << bearer << QByteArray()
            << "Project:7:Alpha|Project:8:Beta" << 1;
    QTest::newRow("project")
            << "getProject"
            << "api/rest/Project"
            << QByteArray(R"({"Items":[{"ObjectType":"PROJECT","ID":7,"Name":"Alpha"}]})")
            << QByteArray("GET /api/rest/Project?r=7 HTTP/1.1") << bearer << QByteArray()
            << "Project:7:Alpha" << 1;
    // A lookup with an empty Items list returns a default project rather than throwing; the
    // default renders as ":0:".
    QTest::newRow("project missing") << "getProject"
                                     << "api/rest/Project" << QByteArray(R"({"Items":[]})")
                                     << QByteArray("GET /api/rest/Project?r=7 HTTP/1.1") << bearer
                                     << QByteArray() << ":0:" << 1;
    QTest::newRow("root folders") << "getRootFolders"
                                  << "api/rest/Folder" << folders
                                  << QByteArray("GET /api/rest/Folder?p=7&nritems=true HTTP/1.1")
                                  << bearer << QByteArray() << "12:Plans:documents:1|13:Mail:mail:0"
                                  << 1;
    QTest::newRow("folders") << "getFolders"
                             << "api/rest/Folder" << folders
                             << QByteArray(
                                        "GET /api/rest/Folder?p=7&parent=12&nritems=true HTTP/1.1")
                             << bearer << QByteArray() << "12:Plans:documents:1|13:Mail:mail:0"
                             << 1;
    QTest::newRow("folder") << "getFolder"
                            << "api/rest/Folder" << folders
                            << QByteArray("GET /api/rest/Folder?r=12 HTTP/1.1") << bearer
                            << QByteArray() << "12:Plans:documents:1" << 1;
    // Rights given as an empty array read as no rights, so canView shows 0, not a failure.
    QTest::newRow("folder with an empty array of rights")
            << "getFolder"
            << "api/rest/Folder"
            << QByteArray(R"({"Items":[{"ObjectType":"FOLDER","ID":12,"Name":"Plans",)"
                          R"("Type":"DOCUMENTS","Access":[]}]})")
            << QByteArray("GET /api/rest/Folder?r=12 HTTP/1.1") << bearer << QByteArray()
            << "12:Plans:documents:0" << 1;
    // A missing folder is a default folder, rendered "0:::0".
    QTest::newRow("folder missing") << "getFolder"
                                    << "api/rest/Folder" << QByteArray(R"({"Items":[]})")
                                    << QByteArray("GET /api/rest/Folder?r=12 HTTP/1.1") << bearer
                                    << QByteArray() << "0:::0" << 1;
    QTest::newRow("folder documents") << "getFolderDocuments"
                                      << "api/rest/Document" << documents
                                      << QByteArray("GET /api/rest/Document?f=12 HTTP/1.1")
                                      << bearer << QByteArray() << "34:a.pdf:12|35:sub:0" << 1;
    QTest::newRow("documents") << "getDocuments"
                               << "api/rest/Document" << documents
                               << QByteArray("GET /api/rest/Document?f=12 HTTP/1.1") << bearer
                               << QByteArray() << "34:a.pdf:12" << 1;
    QTest::newRow("document summaries")
            << "getDocumentSummaries"
            << "api/rest/Document"
            << QByteArray(
                       R"({"Result":"OK","Items":[{"ObjectType":"DOCUMENT","ID":34,"Name":"a.pdf",)"
                       R"("FolderID":12,"RevisionID":5,"StatusID":2,"Description":"d"},)"
                       R"({"ObjectType":"Folder","ID":35,"Name":"sub"}]})")
            << QByteArray("GET /api/rest/Document?f=12 HTTP/1.1") << bearer << QByteArray()
            << "34:a.pdf:5:2:d" << 1;
    QTest::newRow("revisions")
            << "getRevisions"
            << "api/rest/Document"
            << QByteArray(
                       R"({"Items":[{"ID":34,"Revisions":[{"ID":1,"Name":"a.pdf","RevisionName":"A"},{"ID":2,"Name":"a.pdf","RevisionName":"B"}]}]})")
            << QByteArray("GET /api/rest/Document?&r=34&expand=REVISION HTTP/1.1") << bearer
            << QByteArray() << "34:a.pdf:12:A|34:a.pdf:12:B" << 1;
    // Every revision takes the document's id; its own "ID" and "Name" may be missing.
    QTest::newRow("revisions without their own ID or Name")
            << "getRevisions"
            << "api/rest/Document"
            << QByteArray(R"({"Items":[{"ID":34,"Revisions":[{"RevisionName":"A"},)"
                          R"({"ID":null,"Name":null,"RevisionName":"B"}]}]})")
            << QByteArray("GET /api/rest/Document?&r=34&expand=REVISION HTTP/1.1") << bearer
            << QByteArray() << "34::12:A|34::12:B" << 1;
    // A document without "Revisions" yields an empty list, rendered as an empty string.
    QTest::newRow("a document without Revisions")
            << "getRevisions"
            << "api/rest/Document" << QByteArray(R"({"Result":"OK","Items":[{"ID":34}]})")
            << QByteArray("GET /api/rest/Document?&r=34&expand=REVISION HTTP/1.1") << bearer
            << QByteArray() << "" << 1;
    QTest::newRow("statuses") << "getDocumentStatuses"
                              << "api/rest/DocumentStatus"
                              << QByteArray(R"({"Items":[{"ID":1,"Name":"Draft","Sequence":2}]})")
                              << QByteArray("GET /api/rest/DocumentStatus?p=7 HTTP/1.1") << bearer
                              << QByteArray() << "1:Draft:2" << 1;
    // The message's "Name" is shown as its subject in the rendered result.
    QTest::newRow("mails")
            << "getMails"
            << "api/rest/Message"
            << QByteArray(R"({"Items":[{"ObjectType":"MESSAGE","ID":5,"Name":"Hello"}]})")
            << QByteArray("GET /api/rest/Message?f=12&expand=contact,document HTTP/1.1") << bearer
            << QByteArray() << "5:Hello" << 1;
    const QByteArray contact = R"({"Items":[{"ID":3,"FirstName":"Ann","LastName":"Lee"}]})";
    QTest::newRow("own contact") << "getContactSelf"
                                 << "api/rest/Contact" << contact
                                 << QByteArray("GET /api/rest/Contact HTTP/1.1") << bearer
                                 << QByteArray() << "3:Ann Lee" << 1;
    QTest::newRow("project contact") << "getContact"
                                     << "api/rest/Contact" << contact
                                     << QByteArray("GET /api/rest/Contact?p=7&admin=admin HTTP/1.1")
                                     << bearer << QByteArray() << "3:Ann Lee" << 1;
    const QByteArray links =
            R"({"Items":[{"ID":40,"FormID":5,"Form":{"ID":5,"Name":"Specs"}},{"ID":41,"FormID":6}]})";
    const QByteArray linksLine =
            "GET /api/rest/RepositoryLink?f=12&expand=CONTACT,FORMFIELD,"
            "FORMFIELDOPTION,FORMRECORD,DOCUMENT,DOCUMENTREVISION,REVISION HTTP/1.1";
    QTest::newRow("forms") << "getMetaDataForms"
                           << "api/rest/RepositoryLink" << links << linksLine << bearer
                           << QByteArray() << "5:Specs:12" << 1;
    // Links that carry no "Form" object are passed over, and the one whose Form is present is read
    // even though the link has no ID.
    QTest::newRow("forms: links without a form passed over")
            << "getMetaDataForms"
            << "api/rest/RepositoryLink"
            << QByteArray(R"({"Items":[{"FormID":9},{"Form":{"ID":5,"Name":"Specs"}},{}]})")
            << linksLine << bearer << QByteArray() << "5:Specs:12" << 1;
    QTest::newRow("repository links") << "getRepositoryLinks"
                                      << "api/rest/RepositoryLink" << links << linksLine << bearer
                                      << QByteArray() << "40:5|41:6" << 1;
    QTest::newRow("form record") << "getFormRecord"
                                 << "api/rest/FormRecord"
                                 << QByteArray(R"({"Items":[{"ID":9,"Form":2}]})")
                                 << QByteArray("GET /api/rest/FormRecord?r=1&f=2&o=3 HTTP/1.1")
                                 << bearer << QByteArray() << "9:2" << 0;
    QTest::newRow("repository link")
            << "createRepositoryLink"
            << "api/rest/RepositoryLink" << QByteArray(R"({"Result":"OK"})")
            << QByteArray("POST "
                          "/api/rest/"
                          "RepositoryLink?f=12&form=5&edit=true&subfolders=false&set+default=true "
                          "HTTP/1.1")
            << (bearer + QList<QByteArray>{"Content-Type:text/plain; charset=utf-8"})
            << QByteArray() << QString() << 1;
    QTest::newRow("download log")
            << "logDownload"
            << "api/rest/Log" << QByteArray(R"({"Result":"OK"})")
            << QByteArray("POST /api/rest/Log HTTP/1.1")
            << (bearer + QList<QByteArray>{"Content-Type:application/x-www-form-urlencoded"})
            << QByteArray("p=7&o=34&ot=Document&atype=83") << QString() << 1;
    QTest::newRow("subfolder")
            << "createDirectory"
            << "api/rest/Folder"
            << QByteArray(
                       R"({"Result":"OK","Items":[{"ObjectType":"FOLDER","ID":50,"Name":"New","Type":"documents","Access":{"VIEW":true}}]})")
            << QByteArray("POST /api/rest/Folder?p=7&parent=12 HTTP/1.1")
            << (bearer + QList<QByteArray>{"Content-Type:application/json; charset=UTF-8"})
            << QByteArray("{\"Name\":\"New\"}") << "50:New:documents:1" << 1;
    // The list download sends a user-agent header where the JSON calls send none, and its expected
    // result is the hex of the answer body, showing the file holds the answer's exact bytes.
    QTest::newRow("folder content list")
            << "downloadDocumentList"
            << "api/rest/Folder" << QByteArray(R"({"x":1})")
            << QByteArray(
                       "GET /api/rest/Folder?a=FILTER&format=XLS&list=content&list=metadata&r=12 "
                       "HTTP/1.1")
            << (bearer + QList<QByteArray>{"User-Agent: curl/7.26.0"}) << QByteArray()
            << QString::fromLatin1(QByteArray(R"({"x":1})").toHex()) << 1;
}

void TestSession::calls()
{
    QFETCH(QString, op);
    QFETCH(QString, path);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, requestLine);
    QFETCH(QList<QByteArray>, headers);
    QFETCH(QByteArray, body);
    QFETCH(QString, result);
    QFETCH(int, resets);

    // A fresh session per row; the spies are built after it so only signals from the call itself
    // are counted.
    auto session = tokenSession();
    SignalCounts spies(session.get());
    fake.scriptAnswer(path, 200, answer);
    QCOMPARE(call(*session, op), result);

    const QList<FakeRequest> requests = fake.requests();
    // Exactly one request per call: none of these operations may retry or send a second request.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].requestLine, requestLine);
    QCOMPARE(requests[0].ownHeaders(), headers);
    QCOMPARE(requests[0].body, body);
    // A successful call sends resetRestTimer as many times as the row says and never enables or
    // disables the timer.
    QCOMPARE(spies.text(), QStringLiteral("reset=%1 enable=0 disable=0").arg(resets));
}

void TestSession::statusRule_data()
{
    // Columns: the operation, the path the failing answer is scripted at, and whether a
    // RestException is expected.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("throws");

    QTest::newRow("projects") << "getProjects"
                              << "api/rest/Project" << true;
    QTest::newRow("project") << "getProject"
                             << "api/rest/Project" << true;
    QTest::newRow("root folders") << "getRootFolders"
                                  << "api/rest/Folder" << true;
    QTest::newRow("folders") << "getFolders"
                             << "api/rest/Folder" << true;
    QTest::newRow("folder") << "getFolder"
                            << "api/rest/Folder" << true;
    QTest::newRow("folder documents") << "getFolderDocuments"
                                      << "api/rest/Document" << true;
    QTest::newRow("documents") << "getDocuments"
                               << "api/rest/Document" << true;
    QTest::newRow("document summaries") << "getDocumentSummaries"
                                        << "api/rest/Document" << true;
    QTest::newRow("revisions") << "getRevisions"
                               << "api/rest/Document" << true;
    QTest::newRow("statuses") << "getDocumentStatuses"
                              << "api/rest/DocumentStatus" << true;
    QTest::newRow("mails") << "getMails"
                           << "api/rest/Message" << true;
    QTest::newRow("contact") << "getContact"
                             << "api/rest/Contact" << true;
    QTest::newRow("forms") << "getMetaDataForms"
                           << "api/rest/RepositoryLink" << true;
    QTest::newRow("repository links") << "getRepositoryLinks"
                                      << "api/rest/RepositoryLink" << true;
    QTest::newRow("form record") << "getFormRecord"
                                 << "api/rest/FormRecord" << true;
    QTest::newRow("create folder") << "createDirectory"
                                   << "api/rest/Folder" << true;
    QTest::newRow("folder content list") << "downloadDocumentList"
                                         << "api/rest/Folder" << true;
    // These two calls are expected to return normally even when the service answers 500.
    QTest::newRow("repository link ignores status") << "createRepositoryLink"
                                                    << "api/rest/RepositoryLink" << false;
    QTest::newRow("download log ignores status") << "logDownload"
                                                 << "api/rest/Log" << false;
}

void TestSession::statusRule()
{
    QFETCH(QString, op);
    QFETCH(QString, path);
    QFETCH(bool, throws);

    auto session = tokenSession();
    SignalCounts spies(session.get());
    // The same ERROR answer for every row with status 500, so only the status and the operation
    // differ between rows.
    const QByteArray answer = R"({"Result":"ERROR","Message":"broken"})";
    fake.scriptAnswer(path, 500, answer);
    try {
        call(*session, op);
        // Reached only when the call returned normally, which is correct only for the rows that
        // ignore the status.
        QVERIFY2(!throws, "no RestException");
    } catch (const RestException &e) {
        QVERIFY2(throws, "RestException where the status is ignored");
        QCOMPARE(e.response.statusCode, 500);
        // A download's error page goes to the file, not into the answer.
        if (op != QLatin1String("downloadDocumentList"))
            QCOMPARE(QJsonDocument::fromJson(e.response.body.toUtf8()),
                     QJsonDocument::fromJson(answer));
    }
    // A failed call sends no timer signal at all, unlike the successful calls in the calls table.
    QCOMPARE(spies.text(), QStringLiteral("reset=0 enable=0 disable=0"));
}

void TestSession::answersReportingFailure_data()
{
    // Columns: operation, path, a 200 answer whose content reports failure, and the expected
    // resetRestTimer count.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("resets");

    // "eRRor" checks that the Result value is compared regardless of letter case, and that the
    // listed item is not used.
    QTest::newRow("documents Error")
            << "getDocuments"
            << "api/rest/Document"
            << QByteArray(R"({"Result":"eRRor","Items":[{"ObjectType":"Document","ID":1}]})") << 1;
    QTest::newRow("document summaries Error")
            << "getDocumentSummaries"
            << "api/rest/Document"
            << QByteArray(R"({"Result":"eRRor","Items":[{"ObjectType":"Document","ID":1}]})") << 1;
    // A contact lookup whose Items list is empty is a failure, while an empty project or folder
    // lookup returns a default (see calls).
    QTest::newRow("contact without record")
            << "getContact"
            << "api/rest/Contact" << QByteArray(R"({"Items":[]})") << 1;
    QTest::newRow("form record without record") << "getFormRecord"
                                                << "api/rest/FormRecord" << QByteArray("{}") << 0;
    QTest::newRow("folder creation ERROR")
            << "createDirectory"
            << "api/rest/Folder" << QByteArray(R"({"Result":"error","Message":"Name taken"})") << 1;
    QTest::newRow("folder creation without folder")
            << "createDirectory"
            << "api/rest/Folder" << QByteArray(R"({"Result":"OK","Items":[]})") << 1;
}

void TestSession::answersReportingFailure()
{
    QFETCH(QString, op);
    QFETCH(QString, path);
    QFETCH(QByteArray, answer);
    QFETCH(int, resets);

    auto session = tokenSession();
    SignalCounts spies(session.get());
    fake.scriptAnswer(path, 200, answer);
    try {
        call(*session, op);
        QFAIL("no RestException");
    } catch (const RestException &e) {
        QCOMPARE(e.response.statusCode, 200);
        // Bodies are compared as parsed JSON, so a difference only in key order or spacing does
        // not fail the test.
        QCOMPARE(QJsonDocument::fromJson(e.response.body.toUtf8()),
                 QJsonDocument::fromJson(answer));
    }
    // Success is not required for the reset signal: these 200 answers are refused yet still send
    // it, the form record excepted.
    QCOMPARE(spies.reset.count(), resets);
}

void TestSession::unreadableAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    // The reason it can't be read; empty for an answer that reads.
    QTest::addColumn<QString>("reason");

    QTest::newRow("HTML 200") << QByteArray("<html><head><title>Maintenance</title></head>"
                                            "<body>Back soon</body></html>")
                              << "it is not JSON";
    QTest::newRow("cut JSON")
            << QByteArray(R"({"Result":"OK","Items":[{"ObjectType":"FOLDER","ID":12,"Name":"Pl)")
            << "it is not JSON";
    QTest::newRow("empty body") << QByteArray() << "it is empty";
    // Each bracket opens a level, so this answer nests 100,000 arrays inside Items and must be
    // refused with its own reason rather than read.
    QTest::newRow("nested 100,000 levels")
            << "{\"Items\":[" + QByteArray(100000, '[') + QByteArray(100000, ']') + "]}"
            << "it is nested too deeply";
    // An answer without "Items" holds nothing: an empty list.
    QTest::newRow("OK without Items") << QByteArray(R"({"Result":"OK"})") << QString();
    // No Result and no Items still reads as an empty list; Result is not required.
    QTest::newRow("no Result, no Items") << QByteArray(R"({"Message":"fine"})") << QString();
    QTest::newRow("Items not an array")
            << QByteArray(R"({"Result":"OK","Items":"none"})") << "its \"Items\" is not a list";
    QTest::newRow("Items null") << QByteArray(R"({"Result":"OK","Items":null})")
                                << "its \"Items\" is not a list";
    QTest::newRow("a key twice") << QByteArray(R"({"Result":"OK","Result":"OK"})")
                                 << "it has the key \"Result\" twice";
    // Items are numbered from 1 in the reasons, so the first element is "item 1".
    QTest::newRow("a list of numbers")
            << QByteArray(R"({"Result":"OK","Items":[1,2,3]})") << "item 1 is not an object";
    // A single byte in the name that is not valid UTF-8 makes the whole answer unreadable.
    QTest::newRow("invalid UTF-8 name")
            << QByteArray("{\"Result\":\"OK\",\"Items\":[{\"ObjectType\":\"FOLDER\",\"ID\":12,"
                          "\"Name\":\"Pl\xe4ne\",\"Revisions\":[]}]}")
            << "it is not UTF-8 text";
    // A JSON array at the top level is refused although it is valid JSON.
    QTest::newRow("non-object top level")
            << QByteArray(R"(["Result","OK","Items",[]])") << "it is not a JSON object";
    // Read whole: what follows a NUL byte is part of the answer too.
    QTest::newRow("a page after a NUL byte")
            << QByteArray("{\"Result\":\"OK\",\"Items\":[]}\0<html>", 33) << "it is not JSON";
    QTest::newRow("well-formed empty list")
            << QByteArray(R"({"Result":"OK","Items":[]})") << QString();
}

void TestSession::unreadableAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, reason);

    // Every operation whose answer's content is returned; for the empty
    // list, what it gives then ("refused": the RestException of a lookup
    // without its record).
    const struct
    {
        // op and path name the call and where to script its answer; empty is what the call gives
        // for an answer that reads but lists nothing.
        const char *op;
        const char *path;
        const char *empty;
    } ops[] = {
            {"getProjects", "api/rest/Project", ""},
            {"getProject", "api/rest/Project", ":0:"},
            {"getRootFolders", "api/rest/Folder", ""},
            {"getFolders", "api/rest/Folder", ""},
            {"getFolder", "api/rest/Folder", "0:::0"},
            {"getFolderDocuments", "api/rest/Document", ""},
            {"getDocuments", "api/rest/Document", ""},
            {"getDocumentSummaries", "api/rest/Document", ""},
            {"getRevisions", "api/rest/Document", ""},
            {"getDocumentStatuses", "api/rest/DocumentStatus", ""},
            {"getMails", "api/rest/Message", ""},
            {"getContactSelf", "api/rest/Contact", "refused"},
            {"getMetaDataForms", "api/rest/RepositoryLink", ""},
            {"getRepositoryLinks", "api/rest/RepositoryLink", ""},
            {"getFormRecord", "api/rest/FormRecord", "refused"},
            {"createDirectory", "api/rest/Folder", "refused"},
    };
    // One session serves every operation in turn; each operation's answer is scripted right before
    // its call.
    auto session = tokenSession();
    for (const auto &op : ops) {
        fake.scriptBytes(QString::fromLatin1(op.path), 200, answer);
        QString found;
        try {
            found = call(*session, QString::fromLatin1(op.op));
        } catch (const UnreadableAnswerException &e) {
            found = QStringLiteral("unreadable: ") + e.reason;
            // An unreadable answer still keeps its status, 200 here.
            QCOMPARE(e.response.statusCode, 200);
            // A service failure with its own text, not the body.
            const FailureText text = describeFailure(std::current_exception());
            QCOMPARE(text.kind, FailureText::Kind::Service);
            QCOMPARE(text.user, QStringLiteral("The server's answer could not be read: ") + reason);
            QCOMPARE(text.log, text.user);
        } catch (const RestException &e) {
            // Handlers are tried in order, so an unreadable answer is recorded above; this one
            // records the lookups that refuse an empty list, as "refused".
            found = e.response.statusCode == 200
                    ? QStringLiteral("refused")
                    : QStringLiteral("status ") + QString::number(e.response.statusCode);
        }
        const QString expected =
                reason.isEmpty() ? QString::fromLatin1(op.empty) : "unreadable: " + reason;
        // The message names the operation and what it gave, so a failing row shows which call went
        // wrong.
        QVERIFY2(found == expected, qPrintable(QString::fromLatin1(op.op) + ": " + found));
    }
}

void TestSession::badItems_data()
{
    // One element, put in every list the session reads; what each kind of
    // list makes of it: "read", or the reason the whole answer can't be read.
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("documents"); // "ObjectType" and "Name" required
    QTest::addColumn<QString>("folders");   // projects and folders: names only shown
    QTest::addColumn<QString>("statuses");  // a "Name" required
    QTest::addColumn<QString>("links");     // links and mails: no "Name"
    QTest::addColumn<QString>("forms");     // a link without "Form" passed over; no "ID" needed
    QTest::addColumn<QString>("revision");  // in a document's "Revisions": no "ID" or "Name" needed

    // Adds one row with the element and the outcome expected from each kind of list.
    const auto row = [](const char *name, const QByteArray &element, const QString &documents,
                        const QString &folders, const QString &statuses, const QString &links,
                        const QString &forms, const QString &revision) {
        QTest::newRow(name) << element << documents << folders << statuses << links << forms
                            << revision;
    };
    const QString read = QStringLiteral("read");
    const QString noId = QStringLiteral("item 1 has no usable ID");
    const QString noType = QStringLiteral("item 1 has no usable \"ObjectType\"");
    // Builds a complete document element with a given raw ID, so each ID row varies only the ID
    // text.
    const auto item = [](const QByteArray &id) {
        return R"({"ObjectType":"DOCUMENT","ID":)" + id + R"(,"Name":"n"})";
    };
    const QString notObject = QStringLiteral("item 1 is not an object");
    // A bare number is not an object in any list; inside "Revisions" the reason names a revision
    // instead of an item.
    row("a number", "1", notObject, notObject, notObject, notObject, notObject,
        "revision 1 is not an object");
    // An empty object fails first on ObjectType for documents and on ID for the kinds that need an
    // ID, but reads as a form link (passed over) and as a revision.
    row("an empty object", "{}", noType, noId, noId, noId, read, read);
    row("no ObjectType", R"({"ID":5,"Name":"n"})", noType, read, read, read, read, read);
    // A numeric ObjectType is refused where the type is read (documents, projects and folders) and
    // ignored elsewhere.
    row("ObjectType a number", R"({"ObjectType":1,"ID":5,"Name":"n"})", noType, noType, read, read,
        read, read);
    // Only JSON integers from 1 to 2147483647 are usable IDs: text, null, 0, values beyond the int
    // range, fractions and negatives are all refused by every list that needs an ID.
    row("ID as text", item(R"("201")"), noId, noId, noId, noId, read, read);
    row("ID null", item("null"), noId, noId, noId, noId, read, read);
    row("ID 0", item("0"), noId, noId, noId, noId, read, read);
    row("ID 1", item("1"), read, read, read, read, read, read);
    row("ID 2147483647", item("2147483647"), read, read, read, read, read, read);
    row("ID 2147483648", item("2147483648"), noId, noId, noId, noId, read, read);
    row("ID 99999999999999999999999", item("99999999999999999999999"), noId, noId, noId, noId, read,
        read);
    row("ID 1.5", item("1.5"), noId, noId, noId, noId, read, read);
    row("ID -5", item("-5"), noId, noId, noId, noId, read, read);
    // Twice is refused before anything is read, wherever the key is.
    const QString twice = QStringLiteral("item 1 has the key \"ID\" twice");
    row("ID twice", R"({"ObjectType":"DOCUMENT","ID":5,"ID":6,"Name":"n"})", twice, twice, twice,
        twice, twice, twice);
    // The escape spells the same key, so this element has "ID" twice as well and is refused the
    // same way.
    row("ID twice, once escaped", R"({"ObjectType":"DOCUMENT","ID":5,"I\u0044":6,"Name":"n"})",
        twice, twice, twice, twice, twice, twice);
    const QString noName = QStringLiteral("item 1 has no usable \"Name\"");
    const QString noRevisionName = QStringLiteral("revision 1 has no usable \"Name\"");
    // A numeric Name is refused where a name is required (documents, statuses and revisions),
    // while projects and folders, which only show it, still read.
    row("Name a number", R"({"ObjectType":"DOCUMENT","ID":5,"Name":5})", noName, read, noName, read,
        read, noRevisionName);
    row("no Name", R"({"ObjectType":"DOCUMENT","ID":5})", noName, read, noName, read, read, read);
    row("Name null", R"({"ObjectType":"DOCUMENT","ID":5,"Name":null})", noName, read, noName, read,
        read, read);
    // A RevisionID given as text is refused by documents and revisions and ignored by the other
    // lists.
    row("RevisionID a text", R"({"ObjectType":"DOCUMENT","ID":5,"Name":"n","RevisionID":"7"})",
        "item 1 has no usable \"RevisionID\"", read, read, read, read,
        "revision 1 has no usable \"RevisionID\"");
    // What only shows or counts takes its default.
    row("Access an empty array", R"({"ObjectType":"FOLDER","ID":5,"Name":"n","Access":[]})", read,
        read, read, read, read, read);
    // Shown or counted fields of the wrong kind (Description as a number, Path as an object, and
    // so on) take their defaults and never make an answer unreadable.
    row("shown fields of other kinds",
        R"({"ObjectType":"DOCUMENT","ID":5,"Name":"n","Description":5,"Path":{},)"
        R"("NrChildren":"2","NrItems":true,"AdminRoleID":"17","Sequence":[1]})",
        read, read, read, read, read, read);
    // An element holding only a Form lacks ObjectType and ID, so every list but the forms list
    // refuses it.
    row("a form without its link's ID", R"({"Form":{"ID":6,"Name":"F"}})", noType, noId, noId, noId,
        read, read);
}

void TestSession::badItems()
{
    QFETCH(QByteArray, element);
    QFETCH(QString, documents);
    QFETCH(QString, folders);
    QFETCH(QString, statuses);
    QFETCH(QString, links);
    QFETCH(QString, forms);
    QFETCH(QString, revision);

    // expected binds to the QFETCH locals by reference; they live until the end of the function,
    // so the references stay valid through both loops.
    const struct
    {
        const char *op;
        const char *path;
        const QString &expected;
    } ops[] = {
            {"getProjects", "api/rest/Project", folders},
            {"getProject", "api/rest/Project", folders},
            {"getRootFolders", "api/rest/Folder", folders},
            {"getFolders", "api/rest/Folder", folders},
            {"getFolder", "api/rest/Folder", folders},
            {"createDirectory", "api/rest/Folder", folders},
            {"getFolderDocuments", "api/rest/Document", documents},
            {"getDocuments", "api/rest/Document", documents},
            {"getDocumentSummaries", "api/rest/Document", documents},
            {"getDocumentStatuses", "api/rest/DocumentStatus", statuses},
            {"getMails", "api/rest/Message", links},
            {"getRepositoryLinks", "api/rest/RepositoryLink", links},
            {"getMetaDataForms", "api/rest/RepositoryLink", forms},
            {"getRevisions", "api/rest/Document", revision},
    };
    auto session = tokenSession();
    for (const auto &op : ops) {
        // For getRevisions the element goes inside the "Revisions" of document 34; every other
        // list gets it as its only item.
        const QByteArray items = QByteArray(op.op) == "getRevisions"
                ? R"([{"ID":34,"Revisions":[)" + element + "]}]"
                : "[" + element + "]";
        fake.scriptBytes(QString::fromLatin1(op.path), 200,
                         R"({"Result":"OK","Items":)" + items + "}");
        // Stays "read" unless a call throws, so a row that expects "read" fails when any exception
        // is raised.
        QString found = QStringLiteral("read");
        try {
            call(*session, QString::fromLatin1(op.op));
        } catch (const UnreadableAnswerException &e) {
            found = e.reason;
            QCOMPARE(e.response.statusCode, 200);
        } catch (const std::exception &e) {
            // Any other exception is recorded with its message instead of escaping, so the row
            // fails with a readable description.
            found = QStringLiteral("other: ") + QString::fromUtf8(e.what());
        }
        QVERIFY2(found == op.expected, qPrintable(QString::fromLatin1(op.op) + ": " + found));
    }

    // An element of a type the documents listings leave out is left out by
    // its type's name alone, whatever else it holds; the full list keeps it.
    const QByteArray other =
            R"({"Result":"OK","Items":[{"ObjectType":"BINDER","ID":"x"},)" + element + "]}";
    for (const char *op : {"getDocuments", "getDocumentSummaries"}) {
        fake.scriptBytes(QStringLiteral("api/rest/Document"), 200, other);
        QString found = QStringLiteral("read");
        try {
            call(*session, QString::fromLatin1(op));
        } catch (const UnreadableAnswerException &e) {
            // Only an unreadable answer is caught here; any other exception escapes and fails the
            // test.
            found = e.reason;
        }
        // Since the tested element is now second, its expected reason names item 2; a "read"
        // outcome is unchanged by the replace.
        QVERIFY2(found == QString(documents).replace("item 1", "item 2"),
                 qPrintable(QString::fromLatin1(op) + ": " + found));
    }
}

void TestSession::unreadableSignInRecords_data()
{
    // Sign-in records come from three static Rest calls that need no session.
    QTest::addColumn<QString>("record"); // "method", "discovery" or "token"
    QTest::addColumn<QByteArray>("answer");
    // The reason the answer can't be read; "read" for one that reads.
    QTest::addColumn<QString>("reason");

    // An HTML page in place of a record, as a sign-in page would answer.
    const QByteArray html = "<html><body>Sign in elsewhere</body></html>";
    const QString noMethod = QStringLiteral("it names no sign-in method and address");
    const QString noEndpoints = QStringLiteral("it names no authorization and token endpoints");
    QTest::newRow("method: HTML") << "method" << html << noMethod;
    // The only method row that reads: both the method and its address are present.
    QTest::newRow("method: complete")
            << "method" << QByteArray(R"({"authmethod":"OIDC","authurl":"https://a"})") << "read";
    QTest::newRow("discovery: complete")
            << "discovery"
            << QByteArray(R"({"authorization_endpoint":"https://a","token_endpoint":"https://t"})")
            << "read";
    QTest::newRow("discovery: HTML") << "discovery" << html << noEndpoints;
    QTest::newRow("discovery: no token endpoint")
            << "discovery" << QByteArray(R"({"authorization_endpoint":"https://a"})")
            << noEndpoints;
    // An empty token endpoint counts as missing, like one that is absent.
    QTest::newRow("discovery: empty token endpoint")
            << "discovery"
            << QByteArray(R"({"authorization_endpoint":"https://a","token_endpoint":""})")
            << noEndpoints;
    QTest::newRow("discovery: no authorization endpoint")
            << "discovery" << QByteArray(R"({"token_endpoint":"https://t"})") << noEndpoints;
    // The request engine reads every answer's "Result" first: one that reads
    // as an object only leniently is refused there, with its reason.
    QTest::newRow("discovery: token endpoint twice")
            << "discovery"
            << QByteArray(R"({"authorization_endpoint":"https://a","token_endpoint":"https://t",)"
                          R"("token_endpoint":"https://u"})")
            << "it has the key \"token_endpoint\" twice";
    // RFC 8259 requires a digit before the decimal point, so ".5" makes the whole answer not JSON.
    QTest::newRow("discovery: not JSON as RFC 8259 writes it")
            << "discovery"
            << QByteArray(R"({"authorization_endpoint":"https://a","token_endpoint":"https://t",)"
                          R"("x":.5})")
            << "it is not JSON";
    // The 0xFF byte is never valid in UTF-8, so the answer is refused before any field is read.
    QTest::newRow("discovery: not UTF-8")
            << "discovery" << QByteArray("{\"authorization_endpoint\":\"\xff\"}")
            << "it is not UTF-8 text";
    // A token answer without an access token is unreadable, with its own reason.
    QTest::newRow("token: HTML") << "token" << html << "it holds no access token";
}

void TestSession::unreadableSignInRecords()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, answer);
    QFETCH(QString, reason);

    // Stays "read" unless the call throws, matching the rows that expect the record to read.
    QString found = QStringLiteral("read");
    try {
        // Each branch scripts the path its static call asks and then calls it; the values returned
        // are not needed because only the exception matters.
        if (record == "method") {
            fake.scriptBytes(QStringLiteral("api/v2/connect/authmethod"), 200, answer);
            Rest::getAuthenticationInfo(fake.baseUrl(), QString(), QString(), QString(), QString());
        } else if (record == "discovery") {
            fake.scriptBytes(QStringLiteral("oidc/discovery"), 200, answer);
            Rest::getDiscoveryInfo(fake.baseUrl() + "oidc/discovery", QString(), QString(),
                                   QString(), QString());
        } else {
            fake.scriptBytes(QStringLiteral("oidc/token"), 200, answer);
            Rest::exchangeToAccessToken(fake.baseUrl() + "oidc/token", "cid", "code", "v", "r",
                                        QString(), QString(), QString(), QString());
        }
    } catch (const UnreadableAnswerException &e) {
        found = e.reason;
        QCOMPARE(e.response.statusCode, 200);
    } catch (const std::exception &e) {
        found = QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    QCOMPARE(found, reason);
}

void TestSession::passwordLogonAndLogoff()
{
    // Building the session logs on at once: one POST with the user and password as a JSON body.
    auto session = passwordSession();
    QList<FakeRequest> requests = fake.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].requestLine, QByteArray("POST /api/Logon HTTP/1.1"));
    QCOMPARE(requests[0].ownHeaders(), QList<QByteArray>{"Content-Type:application/json;"});
    QCOMPARE(requests[0].body, QByteArray(R"({"u": "ovt-user", "p": "ovt-pass"})"));
    // A password session owns no QTimer, whereas every token session has a refresh timer (see
    // tokenTimerIntervals).
    QVERIFY(session->findChild<QTimer *>() == nullptr);

    // The service's session cookie carries the later requests.
    fake.clearRequests();
    session->getProjects();
    requests = fake.requests();
    QCOMPARE(requests.size(), 1);
    // Password sessions authenticate later requests only by the cookie the logon answer set, never
    // by a bearer token.
    QVERIFY(requests[0].header("Cookie").startsWith("OVTSESSION="));
    QVERIFY(requests[0].header("Authorization").isNull());

    // logon() again sends it again; a token session never does.
    fake.clearRequests();
    session->logon();
    QCOMPARE(fake.requests().size(), 1);

    fake.clearRequests();
    // Destroying the session sends the logoff, carrying the same session cookie.
    session.reset();
    requests = fake.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].requestLine, QByteArray("GET /api/Logoff HTTP/1.1"));
    QVERIFY(requests[0].header("Cookie").startsWith("OVTSESSION="));

    // Requests are not cleared here, so the one request counted after logon() is the earlier
    // logoff: a token session's logon sends nothing.
    auto token = tokenSession();
    token->logon();
    QCOMPARE(fake.requests().size(), 1);
}

void TestSession::logonRefused_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");

    // The confirmation is checked with its exact letter case and wording; an answer that merely
    // reads like it is refused.
    QTest::newRow("wrong letter case") << 200 << "{response: 'logged on.'}";
    QTest::newRow("other text") << 200 << "{response: 'Logged off.'}";
    // A refused status fails the logon even when the body carries the confirmation.
    QTest::newRow("status 401") << 401 << "{response: 'Logged on.'}";
    QTest::newRow("status 500") << 500 << "oops";
}

void TestSession::logonRefused()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    fake.scriptText(QStringLiteral("api/Logon"), status, text);
    try {
        // The constructor throws, so the temporary unique_ptr is never made.
        passwordSession();
        QFAIL("no RestException");
    } catch (const RestException &e) {
        QCOMPARE(e.response.statusCode, status);
        QCOMPARE(e.response.body, text);
    }
    // No session was built, so nothing logs off.
    QCOMPARE(fake.requests().size(), 1);

    // A prefix match: more text after the confirmation is fine.
    fake.scriptText(QStringLiteral("api/Logon"), 200,
                    QStringLiteral("{response: 'Logged on.'} welcome"));
    // The returned unique_ptr tests true only when construction succeeded.
    QVERIFY(passwordSession());
}

void TestSession::destructorContainsFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("status 500") << "status";
    QTest::newRow("multi-factor demand") << "token";
    QTest::newRow("service gone") << "gone";
}

void TestSession::destructorContainsFailures()
{
    QFETCH(QString, failure);
    // A token session with a refresh token and a running timer, so destruction also has a timer to
    // tear down.
    auto session = tokenSession(QStringLiteral("rt-1"), 300);
    // startedWithArguments is a shared global; it is saved here and restored after the reset so
    // later tests see its earlier value.
    const bool wasStartedWithArguments = startedWithArguments;
    if (failure == QLatin1String("status")) {
        // Each row scripts a different failure on the logoff path, which the destructor reaches.
        fake.scriptText(QStringLiteral("api/Logoff"), 500, QStringLiteral("no"));
    } else if (failure == QLatin1String("token")) {
        // Without a prompt the demand ends in MultiFactorAuthenticationException.
        startedWithArguments = true;
        fake.demandToken(QStringLiteral("api/Logoff"), QStringLiteral("123"),
                         QStringLiteral("Token?"));
    } else {
        // The service is stopped, so the logoff can reach nobody.
        fake.stop();
    }
    session.reset(); // must not throw
    startedWithArguments = wasStartedWithArguments;
    // Restarts the fake so later tests find it listening again.
    if (failure == QLatin1String("gone"))
        QVERIFY(fake.start());
}

void TestSession::signInWithoutSession()
{
    // Asks for the sign-in method without any session; the fake names OpenID and a discovery
    // address below its oidc path.
    const AuthenticationInfo auth =
            Rest::getAuthenticationInfo(fake.baseUrl(), QString(), QString(), QString(), QString());
    QCOMPARE(auth.method, AuthenticationMethod::OpenID);
    QCOMPARE(auth.discoveryUrl,
             fake.baseUrl() + QStringLiteral("oidc/.well-known/openid-configuration"));

    const DiscoveryInfo discovery =
            Rest::getDiscoveryInfo(auth.discoveryUrl, QString(), QString(), QString(), QString());
    QCOMPARE(discovery.tokenEndpoint, fake.baseUrl() + QStringLiteral("oidc/token"));

    // The code holds "&", " " and "+", which would split or change the form if sent unencoded.
    fake.issueCode(QStringLiteral("c&d e+f"));
    const AccessTokenInfo tokens = Rest::exchangeToAccessToken(
            discovery.tokenEndpoint, QStringLiteral("cid"), QStringLiteral("c&d e+f"),
            QStringLiteral("verifier"), QStringLiteral("http://127.0.0.1:5/code"), QString(),
            QString(), QString(), QString());
    QVERIFY(tokens.accessToken.startsWith(QLatin1String("at-")));
    QVERIFY(tokens.refreshToken.startsWith(QLatin1String("rt-")));
    // The fake's tokens live 300 s and its refresh tokens 1800 s; the exchange must pass both
    // lifetimes through unchanged.
    QCOMPARE(tokens.expiresIn, 300);
    QCOMPARE(tokens.refreshExpiresIn, 1800);

    const QList<FakeRequest> requests = fake.requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[0].requestLine, QByteArray("GET /api/v2/connect/authmethod HTTP/1.1"));
    // The two GET requests carry no headers of their own, not even an Authorization, since no
    // session exists yet.
    QCOMPARE(requests[0].ownHeaders(), QList<QByteArray>());
    QCOMPARE(requests[1].requestLine,
             QByteArray("GET /oidc/.well-known/openid-configuration HTTP/1.1"));
    QCOMPARE(requests[1].ownHeaders(), QList<QByteArray>());
    QCOMPARE(requests[2].requestLine, QByteArray("POST /oidc/token HTTP/1.1"));
    QCOMPARE(requests[2].ownHeaders(),
             QList<QByteArray>{"Content-Type:application/x-www-form-urlencoded"});
    // Values are form-encoded, so "&", " " and "+" in a code can't change the form.
    QCOMPARE(requests[2].body,
             QByteArray("grant_type=authorization_code&client_id=cid&code=c%26d%20e%2Bf"
                        "&code_verifier=verifier&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcode"));
}

void TestSession::signInRefused()
{
    // A 503 on the method lookup must throw RestException.
    fake.scriptAnswer(QStringLiteral("api/v2/connect/authmethod"), 503, "{}");
    QVERIFY_EXCEPTION_THROWN(
            Rest::getAuthenticationInfo(fake.baseUrl(), QString(), QString(), QString(), QString()),
            RestException);
    // A 404 on discovery must also throw.
    fake.scriptAnswer(QStringLiteral("oidc/discovery"), 404, "{}");
    QVERIFY_EXCEPTION_THROWN(Rest::getDiscoveryInfo(fake.baseUrl() + "oidc/discovery", QString(),
                                                    QString(), QString(), QString()),
                             RestException);
    // A 200 answer without tokens is refused as well.
    fake.scriptAnswer(QStringLiteral("oidc/token"), 200, R"({"token_type":"Bearer"})");
    try {
        Rest::exchangeToAccessToken(fake.baseUrl() + "oidc/token", "cid", "code", "v", "r",
                                    QString(), QString(), QString(), QString());
        QFAIL("no RestException");
    } catch (const RestException &e) {
        QCOMPARE(e.response.statusCode, 200);
    }
}

void TestSession::tokenTimerIntervals_data()
{
    // Columns: the refresh token, the access token's lifetime in seconds, whether the timer should
    // run, and its expected interval in ms.
    QTest::addColumn<QString>("refreshToken");
    QTest::addColumn<int>("expiresIn");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("interval");

    // The expected intervals are 900 ms per second of lifetime plus 1000 ms: 300 s gives 270000 +
    // 1000 = 271000, and 1 s gives 900 + 1000 = 1900.
    QTest::newRow("300 s") << "rt" << 300 << true << 271000;
    QTest::newRow("10 s") << "rt" << 10 << true << 10000;
    QTest::newRow("1 s") << "rt" << 1 << true << 1900;
    QTest::newRow("just below the cap") << "rt" << 959998 << true << 863999200;
    // 959999 s gives 863999100 + 1000 = 864000100, which is capped to 864000000; 959998 s stays
    // below the cap.
    QTest::newRow("cap") << "rt" << 959999 << true << 864000000;
    // 2000000000 s times 900 would overflow an int, and the row still expects the cap.
    QTest::newRow("above the cap") << "rt" << 2000000000 << true << 864000000;
    // A zero or negative lifetime, or no refresh token, leaves the timer built but stopped.
    QTest::newRow("zero lifetime") << "rt" << 0 << false << -1;
    QTest::newRow("negative lifetime") << "rt" << -5 << false << -1;
    QTest::newRow("no refresh token") << "" << 300 << false << -1;
}

void TestSession::tokenTimerIntervals()
{
    QFETCH(QString, refreshToken);
    QFETCH(int, expiresIn);
    QFETCH(bool, active);
    QFETCH(int, interval);

    auto session = tokenSession(refreshToken, expiresIn);
    // The first QTimer child of a token session is its refresh timer; it must exist even when it
    // is stopped.
    QTimer *timer = session->findChild<QTimer *>();
    QVERIFY(timer);
    QCOMPARE(timer->isActive(), active);
    // The timer repeats, so refreshes continue without being rearmed each time.
    QVERIFY(!timer->isSingleShot());
    if (active)
        QCOMPARE(timer->interval(), interval);
    // The token form contacts nobody when it is built.
    QCOMPARE(fake.requests().size(), 0);
}

void TestSession::refreshStoresTokens()
{
    // A 60 s lifetime arms the timer, but the refresh below replaces it with the fake's 300 s
    // tokens.
    auto session = tokenSession(QStringLiteral("rt-1"), 60);
    QTimer *timer = session->findChild<QTimer *>();
    session->refreshAccessToken();

    QList<FakeRequest> requests = fake.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].requestLine, QByteArray("POST /oidc/token HTTP/1.1"));
    // A refresh posts only the grant type, the client id and the current refresh token as a form.
    QCOMPARE(requests[0].body,
             QByteArray("grant_type=refresh_token&client_id=cid&refresh_token=rt-1"));
    // The new lifetime of 300 s gives 300 × 900 + 1000 = 271000 ms.
    QCOMPARE(timer->interval(), 271000); // the fake's tokens live 300 s

    QSettings s = settings();
    s.beginGroup(Globals::loginGroup);
    CredentialObfuscator obfuscator(Globals::obfuscationKey());
    const QString access = obfuscator.reveal(s.value(Globals::keyToken).toString());
    const QString refresh = obfuscator.reveal(s.value(Globals::keyRefreshToken).toString());
    QVERIFY(access.startsWith(QLatin1String("at-")));
    QVERIFY(refresh.startsWith(QLatin1String("rt-")));
    // Stored only obfuscated.
    QFile file(Globals::settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // The raw file must not contain either token in plain text.
    QVERIFY(!raw.contains(access.toUtf8()));
    QVERIFY(!raw.contains(refresh.toUtf8()));
    QVERIFY(s.value(Globals::keyTokenExpire).toDateTime() > QDateTime::currentDateTime());
    // The refresh expiry lies more than 1700 s ahead, matching the fake's 1800 s refresh lifetime.
    QVERIFY(s.value(Globals::keyRefreshExpire).toDateTime() >
            QDateTime::currentDateTime().addSecs(1700));

    // The next request carries the new bearer token, the next refresh the new refresh token.
    fake.clearRequests();
    session->getProjects();
    // The second refresh must send the refresh token received by the first one, not rt-1.
    session->refreshAccessToken();
    requests = fake.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].header("Authorization"), ("Bearer " + access).toUtf8());
    QCOMPARE(requests[1].body,
             ("grant_type=refresh_token&client_id=cid&refresh_token=" + refresh).toUtf8());
}

void TestSession::refreshWithoutRefreshToken()
{
    auto session = tokenSession(QStringLiteral("rt-1"), 60);
    QTimer *timer = session->findChild<QTimer *>();
    {
        QSettings s = settings();
        // A stale refresh token in the settings, which the refresh below must remove.
        s.setValue(QStringLiteral("logindialog/refreshToken"), QStringLiteral("old"));
    }
    // An answer with an access token but no refresh token and no lifetime.
    fake.scriptAnswer(QStringLiteral("oidc/token"), 200, R"({"access_token":"at-new"})");
    session->refreshAccessToken();
    QVERIFY(!timer->isActive()); // no lifetime stops the timer

    QSettings s = settings();
    s.beginGroup(Globals::loginGroup);
    // Neither the old refresh token nor an expiry is left once the answer carries none.
    QVERIFY(!s.contains(Globals::keyRefreshToken));
    QVERIFY(!s.contains(Globals::keyTokenExpire));
    QCOMPARE(CredentialObfuscator(Globals::obfuscationKey())
                     .reveal(s.value(Globals::keyToken).toString()),
             QStringLiteral("at-new"));

    // Without a refresh token later ticks send nothing.
    fake.clearRequests();
    // The session has dropped its refresh token, so this refresh sends nothing at all.
    session->refreshAccessToken();
    QCOMPARE(fake.requests().size(), 0);
}

void TestSession::refreshFailureKeepsTokens()
{
    auto session = tokenSession(QStringLiteral("rt-1"), 60);
    QTimer *timer = session->findChild<QTimer *>();
    // Kept to show that failed refreshes leave the timer's interval as it was.
    const int interval = timer->interval();
    // Two answers queued at one path: a refused grant, then a 200 without tokens, served to the
    // two refreshes below in turn.
    fake.scriptAnswer(QStringLiteral("oidc/token"), 400, R"({"error":"invalid_grant"})");
    fake.scriptAnswer(QStringLiteral("oidc/token"), 200, R"({"nothing":1})");
    session->refreshAccessToken();
    session->refreshAccessToken();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), interval);
    // Nothing is stored: either no settings file was written or it has no token key.
    QVERIFY(!QFile::exists(Globals::settingsFilePath()) ||
            !settings().contains(QStringLiteral("logindialog/token")));

    // The old tokens still serve.
    fake.clearRequests();
    session->getProjects();
    session->refreshAccessToken();
    const QList<FakeRequest> requests = fake.requests();
    // The next call still uses at-0, and the next refresh still sends rt-1.
    QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer at-0"));
    QVERIFY(requests[1].body.endsWith("refresh_token=rt-1"));
}

void TestSession::secretsStayOutOfTheLog()
{
    // Everything logged from here to the end of the test goes to this file.
    LogCapture capture(filesDir.filePath(QStringLiteral("secrets.log")));
    // Every secret below contains "Secret", so the single search for that word covers the
    // password, the code, the verifier and both refresh tokens at once.
    fake.setAccount(QStringLiteral("ovt-user"), QStringLiteral("pass-Secret-1"));
    {
        // The inner block logs on and, at its end, logs off.
        Rest session(fake.baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("pass-Secret-1"),
                     QString(), QString(), QString(), QString());
    }
    fake.issueCode(QStringLiteral("code-Secret-2"));
    const AccessTokenInfo tokens = Rest::exchangeToAccessToken(
            fake.baseUrl() + QStringLiteral("oidc/token"), QStringLiteral("cid"),
            QStringLiteral("code-Secret-2"), QStringLiteral("verifier-Secret-3"),
            QStringLiteral("http://127.0.0.1:5/code"), QString(), QString(), QString(), QString());
    auto session = tokenSession(QStringLiteral("rt-Secret-4"), 60);
    session->refreshAccessToken();
    // A token answer that can't be used is not logged either.
    fake.scriptAnswer(QStringLiteral("oidc/token"), 200, R"({"refresh_token":"rt-Secret-5"})");
    session->refreshAccessToken();
    session->getProjects();
    session.reset();

    const QByteArray log = capture.contents();
    // The log must show the logon message, so the checks below cannot pass on an empty log.
    QVERIFY(log.contains("Logged on to new API."));
    // The generated access and refresh tokens and at-0 do not contain "Secret", so they are
    // searched for one by one.
    for (const QByteArray &secret : {QByteArray("Secret"), tokens.accessToken.toUtf8(),
                                     tokens.refreshToken.toUtf8(), QByteArray("at-0")})
        QVERIFY2(!log.contains(secret), secret.constData());
}

void TestSession::createTopFolderGrantsFullRights()
{
    auto session = tokenSession();
    SignalCounts spies(session.get());
    // The project's AdminRoleID is the role that the new folder's rights are granted to.
    fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200,
                      R"({"Items":[{"ID":7,"Name":"Alpha","AdminRoleID":17}]})");
    // The fake numbers new objects from 90001 after a reset.
    fake.scriptAnswer(
            QStringLiteral("api/rest/Folder"), 200,
            R"({"Items":[{"ID":90001,"Name":"Top","Type":"documents","ProjectID":7,"Access":{"VIEW":true,"ADD":true}}]})",
            1, QStringLiteral("r=90001"));
    // Parent 0 with false creates a top folder, which the requests below show takes four steps.
    const RestFolder folder = session->createDirectory(
            QStringLiteral(R"({"FolderType":"DOCUMENTS","Name":"Top"})"), 7, 0, false);
    QCOMPARE(folder.id, 90001);
    QCOMPARE(folder.name, QStringLiteral("Top"));
    // The rights come from the folder read back after the rights change, and that read fills the
    // session's cache.
    QVERIFY(session->getFolderAccess(90001).canAdd);

    const QList<FakeRequest> requests = fake.requests();
    QCOMPARE(requests.size(), 4);
    // Order: create the folder, fetch the project for its admin role, put the folder's rights for
    // role 17, then read the folder again.
    QCOMPARE(requests[0].requestLine, QByteArray("POST /api/rest/Folder?p=7&admin=admin HTTP/1.1"));
    QCOMPARE(requests[1].requestLine, QByteArray("GET /api/rest/Project?r=7 HTTP/1.1"));
    QCOMPARE(requests[2].requestLine, QByteArray("PUT /api/rest/FolderAccess?f=90001 HTTP/1.1"));
    QVERIFY(requests[2].body.contains("\"17\""));
    QCOMPARE(requests[3].requestLine, QByteArray("GET /api/rest/Folder?r=90001 HTTP/1.1"));
    // Three of the four requests send a reset signal.
    QCOMPARE(spies.text(), QStringLiteral("reset=3 enable=0 disable=0"));
}

// The folder already exists when the rights change is refused: the caller gets
// it (a failure would make a retry create a second one) and the log a warning.
void TestSession::refusedRightsChangeKeepsTheFolder_data()
{
    // Each row is the status and body of the answer to the rights change.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("status 403") << 403 << QByteArray(R"({"Message":"denied","Result":"ERROR"})");
    QTest::newRow("ERROR in a 200 answer")
            << 200 << QByteArray(R"({"Message":"not allowed","Result":"Error"})");
    // Its "Result" can't be told: not taken for a change that was made.
    QTest::newRow("a key twice in a 200 answer")
            << 200 << QByteArray(R"({"Message":"not allowed","Result":"Error","Result":"OK"})");
    // An HTML page or an empty body in a 200 answer can't show that the change was made, so both
    // are treated as refused.
    QTest::newRow("a page in a 200 answer") << 200 << QByteArray("<html>Sign in</html>");
    QTest::newRow("an empty 200 answer") << 200 << QByteArray();
}

void TestSession::refusedRightsChangeKeepsTheFolder()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    auto session = tokenSession();
    fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200,
                      R"({"Items":[{"ID":7,"Name":"Alpha","AdminRoleID":17}]})");
    // Queued for two requests, so the creation and the read-back both get this folder.
    fake.scriptAnswer(
            QStringLiteral("api/rest/Folder"), 200,
            R"({"Items":[{"ID":90002,"Name":"Top2","Type":"documents","ProjectID":7,"Access":{"VIEW":true}}]})",
            2);
    // The rights change answers with the row's status and body.
    fake.scriptBytes(QStringLiteral("api/rest/FolderAccess"), status, answer);

    // One log file per row, named by its data tag, so rows can't read each other's warnings.
    LogCapture log(filesDir.filePath(QStringLiteral("rights %1.log").arg(QTest::currentDataTag())));
    const RestFolder folder =
            session->createDirectory(QStringLiteral(R"({"Name":"Top2"})"), 7, 0, false);
    QCOMPARE(folder.id, 90002);
    QCOMPARE(folder.name, QStringLiteral("Top2"));
    // All four steps still run even though the rights change was refused.
    QCOMPARE(fake.requests().size(), 4);

    const QByteArray text = log.contents();
    // Searches only from the first warning on, so the status and answer must appear in the warning
    // and not in an earlier line.
    const QByteArray line = text.mid(text.indexOf("WARNING"));
    QVERIFY2(line.contains("status " + QByteArray::number(status)), text.constData());
    // The warning quotes the whole answer; for the empty row that is "answer: " with nothing after
    // it.
    QVERIFY2(line.contains("answer: " + answer), text.constData());
}

void TestSession::folderRightsCache()
{
    auto session = tokenSession();
    // An unknown folder gives default rights with no object type, and asking costs no request.
    QVERIFY(!session->getFolderAccess(12).canView);
    QVERIFY(session->getFolderAccess(12).objectType.isEmpty());

    fake.scriptAnswer(QStringLiteral("api/rest/Folder"), 200,
                      R"({"Items":[{"ID":12,"Access":{"VIEW":true,"DELETE":true}}]})");
    session->getRootFolders(7);
    // A listing caches the rights of each folder it returns.
    QVERIFY(session->getFolderAccess(12).canDelete);

    // A later listing replaces the rights.
    fake.scriptAnswer(QStringLiteral("api/rest/Folder"), 200,
                      R"({"Items":[{"ID":12,"Access":{"VIEW":true}}]})");
    session->getFolders(7, 3);
    QVERIFY(session->getFolderAccess(12).canView);
    QVERIFY(!session->getFolderAccess(12).canDelete);
    // Only the two listings reached the fake; none of the rights lookups sent anything.
    QCOMPARE(fake.requests().size(), 2); // lookups cost no request
}

void TestSession::folderRightsCacheFromTwoThreads()
{
    auto session = tokenSession();
    // 2000 writes per thread, enough for the two threads to overlap.
    constexpr int count = 2000;
    // Each pass caches a folder whose canEdit alternates with i, then reads back an entry this
    // thread wrote earlier, so reads and writes interleave with the other thread.
    auto worker = [&](int first) {
        for (int i = 0; i < count; ++i) {
            RestFolderAccess access;
            access.canEdit = (i % 2) == 0;
            RestFolder folder = documentsFolder(first + i);
            folder.setAccess(access);
            session->cacheFolderAccess(folder);
            session->getFolderAccess(first + i / 2);
        }
    };
    // The second thread uses ids from 100000, so the two threads never write the same entry.
    std::unique_ptr<QThread> other(QThread::create(worker, 100000));
    other->start();
    worker(0);
    // hangMs bounds the wait, so a deadlock fails the test instead of hanging it.
    QVERIFY(other->wait(hangMs));
    // Every entry of both threads must hold exactly the value its writer stored.
    for (int i = 0; i < count; ++i) {
        QCOMPARE(session->getFolderAccess(i).canEdit, (i % 2) == 0);
        QCOMPARE(session->getFolderAccess(100000 + i).canEdit, (i % 2) == 0);
    }
}

void TestSession::upload()
{
    auto session = tokenSession();
    SignalCounts spies(session.get());
    // Source file with known content, so the uploaded bytes can be found in the multipart body.
    const QString path = filesDir.filePath(QStringLiteral("plan.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plan content");
    }
    MetaDataModel model;
    // Passes folder 12, the display name, a description, 3, the path and the model; the fake gives
    // the new document id 90001.
    const RestDocument document = session->uploadDocument(
            12, QStringLiteral("plan.txt"), QStringLiteral("desc"), 3, path, &model, {}, 0, false);
    QCOMPARE(document.id, 90001);
    QCOMPARE(document.name, QStringLiteral("plan.txt"));
    QCOMPARE(document.folderId, 12);

    const QList<FakeRequest> requests = fake.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].requestLine, QByteArray("POST /api/servlet.gupld HTTP/1.1"));
    // The first request sends the file as multipart form data, with the given name as both the
    // part name and the file name.
    QVERIFY(requests[0].header("Content-Type").startsWith("multipart/form-data; boundary="));
    QVERIFY(requests[0].body.contains(
            "Content-Disposition: form-data; name=\"plan.txt\"; filename=\"plan.txt\""));
    QVERIFY(requests[0].body.contains("\r\n\r\nplan content\r\n"));
    // The second posts the metadata for folder 12, naming the file and the document.
    QCOMPARE(requests[1].requestLine, QByteArray("POST /api/rest/Document?f=12 HTTP/1.1"));
    QVERIFY(requests[1].body.contains("\"FileName\":\"plan.txt\""));
    QVERIFY(requests[1].body.contains("\"Name\":\"plan.txt\""));
    // An upload sends no reset signal: it disables the timer once and enables it once.
    QCOMPARE(spies.text(), QStringLiteral("reset=0 enable=1 disable=1"));
    QVERIFY(QFile::exists(path)); // the source is never touched
}

// The metadata post's answer: its document's id and revision id are all the
// callers read. One that names no document is no failure: the file was stored.
void TestSession::uploadAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    // The outcome renders the document's id and revision id, a refusal, or an unreadable answer
    // with its reason.
    QTest::addColumn<QString>("outcome"); // "id:revision", "refused" or "unreadable: " and why

    QTest::newRow("a whole document")
            << QByteArray(R"({"Result":"OK","Items":[{"ObjectType":"DOCUMENT","ID":90001,)"
                          R"("Name":"plan.txt","RevisionID":7}]})")
            << "90001:7";
    // Only ID and RevisionID are read here, so no ObjectType and no Name still give a result.
    QTest::newRow("no ObjectType, no Name")
            << QByteArray(R"({"Result":"OK","Items":[{"ID":90001,"RevisionID":7}]})") << "90001:7";
    QTest::newRow("no RevisionID") << QByteArray(R"({"Items":[{"ID":90001}]})") << "90001:0";
    // An answer naming no document gives 0:0 rather than an error.
    QTest::newRow("an empty list") << QByteArray(R"({"Result":"OK","Items":[]})") << "0:0";
    QTest::newRow("no Items") << QByteArray(R"({"Result":"OK"})") << "0:0";
    const QString noId = QStringLiteral("unreadable: item 1 has no usable ID");
    QTest::newRow("ID as text") << QByteArray(R"({"Items":[{"ID":"90001","RevisionID":7}]})")
                                << noId;
    // An ID of 0 is not usable, the same rule as the listings in badItems.
    QTest::newRow("ID 0") << QByteArray(R"({"Items":[{"ID":0,"RevisionID":7}]})") << noId;
    const QString noRevision = QStringLiteral("unreadable: item 1 has no usable \"RevisionID\"");
    QTest::newRow("RevisionID as text")
            << QByteArray(R"({"Items":[{"ID":90001,"RevisionID":"7"}]})") << noRevision;
    // A fraction is not a usable revision id either.
    QTest::newRow("RevisionID 7.5")
            << QByteArray(R"({"Items":[{"ID":90001,"RevisionID":7.5}]})") << noRevision;
    QTest::newRow("Items not a list") << QByteArray(R"({"Result":"OK","Items":{"ID":90001}})")
                                      << "unreadable: its \"Items\" is not a list";
    QTest::newRow("refused")
            << QByteArray(R"({"Result":"error","Message":"Document exists in recycle bin"})")
            << "refused";
    // A Result of ERROR is refused even when the answer also lists a document.
    QTest::newRow("refused with a document")
            << QByteArray(R"({"Result":"ERROR","Items":[{"ID":90001}]})") << "refused";
    // With Result twice the outcome can't be told, so the answer is unreadable rather than refused
    // or accepted.
    QTest::newRow("Result twice")
            << QByteArray(R"({"Result":"Error","Result":"OK","Items":[{"ID":90001}]})")
            << "unreadable: it has the key \"Result\" twice";
    QTest::newRow("a page") << QByteArray("<html>Saved</html>") << "unreadable: it is not JSON";
}

void TestSession::uploadAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, outcome);
    auto session = tokenSession();
    const QString path = filesDir.filePath(QStringLiteral("plan.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plan content");
    }
    fake.scriptBytes(QStringLiteral("api/rest/Document"), 200, answer);
    QString found;
    try {
        // No model is passed in this test; the upload runs without one.
        const RestDocument document = session->uploadDocument(
                12, QStringLiteral("plan.txt"), QString(), 3, path, nullptr, {}, 0, false);
        found = QStringLiteral("%1:%2").arg(document.id).arg(document.revisionId);
    } catch (const UnreadableAnswerException &e) {
        found = QStringLiteral("unreadable: ") + e.reason;
    } catch (const RestException &e) {
        // A refused 200 answer is recorded as "refused"; any other status would show as "status N"
        // and fail the row.
        found = e.response.statusCode == 200
                ? QStringLiteral("refused")
                : QStringLiteral("status %1").arg(e.response.statusCode);
    }
    QCOMPARE(found, outcome);
    // Two requests every time: the file is posted before the metadata answer is read, so the
    // outcome never stops the first request.
    QCOMPARE(fake.requests().size(), 2);
}

// A field that only shows or counts, of another kind, takes its default and
// is named once per answer, however many elements have it so.
void TestSession::shownFieldsWarnOnce()
{
    auto session = tokenSession();
    // Item 1 has NrChildren as text and Access as an array, item 2 has a numeric Name, Access as
    // text and a null Path, and item 3 has neither name nor type.
    fake.scriptBytes(
            QStringLiteral("api/rest/Folder"), 200,
            R"({"Items":[{"ID":12,"Name":"A","Access":[],"NrChildren":"3"},)"
            R"({"ID":13,"Name":7,"Access":"all","Path":null},{"ID":14,"Access":{"VIEW":true}}]})");
    LogCapture log(filesDir.filePath(QStringLiteral("shown.log")));
    const QList<RestFolder> folders = session->getRootFolders(7);
    // Defaults fill the bad fields: no type for any item, an empty name for item 2, and canView 1
    // only for item 3's proper Access.
    QCOMPARE(join(folders, folderText), QStringLiteral("12:A::0|13:::0|14:::1"));
    QCOMPARE(folders.at(0).childCount, 0);
    // The default rights still carry their object type.
    QCOMPARE(folders.at(0).getAccess().objectType, QStringLiteral("FolderAccess"));
    const QString text = QString::fromUtf8(log.contents());
    QStringList warnings;
    // Each warning line is cut from "The server's answer" on, dropping the log's prefix so only
    // the message is compared.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("WARNING")))
            warnings << line.mid(line.indexOf(QLatin1String("The server's answer")));
    }
    // One warning per field per answer, naming the first item with the problem: Access is bad in
    // items 1 and 2 but warned once, and the null Path gives no warning.
    QCOMPARE(warnings,
             QStringList({"The server's answer holds \"NrChildren\" of another kind than "
                          "expected (first in item 1); its default is used",
                          "The server's answer holds \"Access\" of another kind than expected "
                          "(first in item 1); its default is used",
                          "The server's answer holds \"Name\" of another kind than expected "
                          "(first in item 2); its default is used"}));
}

void TestSession::uploadCopies_data()
{
    // Columns: the path below filesDir, the upload's name, whether the name is replaced for the
    // transfer, and whether the file is sent from a copy.
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<bool>("copied"); // sent from a copy for its long path

    const QString segment = QString(50, QLatin1Char('d'));
    QString deep;
    // Five 50-character folders plus their separators make 255 characters before the file name.
    for (int i = 0; i < 5; ++i)
        deep += segment + QLatin1Char('/');
    QTest::newRow("long path") << deep + QStringLiteral("long.txt") << "long.txt" << false << true;
    // A path of up to 255 characters is sent as it is.
    for (const int length : {255, 256}) {
        const QString relative = relativePathOfLength(length);
        QTest::addRow("path of %d characters", length)
                << relative << QFileInfo(relative).fileName() << false << (length > 255);
    }
    // é lies within Latin-1, so the name is sent as it is.
    QTest::newRow("latin-1 name") << QStringLiteral("caf\u00e9.txt")
                                  << QStringLiteral("caf\u00e9.txt") << false << false;
    // U+00FF is the last Latin-1 character, U+0100 the first beyond.
    QTest::newRow("last latin-1 character")
            << QStringLiteral("\u00ff.txt") << QStringLiteral("\u00ff.txt") << false << false;
    // The first character beyond Latin-1 already forces a renamed transfer.
    QTest::newRow("first character beyond latin-1")
            << QStringLiteral("\u0100.txt") << QStringLiteral("\u0100.txt") << true << false;
    QTest::newRow("name beyond latin-1")
            << QStringLiteral("pl\u0105n.txt") << QStringLiteral("pl\u0105n.txt") << true << false;
    // Both conditions at once: a renamed copy of a file on a long path.
    QTest::newRow("long path and name beyond latin-1")
            << deep + QStringLiteral("\u0105.txt") << QStringLiteral("\u0105.txt") << true << true;
}

void TestSession::uploadCopies()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, name);
    QFETCH(bool, renamed);
    QFETCH(bool, copied);

    const QString path = filesDir.filePath(relativePath);
    // mkpath makes every folder on the long paths.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // Content that names the file, so the multipart body can be matched to this row.
    const QByteArray content = QByteArray("content of ") + name.toUtf8();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    auto session = tokenSession();
    MetaDataModel model;
    bool readable = true;
    QByteArray log;
    {
        // One log per row below logsDir, kept apart from the uploaded paths.
        LogCapture capture(
                logsDir.filePath(QStringLiteral("upload %1.log").arg(QTest::currentDataTag())));
        try {
            session->uploadDocument(12, name, QString(), 0, path, &model, {}, 0, false);
        } catch (const IOException &) {
            // An IOException is recorded instead of ending the test here, so the leftover checks
            // below still run first.
            readable = false;
        }
        // Read inside the scope, before the capture's destructor switches logging back.
        log = capture.contents();
    }
    QCOMPARE(leftovers(tempDocsDir.path()), QStringList());
    QCOMPARE(leftovers(systemTempDir.path()), QStringList());
    QVERIFY(readable);

    const QList<FakeRequest> requests = fake.requests();
    QCOMPARE(requests.size(), 2);
    const QByteArray body = requests[0].body;
    // The file's exact content sits between the part headers and the closing boundary.
    QVERIFY(body.contains(QByteArray("\r\n\r\n") + content + "\r\n"));
    const QRegularExpression disposition(QStringLiteral(
            "Content-Disposition: form-data; name=\"([^\"]*)\"; filename=\"([^\"]*)\""));
    // The body is read as Latin-1, so every byte maps to one character and the names are compared
    // as bytes.
    const QRegularExpressionMatch match = disposition.match(QString::fromLatin1(body));
    QVERIFY(match.hasMatch());
    const QString metaData = QString::fromUtf8(requests[1].body);
    QVERIFY(metaData.contains(QStringLiteral("\"Name\":\"") + name + QLatin1Char('"')));
    // FileName is read from the first item of the posted metadata's Items.
    const QString fileName = QJsonDocument::fromJson(requests[1].body)
                                     .object()
                                     .value(QStringLiteral("Items"))
                                     .toArray()
                                     .at(0)
                                     .toObject()
                                     .value(QStringLiteral("FileName"))
                                     .toString();
    if (renamed) {
        // A renamed transfer uses "upload_" plus 32 lower-case hex digits and the original
        // extension, as both part name and file name.
        QVERIFY(QRegularExpression(QStringLiteral("^upload_[0-9a-f]{32}\\.txt$"))
                        .match(match.captured(1))
                        .hasMatch());
        QCOMPARE(match.captured(2), match.captured(1));
        // The metadata names the transferred file under the new name, while Name keeps the real
        // one (checked above).
        QVERIFY(metaData.contains(QStringLiteral("\"FileName\":\"") + match.captured(1)));
        QCOMPARE(fileName, match.captured(1));
    } else {
        // Without renaming, both names in the multipart header are the name's Latin-1 bytes.
        QCOMPARE(match.captured(1), QString::fromLatin1(name.toLatin1()));
        QCOMPARE(match.captured(2), QString::fromLatin1(name.toLatin1()));
        // The name's Latin-1 bytes read as UTF-8.
        QCOMPARE(fileName, QString::fromUtf8(name.toLatin1()));
    }
    // Each condition leaves its own marker in the log, and only when the row expects it.
    QCOMPARE(log.contains("!!! file path exceeds system limit"), copied);
    QCOMPARE(log.contains("!!! not valid latin1"), renamed);
    QCOMPARE(leftovers(tempDocsDir.path()), QStringList());
    QCOMPARE(leftovers(systemTempDir.path()), QStringList());
    // The source file is never moved or deleted.
    QVERIFY(QFile::exists(path));
}

void TestSession::uploadFailureRemovesCopy()
{
    // A name beyond Latin-1, so every attempt below uploads from a renamed copy.
    const QString path = filesDir.filePath(QStringLiteral("\u0142\u00f3d\u017a.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    auto session = tokenSession();
    MetaDataModel model;
    SignalCounts spies(session.get());

    // Refused file, refused metadata, metadata "Error", a cancelled transfer.
    fake.scriptAnswer(QStringLiteral("api/servlet.gupld"), 500, "{}");
    QVERIFY_EXCEPTION_THROWN(session->uploadDocument(12, QFileInfo(path).fileName(), QString(), 0,
                                                     path, &model, {}, 0, false),
                             RestException);
    // This time the file post succeeds and the metadata post is refused with 400.
    fake.scriptAnswer(QStringLiteral("api/rest/Document"), 400, "{}");
    QVERIFY_EXCEPTION_THROWN(session->uploadDocument(12, QFileInfo(path).fileName(), QString(), 0,
                                                     path, &model, {}, 0, false),
                             RestException);
    fake.scriptAnswer(QStringLiteral("api/rest/Document"), 200, R"({"Result":"Error"})");
    try {
        session->uploadDocument(12, QFileInfo(path).fileName(), QString(), 0, path, &model, {}, 0,
                                false);
        QFAIL("no RestException");
    } catch (const RestException &e) {
        // The metadata answer's body comes back in the exception.
        QCOMPARE(e.response.body, QStringLiteral(R"({"Result":"Error"})"));
    }
    // A cancelled session aborts the transfer with CurlConnectionException; the flag is cleared at
    // once so later calls run.
    session->setCancelled(true);
    QVERIFY_EXCEPTION_THROWN(session->uploadDocument(12, QFileInfo(path).fileName(), QString(), 0,
                                                     path, &model, {}, 0, false),
                             CurlConnectionException);
    session->setCancelled(false);
    // Four attempts, each disabling and re-enabling the timer once, and none sending a reset.
    QCOMPARE(spies.text(), QStringLiteral("reset=0 enable=4 disable=4"));
    QCOMPARE(leftovers(systemTempDir.path()), QStringList());
    QCOMPARE(leftovers(tempDocsDir.path()), QStringList());

    // A source that can't be read is reported before anything is sent.
    fake.clearRequests();
    // The source is missing: an exception before any request and no copy left behind.
    QVERIFY_EXCEPTION_THROWN(session->uploadDocument(12, QStringLiteral("\u0105.txt"), QString(), 0,
                                                     filesDir.filePath("missing.txt"), &model, {},
                                                     0, false),
                             std::exception);
    QCOMPARE(fake.requests().size(), 0);
    QCOMPARE(leftovers(systemTempDir.path()), QStringList());
}

void TestSession::downloads_data()
{
    // Columns: which download to run and its exact request line.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QByteArray>("requestLine");

    QTest::newRow("document") << "document"
                              << QByteArray("GET /api/download/Document?a=DOWNLOAD&r=34 HTTP/1.1");
    // A locked download adds "&lock=true".
    QTest::newRow("document locked")
            << "locked"
            << QByteArray("GET /api/download/Document?a=DOWNLOAD&r=34&lock=true HTTP/1.1");
    // A document revision is fetched through its own path by revision id 56.
    QTest::newRow("document revision")
            << "documentRevision"
            << QByteArray("GET /api/download/DocumentRevision?a=DOWNLOAD&r=56 HTTP/1.1");
    // A bare revision goes through the document path with "revision=56".
    QTest::newRow("revision")
            << "revision"
            << QByteArray("GET /api/download/Document?a=DOWNLOAD&revision=56 HTTP/1.1");
}

void TestSession::downloads()
{
    QFETCH(QString, op);
    QFETCH(QByteArray, requestLine);

    auto session = tokenSession();
    SignalCounts spies(session.get());
    const QString path = filesDir.filePath(QStringLiteral("download.bin"));
    // Removed first, so content left by an earlier test can't pass the comparison.
    QFile::remove(path);
    // 2000 repeats of a line with a non-ASCII character make the body large and multi-byte.
    const QString content = QStringLiteral("line of the document \u00fc\n").repeated(2000);
    // The scripted path is the request line's target without its leading slash and query:
    // "/api/download/Document?a=DOWNLOAD&r=34" gives "api/download/Document".
    fake.scriptText(QString::fromLatin1(requestLine.split(' ')[1].mid(1).split('?')[0]), 200,
                    content);
    if (op == QLatin1String("document"))
        session->downloadDocument(12, 34, path, false);
    else if (op == QLatin1String("locked"))
        session->downloadDocument(12, 34, path, true);
    else if (op == QLatin1String("documentRevision"))
        session->downloadDocumentRevision(12, 34, 56, path);
    else
        session->downloadRevision(56, path);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds exactly the UTF-8 bytes the fake sent.
    QCOMPARE(file.readAll(), content.toUtf8());
    const QList<FakeRequest> requests = fake.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].requestLine, requestLine);
    // Downloads send the bearer token and a user agent.
    QCOMPARE(requests[0].ownHeaders(),
             (QList<QByteArray>{"Authorization: Bearer at-0", "User-Agent: curl/7.26.0"}));
    // Like uploads, a download disables and then re-enables the timer, with no reset.
    QCOMPARE(spies.text(), QStringLiteral("reset=0 enable=1 disable=1"));
}

void TestSession::failedDownloadKeepsFile_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("status 404") << "404";
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("folder content list 500") << "list";
}

void TestSession::failedDownloadKeepsFile()
{
    QFETCH(QString, failure);
    auto session = tokenSession();
    SignalCounts spies(session.get());
    // The target already holds content that every failure below must leave untouched.
    const QString path = filesDir.filePath(QStringLiteral("precious.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("precious old content");
    }
    if (failure == QLatin1String("404")) {
        fake.scriptAnswer(QStringLiteral("api/download/Document"), 404, R"({"Result":"ERROR"})");
        try {
            session->downloadDocument(12, 34, path, false);
            QFAIL("no RestException");
        } catch (const RestException &e) {
            QCOMPARE(e.response.statusCode, 404);
        }
        QCOMPARE(spies.text(), QStringLiteral("reset=0 enable=1 disable=1"));
    } else if (failure == QLatin1String("cancel")) {
        // An answer sent slowly in 64 KiB steps, so the transfer is cancelled before it is
        // complete.
        fake.scriptSlow(QStringLiteral("api/download/Document"), 64 * 1024);
        session->setCancelled(true);
        try {
            session->downloadDocument(12, 34, path, false);
            QFAIL("no CurlConnectionException");
        } catch (const CurlConnectionException &e) {
            QCOMPARE(e.message, QStringLiteral("Canceled by user"));
        }
        session->setCancelled(false);
        // The keep-alive timer is switched on again after a cancelled transfer too.
        QCOMPARE(spies.text(), QStringLiteral("reset=0 enable=1 disable=1"));
    } else {
        // The list download must keep the file too when it is refused.
        fake.scriptAnswer(QStringLiteral("api/rest/Folder"), 500, R"({"Result":"ERROR"})");
        QVERIFY_EXCEPTION_THROWN(session->downloadDocumentList(12, path), RestException);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("precious old content"));
    // No extra file starting with "precious" may remain, so the download must not leave a partial
    // copy beside the target.
    QCOMPARE(QDir(filesDir.path()).entryList(QStringList{"precious*"}, QDir::Files | QDir::Hidden),
             QStringList{"precious.bin"});
}

void TestSession::versionCheck_data()
{
    // Columns: the status, the version file's body, and whether a newer version should be
    // reported.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("newer");

    // The key chosen at compile time for the platform the test runs on.
    const QByteArray platform = QByteArray(
#if defined(Q_OS_WIN)
            "win"
#elif defined(Q_OS_MACOS)
            "mac"
#else
            "linux"
#endif
    );
    QTest::newRow("same version") << 200 << QByteArray("{\"" + platform + "\":\"1.9.19\"}")
                                  << false;
    QTest::newRow("newer") << 200 << QByteArray("{\"" + platform + "\":\"1.10\"}") << true;
    QTest::newRow("older") << 200 << QByteArray("{\"" + platform + "\":\"1.9\"}") << false;
    QTest::newRow("more parts") << 200 << QByteArray("{\"" + platform + "\":\"1.9.19.1\"}") << true;
    // Only the running platform's key is read; a higher version under another key changes nothing.
    QTest::newRow("other platform newer") << 200 << QByteArray(R"({"xx":"9.0"})") << false;
    // A failed fetch or a body that is not JSON reports no newer version.
    QTest::newRow("status 500") << 500 << QByteArray("{\"" + platform + "\":\"9.0\"}") << false;
    QTest::newRow("not json") << 200 << QByteArray("<html>") << false;
}

void TestSession::versionCheck()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, newer);

    auto session = tokenSession();
    SignalCounts spies(session.get());
    fake.scriptAnswer(versionPath, status, answer);
    // The first argument true forces the check; the user name goes into the query as u=ann.
    QCOMPARE(session->checkNewVersionAvailable(true, QStringLiteral("ann")), newer);
    const QList<FakeRequest> requests = fake.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].requestLine,
             QByteArray("GET /") + versionPath.toLatin1() + "?u=ann HTTP/1.1");
    QCOMPARE(requests[0].ownHeaders(), QList<QByteArray>{"User-Agent: curl/7.26.0"});
    // The version check sends no timer signal.
    QCOMPARE(spies.text(), QStringLiteral("reset=0 enable=0 disable=0"));

    // Not due: the file is still fetched, and no notice is shown.
    {
        // Records the running version and a check made just now, so the next check is not due.
        QSettings s = settings();
        s.setValue(QStringLiteral("update/version"), Globals::version);
        s.setValue(QStringLiteral("update/lastcheck"),
                   QDateTime::currentDateTime().toString(Qt::TextDate));
    }
    fake.clearRequests();
    // Scripted again because clearRequests may also drop the earlier answer.
    fake.scriptAnswer(versionPath, status, answer);
    QCOMPARE(session->checkNewVersionAvailable(false, QString()), false);
    QCOMPARE(fake.requests().size(), 1);
    // The target has no query at all when the user name is empty.
    QCOMPARE(fake.requests()[0].target, QByteArray("/") + versionPath.toLatin1());
}

// The core has no token dialog: the prompt is whatever the program installed,
// and without one the demand fails.
void TestSession::multiFactorPromptIsInstalled()
{
    // A token session whose project listing the fake answers with a multi-factor demand.
    auto session = tokenSession();
    fake.demandToken(QStringLiteral("api/rest/Project"), QStringLiteral("777"),
                     QStringLiteral("Check your phone"));
    // With no prompt installed the demand can't be answered and fails.
    QVERIFY_EXCEPTION_THROWN(session->getProjects(), MultiFactorAuthenticationException);

    QStringList asked;
    // The prompt records what it was asked and answers with the expected token; returning true
    // means a token was given.
    MultiFactorPrompt::install([&](const QString &heading, const QString &message, QString *token) {
        asked << heading << message;
        *token = QStringLiteral("777");
        return true;
    });
    fake.clearRequests();
    session->getProjects();
    // Removed before the comparisons, so a failed QCOMPARE can't leave the prompt in place for
    // later tests.
    MultiFactorPrompt::install({});
    QCOMPARE(asked, (QStringList{"Multi Factor Authentication required!", "Check your phone"}));
    const QList<FakeRequest> requests = fake.requests();
    // The original request, the token sent to the User endpoint, then the original request again
    // with the same target.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[1].target, QByteArray("/api/rest/User?a=TOKEN_AUTHENTICATE&token=777"));
    QCOMPARE(requests[2].target, requests[0].target);
}

OVT_TEST_MAIN(TestSession)
#include "tst_session.moc"
