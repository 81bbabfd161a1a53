/*
 * Looks up canned answers for the fake service in JSON route files under the test source folder's
 * fake/world directory, and gives a fixed expand query suffix.
 */
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// The body the fake service answers for a route of one of its world files.
inline QString worldBody(const QString &file, const QString &path, const QString &query)
{
    QFile in(QStringLiteral(OVT_TEST_SOURCE_DIR "/fake/world/") + file);
    // A missing or unreadable file yields a null QString, the same as when no route matches.
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    const QJsonArray routes = QJsonDocument::fromJson(in.readAll()).array();
    for (const QJsonValue &route : routes) {
        const QJsonObject r = route.toObject();
        // Path and query must both match exactly, and the first matching route wins.
        if (r.value("path").toString() != path || r.value("query").toString() != query)
            continue;
        const QJsonValue body = r.value("body");
        // A body that is not an array is read as an object, so a missing body gives "{}".
        const QJsonDocument document =
                body.isArray() ? QJsonDocument(body.toArray()) : QJsonDocument(body.toObject());
        return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    }
    return QString();
}

inline const char *repositoryLinkExpand()
{
    return "&expand=CONTACT,FORMFIELD,FORMFIELDOPTION,FORMRECORD,DOCUMENT,DOCUMENTREVISION,"
           "REVISION";
}
