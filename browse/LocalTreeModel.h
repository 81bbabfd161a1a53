#pragma once

#include "crypto/FreeSpace.h"
#include "rest/RestDocument.h"
#include "rest/RestFolder.h"
#include "rest/RestProject.h"
#include "transfer/DownloadItem.h"

#include <QFileSystemModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <functional>

class DownloadDialog;
class QProgressDialog;
class Rest;

// The local file system beside the remote tree, with the program's icons,
// sort values and the drop of remote items (downloads).
class LocalTreeModel : public QFileSystemModel
{
    Q_OBJECT

public:
    // localPath and remotePath are the window's path texts; the drop of
    // remote items writes them. The model lets go of its session when
    // SessionOwner ends it, and the drops use the next one it starts.
    LocalTreeModel(Rest *session, QString *localPath, QString *remotePath,
                   QObject *parent = nullptr);

    Rest *session() const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The payload of remote items dragged from the remote tree.
    static const QString remoteItemsType;

    // What one drop of remote items builds: the flat download list (depth
    // first, children by index) and what the download dialog needs with it.
    struct DownloadDrop
    {
        QList<DownloadItem> items;
        QMap<int, QMap<int, QString>> statusNames; // project id -> status id -> name
        int containerCount = 0;
        int documentCount = 0;
        double totalSize = 0;      // bytes of every document entry
        QList<RestFolder> folders; // the folders the payload names itself
        QProgressDialog *progress = nullptr;
        // The session the walk started on: events handled while the list is
        // built (the progress dialog's) may end it, so it is checked, not trusted.
        QPointer<Rest> session;
        // Lets the progress dialog paint and take its Cancel; true when the
        // walk must stop (cancelled, or its session is gone).
        bool pumpEvents() const;
        bool cancelled() const;
    };
    void addRestProjectToList(DownloadDrop &drop, const RestProject &project,
                              const QString &localFolder);
    void addRestFolderToList(DownloadDrop &drop, const RestFolder &folder,
                             const QString &localFolder, const QString &remotePath,
                             int parentIndex);
    // listedSize: the size the document's download may not pass (0: none).
    void addRestDocumentToList(DownloadDrop &drop, const RestDocument &document,
                               const QString &localFolder, int projectId, const QString &remotePath,
                               int parentIndex, double listedSize);

    // Bytes free to the user on the volume that holds folder; -1 when that
    // can't be measured.
    static qint64 freeSpace(const QString &folder);
    // What a drop reads the free space with; freeSpace() unless set, so
    // tests can set the figure the check sees.
    void setFreeSpaceReader(FreeSpaceReader reader);

    // Runs the download dialog a drop built; by default modally with exec().
    // Tests install their own runner.
    using DialogRunner = std::function<void(DownloadDialog &dialog)>;
    void setDownloadDialogRunner(DialogRunner runner) { dialogRunner = std::move(runner); }

private:
    bool dropRemoteItems(const QMimeData *data, const QModelIndex &parent);
    // The first entry of a list sets the window's remote path.
    void appendEntry(DownloadDrop &drop, const DownloadItem &item, int parentIndex,
                     const QString &remote);

    DialogRunner dialogRunner;
    FreeSpaceReader freeSpaceReader;
    QPointer<Rest> rest;
    // The drop whose list is being built, which an ending session stops.
    DownloadDrop *runningDrop = nullptr;
    QString *localPath;
    QString *remotePath;
    // How the payload's entries tell a project and a folder from a document.
    const QString projectMarker = QStringLiteral("\"ObjectType\":\"Project\"");
    const QString folderMarker = QStringLiteral("\"ObjectType\":\"Folder\"");
    mutable QHash<QString, QIcon> icons;
};
