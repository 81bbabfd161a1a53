#include "UploadDrop.h"

#include "base/Prompts.h"
#include "browse/KerrelTreeModel.h"
#include "browse/RemoteTreeItem.h"
#include "rest/CurlConnectionException.h"
#include "rest/FailureText.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "rest/RestProject.h"
#include "transfer/UploadDialog.h"
#include "transfer/UploadLookup.h"

#include <QDir>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QUrl>

#include <easylogging++.h>

#include <algorithm>

namespace {

const QString uriList = QStringLiteral("text/uri-list");

bool takesDocuments(const QString &type)
{
    return type.compare(QLatin1String("documents"), Qt::CaseInsensitive) == 0 ||
            type.compare(QLatin1String("drawings"), Qt::CaseInsensitive) == 0;
}

// The log line and the box of a failed drop request; nothing for an
// unanswered multi-factor prompt.
void reportDropFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MultiFactorAuthenticationException &) {
        return;
    } catch (const CurlConnectionException &) {
        LOG(ERROR) << "Network connection error while retreiving the project statuses";
        Prompts::warning(QStringLiteral("Unable to connect to server"));
    } catch (const RestException &e) {
        const QString details = QString::number(e.response.statusCode) +
                QStringLiteral(", response: ") + e.response.body;
        LOG(ERROR) << "Rest exception occured while retreiving the project statuses. Response "
                      "code: "
                   << details;
        Prompts::warning(QStringLiteral("An error occured while retreiving the project statuses. "
                                        "Response code: ") +
                         details);
    } catch (...) {
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << "Upload drop failed: " << text.log;
        Prompts::warning(text.user);
    }
}

// A local path as it may stand in one log line.
QString loggablePath(const QString &path)
{
    QString out;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Why a dropped entry is left out of the upload, or null when it is taken.
QString skipReason(const QFileInfo &entry)
{
    if (entry.isSymLink())
        return QStringLiteral("it is a symbolic link");
    if (entry.isHidden())
        return QStringLiteral("it is hidden");
    if (!entry.isReadable())
        return QStringLiteral("it is not readable");
    return QString();
}

} // namespace

namespace UploadDrop {

void addFileInfoToList(QList<UploadItem> &list, const QFileInfo &entry, int parentIndex,
                       int &fileCount, int &folderCount, const RestDocumentStatus &defaultStatus,
                       const QList<RestDocument> &remoteDocuments,
                       const QList<RestFolder> &remoteFolders, int projectId, Rest *rest,
                       QString *localPath)
{
    const QString reason = skipReason(entry);
    if (!reason.isNull()) {
        // Left out as the rules say; the log tells the user why it is missing.
        LOG(WARNING) << "Upload drop skips " << loggablePath(entry.absoluteFilePath()) << ": "
                     << reason;
        return;
    }
    const bool file = entry.isFile();
    QString description;
    if (file) {
        if (const auto document = UploadLookup::findDocument(remoteDocuments, entry.fileName()))
            description = document->description;
    }
    list << UploadItem(entry, file ? defaultStatus : RestDocumentStatus(0, QString(), 0),
                       ModelItemStatus(Utils::MODELSTATUS::NONE, QString()), description, {},
                       parentIndex, -1, true, {}, 0, 0);
    if (list.size() == 1 && localPath)
        *localPath = file ? entry.canonicalPath() : entry.canonicalFilePath();
    const int index = list.size() - 1;
    if (parentIndex != -1)
        list[parentIndex].addChild(index);
    if (file) {
        ++fileCount;
        return;
    }
    ++folderCount;
    QList<RestDocument> documents;
    QList<RestFolder> folders;
    if (const auto remote = UploadLookup::findFolder(remoteFolders, entry.fileName())) {
        // Folders without documents answer with nothing, without a request.
        documents = rest->getFolderDocuments(*remote);
        folders = rest->getFolders(projectId, remote->id);
    }
    // Hidden entries are listed too, so that the builder logs them as it skips them.
    const QFileInfoList content =
            QDir(entry.canonicalFilePath())
                    .entryInfoList(QDir::Dirs | QDir::Files | QDir::NoSymLinks |
                                           QDir::NoDotAndDotDot | QDir::Hidden,
                                   QDir::Name);
    for (const QFileInfo &child : content) {
        addFileInfoToList(list, child, index, fileCount, folderCount, defaultStatus, documents,
                          folders, projectId, rest, localPath);
    }
}

void openUploadDialog(const UploadDropRequest &request, Rest *session)
{
    UploadDialog dialog(request.destination.get(), request.items, request.folderCount,
                        request.fileCount, request.destinationText, request.statuses, session,
                        request.droppedFolders, nullptr);
    dialog.setMinimumSize(836, 408);
    dialog.exec();
}

} // namespace UploadDrop

