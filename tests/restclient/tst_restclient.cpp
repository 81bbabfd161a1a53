// The rest client against the fake service. Here: main, the set-up, and each
// operation's request and answer; the other themes are in tst_restclient_*.cpp.
#include "LogLines.h"
#include "RestClientTestSupport.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestRestClient.h"

#include "app/MultiFactorAuthenticationDialog.h"
#include "base/Globals.h"
#include "rest/CurlConnectionException.h"
#include "rest/RestClient.h"

#include <QFile>

#include <functional>
#include <memory>

using Call = std::function<RestResponse(RestClient &, const QString &filePath)>;
// Lets data rows hold a callable that runs one operation and returns its response. The path
// argument is the file where download operations write.
Q_DECLARE_METATYPE(Call)

namespace {

// The agent line the fake records on downloads and version reads, compared byte for byte.
const QByteArray userAgent = "User-Agent: curl/7.26.0";
// Written with no space after the colon, exactly as the fake reports the JSON sends.
const QByteArray jsonType = "Content-Type:application/json; charset=UTF-8";

// Whether an endpoint row's answer comes as raw bytes: every list read.
bool rawAnswer(const QByteArray &row)
{
    // Decided by the data tag alone. "getFolders" and "getRevisions" are raw, "getContact self"
    // and "getVersions user" are not, and "logoff" or "downloadDocument" are not, since they do
    // not start with "get".
    return row.startsWith("get") && !row.startsWith("getContact") && row != "getFormRecord" &&
            row != "getAuthenticationInfo" && row != "getDiscoveryInfo" &&
            !row.startsWith("getVersions");
}

// "/api/rest/Folder?p=1" -> "api/rest/Folder"
QString pathOf(const QByteArray &requestLine)
{
    QByteArray target = requestLine.split(' ').value(1);
    const int scheme = target.indexOf("://");
    if (scheme >= 0)
        target = target.mid(target.indexOf('/', scheme + 3));
    return QString::fromLatin1(
            target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')).mid(1));
}

} // namespace

void TestRestClient::initTestCase()
{
    // The fake must listen and both temporary folders must exist before any client is built, and
    // Globals gets the config folder before any settings file is read.
    LogLines::install();
    QVERIFY(fake.start());
    QVERIFY(dir.isValid());
    QVERIFY(configDir.isValid());
    Globals::setConfigFolder(configDir.path());
    // The multi-factor tests rely on this dialog being the prompt that PromptAnswerer looks for as
    // the active modal widget.
    MultiFactorAuthenticationDialog::installAsPrompt();
}

void TestRestClient::init()
{
    // endpoints expects exactly one recorded request, which holds only if requests and scripts
    // from earlier slots are gone.
    fake.reset();
    startedWithArguments = false;
}

void TestRestClient::endpoints_data()
{
    // Columns: the operation, its expected request line, its own header lines, its expected body,
    // and whether it writes a file instead of returning text.
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("requestLine");
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("download");

    const QList<QByteArray> onlyBearer{bearer};
    const QList<QByteArray> dl{bearer, userAgent};
    // Id 44 with the given type. As the rows show, documents and drawings both read Document,
    // while binder reads BinderItem.
    auto folder = [](const QString &type) {
        RestFolder f;
        f.id = 44;
        f.setType(type);
        return f;
    };
    // The body defaults to empty and download to false, so plain reads need only four arguments.
    auto row = [](const char *name, Call call, const QByteArray &line,
                  const QList<QByteArray> &headers, const QByteArray &body = QByteArray(),
                  bool download = false) {
        QTest::newRow(name) << call << line << headers << body << download;
    };

    row(
            "getProjects", [](RestClient &c, const QString &) { return c.getProjects(); },
            "GET /api/rest/Project HTTP/1.1", onlyBearer);
    row(
            "getProject", [](RestClient &c, const QString &) { return c.getProject(7); },
            "GET /api/rest/Project?r=7 HTTP/1.1", onlyBearer);
    row(
            "getRootFolders", [](RestClient &c, const QString &) { return c.getRootFolders(3); },
            "GET /api/rest/Folder?p=3&nritems=true HTTP/1.1", onlyBearer);
    row(
            "getFolders", [](RestClient &c, const QString &) { return c.getFolders(3, -12); },
            "GET /api/rest/Folder?p=3&parent=-12&nritems=true HTTP/1.1", onlyBearer);
    row(
            "getFolder", [](RestClient &c, const QString &) { return c.getFolder(12); },
            "GET /api/rest/Folder?r=12 HTTP/1.1", onlyBearer);
    row(
            "getFolderDocuments documents",
            [=](RestClient &c, const QString &) {
                return c.getFolderDocuments(folder("documents"));
            },
            "GET /api/rest/Document?f=44 HTTP/1.1", onlyBearer);
    row(
            "getFolderDocuments drawings",
            [=](RestClient &c, const QString &) {
                return c.getFolderDocuments(folder("drawings"));
            },
            "GET /api/rest/Document?f=44 HTTP/1.1", onlyBearer);
    row(
            "getFolderDocuments binder",
            [=](RestClient &c, const QString &) { return c.getFolderDocuments(folder("binder")); },
            "GET /api/rest/BinderItem?f=44 HTTP/1.1", onlyBearer);
    row(
            "getDocuments", [](RestClient &c, const QString &) { return c.getDocuments("55"); },
            "GET /api/rest/Document?f=55 HTTP/1.1", onlyBearer);
    row(
            "getDocumentListing",
            [](RestClient &c, const QString &) { return c.getDocumentListing("55"); },
            "GET /api/rest/Document?f=55 HTTP/1.1", onlyBearer);
    // The folder text is encoded as a single query value (space %20, & %26, = %3D), so it cannot
    // add an x=1 parameter.
    row(
            "getDocuments encoded",
            [](RestClient &c, const QString &) { return c.getDocuments("5 5&x=1"); },
            "GET /api/rest/Document?f=5%205%26x%3D1 HTTP/1.1", onlyBearer);
    row(
            "getRevisions", [](RestClient &c, const QString &) { return c.getRevisions(9); },
            "GET /api/rest/Document?&r=9&expand=REVISION HTTP/1.1", onlyBearer);
    // -1 reads the own contact with no query. 0 is taken as a project id and adds admin=admin.
    row(
            "getContact self", [](RestClient &c, const QString &) { return c.getContact(-1); },
            "GET /api/rest/Contact HTTP/1.1", onlyBearer);
    row(
            "getContact project 0", [](RestClient &c, const QString &) { return c.getContact(0); },
            "GET /api/rest/Contact?p=0&admin=admin HTTP/1.1", onlyBearer);
    row(
            "getDocumentStatuses",
            [](RestClient &c, const QString &) { return c.getDocumentStatuses(3); },
            "GET /api/rest/DocumentStatus?p=3 HTTP/1.1", onlyBearer);
    row(
            "getMails", [](RestClient &c, const QString &) { return c.getMails(8); },
            "GET /api/rest/Message?f=8&expand=contact,document HTTP/1.1", onlyBearer);
    row(
            "getRepositoryLinks",
            [](RestClient &c, const QString &) { return c.getRepositoryLinks(8); },
            "GET "
            "/api/rest/RepositoryLink?f=8&expand=CONTACT,FORMFIELD,FORMFIELDOPTION,FORMRECORD,"
            "DOCUMENT,DOCUMENTREVISION,REVISION HTTP/1.1",
            onlyBearer);
    row(
            "getFormRecord",
            [](RestClient &c, const QString &) { return c.getFormRecord(1, 2, 3); },
            "GET /api/rest/FormRecord?r=1&f=2&o=3 HTTP/1.1", onlyBearer);
    row(
            "logoff", [](RestClient &c, const QString &) { return c.logoff(); },
            "GET /api/Logoff HTTP/1.1", onlyBearer);

    // These rows pass true for download, so endpoints scripts plain text and checks the written
    // file instead of the body.
    row(
            "downloadDocument",
            [](RestClient &c, const QString &f) { return c.downloadDocument(5, f, false); },
            "GET /api/download/Document?a=DOWNLOAD&r=5 HTTP/1.1", dl, QByteArray(), true);
    row(
            "downloadDocument locked",
            [](RestClient &c, const QString &f) { return c.downloadDocument(5, f, true); },
            "GET /api/download/Document?a=DOWNLOAD&r=5&lock=true HTTP/1.1", dl, QByteArray(), true);
    row(
            "downloadDocumentRevision",
            [](RestClient &c, const QString &f) { return c.downloadDocumentRevision(6, f); },
            "GET /api/download/DocumentRevision?a=DOWNLOAD&r=6 HTTP/1.1", dl, QByteArray(), true);
    row(
            "downloadRevision",
            [](RestClient &c, const QString &f) { return c.downloadRevision(6, f); },
            "GET /api/download/Document?a=DOWNLOAD&revision=6 HTTP/1.1", dl, QByteArray(), true);
    row(
            "downloadDocumentList",
            [](RestClient &c, const QString &f) { return c.downloadDocumentList(12, f); },
            "GET /api/rest/Folder?a=FILTER&format=XLS&list=content&list=metadata&r=12 HTTP/1.1", dl,
            QByteArray(), true);

    const QString json = QStringLiteral("{\"Name\":\"Pl\u00e4ne\"}");
    row(
            "createDirectory",
            [=](RestClient &c, const QString &) { return c.createDirectory(json, 3, 12); },
            "POST /api/rest/Folder?p=3&parent=12 HTTP/1.1", {bearer, jsonType}, json.toUtf8());
    // A parent of 0 drops the parent parameter and adds admin=admin instead.
    row(
            "createDirectory top",
            [=](RestClient &c, const QString &) { return c.createDirectory(json, 3, 0); },
            "POST /api/rest/Folder?p=3&admin=admin HTTP/1.1", {bearer, jsonType}, json.toUtf8());
    row(
            "createRepositoryLink",
            [](RestClient &c, const QString &) {
                // The settings (4, true, false, true) show up as form=4, edit=true,
                // subfolders=false and set+default=true, and the POST carries an empty text body.
                return c.createRepositoryLink(4, 12, RepositoryLinkSettings(4, true, false, true));
            },
            "POST /api/rest/RepositoryLink?f=12&form=4&edit=true&subfolders=false"
            "&set+default=true HTTP/1.1",
            {bearer, "Content-Type:text/plain; charset=utf-8"}, "");
    row(
            "setFolderAccess",
            [=](RestClient &c, const QString &) { return c.setFolderAccess(12, json); },
            "PUT /api/rest/FolderAccess?f=12 HTTP/1.1", {bearer, jsonType}, json.toUtf8());
    row(
            "uploadDocumentMetaData",
            [=](RestClient &c, const QString &) { return c.uploadDocumentMetaData(12, json); },
            "POST /api/rest/Document?f=12 HTTP/1.1", {bearer, jsonType}, json.toUtf8());
    // In both rows the form body ends in atype=83. The object type is percent-encoded, so "A&b c"
    // becomes A%26b%20c, while p keeps its minus sign.
    row(
            "logDownload",
            [](RestClient &c, const QString &) { return c.logDownload(3, 77, "Document"); },
            "POST /api/rest/Log HTTP/1.1",
            {bearer, "Content-Type:application/x-www-form-urlencoded"},
            "p=3&o=77&ot=Document&atype=83");
    row(
            "logDownload encoded",
            [](RestClient &c, const QString &) { return c.logDownload(-3, 77, "A&b c"); },
            "POST /api/rest/Log HTTP/1.1",
            {bearer, "Content-Type:application/x-www-form-urlencoded"},
            "p=-3&o=77&ot=A%26b%20c&atype=83");

    // Logon carries no bearer line, only a content type, and the credentials go in a JSON body.
    row(
            "logon",
            [](RestClient &c, const QString &) {
                c.setCredentials("ovt-user", "ovt-pass");
                return c.logon();
            },
            "POST /api/Logon HTTP/1.1", {"Content-Type:application/json;"},
            "{\"u\": \"ovt-user\", \"p\": \"ovt-pass\"}");
    row(
            "logon escaped",
            [](RestClient &c, const QString &) {
                // The quote and backslash are escaped and the newline becomes \n, while ä goes as
                // its UTF-8 bytes.
                c.setCredentials("a\"b\\c", QString::fromUtf8("p\u00e4ss\n"));
                return c.logon();
            },
            "POST /api/Logon HTTP/1.1", {"Content-Type:application/json;"},
            QString::fromUtf8("{\"u\": \"a\\\"b\\\\c\", \"p\": \"p\u00e4ss\\n\"}").toUtf8());
    // No own headers at all, so this read goes without the bearer token.
    row("getAuthenticationInfo",
        [](RestClient &c, const QString &) { return c.getAuthenticationInfo(); },
        "GET /api/v2/connect/authmethod HTTP/1.1", {});
    row("getDiscoveryInfo",
        [this](RestClient &c, const QString &) {
            // Discovery, token and version reads take a full address on the fake rather than a
            // path under the API base.
            return c.getDiscoveryInfo(fake.baseUrl() + "oidc/.well-known/openid-configuration");
        },
        "GET /oidc/.well-known/openid-configuration HTTP/1.1", {});
    row(
            "requestToken",
            [this](RestClient &c, const QString &) {
                return c.requestToken(fake.baseUrl() + "oidc/token",
                                      "grant_type=refresh_token&client_id=c&refresh_token=r%26");
            },
            "POST /oidc/token HTTP/1.1", {"Content-Type:application/x-www-form-urlencoded"},
            "grant_type=refresh_token&client_id=c&refresh_token=r%26");
    // An empty user adds no query. A given user is percent-encoded as UTF-8, so é becomes %C3%A9
    // and & becomes %26.
    row("getVersions",
        [this](RestClient &c, const QString &) {
            return c.getVersions(fake.baseUrl() + "software/vezevovoruzu/Zalt/versions.json", "");
        },
        "GET /software/vezevovoruzu/Zalt/versions.json HTTP/1.1", {userAgent});
    row("getVersions user",
        [this](RestClient &c, const QString &) {
            return c.getVersions(fake.baseUrl() + "software/vezevovoruzu/Zalt/versions.json",
                                 QString::fromUtf8("jo \u00e9&x"));
        },
        "GET /software/vezevovoruzu/Zalt/versions.json?u=jo%20%C3%A9%26x HTTP/1.1", {userAgent});
}

// Each operation's exact request, and its answer coming back unchanged.
void TestRestClient::endpoints()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, requestLine);
    QFETCH(QList<QByteArray>, headers);
    QFETCH(QByteArray, body);
    QFETCH(bool, download);

    // The answer is scripted under the expected path, for example api/rest/Folder for the
    // getFolders row.
    const QString path = pathOf(requestLine);
    // The answer names its row, so a mix-up between rows shows as a mismatch. The getProjects row,
    // for example, answers {"Result":"OK","Row":"getProjects"}.
    const QByteArray answer =
            QByteArray("{\"Result\":\"OK\",\"Row\":\"") + QTest::currentDataTag() + "\"}";
    const QString file = dir.filePath(QStringLiteral("endpoint.bin"));
    // Removing the file left by an earlier row keeps a download that wrote nothing from passing on
    // old bytes.
    QFile::remove(file);
    if (download)
        fake.scriptText(path, 200,
                        QString::fromUtf8("file bytes \u00e9 of ") + QTest::currentDataTag());
    else
        fake.scriptAnswer(path, 200, answer);

    auto c = client();
    const RestResponse response = call(*c, file);

    const QList<FakeRequest> requests = fake.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].requestLine, requestLine);
    QCOMPARE(requests[0].ownHeaders(), headers);
    QCOMPARE(requests[0].body, body);
    QCOMPARE(response.statusCode, 200);
    // A download leaves body empty, and its bytes are found only in the file.
    if (download) {
        QCOMPARE(response.body, QString());
        QCOMPARE(readFile(file, "<missing>"),
                 (QString::fromUtf8("file bytes \u00e9 of ") + QTest::currentDataTag()).toUtf8());
    } else if (rawAnswer(QTest::currentDataTag())) {
        // Lists come raw: the bytes as they came, no text beside them.
        QCOMPARE(response.bytes, answer);
        QCOMPARE(response.body, QString());
    } else {
        QCOMPARE(response.body, QString::fromUtf8(answer));
        QCOMPARE(response.bytes, QByteArray());
    }
}

