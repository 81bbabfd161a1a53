/*
 * Shows the local file system, with its own icons and raw sort values, and accepts drops of remote
 * items from the remote tree. Its session follows SessionOwner: it is cleared when the held
 * session closes and replaced whenever a session starts. A copy drop in the remote-items format
 * starts a DownloadListBuilder behind a progress dialog. The builder's callback,
 * remoteItemsListed, removes the progress, shows the download dialog on the built list and stores
 * the target folder in localPath. Only one builder lives at a time; while listBuilder is set,
 * further drops are refused.
 */
#include "browse/LocalTreeModel.h"

#include "base/IconPaths.h"
#include "base/Prompts.h"
#include "browse/DropProgress.h"
#include "rest/FailureText.h"
#include "rest/Rest.h"
#include "rest/SessionOwner.h"
#include "transfer/DownloadDialog.h"
#include "transfer/DownloadListBuilder.h"
#include "transfer/TransferRemote.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QProgressDialog>
#include <QSize>

#include <easylogging++.h>

namespace {

void reportDownloadDropFailure(std::exception_ptr failure)
{
    // The detailed text goes to the log and the user text to a warning box.
    const FailureText text = describeFailure(failure);
    LOG(ERROR) << "Download drop failed: " << text.log;
    Prompts::warning(text.user);
}

} // namespace

const QString LocalTreeModel::remoteItemsType = QStringLiteral("application/vnd.text.list");

LocalTreeModel::LocalTreeModel(const SessionHandle &session, QString *localPath,
                               QString *remotePath, QObject *parent)
    : QFileSystemModel(parent), rest(session), localPath(localPath), remotePath(remotePath)
{
    SessionOwner &owner = SessionOwner::instance();
    // Only the session this model holds is cleared.
    connect(&owner, &SessionOwner::sessionClosing, this, [this](const SessionHandle &closing) {
        if (rest == closing)
            rest.reset();
    });
    // Any started session replaces the held one, whether or not one was held.
    connect(&owner, &SessionOwner::sessionStarted, this,
            [this](const SessionHandle &started) { rest = started; });
}

LocalTreeModel::~LocalTreeModel() = default;

SessionHandle LocalTreeModel::session() const
{
    return rest;
}

QVariant LocalTreeModel::data(const QModelIndex &index, int role) const
{
    // An invalid index or one from another model yields an empty value.
    if (!index.isValid() || index.model() != this)
        return QVariant();
    switch (role) {
    case Qt::DecorationRole:
        // Top-level rows keep the base model's icon; the rows under them get the folder icon or an
        // icon chosen by file name.
        if (index.column() == 0 && index.parent().isValid()) {
            const QString path = isDir(index) ? QStringLiteral(":/images/icons/folderClassic.gif")
                                              : Utils::fileIconPath(fileName(index));
            // icons caches one QIcon per resource path, so two files of the same type share one
            // entry and each path is loaded only once.
            auto found = icons.constFind(path);
            if (found == icons.constEnd())
                found = icons.insert(path, QIcon(path));
            return found.value();
        }
        return QFileSystemModel::data(index, role);
    case Qt::SizeHintRole:
        // A fixed row height of 20; a width of 0 leaves the width to the view.
        return QSize(0, 20);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignVCenter);
    // Sort values: the name, the size in bytes, and the modification time for column 3; other
    // columns fall back to the base model.
    case Qt::UserRole:
        switch (index.column()) {
        case 0:
            return fileName(index);
        case 1:
            return size(index);
        case 3:
            return lastModified(index);
        default:
            return QFileSystemModel::data(index, role);
        }
    default:
        return QFileSystemModel::data(index, role);
    }
}

QStringList LocalTreeModel::mimeTypes() const
{
    return {remoteItemsType};
}

bool LocalTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                  const QModelIndex &parent)
{
    // Only copy drops in the remote-items format onto a valid item are taken.
    if (!data || !parent.isValid() || action != Qt::CopyAction || !data->hasFormat(remoteItemsType))
        return false;
    return dropRemoteItems(data, parent);
}

Qt::DropActions LocalTreeModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

Qt::ItemFlags LocalTreeModel::flags(const QModelIndex &index) const
{
    // Every item, files included, accepts drops; a drop on a file goes to the file's folder.
    return QFileSystemModel::flags(index) | Qt::ItemIsDropEnabled;
}

// The drop of remote items on the local tree: the builder walks the payload
// on a worker behind a progress dialog, which the GUI thread keeps painting;
// once it is built, its list goes to the download dialog.

qint64 LocalTreeModel::freeSpace(const QString &folder)
{
    return DownloadListBuilder::freeSpace(folder);
}

void LocalTreeModel::setFreeSpaceReader(FreeSpaceReader reader)
{
    freeSpaceReader = std::move(reader);
}

bool LocalTreeModel::dropRemoteItems(const QMimeData *data, const QModelIndex &parent)
{
    // The progress window is application-modal: no drop comes while a list
    // is built, but one given by code is refused.
    if (listBuilder)
        return false;
    try {
        // For a drop on /home/a/b.txt the target is /home/a.
        const QString target =
                isDir(parent) ? filePath(parent) : QFileInfo(filePath(parent)).absolutePath();
        listProgress = makeDropProgress();
        QProgressDialog *progress = listProgress.get();
        // One per drop: what the walk fetches goes on to the dialog.
        listBuilder = std::make_unique<DownloadListBuilder>(
                std::make_shared<TransferRemote>(rest),
                DownloadListBuilder::Progress{
                        [progress](const QString &label) { progress->setLabelText(label); },
                        [progress] { return progress->wasCanceled(); },
                        [progress] { progress->close(); },
                        [this](const QString &remote) {
                            if (remotePath)
                                *remotePath = remote;
                        }});
        listBuilder->setFreeSpaceReader(freeSpaceReader);
        // The raw payload of the remote-items format goes to the builder as it is; the builder
        // parses it.
        listBuilder->start(data->data(remoteItemsType), target,
                           [this, target](DownloadListBuilder::Outcome outcome) {
                               remoteItemsListed(outcome, target);
                           });
        return true;
    } catch (...) {
        // Both are cleared on a throw, so that a later drop is not refused as already running.
        listBuilder.reset();
        listProgress.reset();
        reportDownloadDropFailure(std::current_exception());
        return false;
    }
}

void LocalTreeModel::remoteItemsListed(DownloadListBuilder::Outcome outcome, const QString &target)
{
    // The progress window goes before any box; the builder once the dialog
    // has closed.
    listProgress.reset();
    // Moved into a local so that listBuilder is empty again, while the builder and its list stay
    // alive until the dialog has returned.
    const std::unique_ptr<DownloadListBuilder> builder = std::move(listBuilder);
    try {
        // A build failure is rethrown so it reaches the same report as a throw from the dialog.
        if (outcome == DownloadListBuilder::Outcome::Failed)
            std::rethrow_exception(builder->failure());
        // Any outcome other than Built or Failed ends here without a dialog or a box.
        if (outcome != DownloadListBuilder::Outcome::Built)
            return;
        const DownloadListBuilder::List &list = builder->list();
        DownloadDialog dialog(list.items, list.containerCount, list.documentCount,
                              builder->transferRemote(), target, list.statusNames, list.folders);
        dialog.setMinimumSize(806, 408);
        // A set dialogRunner runs the dialog in place of the modal exec.
        if (dialogRunner)
            dialogRunner(dialog);
        else
            dialog.exec();
        // localPath is updated only after the dialog has run without a throw.
        if (localPath)
            *localPath = target;
    } catch (...) {
        reportDownloadDropFailure(std::current_exception());
    }
}
