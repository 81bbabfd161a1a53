#include "browse/KerrelTreeModel.h"

#include "base/Prompts.h"
#include "browse/RemoteTreeItem.h"
#include "browse/UploadDrop.h"
#include "rest/CurlConnectionException.h"
#include "rest/FailureText.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "rest/RestProject.h"
#include "rest/SessionOwner.h"
#include "rest/UnreadableAnswerException.h"

#include <QFileInfo>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QUrl>

#include <easylogging++.h>

#include <algorithm>
#include <memory>

// Local files dropped on the remote tree: the upload list and its dialog.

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
    } catch (const UnreadableAnswerException &e) {
        const QString text = QString::fromUtf8(e.what());
        LOG(ERROR) << "Rest exception occured while retreiving the project statuses. " << text;
        Prompts::warning(
                QStringLiteral("An error occured while retreiving the project statuses. ") + text);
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

} // namespace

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
    // A request may open a prompt (a multi-factor token) in which the session
    // ends: the drop holds it until its requests are back.
    const std::shared_ptr<Rest> session = rest.hold();
    if (!session)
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
        documents = session->getFolderDocuments(*folder);
        folders = session->getFolders(projectId, folder->id);
        request.destination = std::make_shared<RestFolder>(*folder);
    } else {
        const auto *project = static_cast<const RestProject *>(node->object());
        projectId = project->id;
        folders = session->getRootFolders(projectId);
        request.destination = std::make_shared<RestProject>(*project);
    }
    request.destinationText = remotePath(node);
    request.statuses = session->getDocumentStatuses(projectId);
    if (request.statuses.isEmpty()) {
        Prompts::warning(QStringLiteral("The project has no document statuses, so nothing can be "
                                        "uploaded to it."));
        return false;
    }

    QList<QUrl> urls = data->urls();
    std::sort(urls.begin(), urls.end(),
              [](const QUrl &a, const QUrl &b) { return a.toLocalFile() < b.toLocalFile(); });
    for (const QUrl &url : qAsConst(urls)) {
        const QFileInfo entry(url.toLocalFile());
        if (url.toLocalFile().isEmpty())
            continue;
        UploadDrop::addFileInfoToList(request.items, entry, -1, request.fileCount,
                                      request.folderCount, request.statuses.first(), documents,
                                      folders, projectId, session, localPath);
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
                // The session may have been closed before the dialog's turn came.
                if (!rest)
                    return;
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
