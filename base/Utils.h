#pragma once

#include <QDateTime>
#include <QList>
#include <QString>


namespace Utils {

// Lower case with the first character upper-cased: "FOLDER" gives "Folder".
QString capitalize(const QString &text);
QString toLower(const QString &text);
// Parses an ISO 8601 date-time and labels it UTC, keeping the written fields
// (an offset in the text is not applied). Invalid when the text doesn't parse.
QDateTime utcDateTimeFromIso(const QString &text);

// A remote name made usable as one local file or folder name: a leading "."
// becomes "_", path separators and the characters Windows refuses become
// spaces, trailing spaces go. The result never holds "/" or "\".
QString sanitizeFileName(const QString &name);

// Resource paths of the icons the trees and transfer lists show; the QIcon
// builders for them live with the widgets (Icons.h).
QString fileIconPath(const QString &fileName);
QString folderIconPath(const QString &folderType);

// Mail priority 10..50 as "Lowest".."Highest"; empty for any other value.
QString priorityText(int priority);

// Deletes the file if it is there; the outcome only goes to the debug output.
void removeFile(const QString &path);

} // namespace Utils

// Size in units of 1024 in the default locale: "1.5 KB", "2.50 GB".
QString humanReadableSize(double bytes);
