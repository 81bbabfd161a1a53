#include "browse/LocalTreeModel.h"

#include "base/Prompts.h"
#include "base/FileNames.h"
#include "base/IconPaths.h"
#include "base/SizeText.h"
#include "browse/DragPayload.h"
#include "rest/CurlConnectionException.h"
#include "rest/FailureText.h"
#include "rest/JSONParser.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "rest/SessionOwner.h"
#include "transfer/DownloadDialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSize>
#include <QStorageInfo>

#include <easylogging++.h>

#include <memory>

const QString LocalTreeModel::remoteItemsType = QStringLiteral("application/vnd.text.list");

LocalTreeModel::LocalTreeModel(Rest *session, QString *localPath, QString *remotePath,
                               QObject *parent)
    : QFileSystemModel(parent),
      freeSpaceReader(&LocalTreeModel::freeSpace),
      rest(session),
      localPath(localPath),
      remotePath(remotePath)
{
    SessionOwner &owner = SessionOwner::instance();
    connect(&owner, &SessionOwner::sessionEnding, this, [this](Rest *ending) {
        if (runningDrop && runningDrop->session == ending)
            runningDrop->session = nullptr;
        if (rest == ending)
            rest = nullptr;
    });
    connect(&owner, &SessionOwner::sessionStarted, this, [this](Rest *started) { rest = started; });
}

Rest *LocalTreeModel::session() const
{
    return rest;
}

QVariant LocalTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();
    switch (role) {
    case Qt::DecorationRole:
        if (index.column() == 0 && index.parent().isValid()) {
            const QString path = isDir(index) ? QStringLiteral(":/images/icons/folderClassic.gif")
                                              : Utils::fileIconPath(fileName(index));
            auto found = icons.constFind(path);
            if (found == icons.constEnd())
                found = icons.insert(path, QIcon(path));
            return found.value();
        }
        return QFileSystemModel::data(index, role);
    case Qt::SizeHintRole:
        return QSize(0, 20);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignVCenter);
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
    if (!data || !parent.isValid() || action != Qt::CopyAction ||
        !data->hasFormat(remoteItemsType))
        return false;
    return dropRemoteItems(data, parent);
}

Qt::DropActions LocalTreeModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

Qt::ItemFlags LocalTreeModel::flags(const QModelIndex &index) const
{
    return QFileSystemModel::flags(index) | Qt::ItemIsDropEnabled;
}

// The drop of remote items on the local tree: the download list is built
// here, on the GUI thread behind a progress dialog, and handed to the
// download dialog.

namespace {

void showBox(const QString &text, const QString &title = QStringLiteral("Error"))
{
    Prompts::warning(text, title);
}

// Logs and shows a failed fetch of the list building; the drop goes on.
void reportFetchFailure(std::exception_ptr failure, const char *connectionLog, const char *restLog,
                        const char *restBox)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MultiFactorAuthenticationException &) {
        LOG(ERROR) << restLog << "multi factor authentication failed";
    } catch (const CurlConnectionException &) {
        LOG(ERROR) << connectionLog;
        showBox(QStringLiteral("Unable to connect to server."));
    } catch (const RestException &e) {
        LOG(ERROR) << restLog << e.response.statusCode << ", Response: " << answerText(e);
        showBox(QLatin1String(restBox) + answerText(e));
    } catch (...) {
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << connectionLog << ": " << text.log;
        showBox(text.user);
    }
}

QString childFolder(const QString &folder, const QString &name)
{
    return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) +
            Utils::sanitizeFileName(name);
}

const ModelItemStatus fresh(Utils::MODELSTATUS::NONE, QString());

} // namespace

bool LocalTreeModel::DownloadDrop::cancelled() const
{
    return !session || (progress && progress->wasCanceled());
}

bool LocalTreeModel::DownloadDrop::pumpEvents() const
{
    QCoreApplication::processEvents();
    return cancelled();
}

qint64 LocalTreeModel::freeSpace(const QString &folder)
{
    // The folder itself, so a volume mounted there is the one measured.
    QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return -1;
    const qint64 available = storage.bytesAvailable();
    return available >= 0 ? available : -1;
}

void LocalTreeModel::setFreeSpaceReader(FreeSpaceReader reader)
{
    freeSpaceReader = reader ? std::move(reader) : FreeSpaceReader(&LocalTreeModel::freeSpace);
}

