/*
 * Builds folders, keeps the derived child count in step with the folder and item counts, and
 * renders folders as text or JSON. The constructor and both count setters set childCount to
 * foldersCount + itemsCount. toString lists the fields after the base object's text, and toJson
 * hands the folder to JSONWriter.
 */
#include "RestFolder.h"

#include "JSONWriter.h"

// The base count is the sum of the two counts. For example, 3 subfolders and 5 items give 8.
RestFolder::RestFolder(QString objectType, int id, QString name, QString path, QString type,
                       int parentId, int projectId, QString url, int foldersCount, int itemsCount,
                       int nrRepositoryLinks, int index, RestFolderAccess access)
    : RestObject(std::move(objectType), id, std::move(name), foldersCount + itemsCount),
      path(std::move(path)), type(std::move(type)), url(std::move(url)), parentId(parentId),
      projectId(projectId), foldersCount(foldersCount), itemsCount(itemsCount),
      nrRepositoryLinks(nrRepositoryLinks), index(index), access(std::move(access))
{ }

void RestFolder::setFoldersCount(int value)
{
    foldersCount = value;
    // The sum is recomputed from both counts, so calling the two setters in either order ends at
    // the same childCount.
    childCount = foldersCount + itemsCount;
}

void RestFolder::setItemsCount(int value)
{
    itemsCount = value;
    childCount = foldersCount + itemsCount;
}

QString RestFolder::toString() const
{
    // nrRepositoryLinks, index and access do not appear in this text.
    return baseText() + QStringLiteral("\nChildcount: ") + QString::number(childCount) +
            QStringLiteral("\nPath: ") + path + QStringLiteral("\nType: ") + type +
            QStringLiteral("\nParentID: ") + QString::number(parentId) +
            QStringLiteral("\nProjectID: ") + QString::number(projectId) +
            QStringLiteral("\nUrl: ") + url + QStringLiteral("\nFolderscount: ") +
            QString::number(foldersCount) + QStringLiteral("\nItemscount: ") +
            QString::number(itemsCount) + QLatin1Char('\n');
}

QString RestFolder::toJson() const
{
    return JSONWriter::restFolderToJson(*this);
}
