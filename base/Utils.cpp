/*
 * Small shared helpers: case changes, ISO time parsing, local file names, icon resource paths
 * looked up by extension or folder type, mail priority names, file removal with debug output, and
 * human-readable byte sizes. The lookup tables are function-local statics, built once on first use
 * and shared by every later call.
 */
#include "Utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QtDebug>

#include <cmath>

namespace Utils {

QString capitalize(const QString &text)
{
    QString result = text.toLower();
    if (!result.isEmpty())
        result[0] = result.at(0).toUpper();
    return result;
}

QString toLower(const QString &text)
{
    return text.toLower();
}

QDateTime utcDateTimeFromIso(const QString &text)
{
    // An invalid result is returned without the UTC label, so callers can still test isValid().
    QDateTime dateTime = QDateTime::fromString(text, Qt::ISODate);
    if (dateTime.isValid())
        dateTime.setTimeSpec(Qt::UTC);
    return dateTime;
}

QString sanitizeFileName(const QString &name)
{
    QString result = name;
    if (result.startsWith(QLatin1Char('.')))
        result[0] = QLatin1Char('_');
    // A name like ".a:b?" turns into "_a b": the leading dot changes first, then ":" and "?"
    // become spaces, and the trailing space is chopped. A name made only of refused characters
    // ends up empty.
    static const QString refused = QStringLiteral("\\/:*?\"<>|][\t");
    for (QChar &c : result) {
        // Control characters too: a NUL would cut the name short on disk,
        // a line break would split a log line.
        if (refused.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    while (result.endsWith(QLatin1Char(' ')))
        result.chop(1);
    return result;
}

QString fileIconPath(const QString &fileName)
{
    // The lambda runs once, at the first call; every extension in a group maps to that group's PNG
    // under :/images/icons/.
    static const QHash<QString, QString> byExtension = [] {
        const QList<QPair<QString, QStringList>> groups = {
                {"doc_code",
                 {"asm", "bat", "c", "css", "cpp", "cxx", "h", "htm", "html", "hxx", "idh", "inl",
                  "java", "lsp", "rss", "sql", "tpl", "xml"}},
                {"doc_txt", {"csv", "log", "text", "txt"}},
                {"doc_picture",
                 {"ai",  "arw", "bmp",  "cr2", "crw", "dcm", "dicom", "dng",  "gif",
                  "jp2", "jpg", "jpeg", "nef", "pcx", "pgm", "pic",   "pict", "png",
                  "ppm", "psd", "raw",  "sr2", "tga", "tif", "tiff",  "xpm",  "xwd"}},
                {"doc_word", {"doc", "docx", "dot", "dotx", "odt", "rtf", "ott"}},
                {"doc_excel", {"xls", "xlsb", "xlsx", "xlt", "xltx", "ods"}},
                {"doc_powerpoint", {"pps", "ppsx", "ppt", "pptx", "odp", "potx"}},
                {"doc_office", {"mpp", "odf", "odg", "vsd"}},
                {"doc_dwg", {"dwg", "dwf", "dwfx", "dxt", "plt", "hp", "hpg", "hpgl"}},
                {"doc_pdf", {"pdf", "ps", "eps"}},
                {"doc_zip", {"rar", "tar", "gz", "7z", "zip"}},
                {"doc_php", {"php"}},
        };
        QHash<QString, QString> map;
        for (const auto &group : groups) {
            for (const QString &extension : group.second)
                map.insert(extension, ":/images/icons/" + group.first + ".png");
        }
        return map;
    }();
    // The extension is what follows the last dot, lowered: "Plan.TAR.GZ" looks up "gz". No dot, or
    // a trailing one, gives an empty key and the doc_other icon.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    return byExtension.value(extension, QStringLiteral(":/images/icons/doc_other.png"));
}

QString folderIconPath(const QString &folderType)
{
    static const QHash<QString, QString> byType = {
            {"addressbook", ":/images/icons/addressbook.png"},
            {"binder", ":/images/icons/binder.png"},
            {"calendar", ":/images/icons/calendar.png"},
            {"documents", ":/images/icons/folder.png"},
            {"drawings", ":/images/icons/folder.png"},
            {"form", ":/images/icons/form.png"},
            {"forum", ":/images/icons/forum.png"},
            {"mail", ":/images/icons/mail.png"},
            {"queries", ":/images/icons/folderQueries.gif"},
            {"reports", ":/images/icons/report.png"},
            {"repository", ":/images/icons/folderRepository.gif"},
            {"tables", ":/images/icons/table_admin.png"},
            {"task", ":/images/icons/task.png"},
            {"url", ":/images/icons/link.png"},
            {"bim", ":/images/icons/bim.png"},
            {"workflows", ":/images/icons/workflow.png"},
    };
    // Lookup is by exact, case-sensitive type; unknown types get the classic folder icon.
    return byType.value(folderType, QStringLiteral(":/images/icons/folderClassic.gif"));
}

QString priorityText(int priority)
{
    switch (priority) {
    case 10:
        return QStringLiteral("Lowest");
    case 20:
        return QStringLiteral("Low");
    case 30:
        return QStringLiteral("Normal");
    case 40:
        return QStringLiteral("High");
    case 50:
        return QStringLiteral("Highest");
    // Only the five multiples of 10 have names; 25 or 0 gives empty text.
    default:
        return QString();
    }
}

void removeFile(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        qDebug().noquote() << "file does not exist: " + path;
        return;
    }
    qDebug().noquote() << "deleting file " + path;
    file.close();
    // A failed removal is not reported to the caller, only printed with the file's error string.
    if (!file.remove())
        qDebug().noquote() << "unable to remove file " + file.errorString();
}

} // namespace Utils

namespace {

// One decimal, half away from zero.
double roundToTenth(double value)
{
    // 2.46 gives 2.5, and -0.25 gives -0.3.
    return std::round(value * 10.0) / 10.0;
}

// Uses the QFileSystemModel translation context, so translations loaded for that context apply to
// these unit texts.
QString unitText(const char *unit, const QString &number)
{
    return QCoreApplication::translate("QFileSystemModel", unit).arg(number);
}

} // namespace

QString humanReadableSize(double bytes)
{
    const QLocale locale;
    constexpr double kb = 1024.0;
    constexpr double mb = kb * 1024.0;
    constexpr double gb = mb * 1024.0;
    constexpr double tb = gb * 1024.0;
    // Largest unit first: 1536 bytes is below 1 MB and at least 1 KB, so it shows as 1.5 KB; 2.5 ×
    // 1024³ bytes gives 2.50 GB, with the digits after the point set per unit.
    if (bytes >= tb)
        return unitText("%1 TB", locale.toString(roundToTenth(bytes / tb), 'f', 3));
    if (bytes >= gb)
        return unitText("%1 GB", locale.toString(roundToTenth(bytes / gb), 'f', 2));
    if (bytes >= mb)
        return unitText("%1 MB", locale.toString(roundToTenth(bytes / mb), 'f', 1));
    if (bytes >= kb)
        return unitText("%1 KB", locale.toString(roundToTenth(bytes / kb), 'g', 6));
    // Below 1024 the byte count is shown unrounded, for example 512 bytes.
    return unitText("%1 bytes", locale.toString(bytes, 'g', 6));
}
