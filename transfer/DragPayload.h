#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class RestDocument;
class RestFolder;
class RestProject;

// The payload of remote items dragged onto the local tree
// ("application/vnd.text.list"): a QDataStream of QStrings, one per dragged
// row, without count or terminator. Each text is the object's compact JSON,
// followed for a folder by the remote place that holds it (plain text) and
// for a document by {"ProjectID":n,"KerrelPath":"<folder's remote path>"}.
// Readers find where an object ends by parsing it, so names holding "}",
// quotes or backslashes come back whole.
namespace DragPayload {

QString mimeType();

// The place that holds a folder: the project name when the folder path has
// no "/", else project name + "/" + the path up to its last "/".
QString parentRemotePath(const QString &projectName, const QString &folderPath);

QString projectEntry(const RestProject &project);
QString folderEntry(const RestFolder &folder, const QString &projectName);
// projectId and folderPath are the document's parent folder's.
QString documentEntry(const RestDocument &document, int projectId, const QString &projectName,
                      const QString &folderPath);

QByteArray encode(const QStringList &entries);
QStringList decode(const QByteArray &payload);

struct Entry
{
    enum Kind { Invalid, Project, Folder, Document };
    Kind kind = Invalid;
    QString objectJson; // for JSONParser::parseProject / parseFolder / parseDocument
    QString location;   // folder: its parent's remote path; document: the location
                        // object for JSONParser::parseProjectPath; project: empty
};

// Splits one entry text; Invalid when its first part is no JSON object or a
// document lacks its location object.
Entry parseEntry(const QString &text);
QList<Entry> read(const QByteArray &payload);

// Index just past the "}" closing the JSON object that starts at `from`
// (strings and escapes honoured); -1 when there is none.
int jsonObjectEnd(const QString &text, int from = 0);

} // namespace DragPayload
