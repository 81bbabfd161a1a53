/*
 * Builds and reads the payload of remote items dragged onto the local tree. Each entry text is an
 * object's compact JSON followed by a location part, and encode and decode carry a list of these
 * texts through a QDataStream. On reading, read decodes the texts and parseEntry splits each one
 * with jsonObjectEnd, checking each JSON part with objectOf. parentRemotePath supplies the holder
 * path written after a folder and inside a document's location object.
 */
#include "DragPayload.h"

#include "rest/RestDocument.h"
#include "rest/RestFolder.h"
#include "rest/RestProject.h"

#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The text as a JSON string literal, quotes included; Qt writes non-ASCII
// characters as they are, so ordinary names keep their bytes.
QString jsonString(const QString &text)
{
    // Wrapping the text in a one-element array lets QJsonDocument escape it, and mid drops the "["
    // and "]": a"b gives ["a\"b"], which becomes "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QJsonObject objectOf(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Text that fails to parse or is not an object comes back empty, and so does "{}"; parseEntry
    // treats an empty object as invalid.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject();
    return document.object();
}

} // namespace

namespace DragPayload {

QString mimeType()
{
    return QStringLiteral("application/vnd.text.list");
}

QString parentRemotePath(const QString &projectName, const QString &folderPath)
{
    // Example: project P with folder path x/y gives P/x, and folder path x gives P.
    const int slash = folderPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return projectName;
    return projectName + QLatin1Char('/') + folderPath.left(slash);
}

QString projectEntry(const RestProject &project)
{
    return project.toJson();
}

QString folderEntry(const RestFolder &folder, const QString &projectName)
{
    return folder.toJson() + parentRemotePath(projectName, folder.path);
}

QString documentEntry(const RestDocument &document, int projectId, const QString &projectName,
                      const QString &folderPath)
{
    // The appended "/" makes the whole folder path the part before the last slash, so folder x/y
    // in project P gives P/x/y, the folder's own remote path.
    const QString kerrelPath = parentRemotePath(projectName, folderPath + QLatin1Char('/'));
    return document.toJson() + QStringLiteral("{\"ProjectID\":") + QString::number(projectId) +
            QStringLiteral(",\"KerrelPath\":") + jsonString(kerrelPath) + QLatin1Char('}');
}

QByteArray encode(const QStringList &entries)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    for (const QString &entry : entries)
        stream << entry;
    return payload;
}

QStringList decode(const QByteArray &payload)
{
    QStringList entries;
    QDataStream stream(payload);
    // A read error stops decoding and keeps the entries read before it; an empty payload gives an
    // empty list.
    while (!stream.atEnd()) {
        QString entry;
        stream >> entry;
        if (stream.status() != QDataStream::Ok)
            break;
        entries << entry;
    }
    return entries;
}

int jsonObjectEnd(const QString &text, int from)
{
    if (from < 0 || from >= text.size() || text.at(from) != QLatin1Char('{'))
        return -1;
    // Braces and brackets share one depth counter and quoted text is not counted, so for {"a":"}"}
    // the result is the index past the final brace, not the one inside the string.
    int depth = 0;
    bool inString = false;
    for (int i = from; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            if (c == QLatin1Char('\\'))
                ++i; // the escaped character can't end the string
            else if (c == QLatin1Char('"'))
                inString = false;
        } else if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            if (--depth == 0)
                return i + 1;
        }
    }
    // The text ended with the object still open.
    return -1;
}

Entry parseEntry(const QString &text)
{
    Entry entry;
    const int end = jsonObjectEnd(text);
    if (end < 0)
        return entry;
    const QString objectJson = text.left(end);
    const QJsonObject object = objectOf(objectJson);
    if (object.isEmpty())
        return entry;
    // Any ObjectType other than Project or Folder, including a missing one, is read as a document
    // and must carry a non-empty location object. Text after a project's object is ignored.
    const QString type = object.value(QStringLiteral("ObjectType")).toString();
    const QString rest = text.mid(end);
    if (type == QLatin1String("Project")) {
        entry.kind = Entry::Project;
    } else if (type == QLatin1String("Folder")) {
        entry.kind = Entry::Folder;
        // A folder keeps everything after its object as plain text, unchecked.
        entry.location = rest;
    } else {
        const int locationEnd = jsonObjectEnd(rest);
        if (locationEnd < 0 || objectOf(rest.left(locationEnd)).isEmpty())
            return entry;
        entry.kind = Entry::Document;
        entry.location = rest.left(locationEnd);
    }
    entry.objectJson = objectJson;
    return entry;
}

QList<Entry> read(const QByteArray &payload)
{
    QList<Entry> entries;
    // Invalid entries stay in place, so the result has one entry for each decoded text.
    for (const QString &text : decode(payload))
        entries << parseEntry(text);
    return entries;
}

} // namespace DragPayload