// Requests after a PUT or a POST use their own method, headers and body.
void TestRestClient::optionsDoNotLeak()
{
    // A PUT with a JSON body, then a POST without one, then a GET. The POST must not reuse the
    // PUT's body (Content-Length 0), and the GET must carry only the bearer line, with no content
    // type.
    auto c = client();
    c->setFolderAccess(12, QStringLiteral("{\"a\":1}"));
    c->createRepositoryLink(4, 12, RepositoryLinkSettings(4, false, true, false));
    c->getProjects();
    const QList<FakeRequest> requests = fake.requests();
    QCOMPARE(requests.size(), 3);
    QVERIFY(requests[1].requestLine.startsWith("POST "));
    QCOMPARE(requests[1].body, QByteArray());
    QCOMPARE(requests[1].header("Content-Length"), QByteArray("0"));
    QCOMPARE(requests[2].requestLine, QByteArray("GET /api/rest/Project HTTP/1.1"));
    QCOMPARE(requests[2].ownHeaders(), QList<QByteArray>{bearer});
    QCOMPARE(requests[2].body, QByteArray());
}

void TestRestClient::getFolderDocumentsOtherType()
{
    auto c = client();
    RestFolder mail;
    mail.id = 3;
    mail.setType(QStringLiteral("mail"));
    // A folder of type mail makes the call throw before any request is sent, and what() returns
    // the same text as message.
    try {
        c->getFolderDocuments(mail);
        QFAIL("no exception");
    } catch (const CurlConnectionException &e) {
        QCOMPARE(e.message, QStringLiteral("URL using bad/illegal format or missing URL"));
        QCOMPARE(QString::fromUtf8(e.what()), e.message);
    }
    QVERIFY(fake.requests().isEmpty());
    fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{}");
    QCOMPARE(c->getProjects().statusCode, 200); // the handle stays usable
}

