// Mail folders downloaded through the download worker against the fake
// service, compared with golden pages (a time zone with daylight saving time
// and the locale pinned) and parsed for markup the mail's texts made: the
// overview newest first, a page and body page per mail, attachments per mail
// in folders of their own (two mails' "invoice.pdf" and an attachment named
// "mails.html" stay apart), every text escaped and every link encoded.
#include "TestFiles.h"
#include "TestMain.h"
#include "TimeZonePin.h"
#include "TransferEntries.h"
#include "TransferFixture.h"
#include "Waits.h"

#include "base/Globals.h"
#include "rest/Rest.h"
#include "transfer/DownloadThread.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include <memory>

namespace {

// Dates in local time, pinned before anything reads them.
const bool pinned = pinTimeZoneAndLocale();

// What a page is made of, read by a small tokenizer of its own: the tags
// (element and attribute names, attribute values) and the text between
// them with its character references read. A "<" that starts no tag, a ">"
// or "&" that isn't markup, ends up in `problems`.
struct ParsedPage
{
    QSet<QString> elements;
    QSet<QString> attributes;
    QStringList links; // href and src values
    QString text;      // every text run, each on a line of its own
    QStringList problems;
};

QString decodedText(const QString &raw, QStringList *problems)
{
    static const QRegularExpression reference("&(#[0-9]+|#x[0-9a-fA-F]+|[a-zA-Z]+);");
    QString text;
    int at = 0;
    while (at < raw.size()) {
        const int amp = raw.indexOf(QLatin1Char('&'), at);
        const QString plain = raw.mid(at, amp < 0 ? -1 : amp - at);
        if (plain.contains(QLatin1Char('>')))
            *problems << "bare > in " + raw;
        text += plain;
        if (amp < 0)
            break;
        const QRegularExpressionMatch m = reference.match(raw, amp, QRegularExpression::NormalMatch,
                                                          QRegularExpression::AnchoredMatchOption);
        const QString name = m.captured(1);
        if (!m.hasMatch()) {
            *problems << "bare & in " + raw;
            text += QLatin1Char('&');
            at = amp + 1;
            continue;
        }
        if (name == "amp")
            text += '&';
        else if (name == "lt")
            text += '<';
        else if (name == "gt")
            text += '>';
        else if (name == "quot")
            text += '"';
        else if (name == "apos")
            text += '\'';
        else if (name.startsWith("#x"))
            text += QChar(name.mid(2).toInt(nullptr, 16));
        else if (name.startsWith('#'))
            text += QChar(name.mid(1).toInt());
        else
            *problems << "unknown reference " + m.captured(0);
        at = amp + m.capturedLength(0);
    }
    return text;
}

ParsedPage parsePage(const QString &html)
{
    static const QRegularExpression tag(
            "<(/?)([a-zA-Z][a-zA-Z0-9]*)((?:\\s+[^\\s=/>\"']+(?:\\s*=\\s*(?:\"[^\"]*\"|'[^']*'|"
            "[^\\s\"'=<>`]+))?)*)\\s*/?>");
    static const QRegularExpression attribute(
            "([^\\s=/>\"']+)(?:\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'=<>`]+)))?");
    ParsedPage page;
    int at = 0;
    while (at < html.size()) {
        const int open = html.indexOf(QLatin1Char('<'), at);
        page.text += decodedText(html.mid(at, open < 0 ? -1 : open - at), &page.problems) + '\n';
        if (open < 0)
            break;
        if (html.midRef(open, 4) == QLatin1String("<!--")) {
            const int end = html.indexOf(QLatin1String("-->"), open);
            at = end < 0 ? html.size() : end + 3;
            continue;
        }
        if (html.midRef(open, 9).compare(QLatin1String("<!doctype"), Qt::CaseInsensitive) == 0) {
            at = html.indexOf(QLatin1Char('>'), open) + 1;
            if (at == 0)
                at = html.size();
            continue;
        }
        const QRegularExpressionMatch m = tag.match(html, open, QRegularExpression::NormalMatch,
                                                    QRegularExpression::AnchoredMatchOption);
        if (!m.hasMatch()) {
            page.problems << "stray < at " + html.mid(open, 40);
            at = open + 1;
            continue;
        }
        page.elements << m.captured(2).toLower();
        QRegularExpressionMatchIterator it = attribute.globalMatch(m.captured(3));
        while (it.hasNext()) {
            const QRegularExpressionMatch a = it.next();
            const QString name = a.captured(1).toLower();
            page.attributes << name;
            const QString value = a.captured(2) + a.captured(3) + a.captured(4);
            if (name == "href" || name == "src")
                page.links << decodedText(value, &page.problems);
        }
        at = open + m.capturedLength(0);
    }
    return page;
}

QString golden(const QString &name)
{
    return QStringLiteral(OVT_TEST_SOURCE_DIR "/download/golden/") + name;
}

DownloadItem mailFolder(int id, const QString &name, const QString &localDir)
{
    return TransferEntries::queued("Folder", id, name, localDir)
            .withFolderType("mail")
            .withPath("P")
            .withProjectId(9101);
}

// Every file below root, relative, sorted.
QStringList tree(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class TestMailExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void folderMatchesGoldenPages_data();
    void folderMatchesGoldenPages();
    void pagesHoldOnlyTheirOwnMarkup_data();
    void pagesHoldOnlyTheirOwnMarkup();
    void outsideTextsStayText();
    void secondExportOverwrites();
    void emptyFolderMakesOnlyTheSourceFolder();
    void failedAttachmentLeavesMailOut_data();
    void failedAttachmentLeavesMailOut();
    void longestAttachmentNames_data();
    void longestAttachmentNames();
    void policyComesBeforeAnyScript_data();
    void policyComesBeforeAnyScript();

private:
    QStringList run(const QList<DownloadItem> &items);

    // Its local folder takes the exports.
    TransferFixture f;
};

void TestMailExport::initTestCase()
{
    QVERIFY(pinned);
    QVERIFY(f.start());
}

void TestMailExport::init()
{
    f.service().reset();
    QVERIFY(f.tokenSession());
    // the attachments the world's mails list
    for (int id : {9601, 9602, 9603, 9604, 9605})
        f.setRemoteFile(id, "content of Document " + QByteArray::number(id) + "\n");
}

void TestMailExport::cleanup()
{
    f.endSession();
    QDir(f.localPath()).removeRecursively();
    QDir().mkpath(f.localPath());
}

QStringList TestMailExport::run(const QList<DownloadItem> &items)
{
    QList<DownloadItem> list = items;
    DownloadThread thread(nullptr, &list, f.session());
    QSignalSpy finished(&thread, &QThread::finished);
    thread.startDownload();
    if (!heard(finished))
        return {"did not end"};
    QStringList texts;
    for (const ModelItemStatus &status : thread.itemStatuses())
        texts << QString::number(status.status) + " " + status.message;
    return texts;
}

void TestMailExport::folderMatchesGoldenPages_data()
{
    QTest::addColumn<QString>("file");
    for (const char *name :
         {"mails.html", "Inbox-src/9401.html", "Inbox-src/9401.message.html", "Inbox-src/9402.html",
          "Inbox-src/9402.message.html", "Inbox-src/9403.html"})
        QTest::newRow(name) << QString(name);
}

void TestMailExport::folderMatchesGoldenPages()
{
    QFETCH(QString, file);
    QCOMPARE(run({mailFolder(9113, "Inbox", f.localPath())}), QStringList("1 Successful"));
    const QString root = f.localPath("Inbox");
    QCOMPARE(tree(root),
             QStringList({"Inbox-src/9401.html", "Inbox-src/9401.message.html",
                          "Inbox-src/9401/R&amp;D 'v2'.txt", "Inbox-src/9401/a b#1 .txt",
                          "Inbox-src/9401/invoice.pdf", "Inbox-src/9401/mails.html",
                          "Inbox-src/9402.html", "Inbox-src/9402.message.html",
                          "Inbox-src/9402/invoice.pdf", "Inbox-src/9403.html",
                          "Inbox-src/mails.css", "mails.html"}));
    QCOMPARE(readFile(root + "/Inbox-src/9401/invoice.pdf"),
             QByteArray("content of Document 9601\n"));
    QCOMPARE(readFile(root + "/Inbox-src/9402/invoice.pdf"),
             QByteArray("content of Document 9602\n"));
    QCOMPARE(readFile(root + "/Inbox-src/mails.css"), readFile(":/html/mails.css"));
    const QByteArray actual = readFile(root + "/" + file);
    if (qEnvironmentVariableIsSet("OVT_UPDATE_GOLDEN")) {
        // A page written from the exporter's output proves nothing: written,
        // it waits for a reader's check and a run without the switch.
        QFile out(golden(QFileInfo(file).fileName()));
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(actual), qint64(actual.size()));
        QFAIL(qPrintable("wrote " + out.fileName() +
                         "; read it, then run without OVT_UPDATE_GOLDEN"));
    }
    const QByteArray expected = readFile(golden(QFileInfo(file).fileName()));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(QString::fromUtf8(actual), QString::fromUtf8(expected));
}