bool KerrelTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction, int, int,
                                   const QModelIndex &parent)
{
    if (!parent.isValid() || !data || !data->hasFormat(uriList) || !rest)
        return false;
    try {
        return buildUpload(data, parent);
    } catch (...) {
        reportDropFailure(std::current_exception());
        return false;
    }
}

bool KerrelTreeModel::buildUpload(const QMimeData *data, const QModelIndex &parent)
{
    RemoteTreeItem *node = getItem(parent);
    QModelIndex destinationIndex = parent.sibling(parent.row(), 0);
    if (node && node->isDocument()) {
        node = node->parent();
        destinationIndex = destinationIndex.parent();
    }
    if (!node || !node->object() || !(node->isFolder() || node->isProject()))
        return false;

    UploadDropRequest request;
    QList<RestDocument> documents;
    QList<RestFolder> folders;
    int projectId = 0;
    if (node->isFolder()) {
        const auto *folder = static_cast<const RestFolder *>(node->object());
        if (!getItem(parent)->isDocument() && !takesDocuments(folder->getType())) {
            Prompts::plain(QStringLiteral("It is not possible to upload documents to a folder "
                                          "of type '") +
                                   folder->getType() + QStringLiteral("'."),
                           QStringLiteral("Error"));
            return false;
        }
        projectId = folder->getProjectId();
        documents = rest->getFolderDocuments(*folder);
        folders = rest->getFolders(projectId, folder->id);
        request.destination = std::make_shared<RestFolder>(*folder);
    } else {
        const auto *project = static_cast<const RestProject *>(node->object());
        projectId = project->id;
        folders = rest->getRootFolders(projectId);
        request.destination = std::make_shared<RestProject>(*project);
    }
    request.destinationText = remotePath(node);
    request.statuses = rest->getDocumentStatuses(projectId);
    if (request.statuses.isEmpty()) {
        Prompts::warning(QStringLiteral("The project has no document statuses, so nothing can be "
                                        "uploaded to it."));
        return false;
    }

    QList<QUrl> urls = data->urls();
    std::sort(urls.begin(), urls.end(), [](const QUrl &a, const QUrl &b) {
        return a.toLocalFile() < b.toLocalFile();
    });
    for (const QUrl &url : qAsConst(urls)) {
        const QFileInfo entry(url.toLocalFile());
        if (url.toLocalFile().isEmpty())
            continue;
        UploadDrop::addFileInfoToList(request.items, entry, -1, request.fileCount,
                                      request.folderCount, request.statuses.first(), documents,
                                      folders, projectId, rest, localPath);
        if (entry.isDir())
            request.droppedFolders << entry;
    }
    // A drop whose entries were all skipped still opens the dialog, on the empty list.

    // The dialog runs after the drop has returned, so the drag source's own
    // event loop has ended; the destination is found again by a persistent index.
    const QPersistentModelIndex place(destinationIndex);
    QMetaObject::invokeMethod(
            this,
            [this, request, place] {
                try {
                    if (uploadDialogOpener)
                        uploadDialogOpener(request, rest);
                    else
                        UploadDrop::openUploadDialog(request, rest);
                    if (place.isValid())
                        expandSlot(place);
                    emit reSort();
                } catch (...) {
                    reportDropFailure(std::current_exception());
                }
            },
            Qt::QueuedConnection);
    return true;
}
