#include "FakeService.h"
#include "FileSizeLimit.h"
#include "LogLines.h"
#include "SelfSignedCertificate.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "Waits.h"

#include "app/MultiFactorAuthenticationDialog.h"
#include "base/Globals.h"
#include "rest/CurlConnectionException.h"
#include "rest/FailureText.h"
#include "rest/IOException.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/MultiFactorPrompt.h"
#include "rest/RestClient.h"
#include "rest/RestException.h"
#include "rest/UnreadableAnswerException.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include <sys/stat.h>

using Call = std::function<RestResponse(RestClient &, const QString &filePath)>;
Q_DECLARE_METATYPE(Call)

namespace {

const QByteArray bearer = "Authorization: Bearer tok-1";
const QByteArray userAgent = "User-Agent: curl/7.26.0";
const QByteArray jsonType = "Content-Type:application/json; charset=UTF-8";

// Whether an endpoint row's answer comes as raw bytes: every list read.
bool rawAnswer(const QByteArray &row)
{
    return row.startsWith("get") && !row.startsWith("getContact") && row != "getFormRecord" &&
            row != "getAuthenticationInfo" && row != "getDiscoveryInfo" &&
            !row.startsWith("getVersions");
}

QString textOf(const RestResponse &response)
{
    return response.body.isEmpty() ? QString::fromUtf8(response.bytes) : response.body;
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

// Answers every token prompt that opens, in turn: a token to type and "Ok",
// or a null QString for "Cancel". onOpen runs inside the prompt's modal loop.
class PromptAnswerer : public QObject
{
public:
    explicit PromptAnswerer(const QStringList &answers) : answers(answers)
    {
        connect(&timer, &QTimer::timeout, this, &PromptAnswerer::check);
        timer.start(20);
    }

    QStringList answers;
    QStringList texts; // label texts of each prompt
    int opened = 0;
    std::function<void()> onOpen;

private:
    void check()
    {
        auto *dialog =
                qobject_cast<MultiFactorAuthenticationDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        ++opened;
        QString text;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            text += label->text() + QLatin1Char('|');
        texts << text;
        if (onOpen)
            onOpen();
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        QPushButton *ok = nullptr, *cancel = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("Ok"))
                ok = button;
            else if (button->text() == QLatin1String("Cancel"))
                cancel = button;
        }
        QLineEdit *edit = dialog->findChild<QLineEdit *>();
        if (answer.isNull() || !ok || !edit) {
            if (cancel)
                cancel->click();
            else
                dialog->reject();
            return;
        }
        QTest::keyClicks(edit, answer);
        ok->click();
    }

    QTimer timer;
};

// The answer bound of every client lowered to 1 MiB while it lives.
struct LoweredAnswerLimit
{
    LoweredAnswerLimit() { RestClient::setAnswerLimitForTests(1024 * 1024); }
    ~LoweredAnswerLimit() { RestClient::setAnswerLimitForTests(0); }
    LoweredAnswerLimit(const LoweredAnswerLimit &) = delete;
    LoweredAnswerLimit &operator=(const LoweredAnswerLimit &) = delete;
};

} // namespace

class TestRestClient : public QObject
{
    Q_OBJECT

private:
    FakeService fake;
    QTemporaryDir dir;
    QTemporaryDir configDir; // the settings file every client reads

    // The stall limit every client made from now on reads; 0: the default.
    void setStallSeconds(int seconds)
    {
        QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
        if (seconds > 0)
            settings.setValue(QStringLiteral("logindialog/transferStallSeconds"), seconds);
        else
            settings.remove(QStringLiteral("logindialog/transferStallSeconds"));
    }

    // The same for the wait for an answer once the request is sent.
    void setAnswerWaitSeconds(int seconds)
    {
        QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
        if (seconds > 0)
            settings.setValue(QStringLiteral("logindialog/answerWaitSeconds"), seconds);
        else
            settings.remove(QStringLiteral("logindialog/answerWaitSeconds"));
    }

    std::unique_ptr<RestClient> client(const QString &proxyServer = QString(),
                                       const QString &proxyPort = QString(),
                                       const QString &proxyUser = QString(),
                                       const QString &proxyPassword = QString())
    {
        auto c = std::make_unique<RestClient>(fake.baseUrl(), proxyServer, proxyPort, proxyUser,
                                              proxyPassword);
        fake.issueTokens(QStringLiteral("tok-1"));
        c->setAccessToken(QStringLiteral("tok-1"));
        return c;
    }

private slots:
    void initTestCase()
    {
        LogLines::install();
        QVERIFY(fake.start());
        QVERIFY(dir.isValid());
        QVERIFY(configDir.isValid());
        Globals::setConfigFolder(configDir.path());
        MultiFactorAuthenticationDialog::installAsPrompt();
    }

    void init()
    {
        fake.reset();
        startedWithArguments = false;
    }

    void endpoints_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("requestLine");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("download");

