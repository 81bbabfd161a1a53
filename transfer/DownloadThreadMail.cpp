// Mail folders are written as browsable pages. The pages hold other
// people's texts and bodies, so every text is escaped, every link
// percent-encoded, the body shown in a sandboxed frame and no page allows
// scripts.
#include "transfer/DownloadThread.h"

#include "base/FileNames.h"
#include "base/MailPriority.h"
#include "base/ReplacementFile.h"
#include "rest/IOException.h"
#include "rest/Rest.h"
#include "rest/RestMail.h"
#include "transfer/TransferCallFailures.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QLocale>
#include <QTextStream>
#include <QUrl>

#include <algorithm>

#include <easylogging++.h>

namespace {

const QString pageTemplate = QStringLiteral(":/html/mailtemplate.html");
const QString overviewTemplate = QStringLiteral(":/html/mailoverviewtemplate.html");
const QString rowTemplate = QStringLiteral(":/html/mailrowtemplate.html");
const QString styleSheet = QStringLiteral(":/html/mails.css");
// Every page made here carries this Content-Security-Policy meta: the wrapper head in
// writeMailBody(), or withPolicy() for a body that brings its own markup.
const QString noScripts =
        QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'; "
                       "object-src 'none'; base-uri 'none'\">");

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// A relative link of path segments, each percent-encoded.
QString link(const QStringList &segments)
{
    // Each segment is encoded on its own, so a '/' or space inside a name is encoded and can't add
    // a path level. For example, {"42", "a b/c.txt"} gives "42/a%20b%2Fc.txt".
    QStringList encoded;
    for (const QString &segment : segments)
        encoded << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return encoded.join(QLatin1Char('/'));
}

QString block(const QString &label, const QString &value)
{
    // The value goes in as it is, so callers pass text that is already escaped, or links they
    // built. The label is a fixed word.
    return QStringLiteral("<div class=\"row\">\n") + QString(20, QLatin1Char(' ')) +
            QStringLiteral("<div class=\"cell author\"><b>") + label +
            QStringLiteral("</b></div>\n") + QString(20, QLatin1Char(' ')) +
            QStringLiteral("<div class=\"cell column800\">") + value + QStringLiteral("</div>\n") +
            QString(16, QLatin1Char(' ')) + QStringLiteral("</div>");
}

QString dateText(const RestMail &mail)
{
    // The mail's date is shown in local time, in the system locale's short format, both on the
    // mail page and in the overview rows.
    return QLocale::system().toString(mail.date.toLocalTime(), QLocale::ShortFormat);
}

QString mailId(const RestMail &mail)
{
    return QString::number(mail.id);
}

// The local name of an attachment: never empty, never a path.
QString attachmentName(const RestDocument &attachment)
{
    const QString name = Utils::sanitizeFileName(attachment.name);
    // If sanitizing leaves nothing usable, the attachment id stands in. For example, an attachment
    // named ".." with id 17 is saved as "17".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString::number(attachment.id);
    return name;
}

QStringList templateLines(const QString &path, bool *ok)
{
    // The lines are returned without their line ends, and callers add '\n' back. *ok is false when
    // the file can't be opened, and the list is then empty.
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly | QIODevice::Text);
    QStringList lines;
    if (!*ok)
        return lines;
    QTextStream in(&file);
    // Templates are read as UTF-8 whatever the system locale is.
    in.setCodec("UTF-8");
    while (!in.atEnd())
        lines << in.readLine();
    return lines;
}

// Writes text as UTF-8 beside path and moves it in when whole.
bool writeWhole(const QString &path, const QString &text)
{
    ReplacementFile file(path);
    if (!file.open())
        return false;
    const QByteArray bytes = text.toUtf8();
    // A short write makes the result false and, by short-circuit, skips commit(), so the target
    // isn't replaced.
    return file.file().write(bytes) == bytes.size() && file.commit();
}

// A body that is a whole document keeps its markup. The policy only covers
// what follows it, and a "<head" in the sender's text can sit in a comment or
// an attribute, so it goes first: after a leading doctype (which keeps the
// page out of quirks mode), else at the very start, where browsers take it
// into the head.
QString withPolicy(const QString &body)
{
    // Returns the first non-space index at or after at, or body.size() when only blanks remain.
    const auto skipBlanks = [&body](int at) {
        while (at < body.size() && body.at(at).isSpace())
            ++at;
        return at;
    };
    int at = skipBlanks(0);
    // Leading comments are skipped so that a doctype behind them is still found. An unclosed
    // comment stops the scan. For example, "<!-- x -->\n<!DOCTYPE html><html>" leaves at on the
    // doctype.
    while (body.midRef(at, 4) == QLatin1String("<!--")) {
        const int end = body.indexOf(QLatin1String("-->"), at + 4);
        if (end < 0)
            break;
        at = skipBlanks(end + 3);
    }
    // This stays 0, so the policy goes at the very start, when there is no doctype or the doctype
    // has no closing '>'.
    int insertAt = 0;
    if (body.midRef(at, 9).compare(QLatin1String("<!doctype"), Qt::CaseInsensitive) == 0) {
        const int end = body.indexOf(QLatin1Char('>'), at);
        if (end >= 0)
            insertAt = end + 1;
    }
    return body.left(insertAt) + noScripts + QLatin1Char('\n') + body.mid(insertAt);
}

