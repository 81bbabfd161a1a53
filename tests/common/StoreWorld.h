#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Entries of the fake service's store (its "store" control call) for the
// synch tests: a folder of project 101 and a document with its content.
namespace StoreWorld {

// The access rights only when given.
inline QJsonObject folder(int id, const QString &name, int parent, const QString &path,
                          const QJsonObject &access = QJsonObject())
{
    QJsonObject result{
            {"ID", id}, {"Name", name}, {"ParentID", parent}, {"ProjectID", 101}, {"Path", path}};
    if (!access.isEmpty())
        result.insert("Access", access);
    return result;
}

inline QJsonObject doc(int id, int folderId, const QString &name, const QString &content)
{
    return {{"ID", id},      {"FolderID", folderId},
            {"Name", name},  {"Description", "d" + QString::number(id)},
            {"StatusID", 1}, {"content", content}};
}

// The whole store: project 101 "Harbour Bridge" with these folders and
// documents, the one status "Draft", and the account an administrator.
inline QJsonObject world(const QJsonArray &folders, const QJsonArray &documents)
{
    return {{"projects", QJsonArray{QJsonObject{{"ID", 101}, {"Name", "Harbour Bridge"}}}},
            {"folders", folders},
            {"documents", documents},
            {"statuses", QJsonArray{QJsonObject{{"ID", 1}, {"Name", "Draft"}, {"Sequence", 1}}}},
            {"admin", true}};
}

} // namespace StoreWorld
