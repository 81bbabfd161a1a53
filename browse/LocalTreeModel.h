#pragma once

#include "crypto/FreeSpace.h"
#include "rest/SessionHandle.h"
#include "transfer/DownloadListBuilder.h"

#include <QFileSystemModel>
#include <QHash>
#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

class DownloadDialog;
class QProgressDialog;
class Rest;

// The local file system beside the remote tree, with the program's icons,
// sort values and the drop of remote items: DownloadListBuilder builds the
// download list off the GUI thread, the model shows its progress and opens
// the download dialog once the list is built.
class LocalTreeModel : public QFileSystemModel
{
    Q_OBJECT

public:
    // localPath and remotePath are the window's path texts; the drop of
    // remote items writes them. The model lets go of its session when
    // SessionOwner closes it, and the drops use the next one it starts.
    LocalTreeModel(const SessionHandle &session, QString *localPath, QString *remotePath,
                   QObject *parent = nullptr);
    // A list still being built is stopped.
    ~LocalTreeModel() override;

    SessionHandle session() const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The payload of remote items dragged from the remote tree.
    static const QString remoteItemsType;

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
    void remoteItemsListed(DownloadListBuilder::Outcome outcome, const QString &target);

    DialogRunner dialogRunner;
    FreeSpaceReader freeSpaceReader;
    SessionHandle rest;
    QString *localPath;
    QString *remotePath;
    mutable QHash<QString, QIcon> icons;
    // The drop whose list is being built; the builder goes first, its walk
    // shows its steps in the window.
    std::unique_ptr<QProgressDialog> listProgress;
    std::unique_ptr<DownloadListBuilder> listBuilder;
};