// Any HTTP status is an answer, not an exception; judging it is the caller's.
void TestRestClient::statusRule_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("200 not json") << 200 << QStringLiteral("plain <b>text</b>");
    QTest::newRow("302 not followed") << 302 << QStringLiteral("moved");
    QTest::newRow("401") << 401 << QStringLiteral("{\"Result\":\"ERROR\"}");
    QTest::newRow("404") << 404 << QStringLiteral("not found");
    QTest::newRow("500") << 500 << QStringLiteral("{\"Result\":\"ERROR\",\"Message\":\"boom\"}");
    QTest::newRow("lower-case token demand")
            << 200 << QStringLiteral("{\"Result\":\"token_authentication\"}");
}

void TestRestClient::statusRule()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    fake.scriptText(QStringLiteral("api/rest/Project"), status, text);
    // With no answers, any prompt that opened would be cancelled. opened staying 0 shows that no
    // status opens one, the lower-case token_authentication result included, and a single request
    // shows that no 302 was followed.
    PromptAnswerer prompt({});
    const RestResponse response = client()->getProjects();
    QCOMPARE(response.statusCode, status);
    QCOMPARE(textOf(response), text);
    QCOMPARE(prompt.opened, 0);
    QCOMPARE(fake.requests().size(), 1);
}

