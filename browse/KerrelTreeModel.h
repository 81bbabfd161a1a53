#pragma once

#include "browse/RemoteTreeSortKeys.h"
#include "browse/UploadDrop.h"
#include "browse/UploadListBuilder.h"
#include "browse/WorkingCopyOpens.h"
#include "rest/SessionHandle.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QProgressDialog;
class Rest;
class RestFolder;
class RemoteTreeItem;
class RestDocument;

// The remote tree: the user's projects, their folders and the documents of
// document folders. Projects are listed once, at construction; a node's
// children are fetched again on every expansion. Documents show the state of
// their working copy, and documents asked to open are downloaded on Qt's
// global thread pool and then opened with the desktop's application.
class KerrelTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum LocalStatus { CopyChanged = 0, CopyUnchanged = 1, CopyOpening = 2, NoCopy = 3 };

    // remotePath is not used; localPath is rewritten by the upload drop.
    // When SessionOwner closes the session, the tree stops its opens and keeps
    // nothing of it (a new tree is built on the next one).
    KerrelTreeModel(const SessionHandle &session, QString *remotePath, QString *localPath,
                    QObject *parent = nullptr);
    ~KerrelTreeModel() override;

    // The message for the user when there is no project to show; else empty.
    QString errorText() const { return infoText; }
    SessionHandle session() const;

    RemoteTreeItem *getItem(const QModelIndex &index) const;
    int localStatus(const RemoteTreeItem *node) const;
    QString remotePath(const RemoteTreeItem *node) const;
    static QString parentRemotePath(const QString &projectName, const QString &path);

    // Asks for the document to be downloaded into path and opened once its
    // row comes back from the next expansion of its folder.
    void setPendingOpen(int folderId, int documentId, const QString &path, bool lock);
    // Whether an open of the document is asked for or downloading.
    bool isOpenPending(int documentId) const;
    // Forgets every open asked for or running; results of running downloads
    // are dropped when they arrive (the session is about to go).
    void stopOpens();
    // Working-copy states are cached for painting and sorting; this forgets
    // them, e.g. after a working copy was changed.
    void invalidateLocalStatus();
    // Adds to the keys those of the parent's children from row keys.size()
    // on, in the keys' column: their sort values, the working-copy states all
    // of one moment.
    void addSortKeys(RemoteTreeSortKeys &keys, const QModelIndex &parent) const;

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    // The dragged projects, folders and documents for the local tree.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Local files and folders dropped on a project, folder or document: builds
    // the upload list off the GUI thread behind a progress window, and opens
    // the upload dialog once it is built, after the drop has returned.
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    // How a drop's upload dialog is run; the upload dialog unless set.
    void setUploadDialogOpener(UploadDialogOpener opener)
    {
        uploadDialogOpener = std::move(opener);
    }

signals:
    // Asks the view to sort again (after a drop added rows).
    void reSort();
    // A request of the node's expansion failed: the view closes the node, so
    // that opening it again asks again.
    void fetchFailed(const QModelIndex &index);

public slots:
    // Fetches the children of a project or folder node again. A failed
    // request shows its box, except an answer that the session is lost:
    // the session reports that once, by its sessionLost signal.
    void expandSlot(const QModelIndex &index);

private:
    void listProjects();
    void insertFolders(RemoteTreeItem *node, const QModelIndex &index,
                       const QList<RestFolder> &folders);
    void expandLater(const QModelIndex &index);
    void removeChildren(RemoteTreeItem *node, const QPersistentModelIndex &place);
    bool expandProject(RemoteTreeItem *node, const QPersistentModelIndex &place,
                       const std::shared_ptr<Rest> &session, QStringList &failures,
                       bool *fetchedAll);
    bool expandFolder(RemoteTreeItem *node, const QPersistentModelIndex &place,
                      const std::shared_ptr<Rest> &session, QStringList &failures,
                      bool *fetchedAll);
    void insertDocuments(RemoteTreeItem *node, const QPersistentModelIndex &place,
                         const QList<RestDocument> &documents);
    static void showFailures(const QStringList &failures);
    void startPendingOpens(RemoteTreeItem *folderNode);
    void repaintDocument(int documentId);
    QIcon cachedIcon(const QString &resourcePath) const;
    int localStatusAt(const RemoteTreeItem *node, qint64 now) const;
    // The cell's Qt::UserRole value, the proxy's sort value.
    QVariant sortValue(const RemoteTreeItem *node, int column, qint64 now) const;
    QModelIndex indexOf(RemoteTreeItem *node, int column) const;
    RemoteTreeItem *nodeAt(const QModelIndex &index) const;

    RemoteTreeItem *uploadDestination(const QModelIndex &parent, QModelIndex *index);
    bool takesUpload(const RemoteTreeItem *node, const QModelIndex &parent,
                     UploadDropRequest *request);
    bool startUpload(const QMimeData *data, const QModelIndex &parent);
    void uploadListed(UploadListBuilder::Outcome outcome, const QPersistentModelIndex &place);
    void openUploadDialogLater(const UploadDropRequest &request,
                               const QPersistentModelIndex &place);

    UploadDialogOpener uploadDialogOpener;
    RemoteTreeItem *rootItem = nullptr;
    SessionHandle rest;
    QString infoText;
    QString *localPath;
    WorkingCopyOpens opens;
    bool expanding = false;
    // Sizes of the working copies in one remote folder, by local name, read
    // with one listing of its working-copy folder.
    struct FolderCopies
    {
        int generation = -1;
        qint64 readAt = 0;
        qint64 lifetime = 0;
        // Which listing this is: rows remember the one their state came from.
        quint64 listing = 0;
        QHash<QString, qint64> sizes;
    };
    const FolderCopies &folderCopies(const RestFolder &folder, qint64 now) const;
    static QHash<QString, qint64> workingCopySizes(const QString &path);

    mutable QHash<QString, QIcon> icons;
    mutable QHash<int, FolderCopies> copies;
    QElapsedTimer clock;
    int cacheGeneration = 0;
    mutable quint64 listings = 0;
    // The drop whose list is being built; the builder goes first, its walk
    // shows its steps in the window.
    std::unique_ptr<QProgressDialog> uploadProgress;
    std::unique_ptr<UploadListBuilder> uploadBuilder;
};