// Every field of the first mail holds markup, quotes or references as text.
// Parsed, each page may hold only the elements and attributes of its
// templates, and the mail's texts must come back whole as text.
void TestMailExport::pagesHoldOnlyTheirOwnMarkup_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("texts");
    const QString subject = "Plans & <script>alert(1)</script>";
    const QString author = "<i>de Vries</i>, Anna <u>A</u> &amp;";
    const QString to = "Jansen <img src=x onerror=alert(2)>, Bram; \"Q\" Bakker, Chris";
    QTest::newRow("overview") << "mails.html"
                              << QStringList{subject, author, to, "1 Jul 2024 12:30:00", "Inbox"};
    QTest::newRow("mail page")
            << "Inbox-src/9401.html"
            << QStringList{subject,
                           author,
                           to,
                           "<b>Smit</b>, Dana \"D\" &lt;; Smit, Eva' onmouseover='alert(3)",
                           "1 Jul 2024 12:30:00",
                           "invoice.pdf",
                           "mails.html",
                           "a b#1 .txt",
                           "R&amp;D 'v2'.txt"};
    QTest::newRow("plain mail page") << "Inbox-src/9402.html" << QStringList{"Invoice"};
    QTest::newRow("mail without body") << "Inbox-src/9403.html" << QStringList{"Empty"};
}

