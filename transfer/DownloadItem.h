#pragma once

#include "base/ModelItemStatus.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>

// One entry of a flat download list: a remote project, folder, document or
// revision with the local folder that receives it. The tree is kept by list
// indices: children always follow their parent in the list.
class DownloadItem
{
public:
    DownloadItem() = default;
    // Note the order of the last two: lastRevisionId, then parentIndex.
    DownloadItem(QString type, int id, QString name, QString folderType, QString path,
                 QString description, QString statusName, ModelItemStatus status,
                 QList<int> children, QString localDir, int folderId, int revisionId, int projectId,
                 bool selected, int lastRevisionId, int parentIndex);

    void addChild(int index) { children.append(index); }

    int id = 0;
    int folderId = 0;   // the folder whose rights allow the download
    int revisionId = 0; // 0: the current revision
    int projectId = 0;
    int parentIndex = -1;
    int lastRevisionId = 0; // current revision when listed; -1 on added revision rows
    // A document's size as its listing gave it, which its download may not
    // pass; 0: not known, no bound.
    double size = 0;
    QString type; // "Project", "Folder", "Document" or "Revision"
    QString name;
    QString folderType;
    QString path;
    QString description;
    QString statusName;
    QString localDir;
    ModelItemStatus status;
    QList<int> children;
    bool selected = false;
};

Q_DECLARE_METATYPE(DownloadItem)

// Sort value of a download list's name column: (document name, document row,
// revision flag, own name). A revision row added below its document (same
// id, lastRevisionId -1) takes its document's name and row, so it always
// sorts directly after that document ascending and before it descending,
// and the order is a strict weak ordering.
QVariantList downloadNameSortKey(const QList<DownloadItem> &items, int row);
