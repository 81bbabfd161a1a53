/*
 * Finds remote documents and folders by name with letter case ignored, the earlier match in list
 * order winning, and keeps each folder's document list by folder id so the service is asked once
 * per folder.
 */
#include "UploadLookup.h"

#include "rest/Rest.h"

namespace UploadLookup {

std::optional<RestDocument> findDocument(const QList<RestDocument> &documents, const QString &name)
{
    // Both sides are lowered, so "Report.PDF" matches "report.pdf"; of two such names the earlier
    // in the list is returned.
    const QString lower = name.toLower();
    for (const RestDocument &document : documents) {
        if (document.name.toLower() == lower)
            return document;
    }
    return std::nullopt;
}

std::optional<RestFolder> findFolder(const QList<RestFolder> &folders, const QString &name)
{
    const QString lower = name.toLower();
    for (const RestFolder &folder : folders) {
        if (folder.name.toLower() == lower)
            return folder;
    }
    return std::nullopt;
}

const QList<RestDocument> &DocumentIndex::documents(const std::shared_ptr<Rest> &rest,
                                                    const RestFolder &folder)
{
    // A folder already in the map, even with an empty list, is never fetched again.
    auto it = lists.find(folder.id);
    if (it == lists.end())
        it = lists.insert(folder.id, rest->getFolderDocuments(folder));
    return it.value();
}

const QList<RestDocument> &DocumentIndex::documents(const std::shared_ptr<Rest> &rest, int folderId)
{
    RestFolder folder;
    folder.id = folderId;
    folder.type = QStringLiteral("documents");
    return documents(rest, folder);
}

} // namespace UploadLookup