// A mail's page: the template's lines filled in; a line whose block has
// nothing to show is left out.
QString mailPage(const QStringList &lines, const RestMail &mail, const QString &bodyName,
                 const QString &attachments)
{
    // Every header value is escaped before any template substitution.
    const QString from = escaped(Utils::contactName(mail.author));
    const QString to = escaped(Utils::contactNames(mail.to));
    const QString cc = escaped(Utils::contactNames(mail.cc));
    const QString date = escaped(dateText(mail));
    const QString subject = escaped(mail.subject);
    // No scripts and no same origin inside the frame: the body is the
    // sender's markup.
    const QString frame = QStringLiteral("<iframe width=\"980px\" seamless=\"seamless\" "
                                         "frameborder=\"0\" sandbox=\"\" src=\"") +
            link({bodyName}) + QStringLiteral("\" style=\"min-height: 300px;\"></iframe>\n");

    QString page;
    // A dropped line goes whole, including any other placeholder on it. That applies when the To,
    // Cc or Attachment block is empty.
    for (QString line : lines) {
        bool drop = false;
        line.replace(QLatin1String("<%From%>"), from);
        if (line.contains(QLatin1String("<%To%>"))) {
            if (to.isEmpty())
                drop = true;
            else
                line.replace(QLatin1String("<%To%>"), block(QStringLiteral("To"), to));
        }
        if (line.contains(QLatin1String("<%Cc%>"))) {
            if (cc.isEmpty())
                drop = true;
            else
                line.replace(QLatin1String("<%Cc%>"), block(QStringLiteral("Cc"), cc));
        }
        line.replace(QLatin1String("<%Date%>"), date);
        line.replace(QLatin1String("<%Subject%>"), subject);
        // With no body, writeMailBody() writes no body page, so no frame points at one.
        if (line.contains(QLatin1String("<%Message%>")))
            line.replace(QLatin1String("<%Message%>"), mail.body.isEmpty() ? QString() : frame);
        if (line.contains(QLatin1String("<%Attachment%>"))) {
            if (attachments.isEmpty())
                drop = true;
            else
                line.replace(QLatin1String("<%Attachment%>"),
                             block(QStringLiteral("Attachment"), attachments));
        }
        if (!drop)
            page += line + QLatin1Char('\n');
    }
    return page;
}

} // namespace

bool mailNewerThan(const RestMail &a, const RestMail &b)
{
    return b.date < a.date;
}

bool DownloadThread::exportMailFolder(int folderId, const QString &folderPath, const QString &name)
{
    // The pages, style sheet and attachment folders all go under "<name>-src" beside the overview.
    // For example, name "Inbox" gives "Inbox-src".
    const QString src = folderPath + QLatin1Char('/') + name + QStringLiteral("-src");
    if (!QDir().mkpath(src))
        return false;
    QList<RestMail> mails;
    // If the mail list can't be fetched, the result is false and nothing but the src folder exists
    // yet.
    if (!TransferCallFailures::mails.run({}, [&] { mails = session->getMails(folderId); }).ok())
        return false;
    // Newest first. Mails with equal dates keep the order the server gave.
    std::stable_sort(mails.begin(), mails.end(), mailNewerThan);
    // An empty folder counts as exported, with no style sheet and no overview.
    if (mails.isEmpty())
        return true;

    const QString css = src + QStringLiteral("/mails.css");
    // QFile::copy won't overwrite an existing file, so an old copy is made writable and removed
    // first. The fresh copy gets owner write so the next export can do the same.
    if (QFile::exists(css)) {
        QFile::setPermissions(css, QFileDevice::WriteOwner);
        QFile::remove(css);
    }
    // A missing style sheet is only logged. It doesn't make the export incomplete.
    if (!QFile::copy(styleSheet, css))
        LOG(WARNING) << "Could not write the mails' style sheet " << css;
    else
        QFile::setPermissions(css,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ReadOther);

    // Only mails whose page was written get an overview row, so the overview never links a page
    // that isn't there. A failed mail doesn't stop the others.
    QList<RestMail> written;
    bool complete = true;
    for (const RestMail &mail : qAsConst(mails)) {
        if (exportMail(src, src + QLatin1Char('/') + mailId(mail) + QStringLiteral(".html"), mail))
            written << mail;
        else
            complete = false;
    }
    // The overview is written even when some mails failed. The result is true only if it and every
    // mail succeeded.
    return writeMailOverview(folderPath, written, name) && complete;
}

