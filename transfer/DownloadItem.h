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
    // Named steps in place of a long argument list, each setting one field:
    //   DownloadItem::of("Document", id, name).withPath("P/F").withLocalDir(dir)
    // Fields no step names keep the defaults below.
    static DownloadItem of(QString type, int id, QString name)
    {
        DownloadItem item;
        item.type = std::move(type);
        item.id = id;
        item.name = std::move(name);
        return item;
    }
    DownloadItem &withFolderType(QString value) { return set(folderType, std::move(value)); }
    DownloadItem &withPath(QString value) { return set(path, std::move(value)); }
    DownloadItem &withDescription(QString value) { return set(description, std::move(value)); }
    DownloadItem &withStatusName(QString value) { return set(statusName, std::move(value)); }
    DownloadItem &withStatus(ModelItemStatus value) { return set(status, std::move(value)); }
    DownloadItem &withChildren(QList<int> value) { return set(children, std::move(value)); }
    DownloadItem &withLocalDir(QString value) { return set(localDir, std::move(value)); }
    DownloadItem &withFolderId(int value) { return set(folderId, value); }
    DownloadItem &withRevisionId(int value) { return set(revisionId, value); }
    DownloadItem &withProjectId(int value) { return set(projectId, value); }
    DownloadItem &withSelected(bool value) { return set(selected, value); }
    DownloadItem &withLastRevisionId(int value) { return set(lastRevisionId, value); }
    DownloadItem &withParentIndex(int value) { return set(parentIndex, value); }
    DownloadItem &withSize(double value) { return set(size, value); }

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

private:
    template<typename T>
    DownloadItem &set(T &field, T value)
    {
        field = std::move(value);
        return *this;
    }
};

Q_DECLARE_METATYPE(DownloadItem)

// Sort value of a download list's name column: (document name, document row,
// revision flag, own name). A revision row added below its document (same
// id, lastRevisionId -1) takes its document's name and row, so it always
// sorts directly after that document ascending and before it descending,
// and the order is a strict weak ordering.
QVariantList downloadNameSortKey(const QList<DownloadItem> &items, int row);
