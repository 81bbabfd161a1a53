#pragma once

#include "rest/RestDocument.h"
#include "rest/RestFolder.h"

#include <QList>
#include <QMap>

// The remote listings a drop's walk already fetched, by folder id: handed on
// to the upload's preparation, which asks the service only for the rest, so
// each folder is listed once from the drop to the dialog.
class FetchedListings
{
public:
    void holdFolders(int parentId, const QList<RestFolder> &folders)
    {
        subfolders.insert(parentId, folders);
    }
    void holdDocuments(int folderId, const QList<RestDocument> &documents)
    {
        documentLists.insert(folderId, documents);
    }
    // Null when the walk did not fetch it.
    const QList<RestFolder> *folders(int parentId) const { return find(subfolders, parentId); }
    const QList<RestDocument> *documents(int folderId) const
    {
        return find(documentLists, folderId);
    }

private:
    template<typename T>
    static const QList<T> *find(const QMap<int, QList<T>> &lists, int id)
    {
        const auto it = lists.find(id);
        return it == lists.end() ? nullptr : &it.value();
    }

    QMap<int, QList<RestFolder>> subfolders; // by parent folder id
    QMap<int, QList<RestDocument>> documentLists;
};