bool DownloadThread::exportMail(const QString &src, const QString &pagePath, const RestMail &mail)
{
    // For mail id 42 this gives "42.message.html", written beside "42.html", with attachments in
    // folder "42".
    const QString bodyName = mailId(mail) + QStringLiteral(".message.html");
    if (!writeMailBody(src + QLatin1Char('/') + bodyName, mail))
        return false;
    // The order is body, template, attachments, then page. The page is written only after the
    // others succeeded.
    bool ok = false;
    const QStringList lines = templateLines(pageTemplate, &ok);
    if (!ok)
        return false;

    QString attachments;
    // If this call isn't ok, the mail fails and its page isn't written. Attachments already
    // downloaded stay.
    if (!TransferCallFailures::attachments
                 .run({}, [&] { attachments = downloadAttachments(mail, src); })
                 .ok())
        return false;
    return writeWhole(pagePath, mailPage(lines, mail, bodyName, attachments));
}

bool DownloadThread::writeMailBody(const QString &path, const RestMail &mail)
{
    // A mail without a body writes nothing and still counts as done.
    if (mail.body.isEmpty())
        return true;
    QString text = mail.body;
    // This is a case-insensitive substring test. Plain text or a fragment is wrapped in a UTF-8
    // page with the policy; anything containing "<html" gets the policy inserted by withPolicy().
    if (!text.contains(QLatin1String("<html"), Qt::CaseInsensitive)) {
        text = QStringLiteral(
                       "<html>\n    <head><meta http-equiv=Content-Type content=\"text/html; "
                       "charset=UTF-8\">") +
                noScripts + QStringLiteral("</head>\n    <body>\n") + text +
                QStringLiteral("\n    </body>\n</html>");
    } else {
        text = withPolicy(text);
    }
    return writeWhole(path, text);
}

QString DownloadThread::downloadAttachments(const RestMail &mail, const QString &src)
{
    QString links;
    // No attachments means no folder is made and the links are empty, so mailPage() drops the
    // Attachment line.
    if (mail.attachments.isEmpty())
        return links;
    // One folder per mail: two mails' attachments of one name never meet,
    // and none can replace a page.
    const QString folder = src + QLatin1Char('/') + mailId(mail);
    // This throws rather than returning, so exportMail() sees the failure through its call
    // wrapper.
    if (!QDir().mkpath(folder))
        throw IOException(QStringLiteral("Could not create ") + folder);
    for (const RestDocument &attachment : mail.attachments) {
        const QString fileName = attachmentName(attachment);
        session->downloadDocument(mail.folderId, attachment.id,
                                  folder + QLatin1Char('/') + fileName, false, attachment.size);
        // The link is relative to the page in src, such as "42/report.pdf". The visible name is
        // escaped separately from the encoded href.
        links += QStringLiteral("<a href=\"") + link({mailId(mail), fileName}) +
                QStringLiteral("\" title=\"Attachment\">") + escaped(fileName) +
                QStringLiteral("</a> ");
    }
    return links;
}

bool DownloadThread::writeMailOverview(const QString &folderPath, const QList<RestMail> &mails,
                                       const QString &name)
{
    bool overviewOk = false;
    bool rowOk = false;
    const QStringList overview = templateLines(overviewTemplate, &overviewOk);
    const QStringList row = templateLines(rowTemplate, &rowOk);
    // Both templates are needed. Without either one, no overview is written and the export reports
    // failure.
    if (!overviewOk || !rowOk)
        return false;

    // The overview sits in folderPath, one level above the pages, so its links go through the src
    // folder. For example, "Inbox-src/42.html".
    const QString src = name + QStringLiteral("-src");
    QString rows;
    for (const RestMail &mail : mails) {
        const QString subjectLink = QStringLiteral("<a href=\"") +
                link({src, mailId(mail) + QStringLiteral(".html")}) +
                QStringLiteral("\" title=\"Mail details\">") + escaped(mail.subject) +
                QStringLiteral("</a>");
        // The row template is repeated once per mail, in the sorted order of the list passed in.
        for (QString line : row) {
            line.replace(QLatin1String("<%Subject%>"), subjectLink);
            line.replace(QLatin1String("<%Author%>"), escaped(Utils::contactName(mail.author)));
            line.replace(QLatin1String("<%To%>"), escaped(Utils::contactNames(mail.to)));
            line.replace(QLatin1String("<%Date%>"), escaped(dateText(mail)));
            line.replace(QLatin1String("<%Priority%>"),
                         escaped(Utils::priorityText(mail.priority)));
            rows += line + QLatin1Char('\n');
        }
    }
    QString page;
    for (QString line : overview) {
        line.replace(QLatin1String("<%FolderName%>"), escaped(name));
        // The rows go in unescaped, since they were built from escaped parts and encoded links.
        line.replace(QLatin1String("<%Mails%>"), rows);
        line.replace(QLatin1String("<%CssFile%>"), link({src, QStringLiteral("mails.css")}));
        page += line + QLatin1Char('\n');
    }
    // Written beside the old overview and moved in only when whole.
    return writeWhole(folderPath + QStringLiteral("/mails.html"), page);
}
