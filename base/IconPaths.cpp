/*
 * Maps a file name, by its extension, and a remote folder type to an icon resource path. Each
 * lookup table is built once, on the first call, and any name it does not know gets a generic
 * icon.
 */
#include "base/IconPaths.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>

namespace Utils {

QString fileIconPath(const QString &fileName)
{
    // Built once by the lambda. Every extension of a group maps to ":/images/icons/<group>.png",
    // so "cpp" becomes ":/images/icons/doc_code.png". Because insert replaces an existing key, an
    // extension listed in two groups would end up with the later group.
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
    // Only the text after the last dot counts, lower-cased. "backup.tar.gz" gives "gz", which is
    // doc_zip, and "Photo.JPG" gives "jpg". A name with no dot or ending in a dot gives an empty
    // extension, so it falls back to doc_other.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    return byExtension.value(extension, QStringLiteral(":/images/icons/doc_other.png"));
}

// The lookup is exact and case-sensitive. "documents" and "drawings" share one icon, and any other
// type, the empty one included, gets folderClassic.gif.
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
    return byType.value(folderType, QStringLiteral(":/images/icons/folderClassic.gif"));
}

} // namespace Utils