void TestMailExport::pagesHoldOnlyTheirOwnMarkup()
{
    QFETCH(QString, file);
    QFETCH(QStringList, texts);
    QCOMPARE(run({mailFolder(9113, "Inbox", f.localPath())}), QStringList("1 Successful"));
    const ParsedPage page = parsePage(QString::fromUtf8(readFile(f.localPath("Inbox/" + file))));
    QVERIFY2(page.problems.isEmpty(), qPrintable(page.problems.join('\n')));
    const QSet<QString> elements{"html", "head", "meta", "title", "link", "body",
                                 "div",  "b",    "a",    "p",     "h2",   "iframe"};
    const QSet<QString> attributes{"charset", "http-equiv", "content",     "rel",     "type",
                                   "href",    "class",      "id",          "style",   "title",
                                   "width",   "seamless",   "frameborder", "sandbox", "src"};
    QVERIFY2((page.elements - elements).isEmpty(),
             qPrintable(QStringList((page.elements - elements).values()).join(' ')));
    QVERIFY2((page.attributes - attributes).isEmpty(),
             qPrintable(QStringList((page.attributes - attributes).values()).join(' ')));
    for (const QString &text : texts)
        QVERIFY2(page.text.contains(text), qPrintable(text));
    // Links are relative and percent-encoded: nothing in them to read as markup.
    static const QRegularExpression encoded("^[A-Za-z0-9%._~/-]+$");
    for (const QString &link : page.links)
        QVERIFY2(encoded.match(link).hasMatch(), qPrintable(link));
}

