#pragma once

#include "rest/SessionHandle.h"
#include "transfer/UploadItem.h"

#include <QList>
#include <QPersistentModelIndex>
#include <QTreeView>

#include <functional>

class KerrelTreeModel;
class QAbstractProxyModel;
class QMenu;
class RemoteTreeItem;
class Rest;
class RestDocumentStatus;
class RestFolder;
class WorkingCopy;

// The remote tree's view. Besides showing and sorting the tree it handles the
// working copies of documents from their context menu and by double click:
// open (with or without a lock), upload a changed copy as a new revision,
// discard local changes, remove the copy.
class KerrelTreeView : public QTreeView
{
    Q_OBJECT

public:
    // Opens the upload dialog for a changed working copy: the document's
    // folder, the one-item upload list and the project's document statuses.
    using RevisionUploadDialog = std::function<void(
            const RestFolder &destination, const UploadList &items,
            const QList<RestDocumentStatus> &statuses, const SessionHandle &session)>;

    explicit KerrelTreeView(QWidget *parent = nullptr);
    ~KerrelTreeView() override;

    // Remembers the view's proxy, its source model and the model's session;
    // needed again after every change of either.
    void cacheModels();
    // The upload dialog of "Upload changes as revision"; the upload dialog
    // unless another is set.
    void setRevisionUploadDialog(RevisionUploadDialog dialog);

    void openItem(RemoteTreeItem *node, const QModelIndex &index, bool lock);
    // The menu a right click at this view index shows (null: none); it also
    // becomes the index the menu's actions act on.
    QMenu *contextMenuFor(const QModelIndex &index);

public slots:
    // Fetches an expanded node's children again, then sorts.
    void onExpanded(const QModelIndex &index);
    void onDoubleClicked(const QModelIndex &index);
    void reSort();
    void openItemClickedSlot();
    void openAndLockItemClickedSlot();
    void uploadRevisionClickedSlot();
    void discardLocalChangesClickedSlot();
    void removeLocalFileClickedSlot();
    void onCustomContextMenu(const QPoint &point);
    // Closes a node whose fetch failed, so that opening it asks again.
    void closeFailedNode(const QModelIndex &sourceIndex);

private:
    RemoteTreeItem *nodeAt(const QModelIndex &viewIndex) const;
    // Removes the working copy, asking first when it was changed. True when
    // the copy is gone.
    bool removeLocalFile(const WorkingCopy &copy);
    void refreshLocalState(const QModelIndex &viewIndex);

    QMenu *openMenu;
    QMenu *changedCopyMenu;
    QMenu *localCopyMenu;
    QAbstractProxyModel *proxyModel = nullptr;
    KerrelTreeModel *treeModel = nullptr;
    // The remote tree's session; let go when SessionOwner closes it.
    SessionHandle rest;
    QPersistentModelIndex contextIndex;
    RevisionUploadDialog revisionUploadDialog;
};