        const QList<QByteArray> onlyBearer{bearer};
        const QList<QByteArray> dl{bearer, userAgent};
        auto folder = [](const QString &type) {
            RestFolder f;
            f.id = 44;
            f.setType(type);
            return f;
        };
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
                "getRootFolders",
                [](RestClient &c, const QString &) { return c.getRootFolders(3); },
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
                [=](RestClient &c, const QString &) {
                    return c.getFolderDocuments(folder("binder"));
                },
                "GET /api/rest/BinderItem?f=44 HTTP/1.1", onlyBearer);
        row(
                "getDocuments", [](RestClient &c, const QString &) { return c.getDocuments("55"); },
                "GET /api/rest/Document?f=55 HTTP/1.1", onlyBearer);
        row(
                "getDocumentListing",
                [](RestClient &c, const QString &) { return c.getDocumentListing("55"); },
                "GET /api/rest/Document?f=55 HTTP/1.1", onlyBearer);
        row(
                "getDocuments encoded",
                [](RestClient &c, const QString &) { return c.getDocuments("5 5&x=1"); },
                "GET /api/rest/Document?f=5%205%26x%3D1 HTTP/1.1", onlyBearer);
        row(
                "getRevisions", [](RestClient &c, const QString &) { return c.getRevisions(9); },
                "GET /api/rest/Document?&r=9&expand=REVISION HTTP/1.1", onlyBearer);
        row(
                "getContact self", [](RestClient &c, const QString &) { return c.getContact(-1); },
                "GET /api/rest/Contact HTTP/1.1", onlyBearer);
        row(
                "getContact project 0",
                [](RestClient &c, const QString &) { return c.getContact(0); },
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

        row(
                "downloadDocument",
                [](RestClient &c, const QString &f) { return c.downloadDocument(5, f, false); },
                "GET /api/download/Document?a=DOWNLOAD&r=5 HTTP/1.1", dl, QByteArray(), true);
        row(
                "downloadDocument locked",
                [](RestClient &c, const QString &f) { return c.downloadDocument(5, f, true); },
                "GET /api/download/Document?a=DOWNLOAD&r=5&lock=true HTTP/1.1", dl, QByteArray(),
                true);
        row(
                "downloadDocumentRevision",
                [](RestClient &c, const QString &f) { return c.downloadDocumentRevision(6, f); },
                "GET /api/download/DocumentRevision?a=DOWNLOAD&r=6 HTTP/1.1", dl, QByteArray(),
                true);
        row(
                "downloadRevision",
                [](RestClient &c, const QString &f) { return c.downloadRevision(6, f); },
                "GET /api/download/Document?a=DOWNLOAD&revision=6 HTTP/1.1", dl, QByteArray(),
                true);
        row(
                "downloadDocumentList",
                [](RestClient &c, const QString &f) { return c.downloadDocumentList(12, f); },
                "GET /api/rest/Folder?a=FILTER&format=XLS&list=content&list=metadata&r=12 HTTP/1.1",
                dl, QByteArray(), true);

        const QString json = QStringLiteral("{\"Name\":\"Pl\u00e4ne\"}");
        row(
                "createDirectory",
                [=](RestClient &c, const QString &) { return c.createDirectory(json, 3, 12); },
                "POST /api/rest/Folder?p=3&parent=12 HTTP/1.1", {bearer, jsonType}, json.toUtf8());
        row(
                "createDirectory top",
                [=](RestClient &c, const QString &) { return c.createDirectory(json, 3, 0); },
                "POST /api/rest/Folder?p=3&admin=admin HTTP/1.1", {bearer, jsonType},
                json.toUtf8());
        row(
                "createRepositoryLink",
                [](RestClient &c, const QString &) {
                    return c.createRepositoryLink(4, 12,
                                                  RepositoryLinkSettings(4, true, false, true));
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
                    c.setCredentials("a\"b\\c", QString::fromUtf8("p\u00e4ss\n"));
                    return c.logon();
                },
                "POST /api/Logon HTTP/1.1", {"Content-Type:application/json;"},
                QString::fromUtf8("{\"u\": \"a\\\"b\\\\c\", \"p\": \"p\u00e4ss\\n\"}").toUtf8());
        row("getAuthenticationInfo",
            [](RestClient &c, const QString &) { return c.getAuthenticationInfo(); },
            "GET /api/v2/connect/authmethod HTTP/1.1", {});
        row("getDiscoveryInfo",
            [this](RestClient &c, const QString &) {
                return c.getDiscoveryInfo(fake.baseUrl() + "oidc/.well-known/openid-configuration");
            },
            "GET /oidc/.well-known/openid-configuration HTTP/1.1", {});
        row(
                "requestToken",
                [this](RestClient &c, const QString &) {
                    return c.requestToken(
                            fake.baseUrl() + "oidc/token",
                            "grant_type=refresh_token&client_id=c&refresh_token=r%26");
                },
                "POST /oidc/token HTTP/1.1", {"Content-Type:application/x-www-form-urlencoded"},
                "grant_type=refresh_token&client_id=c&refresh_token=r%26");
        row("getVersions",
            [this](RestClient &c, const QString &) {
                return c.getVersions(fake.baseUrl() + "software/vezevovoruzu/Zalt/versions.json",
                                     "");
            },
            "GET /software/vezevovoruzu/Zalt/versions.json HTTP/1.1", {userAgent});
        row("getVersions user",
            [this](RestClient &c, const QString &) {
                return c.getVersions(fake.baseUrl() + "software/vezevovoruzu/Zalt/versions.json",
                                     QString::fromUtf8("jo \u00e9&x"));
            },
            "GET /software/vezevovoruzu/Zalt/versions.json?u=jo%20%C3%A9%26x HTTP/1.1",
            {userAgent});
    }

    // Each operation's exact request, and its answer coming back unchanged.
    void endpoints()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, requestLine);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QByteArray, body);
        QFETCH(bool, download);

        const QString path = pathOf(requestLine);
        const QByteArray answer =
                QByteArray("{\"Result\":\"OK\",\"Row\":\"") + QTest::currentDataTag() + "\"}";
        const QString file = dir.filePath(QStringLiteral("endpoint.bin"));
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
        if (download) {
            QCOMPARE(response.body, QString());
            QCOMPARE(readFile(file, "<missing>"),
                     (QString::fromUtf8("file bytes \u00e9 of ") + QTest::currentDataTag())
                             .toUtf8());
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
    void optionsDoNotLeak()
    {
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

    void getFolderDocumentsOtherType()
    {
        auto c = client();
        RestFolder mail;
        mail.id = 3;
        mail.setType(QStringLiteral("mail"));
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
    void statusRule_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("200 not json") << 200 << QStringLiteral("plain <b>text</b>");
        QTest::newRow("302 not followed") << 302 << QStringLiteral("moved");
        QTest::newRow("401") << 401 << QStringLiteral("{\"Result\":\"ERROR\"}");
        QTest::newRow("404") << 404 << QStringLiteral("not found");
        QTest::newRow("500") << 500
                             << QStringLiteral("{\"Result\":\"ERROR\",\"Message\":\"boom\"}");
        QTest::newRow("lower-case token demand")
                << 200 << QStringLiteral("{\"Result\":\"token_authentication\"}");
    }

    void statusRule()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        fake.scriptText(QStringLiteral("api/rest/Project"), status, text);
        PromptAnswerer prompt({});
        const RestResponse response = client()->getProjects();
        QCOMPARE(response.statusCode, status);
        QCOMPARE(textOf(response), text);
        QCOMPARE(prompt.opened, 0);
        QCOMPARE(fake.requests().size(), 1);
    }

    void cookiesTravel()
    {
        auto c = std::make_unique<RestClient>(fake.baseUrl(), "", "", "", "");
        QCOMPARE(c->getProjects().statusCode, 401);
        c->setCredentials(QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"));
        QVERIFY(c->logon().body.startsWith(QLatin1String("{response: 'Logged on.'}")));
        fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{\"Items\":[]}");
        QCOMPARE(c->getProjects().statusCode, 200);
        QVERIFY(fake.requests().last().header("Cookie").startsWith("OVTSESSION="));
    }

    // A three-byte character split across two pieces of the answer stays whole.
    void characterAcrossPieces()
    {
        fake.scriptLarge(QStringLiteral("api/rest/Contact"), 40000, 16384);
        const RestResponse response = client()->getContact(-1);
        const QString expected = QString(16383, QLatin1Char('a')) + QChar(0x20AC) +
                QString(40000 - 16386, QLatin1Char('a'));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(response.body.size(), expected.size());
        QVERIFY(response.body == expected);
    }

    // The token is sent, then the original request again, whole; a request
    // made on the GUI thread while the prompt is open goes through.
    void multiFactorAnswered()
    {
        fake.demandToken(QStringLiteral("api/rest/Folder"), QStringLiteral("42 42"),
                         QStringLiteral("Check your phone"));
        LogLines::take();
        fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{\"Result\":\"OK\"}");
        auto c = client();
        PromptAnswerer prompt({QStringLiteral("42 42")});
        int nestedStatus = 0;
        prompt.onOpen = [&] { nestedStatus = c->getProjects().statusCode; };

        const QString json = QStringLiteral("{\"FolderType\":\"DOCUMENTS\",\"Name\":\"N\"}");
        const RestResponse response = c->createDirectory(json, 3, 0);

        QCOMPARE(prompt.opened, 1);
        QVERIFY(prompt.texts[0].contains(QLatin1String("Multi Factor Authentication required!")));
        QVERIFY(prompt.texts[0].contains(QLatin1String("Check your phone")));
        QCOMPARE(nestedStatus, 200);
        QCOMPARE(response.statusCode, 200);
        QVERIFY(response.body.contains(QLatin1String("\"Name\":\"N\"")));

        const QList<FakeRequest> r = fake.requests();
        QCOMPARE(r.size(), 4);
        QCOMPARE(r[1].requestLine, QByteArray("GET /api/rest/Project HTTP/1.1"));
        QCOMPARE(r[2].requestLine,
                 QByteArray("GET /api/rest/User?a=TOKEN_AUTHENTICATE&token=42%2042 HTTP/1.1"));
        QCOMPARE(r[2].ownHeaders(), QList<QByteArray>{bearer});
        QCOMPARE(r[3].requestLine, r[0].requestLine);
        QCOMPARE(r[3].ownHeaders(), r[0].ownHeaders());
        QCOMPARE(r[3].body, json.toUtf8());

        // the token stays out of the log, also inside a URL
        const QStringList log = LogLines::take();
        QVERIFY(!log.isEmpty());
        for (const QString &line : log) {
            QVERIFY2(!line.contains(QLatin1String("42 42")) &&
                             !line.contains(QLatin1String("42%2042")),
                     qPrintable(line));
        }
    }

    void multiFactorWrongTokenThenRight()
    {
        fake.demandToken(QStringLiteral("api/rest/Project"), QStringLiteral("777"),
                         QStringLiteral("Token?"));
        fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{\"Result\":\"OK\"}");
        PromptAnswerer prompt({QStringLiteral("111"), QStringLiteral("777")});
        const RestResponse response = client()->getProjects();
        QCOMPARE(prompt.opened, 2);
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(textOf(response), QStringLiteral("{\"Result\":\"OK\"}"));
    }

    // A listing asked for raw is checked for the demand the same way, the
    // prompt shows its message and the answer after the token comes raw.
    void multiFactorRawListing()
    {
        fake.demandToken(QStringLiteral("api/rest/Document"), QStringLiteral("777"),
                         QString::fromUtf8("Code sent \u00e0 vous"));
        const QByteArray listing = "{\"Result\":\"OK\",\"Items\":[{\"Name\":\"\xc3\xa9\"}]}";
        fake.scriptAnswer(QStringLiteral("api/rest/Document"), 200, listing);
        PromptAnswerer prompt({QStringLiteral("777")});
        const RestResponse response = client()->getDocumentListing(QStringLiteral("12"));
        QCOMPARE(prompt.opened, 1);
        QVERIFY(prompt.texts[0].contains(QString::fromUtf8("Code sent \u00e0 vous")));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(QJsonDocument::fromJson(response.bytes), QJsonDocument::fromJson(listing));
        QVERIFY(response.bytes.contains("\xc3\xa9"));
        QCOMPARE(response.body, QString());
        const QList<FakeRequest> r = fake.requests();
        QCOMPARE(r.size(), 3);
        QCOMPARE(r[2].requestLine, QByteArray("GET /api/rest/Document?f=12 HTTP/1.1"));
    }

    void multiFactorRefused_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<int>("requests");
        QTest::newRow("cancel") << QStringList{QString()} << 1 << 1;
        QTest::newRow("wrong, then cancel")
                << QStringList{QStringLiteral("1"), QString()} << 2 << 3;
    }

    void multiFactorRefused()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, prompts);
        QFETCH(int, requests);
        fake.demandToken(QStringLiteral("api/rest/Project"), QStringLiteral("777"), QString());
        PromptAnswerer prompt(answers);
        auto c = client();
        QVERIFY_EXCEPTION_THROWN(c->getProjects(), MultiFactorAuthenticationException);
        QCOMPARE(prompt.opened, prompts);
        QCOMPARE(fake.requests().size(), requests);
        fake.reset();
        fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{}");
        QCOMPARE(c->getProjects().statusCode, 200); // the lock was released
    }

    // A cancel that ends the token request itself reports libcurl's text.
    void multiFactorTokenRequestCancelled()
    {
        fake.demandToken(QStringLiteral("api/rest/Project"), QStringLiteral("777"), QString());
        auto c = client();
        PromptAnswerer prompt({QStringLiteral("777")});
        prompt.onOpen = [&] { c->setCancelled(true); };
        try {
            c->getProjects();
            QFAIL("no CurlConnectionException");
        } catch (const CurlConnectionException &e) {
            QCOMPARE(e.message, QString::fromUtf8(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK)));
        }
        c->setCancelled(false);
        QCOMPARE(prompt.opened, 1);
        QCOMPARE(fake.requests().size(), 1); // the aborted token request never arrived
    }

    void multiFactorWithoutPrompt()
    {
        fake.demandToken(QStringLiteral("api/rest/Project"), QStringLiteral("777"), QString());
        PromptAnswerer prompt({QStringLiteral("777")});
        auto c = client();

        // a worker thread never prompts
        bool workerGotException = false;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            try {
                c->getProjects();
            } catch (const MultiFactorAuthenticationException &) {
                workerGotException = true;
            }
        }));
        worker->start();
        QVERIFY(worker->wait(hangMs));
        QVERIFY(workerGotException);

        // nor does a run started with arguments
        startedWithArguments = true;
        QVERIFY_EXCEPTION_THROWN(c->getProjects(), MultiFactorAuthenticationException);
        startedWithArguments = false;

        QCOMPARE(prompt.opened, 0);
        QCOMPARE(fake.requests().size(), 2);
    }

    // A 200 answer whose "Result" can't be told (it reads as an object only
    // leniently) is unreadable: never taken for one that demands nothing, and
    // no prompt opens. One that is no JSON object by any reading (a logon's
    // text, a page) is the caller's to judge; so is any other status.
    void undecidableDemand_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("outcome"); // "answered", or the reason it can't be read

        const QByteArray demand =
                R"({"Result":"Token_Authentication","Message":"a","Message":"b"})";
        const QString twice = QStringLiteral("it has the key \"Message\" twice");
        QTest::newRow("demand with a key twice") << false << 200 << demand << twice;
        QTest::newRow("demand with a key twice, raw listing") << true << 200 << demand << twice;
        QTest::newRow("Result twice")
                << false << 200 << QByteArray(R"({"Result":"Error","Result":"OK"})")
                << "it has the key \"Result\" twice";
        QTest::newRow("a number JSON doesn't have")
                << true << 200 << QByteArray(R"({"Result":"Token_Authentication","x":.5})")
                << "it is not JSON";
        QTest::newRow("demand with a key twice, status 500")
                << false << 500 << demand << "answered";
        QTest::newRow("a logon's text")
                << false << 200 << QByteArray("{response: 'Logged on.'}") << "answered";
        QTest::newRow("a page") << true << 200 << QByteArray("<html>Down</html>") << "answered";
        QTest::newRow("empty") << false << 200 << QByteArray() << "answered";
        QTest::newRow("an array") << true << 200 << QByteArray("[1,2]") << "answered";
    }

    void undecidableDemand()
    {
        QFETCH(bool, raw);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, outcome);
        const QString path =
                raw ? QStringLiteral("api/rest/Document") : QStringLiteral("api/rest/Project");
        fake.scriptBytes(path, status, answer);
        PromptAnswerer prompt({QStringLiteral("777")});
        auto c = client();
        QString found = QStringLiteral("answered");
        try {
            const RestResponse response =
                    raw ? c->getDocumentListing(QStringLiteral("12")) : c->getProjects();
            QCOMPARE(response.statusCode, status);
            QCOMPARE(textOf(response).toUtf8(), answer);
        } catch (const UnreadableAnswerException &e) {
            found = e.reason;
            QCOMPARE(e.response.statusCode, 200);
            QCOMPARE(e.response.body.toUtf8(), answer);
        }
        QCOMPARE(found, outcome);
        QCOMPARE(prompt.opened, 0);
        QCOMPARE(fake.requests().size(), 1);
    }

    // Cancel from the GUI thread while a worker downloads: "Canceled by user",
    // and the file that was there stays as it was.
    void cancelDownload()
    {
        const QString file = dir.filePath(QStringLiteral("cancel.bin"));
        QVERIFY(writeFile(file, "old content"));
        fake.scriptSlow(QStringLiteral("api/download/Document"), 400000, 1024, 0.05);
        auto c = client();
        std::atomic<bool> progressed{false};
        connect(
                c.get(), &RestClient::downloadProgress, c.get(),
                [&](double now, double) {
                    if (now > 0)
                        progressed = true;
                },
                Qt::DirectConnection);
        QString message;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            try {
                c->downloadDocument(5, file, false);
            } catch (const CurlConnectionException &e) {
                message = e.message;
            }
        }));
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(progressed, hangMs);
        c->setCancelled(true);
        QVERIFY(worker->wait(hangMs));
        QCOMPARE(message, QStringLiteral("Canceled by user"));
        QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter("cancel"),
                 QStringList{"cancel.bin"});

        // Still set: the next request ends at once; cleared: it goes through.
        try {
            c->getProjects();
            QFAIL("no exception");
        } catch (const CurlConnectionException &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Canceled by user"));
        }
        c->setCancelled(false);
        fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{}");
        QCOMPARE(c->getProjects().statusCode, 200);
    }

    void downloadKeepsFileOnFailure()
    {
        const QString file = dir.filePath(QStringLiteral("keep.bin"));
        QVERIFY(writeFile(file, "old content"));

        // refused: the status comes back, the error page does not land in the file
        fake.scriptText(QStringLiteral("api/download/Document"), 404,
                        QStringLiteral("no such document"));
        auto c = client();
        QCOMPARE(c->downloadDocument(5, file, false).statusCode, 404);
        QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));

        // unreachable server
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        RestClient unreachable(QStringLiteral("http://127.0.0.1:%1").arg(port), "", "", "", "");
        QVERIFY_EXCEPTION_THROWN(unreachable.downloadDocument(5, file, false),
                                 CurlConnectionException);
        QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter("keep"), QStringList{"keep.bin"});

        // a good answer replaces it
        fake.scriptText(QStringLiteral("api/download/Document"), 200, QStringLiteral("new"));
        QCOMPARE(c->downloadDocument(5, file, false).statusCode, 200);
        QCOMPARE(readFile(file, "<missing>"), QByteArray("new"));
    }

    // A download the service refuses (any status but 200) brings the
    // service's page as the answer's body, so the failure text carries it as
    // for any refusal; it is bounded as any answer held in memory (lowered to
    // 1 MiB here). Neither the file nor an open file gets a byte of it, and
    // the file already there stays as it was.
    void refusedDownload_data()
    {
        QTest::addColumn<QString>("call"); // "document", "revision", "document revision",
                                           // "list"; "document into", "list into": an open file
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("failure"); // the transfer's failure; empty: none
        const QByteArray message = R"({"Result":"ERROR","Message":"Refused here"})";
        const QByteArray html = "<html><body>Service unavailable</body></html>";
        const int limit = 1024 * 1024;
        const QString tooLarge = QStringLiteral("The server's answer is larger than 1 MiB");
        QTest::newRow("500 with a message") << "document" << 500 << message << QString();
        QTest::newRow("404 with a message, a revision")
                << "revision" << 404 << QByteArray(R"({"message":"No such revision"})")
                << QString();
        QTest::newRow("not JSON, a document revision")
                << "document revision" << 503 << html << QString();
        QTest::newRow("not UTF-8, the content list")
                << "list" << 500 << QByteArray("refused \xff\xfe here") << QString();
        QTest::newRow("500 with a message, into an open file")
                << "document into" << 500 << message << QString();
        QTest::newRow("not JSON, the content list into an open file")
                << "list into" << 403 << html << QString();
        QTest::newRow("a page at the bound, into an open file")
                << "document into" << 500 << QByteArray(limit, 'x') << QString();
        QTest::newRow("a page past the bound")
                << "document" << 500 << QByteArray(limit + 1, 'x') << tooLarge;
        QTest::newRow("a page past the bound, into an open file")
                << "document into" << 500 << QByteArray(limit + 1, 'x') << tooLarge;
    }

    void refusedDownload()
    {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QByteArray, page);
        QFETCH(QString, failure);
        const LoweredAnswerLimit bound;
        const QString path = call.startsWith("list") ? QStringLiteral("api/rest/Folder")
                : call == "document revision" ? QStringLiteral("api/download/DocumentRevision")
                                              : QStringLiteral("api/download/Document");
        fake.scriptBytes(path, status, page);
        const QString file = dir.filePath(QStringLiteral("refused.bin"));
        QVERIFY(writeFile(file, "old content"));
        QFile open(file); // written from its end, were anything written
        if (call.endsWith(" into"))
            QVERIFY(open.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
        auto c = client();
        RestResponse response;
        QString message;
        try {
            if (call == "document into")
                response = c->downloadDocumentInto(5, &open, file);
            else if (call == "list into")
                response = c->downloadDocumentListInto(9, &open, file);
            else if (call == "revision")
                response = c->downloadRevision(6, file);
            else if (call == "document revision")
                response = c->downloadDocumentRevision(6, file);
            else if (call == "list")
                response = c->downloadDocumentList(9, file);
            else
                response = c->downloadDocument(5, file, false);
        } catch (const CurlConnectionException &e) {
            message = e.message;
        }
        open.close();
        QCOMPARE(message, failure);
        if (failure.isEmpty()) {
            QCOMPARE(response.statusCode, status);
            QCOMPARE(response.body, QString::fromUtf8(page));
            QCOMPARE(response.textIsUtf8, QString::fromUtf8(page).toUtf8() == page);
            QCOMPARE(describeFailure(std::make_exception_ptr(RestException(response))).log,
                     QStringLiteral("response code: %1, response: ").arg(status) +
                             QString::fromUtf8(page));
        }
        QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("refused"),
                 QStringList{"refused.bin"});
        // the handle goes on working
        QCOMPARE(c->getProjects().statusCode, 200);
    }

    // Faulty bodies: a gzip body is stored decoded; an undecodable, stalled
    // or cut body is a failed transfer with its own text, and the old file stays.
    void faultyBodies_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error"); // start of the failure text; empty: success
        QTest::newRow("gzip") << "gzip" << QString();
        QTest::newRow("bad gzip") << "badgzip"
                                  << "The server's answer could not be decoded: ";
        QTest::newRow("stall") << "stall"
                               << "The transfer stalled: nothing was received or sent for 1 "
                                  "seconds";
        QTest::newRow("short body")
                << "short" << QString::fromUtf8(curl_easy_strerror(CURLE_PARTIAL_FILE));
    }

    void faultyBodies()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        setStallSeconds(1);
        const QString file = dir.filePath(QStringLiteral("fault.bin"));
        QVERIFY(writeFile(file, "old content"));
        const qint64 size = 300000;
        fake.scriptFault(QStringLiteral("api/download/Document"), kind, size, 65536);
        auto c = client();
        QString message;
        try {
            QCOMPARE(c->downloadDocument(5, file, false).statusCode, 200);
        } catch (const CurlConnectionException &e) {
            message = e.message;
        }
        setStallSeconds(0);
        QVERIFY(fake.requests().value(0).header("Accept-Encoding").contains("gzip"));
        if (error.isEmpty()) {
            QCOMPARE(message, QString());
            QCOMPARE(readFile(file, "<missing>"), FakeService::pattern(size));
        } else {
            QVERIFY2(message.startsWith(error), qPrintable(message));
            QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter("fault"), QStringList{"fault.bin"});
    }

    // A transfer that is slow but keeps moving is never cut, however long it
    // takes as a whole.
    void slowTransferGoesOn()
    {
        setStallSeconds(1);
        const QString file = dir.filePath(QStringLiteral("slow.bin"));
        fake.scriptSlow(QStringLiteral("api/download/Document"), 5, 1, 0.6);
        const RestResponse response = client()->downloadDocument(5, file, false);
        setStallSeconds(0);
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(readFile(file, "<missing>"), FakeService::pattern(5));
    }

    // Answers held in memory stop at the bound, whether they announce their
    // length or not; a download into a file is not held in memory and is
    // not bounded. The bound is lowered to 1 MiB here.
    void answerBound_data()
    {
        QTest::addColumn<QString>("kind");   // "chunked", "announced"
        QTest::addColumn<QString>("answer"); // "bytes", "text", "file"
        QTest::addColumn<qint64>("size");    // -1: endless
        QTest::addColumn<bool>("fits");
        const qint64 limit = 1024 * 1024;
        QTest::newRow("chunked just under") << "chunked"
                                            << "bytes" << limit - 1 << true;
        QTest::newRow("chunked at") << "chunked"
                                    << "bytes" << limit << true;
        QTest::newRow("chunked just over") << "chunked"
                                           << "bytes" << limit + 1 << false;
        QTest::newRow("chunked endless") << "chunked"
                                         << "bytes" << qint64(-1) << false;
        QTest::newRow("chunked endless text") << "chunked"
                                              << "text" << qint64(-1) << false;
        QTest::newRow("announced just under") << "announced"
                                              << "bytes" << limit - 1 << true;
        QTest::newRow("announced at") << "announced"
                                      << "bytes" << limit << true;
        QTest::newRow("announced just over") << "announced"
                                             << "bytes" << limit + 1 << false;
        QTest::newRow("announced just over text") << "announced"
                                                  << "text" << limit + 1 << false;
        QTest::newRow("file over the bound") << "chunked"
                                             << "file" << 3 * limit << true;
    }

    void answerBound()
    {
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        QFETCH(qint64, size);
        QFETCH(bool, fits);
        const LoweredAnswerLimit bound;
        const QString path = answer == "file" ? QStringLiteral("api/download/Document")
                : answer == "text"            ? QStringLiteral("api/rest/Project")
                                              : QStringLiteral("api/rest/Document");
        if (kind == "chunked")
            fake.scriptChunked(path, size);
        else
            fake.scriptLengths(path, {size}, size);
        const QString file = dir.filePath(QStringLiteral("bound.bin"));
        auto c = client();
        RestResponse response;
        QString message;
        try {
            if (answer == "file")
                response = c->downloadDocument(5, file, false);
            else if (answer == "text")
                response = c->getProjects();
            else
                response = c->getDocumentListing(QStringLiteral("7"));
        } catch (const CurlConnectionException &e) {
            message = e.message;
        }
        if (!fits) {
            QCOMPARE(message, QStringLiteral("The server's answer is larger than 1 MiB"));
        } else {
            QCOMPARE(message, QString());
            QCOMPARE(response.statusCode, 200);
            if (answer == "file")
                QCOMPARE(QFileInfo(file).size(), size);
            else
                QCOMPARE(response.bytes, FakeService::pattern(size));
        }
        // the handle goes on working
        QCOMPARE(c->getProjects().statusCode, 200);
    }

    // The bound the program runs with, 256 MiB, met cheaply: an answer that
    // announces more is refused before its body; one that announces exactly
    // that much is read (here it is cut short by the service).
    void answerBoundAtDefault_data()
    {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<QString>("error");
        const qint64 bound = RestClient::defaultAnswerLimit;
        const QString cut = QString::fromUtf8(curl_easy_strerror(CURLE_PARTIAL_FILE));
        QTest::newRow("just under") << bound - 1 << cut;
        QTest::newRow("at") << bound << cut;
        QTest::newRow("just over")
                << bound + 1 << QStringLiteral("The server's answer is larger than 256 MiB");
    }

    void answerBoundAtDefault()
    {
        QFETCH(qint64, announced);
        QFETCH(QString, error);
        QCOMPARE(RestClient::answerLimit(), qint64(256) * 1024 * 1024);
        fake.scriptLengths(QStringLiteral("api/rest/Project"), {announced}, 1000);
        try {
            client()->getProjects();
            QFAIL("no exception");
        } catch (const CurlConnectionException &e) {
            QCOMPARE(e.message, error);
        }
    }

    // A download whose listing gave the document's size takes up to twice
    // that size and 1 MiB of decoded bytes (a service may stamp what it
    // sends), with a WARNING naming both sizes when it passed the listed
    // size. A larger answer (a gzip body that decodes to far more than was
    // sent among them) fails with its own text, never the connection's, and
    // the old file stays. An error page isn't the document and keeps its
    // status; a document listed without a usable size is not bounded.
    void downloadSizeBound_data()
    {
        QTest::addColumn<QString>("call");    // "document", "revision", "document revision"
        QTest::addColumn<QString>("kind");    // "gzip", "chunked", "announced", "gzipbomb", "404"
        QTest::addColumn<double>("listed");   // the listing's size; 0: none given
        QTest::addColumn<qint64>("size");     // decoded bytes the answer brings; -1: endless
        QTest::addColumn<QString>("outcome"); // "fits", "warned" (fits with a WARNING), "over"
        const double s = 2087285;
        const qint64 n = 2087285;
        const qint64 mib = 1 << 20;
        const qint64 bound = 2 * n + mib;
        QTest::newRow("gzip at the listed size") << "document"
                                                 << "gzip" << s << n << "fits";
        QTest::newRow("gzip a byte past the listed size") << "document"
                                                          << "gzip" << s << n + 1 << "warned";
        QTest::newRow("gzip just under the bound") << "document"
                                                   << "gzip" << s << bound - 1 << "warned";
        QTest::newRow("gzip at the bound") << "document"
                                           << "gzip" << s << bound << "warned";
        QTest::newRow("gzip just over the bound") << "document"
                                                  << "gzip" << s << bound + 1 << "over";
        QTest::newRow("chunked under the listed size") << "document"
                                                       << "chunked" << s << n - 1 << "fits";
        QTest::newRow("chunked at the bound") << "document"
                                              << "chunked" << s << bound << "warned";
        QTest::newRow("chunked just over the bound") << "document"
                                                     << "chunked" << s << bound + 1 << "over";
        QTest::newRow("announced just over the bound") << "document"
                                                       << "announced" << s << bound + 1 << "over";
        QTest::newRow("endless gzip of zeros") << "document"
                                               << "gzipbomb" << s << qint64(-1) << "over";
        QTest::newRow("300 listed, 310 sent") << "document"
                                              << "chunked" << 300.0 << qint64(310) << "warned";
        QTest::newRow("300 listed, 2 MiB sent") << "document"
                                                << "chunked" << 300.0 << 2 * mib << "over";
        QTest::newRow("one byte listed, at its bound") << "document"
                                                       << "chunked" << 1.0 << mib + 2 << "warned";
        QTest::newRow("one byte listed, a byte over its bound")
                << "document"
                << "chunked" << 1.0 << mib + 3 << "over";
        QTest::newRow("a fraction listed: no bound") << "document"
                                                     << "gzip" << s + 0.5 << bound + 1 << "fits";
        QTest::newRow("a negative size listed: no bound") << "document"
                                                          << "gzip" << -5.0 << 2 * mib << "fits";
        QTest::newRow("no size listed") << "document"
                                        << "gzip" << 0.0 << bound + 1 << "fits";
        QTest::newRow("revision just over the bound") << "revision"
                                                      << "gzip" << s << bound + 1 << "over";
        QTest::newRow("revision at the bound") << "revision"
                                               << "gzip" << s << bound << "warned";
        QTest::newRow("document revision just over the bound")
                << "document revision"
                << "gzip" << s << bound + 1 << "over";
        QTest::newRow("document revision at the bound") << "document revision"
                                                        << "gzip" << s << bound << "warned";
        QTest::newRow("error page over the bound") << "document"
                                                   << "404" << 4.0 << mib + 9 << "fits";
    }

    void downloadSizeBound()
    {
        QFETCH(QString, call);
        QFETCH(QString, kind);
        QFETCH(double, listed);
        QFETCH(qint64, size);
        QFETCH(QString, outcome);
        const QString file = dir.filePath(QStringLiteral("sized.bin"));
        QVERIFY(writeFile(file, "old content"));
        const QString path = call == "document revision"
                ? QStringLiteral("api/download/DocumentRevision")
                : QStringLiteral("api/download/Document");
        if (kind == "chunked")
            fake.scriptChunked(path, size);
        else if (kind == "announced")
            fake.scriptLengths(path, {size}, size);
        else if (kind == "404")
            fake.scriptText(path, 404, QString(int(size), QLatin1Char('x')));
        else
            fake.scriptFault(path, kind, size);
        auto c = client();
        LogLines::take();
        RestResponse response;
        QString message;
        QString connection;
        try {
            if (call == "revision")
                response = c->downloadRevision(6, file, listed);
            else if (call == "document revision")
                response = c->downloadDocumentRevision(6, file, listed);
            else
                response = c->downloadDocument(5, file, false, listed);
        } catch (const UnreadableAnswerException &e) {
            message = QString::fromUtf8(e.what());
        } catch (const CurlConnectionException &e) {
            connection = e.message;
        }
        QCOMPARE(connection, QString());
        const QStringList warnings = LogLines::takeWithLevel().filter(
                QStringLiteral("more than the document's listed size"));
        if (outcome != "over") {
            QCOMPARE(message, QString());
            QCOMPARE(response.statusCode, kind == "404" ? 404 : 200);
            QCOMPARE(readFile(file, "<missing>"),
                     kind == "404" ? QByteArray("old content") : FakeService::pattern(size));
            const QString warning = QStringLiteral("WARNING | Local File \"") +
                    QDir::toNativeSeparators(file) +
                    QStringLiteral("\" took %1 bytes, more than the document's listed size of "
                                   "%2 bytes")
                            .arg(size)
                            .arg(qint64(listed));
            QCOMPARE(warnings, outcome == "warned" ? QStringList{warning} : QStringList());
        } else {
            QCOMPARE(message,
                     QStringLiteral("The server's answer could not be read: it is larger than "
                                    "%1 bytes, twice the document's listed size of %2 bytes and "
                                    "1 MiB")
                             .arg(2 * qint64(listed) + (1 << 20))
                             .arg(qint64(listed)));
            QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
            QCOMPARE(warnings, QStringList());
        }
        // Nothing left beside the file, and the handle goes on working.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter("sized"), QStringList{"sized.bin"});
        QCOMPARE(c->getProjects().statusCode, 200);
    }

    // Every download stops before the file system that holds its file falls
    // under its reserve: 5% of its size or 1 GiB, whichever is smaller. The
    // file system here is as large as `total` and has `room` free before the
    // download; what the download writes takes from that. A listed size
    // counts as bytes still to come. The old file stays; nothing is left
    // beside it. Room that can't be measured (a room of -1) bounds nothing.
    // An error page is kept in memory, never written: it takes no room.
    // The room is looked at every few MiB, not for every piece that arrives.
    void downloadReserve_data()
    {
        QTest::addColumn<QString>("kind");  // "gzipbomb", "chunked", "404"
        QTest::addColumn<double>("listed"); // 0: none given
        QTest::addColumn<qint64>("size");   // decoded bytes the answer brings; -1: endless
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("room");
        QTest::addColumn<bool>("fits");
        const qint64 mib = 1 << 20;
        const qint64 gib = qint64(1) << 30;
        // 100 MiB: 5 MiB kept; 40 GiB: 1 GiB kept.
        QTest::newRow("size-less gzip without end")
                << "gzipbomb" << 0.0 << qint64(-1) << 100 * mib << 30 * mib << false;
        QTest::newRow("size-less, leaving a byte more than the reserve")
                << "chunked" << 0.0 << 25 * mib - 1 << 100 * mib << 30 * mib << true;
        QTest::newRow("size-less, leaving the reserve")
                << "chunked" << 0.0 << 25 * mib << 100 * mib << 30 * mib << true;
        QTest::newRow("size-less, a byte into the reserve")
                << "chunked" << 0.0 << 25 * mib + 1 << 100 * mib << 30 * mib << false;
        QTest::newRow("a large volume keeps 1 GiB")
                << "chunked" << 0.0 << 8 * mib + 1 << 40 * gib << gib + 8 * mib << false;
        QTest::newRow("a large volume, room for it")
                << "chunked" << 0.0 << 8 * mib << 40 * gib << gib + 8 * mib << true;
        QTest::newRow("listed larger than the room")
                << "chunked" << double(26 * mib) << 3 * mib << 100 * mib << 30 * mib << false;
        QTest::newRow("listed, fits the room")
                << "chunked" << double(25 * mib) << 25 * mib << 100 * mib << 30 * mib << true;
        QTest::newRow("an error page larger than the room")
                << "404" << 0.0 << 8 * mib << 100 * mib << 5 * mib + 4 * mib << true;
        QTest::newRow("room that can't be measured")
                << "chunked" << 0.0 << 8 * mib << qint64(-1) << qint64(-1) << true;
    }

    void downloadReserve()
    {
        QFETCH(QString, kind);
        QFETCH(double, listed);
        QFETCH(qint64, size);
        QFETCH(qint64, total);
        QFETCH(qint64, room);
        QFETCH(bool, fits);
        const QString file = dir.filePath(QStringLiteral("roomy.bin"));
        QVERIFY(writeFile(file, "old content"));
        const QString path = QStringLiteral("api/download/Document");
        if (kind == "chunked")
            fake.scriptChunked(path, size);
        else if (kind == "404")
            fake.scriptText(path, 404, QString(int(size), QLatin1Char('x')));
        else
            fake.scriptFault(path, kind, size);
        // The least room any look found: never inside the reserve.
        std::atomic<qint64> least{room < 0 ? qint64(1) << 62 : room};
        std::atomic<int> looks{0};
        RestClient::setVolumeRoomReaderForTests([&](int fd) {
            ++looks;
            if (room < 0)
                return VolumeRoom{};
            struct stat written;
            const qint64 used = ::fstat(fd, &written) == 0 ? qint64(written.st_size) : 0;
            least = std::min(least.load(), room - used);
            return VolumeRoom{room - used, total};
        });
        auto c = client();
        QString message;
        try {
            c->downloadDocument(5, file, false, listed);
        } catch (const IOException &e) {
            message = e.message;
        }
        RestClient::setVolumeRoomReaderForTests({});
        QCOMPARE(readFile(file, "<missing>"),
                 fits && kind != "404" ? FakeService::pattern(size) : QByteArray("old content"));
        QCOMPARE(message,
                 fits ? QString()
                      : QStringLiteral("Local File \"") + QDir::toNativeSeparators(file) +
                                 QStringLiteral(
                                         "\" could not be created or overwritten: its file system "
                                         "would have less free space than it keeps (5% of its "
                                         "size or 1 GiB, whichever is smaller)"));
        QVERIFY2(least >= std::min(total / 20, qint64(1) << 30),
                 qPrintable(QString::number(least)));
        if (fits)
            QVERIFY2(looks <= size / (4 << 20) + 3, qPrintable(QString::number(looks)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter("roomy"), QStringList{"roomy.bin"});
    }

    // An answer with two different lengths is refused: either reading of it
    // could be the wrong one. The same length twice is one length.
    void twoLengths_data()
    {
        QTest::addColumn<QList<qint64>>("lengths");
        QTest::addColumn<QStringList>("names"); // each line's spelling; none: "Content-Length"
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("refused");
        const QStringList none;
        QTest::newRow("shorter first") << QList<qint64>{5, 10} << none << false << true;
        QTest::newRow("longer first") << QList<qint64>{10, 5} << none << false << true;
        QTest::newRow("same twice") << QList<qint64>{10, 10} << none << false << false;
        QTest::newRow("into a file") << QList<qint64>{10, 5} << none << true << true;
        QTest::newRow("lower case")
                << QList<qint64>{5, 10} << QStringList{"content-length"} << false << true;
        QTest::newRow("lower case into a file")
                << QList<qint64>{10, 5} << QStringList{"content-length"} << true << true;
        QTest::newRow("then upper case")
                << QList<qint64>{10, 5} << QStringList{"Content-Length", "CONTENT-LENGTH"} << false
                << true;
        QTest::newRow("same in other letters")
                << QList<qint64>{10, 10} << QStringList{"Content-Length", "CONTENT-LENGTH"} << false
                << false;
    }

    void twoLengths()
    {
        QFETCH(QList<qint64>, lengths);
        QFETCH(QStringList, names);
        QFETCH(bool, file);
        QFETCH(bool, refused);
        const QString target = dir.filePath(QStringLiteral("lengths.bin"));
        QVERIFY(writeFile(target, "old content"));
        QJsonArray values;
        for (const qint64 length : lengths)
            values.append(double(length));
        fake.control(QStringLiteral("script"),
                     {{"path",
                       file ? QStringLiteral("api/download/Document")
                            : QStringLiteral("api/rest/Document")},
                      {"count", 1},
                      {"answer",
                       QJsonObject{{"lengths",
                                    QJsonObject{{"lengths", values},
                                                {"size", 10},
                                                {"names", QJsonArray::fromStringList(names)}}}}}});
        auto c = client();
        RestResponse response;
        QString message;
        try {
            response = file ? c->downloadDocument(5, target, false)
                            : c->getDocumentListing(QStringLiteral("7"));
        } catch (const CurlConnectionException &e) {
            message = e.message;
        }
        if (refused) {
            QCOMPARE(message,
                     QStringLiteral("The server's answer was refused: it states two "
                                    "different lengths (Content-Length)"));
            QCOMPARE(readFile(target, "<missing>"), QByteArray("old content"));
        } else {
            QCOMPARE(message, QString());
            QCOMPARE(response.bytes, FakeService::pattern(10));
        }
    }

    // libcurl takes header lines shorter than 100 KiB (CRLF included) and
    // calls a longer one a lack of memory: it is named for what it is.
    void longHeaderLine_data()
    {
        QTest::addColumn<int>("size"); // of the line, CRLF included
        QTest::addColumn<bool>("taken");
        QTest::newRow("just under") << 100 * 1024 - 1 << true;
        QTest::newRow("at") << 100 * 1024 << false;
        QTest::newRow("4 MiB") << 4 * 1024 * 1024 << false;
    }

    void longHeaderLine()
    {
        QFETCH(int, size);
        QFETCH(bool, taken);
        fake.control(QStringLiteral("script"),
                     {{"path", "api/rest/Project"},
                      {"count", 1},
                      {"answer", QJsonObject{{"headerline", QJsonObject{{"size", size}}}}}});
        auto c = client();
        QString message;
        RestResponse response;
        try {
            response = c->getProjects();
        } catch (const CurlConnectionException &e) {
            message = e.message;
        }
        if (taken) {
            QCOMPARE(message, QString());
            QCOMPARE(response.bytes, QByteArray("{}"));
        } else {
            QCOMPARE(message,
                     QStringLiteral("The server's answer has a header line longer than "
                                    "100 KiB"));
        }
        // the handle goes on working
        QCOMPARE(c->getProjects().statusCode, 200);
    }

    // The stall limit holds while bytes are due; once the whole request is
    // sent the service may work (store an upload, build an export) until the
    // longer answer wait. Limits here: stall 1 s, answer wait 5 s.
    void answerWait_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<double>("delay");       // before the answer; 0: a body that stalls instead
        QTest::addColumn<QList<int>>("interim"); // interim answers sent at once, unasked
        QTest::addColumn<QString>("error");
        const QString noAnswer = QStringLiteral("The server did not answer within 5 seconds");
        const QString stalled =
                QStringLiteral("The transfer stalled: nothing was received or sent for 1 seconds");
        const QList<int> none;
        QTest::newRow("listing after a pause") << "listing" << 2.0 << none << QString();
        QTest::newRow("metadata after a pause") << "metadata" << 2.0 << none << QString();
        QTest::newRow("upload after a pause") << "upload" << 2.0 << none << QString();
        QTest::newRow("export after a pause") << "export" << 2.0 << none << QString();
        QTest::newRow("listing silent") << "listing" << 30.0 << none << noAnswer;
        QTest::newRow("upload silent") << "upload" << 30.0 << none << noAnswer;
        QTest::newRow("stall inside the body") << "export" << 0.0 << none << stalled;
        // An interim answer is no beginning of the answer: the wait goes on.
        QTest::newRow("listing, 100 then a pause")
                << "listing" << 2.0 << QList<int>{100} << QString();
        QTest::newRow("metadata, 102 then a pause")
                << "metadata" << 2.0 << QList<int>{102} << QString();
        QTest::newRow("upload, 100 then a pause")
                << "upload" << 2.0 << QList<int>{100} << QString();
        QTest::newRow("export, 103 then a pause")
                << "export" << 2.0 << QList<int>{103} << QString();
        QTest::newRow("export, 102 and 103 then a pause")
                << "export" << 2.0 << QList<int>{102, 103} << QString();
        QTest::newRow("upload, 100 then silent") << "upload" << 30.0 << QList<int>{100} << noAnswer;
    }

    void answerWait()
    {
        QFETCH(QString, call);
        QFETCH(double, delay);
        QFETCH(QList<int>, interim);
        QFETCH(QString, error);
        setStallSeconds(1);
        setAnswerWaitSeconds(5);
        const QString file = dir.filePath(QStringLiteral("wait.bin"));
        QVERIFY(writeFile(file, "old content"));
        const QString upload = dir.filePath(QStringLiteral("wait-upload.bin"));
        QVERIFY(writeFile(upload, QByteArray(256 * 1024, 'u')));
        const QString path = call == "listing" ? QStringLiteral("api/rest/Project")
                : call == "metadata"           ? QStringLiteral("api/rest/Document")
                : call == "upload"             ? QStringLiteral("api/servlet.gupld")
                                               : QStringLiteral("api/rest/Folder");
        QJsonArray interimLines;
        for (const int status : interim)
            interimLines.append(status);
        if (delay > 0)
            fake.control(QStringLiteral("script"),
                         {{"path", path},
                          {"count", 1},
                          {"answer",
                           QJsonObject{{"delayed",
                                        QJsonObject{{"seconds", delay},
                                                    {"status", 200},
                                                    {"text", "done"},
                                                    {"interim", interimLines}}}}}});
        else
            fake.scriptFault(path, QStringLiteral("stall"), 300000, 65536);
        auto c = client();
        setStallSeconds(0);
        setAnswerWaitSeconds(0);
        QCOMPARE(c->answerWaitLimitSeconds(), 5);
        RestResponse response;
        QString message;
        try {
            if (call == "listing")
                response = c->getProjects();
            else if (call == "metadata")
                response = c->uploadDocumentMetaData(9, QStringLiteral("{\"Items\":[]}"));
            else if (call == "upload")
                response = c->uploadDocument(QStringLiteral("wait-upload.bin"), upload);
            else
                response = c->downloadDocumentList(9, file);
        } catch (const CurlConnectionException &e) {
            message = e.message;
        }
        QCOMPARE(message, error);
        if (error.isEmpty()) {
            QCOMPARE(response.statusCode, 200);
            QCOMPARE(call == "export" ? QString::fromUtf8(readFile(file, "<missing>"))
                                      : textOf(response),
                     QStringLiteral("done"));
        } else if (call == "export") {
            QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
        }
    }

    // The limits as read from the settings: a number of seconds in range is
    // taken; anything else (out of range, one that would wrap as an int, no
    // number) is reported with the key and the default is used.
    void limitSettings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // null: no key
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("warned");
        const QString stall = QStringLiteral("transferStallSeconds");
        const QString wait = QStringLiteral("answerWaitSeconds");
        QTest::newRow("stall absent") << stall << QString() << 60 << false;
        QTest::newRow("stall 0") << stall << "0" << 60 << true;
        QTest::newRow("stall 1") << stall << "1" << 1 << false;
        QTest::newRow("stall 2") << stall << "2" << 2 << false;
        QTest::newRow("stall 86399") << stall << "86399" << 86399 << false;
        QTest::newRow("stall 86400") << stall << "86400" << 86400 << false;
        QTest::newRow("stall 86401") << stall << "86401" << 60 << true;
        QTest::newRow("stall wraps to 3") << stall << "4294967299" << 60 << true;
        QTest::newRow("stall 99999999999") << stall << "99999999999" << 60 << true;
        QTest::newRow("stall past 64 bits") << stall << "9223372036854775808" << 60 << true;
        QTest::newRow("stall negative") << stall << "-5" << 60 << true;
        QTest::newRow("stall no number") << stall << "sixty" << 60 << true;
        QTest::newRow("stall empty") << stall << "" << 60 << true;
        QTest::newRow("wait absent") << wait << QString() << 600 << false;
        QTest::newRow("wait 0") << wait << "0" << 600 << true;
        QTest::newRow("wait 1") << wait << "1" << 1 << false;
        QTest::newRow("wait 2") << wait << "2" << 2 << false;
        QTest::newRow("wait 604799") << wait << "604799" << 604799 << false;
        QTest::newRow("wait 604800") << wait << "604800" << 604800 << false;
        QTest::newRow("wait 604801") << wait << "604801" << 600 << true;
        QTest::newRow("wait wraps to 3") << wait << "4294967299" << 600 << true;
        QTest::newRow("wait negative") << wait << "-1" << 600 << true;
        QTest::newRow("wait no number") << wait << "ten minutes" << 600 << true;
    }

    void limitSettings()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, seconds);
        QFETCH(bool, warned);
        const QString name = QStringLiteral("logindialog/") + key;
        {
            QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
            if (value.isNull())
                settings.remove(name);
            else
                settings.setValue(name, value);
        }
        LogLines::take();
        const auto c = client();
        {
            QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
            settings.remove(name);
        }
        const bool stall = key == QLatin1String("transferStallSeconds");
        QCOMPARE(stall ? c->stallLimitSeconds() : c->answerWaitLimitSeconds(), seconds);
        // the other limit keeps its default
        QCOMPARE(stall ? c->answerWaitLimitSeconds() : c->stallLimitSeconds(), stall ? 600 : 60);
        const QStringList warnings =
                LogLines::takeWithLevel().filter(QStringLiteral("is not a number of seconds"));
        QCOMPARE(warnings.size(), warned ? 1 : 0);
        if (warned) {
            QVERIFY2(warnings[0].contains(name), qPrintable(warnings[0]));
            QVERIFY2(warnings[0].startsWith(QLatin1String("WARNING | ")), qPrintable(warnings[0]));
        }
    }

    // A file that can't be written while the document arrives (here: the
    // file size limit, as a full disk would) is a local failure naming the file.
    void downloadWriteFails()
    {
        const QString file = dir.filePath(QStringLiteral("full.bin"));
        QVERIFY(writeFile(file, "old content"));
        fake.scriptText(QStringLiteral("api/download/Document"), 200,
                        QString(400000, QLatin1Char('x')));
        auto c = client();
        QString message;
        {
            FileSizeLimit limit(100000);
            try {
                c->downloadDocument(5, file, false);
            } catch (const IOException &e) {
                message = e.message;
            } catch (const CurlConnectionException &e) {
                message = QStringLiteral("connection: ") + e.message;
            }
        }
        // The system's reason closes the line.
        QCOMPARE(message,
                 QStringLiteral("Local File \"") + file +
                         QStringLiteral("\" could not be created or overwritten: File too large"));
        QCOMPARE(readFile(file, "<missing>"), QByteArray("old content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter("full"), QStringList{"full.bin"});
    }

    void downloadIntoMissingFolder()
    {
        const QString file = dir.filePath(QStringLiteral("missing/x.bin"));
        try {
            client()->downloadRevision(6, file);
            QFAIL("no exception");
        } catch (const IOException &e) {
            QCOMPARE(e.message,
                     QStringLiteral("Could not open or write file ") + file +
                             QStringLiteral(": No such file or directory"));
            QCOMPARE(e.reason, QStringLiteral("No such file or directory"));
        }
        QVERIFY(fake.requests().isEmpty());
    }

    void upload()
    {
        const QString file = dir.filePath(QStringLiteral("report.txt"));
        QByteArray content(100000, 'x');
        content[10] = '\0';
        content[11] = '\xff';
        QVERIFY(writeFile(file, content));
        auto c = client();
        QSignalSpy up(c.get(), &RestClient::uploadProgress);
        QSignalSpy down(c.get(), &RestClient::downloadProgress);

        const RestResponse response = c->uploadDocument(QStringLiteral("upl\u00e9"), file);
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(response.body, QStringLiteral("<response><file>ok</file></response>"));
        QVERIFY(up.count() > 0);
        QCOMPARE(down.count(), 0);

        const QList<FakeRequest> r = fake.requests();
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0].requestLine, QByteArray("POST /api/servlet.gupld HTTP/1.1"));
        const QList<QByteArray> headers = r[0].ownHeaders();
        QCOMPARE(headers.size(), 2);
        QCOMPARE(headers[0], bearer);
        QVERIFY(headers[1].startsWith("Content-Type: multipart/form-data; boundary="));
        QVERIFY(r[0].header("Expect").isNull());
        const QByteArray expectedPart =
                "Content-Disposition: form-data; name=\"upl\xe9\"; "
                "filename=\"report.txt\"\r\nContent-Type: text/plain\r\n\r\n" +
                content + "\r\n";
        QVERIFY(r[0].body.contains(expectedPart));
    }

    void uploadUnreadable()
    {
        try {
            client()->uploadDocument(QStringLiteral("f"), dir.filePath(QStringLiteral("nope.txt")));
            QFAIL("no exception");
        } catch (const IOException &e) {
            QCOMPARE(e.message, QStringLiteral("Could not read file to upload"));
        }
        QVERIFY(fake.requests().isEmpty());
    }

    void baseUrl_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("reaches");
        const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(fake.port());
        QTest::newRow("http, no slash") << "http://" + hostPort << true;
        QTest::newRow("http, slash") << "http://" + hostPort + "/" << true;
        QTest::newRow("no scheme gets https") << hostPort << false;
        QTest::newRow("capital HTTP gets https") << "HTTP://" + hostPort << false;
    }

    void baseUrl()
    {
        QFETCH(QString, server);
        QFETCH(bool, reaches);
        fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{}");
        RestClient c(server, "", "", "", "");
        if (reaches) {
            QCOMPARE(c.getProjects().statusCode, 200);
            QCOMPARE(fake.requests().value(0).requestLine,
                     QByteArray("GET /api/rest/Project HTTP/1.1"));
        } else {
            QVERIFY_EXCEPTION_THROWN(c.getProjects(), CurlConnectionException);
            QVERIFY(fake.requests().isEmpty());
        }
    }

    void serverBaseUrl_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("base");
        QTest::newRow("name only") << "demo.example"
                                   << "https://demo.example/";
        QTest::newRow("name starting with http") << "http-demo.example:8443"
                                                 << "https://http-demo.example:8443/";
        QTest::newRow("httpserver name") << "httpserver/"
                                         << "https://httpserver/";
        QTest::newRow("explicit http") << "http://demo.example"
                                       << "http://demo.example/";
        QTest::newRow("explicit https") << "https://demo.example/"
                                        << "https://demo.example/";
    }

    void serverBaseUrl()
    {
        QFETCH(QString, server);
        QFETCH(QString, base);
        QCOMPARE(RestClient::serverBaseUrl(server), base);
    }

    // What goes on the wire, seen through the fake as a proxy: a server
    // without a scheme is reached through a TLS tunnel, also when its name
    // starts with "http"; only "http://" sends the logon in the clear.
    void schemeOnTheWire_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QByteArray>("requestLine");
        QTest::newRow("name starting with http")
                << "http-demo.example:8443"
                << QByteArray("CONNECT http-demo.example:8443 HTTP/1.1");
        QTest::newRow("explicit http")
                << "http://http-demo.example:8443"
                << QByteArray("POST http://http-demo.example:8443/api/Logon HTTP/1.1");
    }

    void schemeOnTheWire()
    {
        QFETCH(QString, server);
        QFETCH(QByteArray, requestLine);
        RestClient c(server, QStringLiteral("127.0.0.1"), QString::number(fake.port()), "", "");
        c.setCredentials(QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"));
        try {
            c.logon();
        } catch (const CurlConnectionException &) {
            // the tunnel is refused by the fake
        }
        QCOMPARE(fake.requests().value(0).requestLine, requestLine);
    }

    void proxy()
    {
        fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{}");
        RestClient c(QStringLiteral("http://service.invalid"), QStringLiteral("127.0.0.1"),
                     QString::number(fake.port()), "", "");
        QCOMPARE(c.getProjects().statusCode, 200);
        QCOMPARE(fake.requests().value(0).requestLine,
                 QByteArray("GET http://service.invalid/api/rest/Project HTTP/1.1"));

        // host and port go separately: a port inside the server text is not one
        fake.clearRequests();
        RestClient joined(QStringLiteral("http://service.invalid"),
                          QStringLiteral("127.0.0.1:%1").arg(fake.port()), "", "", "");
        QVERIFY_EXCEPTION_THROWN(joined.getProjects(), CurlConnectionException);
        QVERIFY(fake.requests().isEmpty());
    }

    // The server's certificate and name are checked; a CA file of the
    // caller's lets a privately signed server in.
    void tls_data()
    {
        QTest::addColumn<QString>("altName");
        QTest::addColumn<QString>("caFrom"); // "", "caller" or "settings"
        QTest::addColumn<bool>("reaches");
        QTest::newRow("unknown signer") << "IP:127.0.0.1"
                                        << "" << false;
        QTest::newRow("known signer") << "IP:127.0.0.1"
                                      << "caller" << true;
        QTest::newRow("known signer from the settings") << "IP:127.0.0.1"
                                                        << "settings" << true;
        QTest::newRow("known signer, other name") << "DNS:other.example"
                                                  << "caller" << false;
    }

    void tls()
    {
        QFETCH(QString, altName);
        QFETCH(QString, caFrom);
        QFETCH(bool, reaches);
        QString cert;
        QString key;
        if (!makeSelfSignedCertificate(dir.path(), altName, &cert, &key))
            QSKIP("openssl could not make a certificate");

        FakeService secure;
        QVERIFY(secure.start(cert, key));
        secure.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{}");
        {
            QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
            if (caFrom == QLatin1String("settings"))
                settings.setValue(QStringLiteral("logindialog/caFile"), cert);
            else
                settings.remove(QStringLiteral("logindialog/caFile"));
        }
        RestClient c(secure.baseUrl(), "", "", "", "");
        if (caFrom == QLatin1String("caller"))
            c.setCaFile(cert);
        if (reaches) {
            QCOMPARE(c.getProjects().statusCode, 200);
            QCOMPARE(secure.requests().size(), 1);
        } else {
            QVERIFY_EXCEPTION_THROWN(c.getProjects(), CurlConnectionException);
            QVERIFY(secure.requests().isEmpty());
        }
    }

    void proxyCredentials_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("both") << "pu"
                              << "p:w" << QByteArray("Basic " + QByteArray("pu:p:w").toBase64());
        QTest::newRow("user only") << "pu"
                                   << "" << QByteArray();
        QTest::newRow("password only") << ""
                                       << "pw" << QByteArray();
    }

    void proxyCredentials()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, authorization);
        fake.scriptAnswer(QStringLiteral("api/rest/Project"), 407, "{}", 1, QString(),
                          {QStringLiteral("Proxy-Authenticate: Basic realm=\"proxy\"")});
        fake.scriptAnswer(QStringLiteral("api/rest/Project"), 200, "{}");
        RestClient c(QStringLiteral("http://service.invalid"), QStringLiteral("127.0.0.1"),
                     QString::number(fake.port()), user, password);
        const RestResponse response = c.getProjects();
        const QList<FakeRequest> r = fake.requests();
        QVERIFY(r[0].header("Proxy-Authorization").isNull());
        if (authorization.isNull()) {
            QCOMPARE(response.statusCode, 407);
            QCOMPARE(r.size(), 1);
        } else {
            QCOMPARE(response.statusCode, 200);
            QCOMPARE(r.size(), 2);
            QCOMPARE(r[1].header("Proxy-Authorization"), authorization);
        }
    }

    // A worker's walk asks the token prompt on the application's thread and
    // waits for the answer; on that thread the prompt runs at once; a
    // worker told to stop waits no longer and takes it as declined.
    void tokenPromptOnTheApplicationsThread()
    {
        const auto restore =
                qScopeGuard([] { MultiFactorAuthenticationDialog::installAsPrompt(); });
        QThread *askedOn = nullptr;
        MultiFactorPrompt::install([&](const QString &, const QString &message, QString *token) {
            askedOn = QThread::currentThread();
            *token = message + "-token";
            return true;
        });
        QString token;
        QVERIFY(MultiFactorPrompt::askOnAppThread("h", "here", &token, [] { return true; }));
        QCOMPARE(token, QString("here-token"));
        QCOMPARE(askedOn, QThread::currentThread());

        askedOn = nullptr;
        std::atomic<bool> done{false};
        bool answered = false;
        std::thread worker([&] {
            answered =
                    MultiFactorPrompt::askOnAppThread("h", "there", &token, [] { return false; });
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, hangMs);
        worker.join();
        QVERIFY(answered);
        QCOMPARE(token, QString("there-token"));
        QCOMPARE(askedOn, QThread::currentThread());

        std::thread stopped([&] {
            answered = MultiFactorPrompt::askOnAppThread("h", "late", &token, [] { return true; });
        });
        stopped.join();
        QVERIFY(!answered);
        QCOMPARE(token, QString("there-token"));
        // The prompt posted for it still runs, answering nobody.
        QCoreApplication::processEvents();
    }
};

OVT_TEST_MAIN(TestRestClient)
#include "tst_restclient.moc"