bool LocalTreeModel::dropRemoteItems(const QMimeData *data, const QModelIndex &parent)
{
    try {
        const QList<DragPayload::Entry> entries = DragPayload::read(data->data(remoteItemsType));
        const QString target =
                isDir(parent) ? filePath(parent) : QFileInfo(filePath(parent)).absolutePath();

        QProgressDialog progress;
        progress.setWindowTitle(QStringLiteral("Fetching remote file list"));
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setRange(0, 0);
        progress.setMinimumWidth(640);
        progress.setMaximumWidth(640);
        progress.setLabelText(QString());
        progress.setMinimumDuration(0);
        progress.show();

        DownloadDrop drop;
        drop.progress = &progress;
        drop.session = rest;
        // A request of the walk may run an event loop (a token prompt) in
        // which the session ends: the walk holds it until it returns, and
        // stops at its next step.
        const std::shared_ptr<Rest> held = SessionOwner::instance().hold(rest);
        runningDrop = &drop;
        const auto forgetDrop = qScopeGuard([this] { runningDrop = nullptr; });
        for (const DragPayload::Entry &entry : entries) {
            if (drop.cancelled())
                break;
            switch (entry.kind) {
            case DragPayload::Entry::Project:
                LOG(INFO) << entry.objectJson;
                addRestProjectToList(drop, JSONParser::parseProject(entry.objectJson), target);
                break;
            case DragPayload::Entry::Folder: {
                LOG(INFO) << entry.objectJson << entry.location;
                const RestFolder folder = JSONParser::parseFolder(entry.objectJson);
                addRestFolderToList(drop, folder, target, entry.location, -1);
                drop.folders << folder;
                break;
            }
            case DragPayload::Entry::Document: {
                LOG(INFO) << entry.objectJson << entry.location;
                int projectId = 0;
                QString path;
                JSONParser::parseProjectPath(entry.location, &projectId, &path);
                // The payload's size is rounded to six digits: no bound.
                addRestDocumentToList(drop, JSONParser::parseDocument(entry.objectJson), target,
                                      projectId, path, -1, 0);
                break;
            }
            case DragPayload::Entry::Invalid:
                LOG(WARNING) << "Dropped entry not understood, left out";
                break;
            }
        }
        if (drop.cancelled()) {
            if (!drop.session)
                LOG(WARNING) << "Download drop ended: the session went while the list was built";
            return true;
        }
        progress.close();

        const qint64 free = freeSpaceReader(target);
        if (free >= 0 && drop.totalSize >= double(free)) {
            Prompts::plain(QStringLiteral("Total download size (%1) exceeds available disk "
                                          "space (%2)")
                                   .arg(humanReadableSize(drop.totalSize),
                                        humanReadableSize(double(free))),
                           QStringLiteral("Warning"));
            return false;
        }
        if (free < 0)
            LOG(WARNING) << "Free space of " << target << " unknown; download not checked";

        DownloadDialog dialog(drop.items, drop.containerCount, drop.documentCount, drop.session,
                              target, drop.statusNames, drop.folders, nullptr);
        dialog.setMinimumSize(806, 408);
        if (dialogRunner)
            dialogRunner(dialog);
        else
            dialog.exec();
        if (localPath)
            *localPath = target;
        return true;
    } catch (...) {
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << "Download drop failed: " << text.log;
        showBox(text.user);
        return false;
    }
}

void LocalTreeModel::appendEntry(DownloadDrop &drop, const DownloadItem &item, int parentIndex,
                                 const QString &remote)
{
    if (drop.items.isEmpty() && remotePath)
        *remotePath = remote;
    drop.items << item;
    if (parentIndex >= 0 && parentIndex < drop.items.size() - 1)
        drop.items[parentIndex].addChild(drop.items.size() - 1);
}