void TestMailExport::outsideTextsStayText()
{
    QCOMPARE(run({mailFolder(9113, "Inbox", f.localPath())}), QStringList("1 Successful"));
    const QString root = f.localPath("Inbox");
    for (const QString &page : {QString("mails.html"), QString("Inbox-src/9401.html")}) {
        const QByteArray text = readFile(root + "/" + page);
        QVERIFY2(!text.contains("<script>"), qPrintable(page));
        QVERIFY2(!text.contains("<i>"), qPrintable(page));
        QVERIFY2(text.contains("Plans &amp; &lt;script&gt;alert(1)&lt;/script&gt;"),
                 qPrintable(page));
        QVERIFY2(text.contains("Content-Security-Policy\" content=\"script-src 'none'"),
                 qPrintable(page));
    }
    const QByteArray page = readFile(root + "/Inbox-src/9401.html");
    QVERIFY(page.contains("sandbox=\"\""));
    QVERIFY(page.contains("href=\"9401/a%20b%231%20.txt\""));
    QVERIFY(page.contains("&quot;Q&quot; Bakker"));
    // Whole documents keep their markup and get the policy in their head.
    QVERIFY(readFile(root + "/Inbox-src/9402.message.html")
                    .contains("<HTML><body>Second invoice</body></HTML>"));
    QVERIFY(readFile(root + "/Inbox-src/9402.message.html")
                    .startsWith("<meta http-equiv=\"Content-Security-Policy\""));
}

void TestMailExport::secondExportOverwrites()
{
    QCOMPARE(run({mailFolder(9113, "Inbox", f.localPath())}), QStringList("1 Successful"));
    const QString overview = f.localPath("Inbox/mails.html");
    QFile::setPermissions(f.localPath("Inbox/Inbox-src/mails.css"), QFileDevice::ReadOwner);
    QFile stale(overview);
    QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stale.write("stale");
    stale.close();
    QCOMPARE(run({mailFolder(9113, "Inbox", f.localPath())}),
             QStringList("1 Folder already existed"));
    QCOMPARE(readFile(overview), readFile(golden("mails.html")));
    // Nothing but the pages: no temporary files left beside them.
    QCOMPARE(QDir(f.localPath("Inbox")).entryList(QDir::Files | QDir::Hidden),
             QStringList("mails.html"));
}

void TestMailExport::emptyFolderMakesOnlyTheSourceFolder()
{
    QCOMPARE(run({mailFolder(9114, "Old", f.localPath())}), QStringList("1 Successful"));
    QCOMPARE(tree(f.localPath("Old")), QStringList());
    QVERIFY(QFileInfo(f.localPath("Old/Old-src")).isDir());
}

// An attachment refused, or one whose answer is larger than its listed size
// (25 bytes), leaves its mail out.
void TestMailExport::failedAttachmentLeavesMailOut_data()
{
    QTest::addColumn<bool>("refused"); // else answered with a byte over its bound: twice
                                       // its listed size (25 bytes) and 1 MiB
    QTest::newRow("refused") << true;
    QTest::newRow("a byte over its bound") << false;
}

void TestMailExport::failedAttachmentLeavesMailOut()
{
    QFETCH(bool, refused);
    if (refused)
        f.service().scriptAnswer("api/download/Document", 404, R"({"Result":"ERROR"})", 1,
                                 "a=DOWNLOAD&r=9602");
    else
        f.setRemoteFile(9602, QByteArray(2 * 25 + (1 << 20) + 1, '+'));
    QCOMPARE(run({mailFolder(9113, "Inbox", f.localPath())}),
             QStringList("3 Error while downloading emails, mail folder incomplete"));
    const QByteArray overview = readFile(f.localPath("Inbox/mails.html"));
    QVERIFY(overview.contains("Inbox-src/9401.html"));
    QVERIFY(!overview.contains("Inbox-src/9402.html"));
    QVERIFY(overview.contains("Inbox-src/9403.html"));
    QVERIFY(!QFileInfo::exists(f.localPath("Inbox/Inbox-src/9402.html")));
}

// An attachment whose name is as long as the system takes (255 bytes; 80
// CJK characters are 240) is written under that name, linked from its mail's
// page; one byte over, the name itself fails and the mail is left out of
// the overview, its page unwritten.
void TestMailExport::longestAttachmentNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taken");
    QTest::newRow("238 bytes") << QString(234, QLatin1Char('a')) + ".pdf" << true;
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('a')) + ".pdf" << true;
    QTest::newRow("256 bytes") << QString(252, QLatin1Char('a')) + ".pdf" << false;
    QTest::newRow("80 CJK characters") << QString(80, QChar(0x6587)) << true;
}

