#pragma once

#include <QJsonObject>
#include <QString>

// Entries of the fake service's store (its "store" control call) for the
// synch tests: a folder of project 101 and a document with its content.
namespace StoreWorld {

inline QJsonObject folder(int id, const QString &name, int parent, const QString &path)
{
    return {{"ID", id}, {"Name", name}, {"ParentID", parent}, {"ProjectID", 101}, {"Path", path}};
}

inline QJsonObject doc(int id, int folderId, const QString &name, const QString &content)
{
    return {{"ID", id},      {"FolderID", folderId},
            {"Name", name},  {"Description", "d" + QString::number(id)},
            {"StatusID", 1}, {"content", content}};
}

} // namespace StoreWorld