void LocalTreeModel::addRestProjectToList(DownloadDrop &drop, const RestProject &project,
                                          const QString &localFolder)
{
    appendEntry(drop,
                DownloadItem(project.objectType, project.id, project.name, QString(), QString(),
                             QString(), QString(), fresh, {}, localFolder, 0, 0, 0, true, 0, -1),
                -1, QString());
    ++drop.containerCount;
    const int index = drop.items.size() - 1;
    if (drop.progress)
        drop.progress->setLabelText(QStringLiteral("Fetching  ") + project.name);
    if (drop.pumpEvents())
        return;

    QList<RestFolder> folders;
    try {
        folders = drop.session->getRootFolders(project.id);
    } catch (...) {
        reportFetchFailure(std::current_exception(),
                           "Connection error while retreiving the folders of a project",
                           "RestException while retreiving the folders of a project. "
                           "ResponseCode: ",
                           "An error occured while retreiving the folders within a project. "
                           "Error message: ");
        return;
    }
    const QString children = childFolder(localFolder, project.name);
    for (const RestFolder &folder : qAsConst(folders)) {
        if (drop.cancelled())
            return;
        addRestFolderToList(drop, folder, children, project.name, index);
    }
}

void LocalTreeModel::addRestFolderToList(DownloadDrop &drop, const RestFolder &folder,
                                         const QString &localFolder, const QString &remotePath,
                                         int parentIndex)
{
    appendEntry(drop,
                DownloadItem(folder.objectType, folder.id, folder.name, folder.getType().toLower(),
                             remotePath, QString(), QString(), fresh, {}, localFolder, 0, 0, 0,
                             true, 0, parentIndex),
                parentIndex, remotePath);
    ++drop.containerCount;
    const int index = drop.items.size() - 1;
    const QString children = childFolder(localFolder, folder.name);
    const QString childPath = remotePath + QLatin1Char('/') + folder.name;
    if (drop.progress)
        drop.progress->setLabelText(QStringLiteral("Fetching: ") + childPath);
    if (drop.pumpEvents())
        return;

    const QString type = folder.getType().toLower();
    if (type == QLatin1String("documents") || type == QLatin1String("binder") ||
        type == QLatin1String("drawings")) {
        try {
            const QList<RestDocument> documents = drop.session->getFolderDocuments(folder);
            for (const RestDocument &document : documents) {
                if (drop.cancelled())
                    return;
                addRestDocumentToList(drop, document, children, folder.getProjectId(), childPath,
                                      index, document.size);
            }
        } catch (...) {
            reportFetchFailure(std::current_exception(),
                               "Connection error while retreiving the documents of a folder",
                               "RestException while retreiving the documents of a folder. "
                               "ResponseCode: ",
                               "An error occured while retreiving the documents of a folder. "
                               "Error message: ");
        }
    }

    QList<RestFolder> subfolders;
    try {
        if (drop.cancelled())
            return;
        subfolders = drop.session->getFolders(folder.getProjectId(), folder.id);
    } catch (...) {
        reportFetchFailure(std::current_exception(),
                           "Connection error while retreiving the subfolders of a folder",
                           "RestException while retreiving the subfolder of a folder. "
                           "ResponseCode: ",
                           "An error occured while retreiving the subfolders of a folder. "
                           "Error message: ");
        return;
    }
    for (const RestFolder &subfolder : qAsConst(subfolders)) {
        if (drop.cancelled())
            return;
        addRestFolderToList(drop, subfolder, children, childPath, index);
    }
}

void LocalTreeModel::addRestDocumentToList(DownloadDrop &drop, const RestDocument &document,
                                           const QString &localFolder, int projectId,
                                           const QString &remotePath, int parentIndex,
                                           double listedSize)
{
    if (drop.pumpEvents())
        return;
    QString statusName;
    const auto known = drop.statusNames.constFind(projectId);
    if (known != drop.statusNames.constEnd()) {
        statusName = known->value(document.statusId);
    } else {
        try {
            QMap<int, QString> names;
            for (const RestDocumentStatus &status : drop.session->getDocumentStatuses(projectId))
                names.insert(status.id, status.name);
            drop.statusNames.insert(projectId, names);
            statusName = names.value(document.statusId);
        } catch (...) {
            reportFetchFailure(std::current_exception(),
                               "Connection error while retreiving the project statuses",
                               "RestException while retreiving the project statuses. "
                               "ResponseCode: ",
                               "An error occured while retreiving the project statuses. Error "
                               "message: ");
        }
    }
    appendEntry(drop,
                DownloadItem(document.objectType, document.id, document.name, QString(), remotePath,
                             document.description, statusName, fresh, {}, localFolder,
                             document.folderId, 0, projectId, true, document.revisionId,
                             parentIndex),
                parentIndex, remotePath);
    drop.items.last().size = listedSize;
    ++drop.documentCount;
    drop.totalSize += document.size;
}