void TestMailExport::longestAttachmentNames()
{
    QFETCH(QString, name);
    QFETCH(bool, taken);
    const QJsonObject attachment{{"ObjectType", "DOCUMENT"},
                                 {"ID", 9601},
                                 {"Name", name},
                                 {"FolderID", 9114},
                                 {"Size", 25}};
    const QJsonObject mail{{"ObjectType", "MESSAGE"},
                           {"ID", 9501},
                           {"FolderID", 9114},
                           {"Name", "Long"},
                           {"Date", "2024-03-01T10:30:00Z"},
                           {"Body", "x"},
                           {"Attachment", QJsonArray{attachment}}};
    const QJsonObject answer{{"Result", "OK"}, {"Items", QJsonArray{mail}}};
    f.service().scriptAnswer("api/rest/Message", 200,
                             QJsonDocument(answer).toJson(QJsonDocument::Compact), 1,
                             "f=9114&expand=contact,document");
    QCOMPARE(run({mailFolder(9114, "Old", f.localPath())}),
             QStringList(taken ? "1 Successful"
                               : "3 Error while downloading emails, mail folder incomplete"));
    const QString root = f.localPath("Old");
    QCOMPARE(tree(root),
             taken ? QStringList({"Old-src/9501.html", "Old-src/9501.message.html",
                                  "Old-src/9501/" + name, "Old-src/mails.css", "mails.html"})
                   : QStringList({"Old-src/9501.message.html", "Old-src/mails.css", "mails.html"}));
    if (!taken)
        return;
    QCOMPARE(readFile(root + "/Old-src/9501/" + name), QByteArray("content of Document 9601\n"));
    QVERIFY(parsePage(QString::fromUtf8(readFile(root + "/Old-src/9501.html")))
                    .text.contains(name));
}

// A body page opened on its own must not run the sender's scripts: the
// policy has to come before the first of them, whatever the body's markup.
void TestMailExport::policyComesBeforeAnyScript_data()
{
    QTest::addColumn<QString>("body");
    QTest::newRow("head inside a comment")
            << "<html><!-- <head> --><script>alert(1)</script><head></head><body>x</body></html>";
    QTest::newRow("script before the head")
            << "<html><script>alert(1)</script><head><title>t</title></head></html>";
    QTest::newRow("head in an attribute")
            << "<html><body title=\"<head>\"><script>alert(1)</script></body></html>";
    QTest::newRow("doctype first") << "<!DOCTYPE html><script>alert(1)</script><html></html>";
    QTest::newRow("plain head") << "<html><head><script>alert(1)</script></head></html>";
}

void TestMailExport::policyComesBeforeAnyScript()
{
    QFETCH(QString, body);
    QJsonObject mail{
            {"ObjectType", "MESSAGE"},        {"ID", 9501},  {"FolderID", 9114}, {"Name", "x"},
            {"Date", "2024-03-01T10:30:00Z"}, {"Body", body}};
    const QJsonObject answer{{"Result", "OK"}, {"Items", QJsonArray{mail}}};
    f.service().scriptAnswer("api/rest/Message", 200,
                             QJsonDocument(answer).toJson(QJsonDocument::Compact), 1,
                             "f=9114&expand=contact,document");
    QCOMPARE(run({mailFolder(9114, "Old", f.localPath())}), QStringList("1 Successful"));
    const QString page = QString::fromUtf8(readFile(f.localPath("Old/Old-src/9501.message.html")));
    const int policy = page.indexOf("Content-Security-Policy");
    QVERIFY2(policy >= 0, qPrintable(page));
    // Only a doctype, comments and the opening html and head tags may come
    // before it: a policy inside a comment or an attribute counts for nothing.
    static const QRegularExpression before(
            "^\\s*(<!--.*?-->\\s*)*(<!doctype[^<>]*>)?\\s*(<html[^<>]*>\\s*)?(<head[^<>]*>\\s*)?"
            "<meta http-equiv=\"$",
            QRegularExpression::CaseInsensitiveOption |
                    QRegularExpression::DotMatchesEverythingOption);
    QVERIFY2(before.match(page.left(policy)).hasMatch(), qPrintable(page));
    // The sender's markup is kept, a leading doctype in its place.
    QVERIFY2(page.contains(body.mid(body.indexOf("<script"))), qPrintable(page));
    if (body.startsWith("<!DOCTYPE"))
        QVERIFY2(page.startsWith("<!DOCTYPE html>"), qPrintable(page));
}

OVT_TEST_MAIN(TestMailExport)
#include "tst_mailexport.moc"
