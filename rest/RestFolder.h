/*
 * Declares a project folder: its location, its parent and project ids, its counts, and the user's
 * rights on it. Most members are getter and setter pairs over public fields. The two count setters
 * are defined out of line because they also recompute childCount. toString and toJson override
 * RestObject.
 */
#pragma once

#include "RestFolderAccess.h"
#include "RestObject.h"

// A folder of a project. childCount always equals foldersCount + itemsCount
// as long as the counts change through the constructor or the setters.
class RestFolder : public RestObject
{
public:
    RestFolder() = default;
    RestFolder(QString objectType, int id, QString name, QString path, QString type, int parentId,
               int projectId, QString url, int foldersCount, int itemsCount, int nrRepositoryLinks,
               int index, RestFolderAccess access);

    QString toString() const override;
    QString toJson() const override;

    QString getPath() const { return path; }
    void setPath(const QString &value) { path = value; }
    QString getType() const { return type; }
    void setType(const QString &value) { type = value; }
    QString getUrl() const { return url; }
    void setUrl(const QString &value) { url = value; }
    int getParentId() const { return parentId; }
    void setParentId(int value) { parentId = value; }
    int getProjectId() const { return projectId; }
    void setProjectId(int value) { projectId = value; }
    int getFoldersCount() const { return foldersCount; }
    // Also sets childCount. Setting foldersCount to 2 while itemsCount is 4 makes childCount 6.
    void setFoldersCount(int value);
    int getItemsCount() const { return itemsCount; }
    void setItemsCount(int value);
    int getNrRepositoryLinks() const { return nrRepositoryLinks; }
    void setNrRepositoryLinks(int value) { nrRepositoryLinks = value; }
    // index has no getter here; it is read through the public field.
    void setIndex(int value) { index = value; }
    // Returns a copy, so changing the result leaves the folder unchanged until it is passed back
    // through setAccess.
    RestFolderAccess getAccess() const { return access; }
    void setAccess(const RestFolderAccess &value) { access = value; }

    // These are public, so code may bypass the setters. That is how childCount can drift from the
    // two counts.
    QString path;
    QString type;
    QString url;
    int parentId = 0;
    int projectId = 0;
    int foldersCount = 0;
    int itemsCount = 0;
    int nrRepositoryLinks = 0;
    int index = 0;
    RestFolderAccess access;
};