void TestRestClient::cookiesTravel()
{
    // A client without a token. The fake answers 401 until logon, and the next read must send back
    // the OVTSESSION cookie that logon set.
    auto c = std::make_unique<RestClient>(fake.baseUrl(), "", "", "", "");
    QCOMPARE(c->getProjects().statusCode, 401);
    c->setCredentials(QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"));
    QVERIFY(c->logon().body.startsWith(QLatin1String("{response: 'Logged on.'}")));
    fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{\"Items\":[]}");
    QCOMPARE(c->getProjects().statusCode, 200);
    QVERIFY(fake.requests().last().header("Cookie").startsWith("OVTSESSION="));
}

// A three-byte character split across two pieces of the answer stays whole.
void TestRestClient::characterAcrossPieces()
{
    // 40000 bytes in pieces of 16384. The euro sign's three UTF-8 bytes sit at offsets 16383 to
    // 16385, so the first piece ends one byte into the character. The decoded text then has 16383
    // + 1 + 23614 = 39998 characters.
    fake.scriptLarge(QStringLiteral("api/rest/Contact"), 40000, 16384);
    const RestResponse response = client()->getContact(-1);
    const QString expected = QString(16383, QLatin1Char('a')) + QChar(0x20AC) +
            QString(40000 - 16386, QLatin1Char('a'));
    QCOMPARE(response.statusCode, 200);
    QCOMPARE(response.body.size(), expected.size());
    QVERIFY(response.body == expected);
}

OVT_TEST_MAIN(TestRestClient)
