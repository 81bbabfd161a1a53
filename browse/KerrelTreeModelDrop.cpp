#include "browse/KerrelTreeModel.h"

#include "base/Prompts.h"
#include "browse/DropProgress.h"
#include "browse/RemoteTreeItem.h"
#include "browse/UploadDrop.h"
#include "rest/RestProject.h"
#include "transfer/TransferCallFailures.h"

#include <QMimeData>
#include <QPersistentModelIndex>

#include <memory>

// Local files dropped on the remote tree: the upload list and its dialog.

namespace {

const QString uriList = QStringLiteral("text/uri-list");

bool takesDocuments(const QString &type)
{
    return type.compare(QLatin1String("documents"), Qt::CaseInsensitive) == 0 ||
            type.compare(QLatin1String("drawings"), Qt::CaseInsensitive) == 0;
}

// The log line and the box of a failed drop; its requests name the project
// statuses, the first thing it asks for.
void reportDropFailure(std::exception_ptr failure)
{
    TransferCallFailures::Subject subject;
    subject.what = QStringLiteral("project statuses");
    TransferCallFailures::uploadDrop.settle(subject, failure);
}

} // namespace

bool KerrelTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction, int, int,
                                   const QModelIndex &parent)
{
    if (!parent.isValid() || !data || !data->hasFormat(uriList) || !rest)
        return false;
    try {
        return startUpload(data, parent);
    } catch (...) {
        reportDropFailure(std::current_exception());
        return false;
    }
}

// The project or folder a drop on parent lands in, and its index: a drop on
// a document goes to the document's folder. Null for anything else.
RemoteTreeItem *KerrelTreeModel::uploadDestination(const QModelIndex &parent, QModelIndex *index)
{
    RemoteTreeItem *node = getItem(parent);
    *index = parent.sibling(parent.row(), 0);
    if (node && node->isDocument()) {
        node = node->parent();
        *index = index->parent();
    }
    if (!node || !node->object() || !(node->isFolder() || node->isProject()))
        return nullptr;
    return node;
}

// Whether the destination takes documents, and its copy in request. A folder
// dropped on itself must take them; one reached through its document is
// taken as it is.
bool KerrelTreeModel::takesUpload(const RemoteTreeItem *node, const QModelIndex &parent,
                                  UploadDropRequest *request)
{
    if (node->isProject()) {
        request->destination =
                std::make_shared<RestProject>(*static_cast<const RestProject *>(node->object()));
        return true;
    }
    const auto *folder = static_cast<const RestFolder *>(node->object());
    if (!getItem(parent)->isDocument() && !takesDocuments(folder->getType())) {
        Prompts::plain(QStringLiteral("It is not possible to upload documents to a folder "
                                      "of type '") +
                               folder->getType() + QStringLiteral("'."),
                       QStringLiteral("Error"));
        return false;
    }
    request->destination = std::make_shared<RestFolder>(*folder);
    return true;
}

bool KerrelTreeModel::startUpload(const QMimeData *data, const QModelIndex &parent)
{
    // The progress window is application-modal: no drop comes while a list
    // is built, but one given by code is refused.
    if (uploadBuilder)
        return false;
    QModelIndex destinationIndex;
    const RemoteTreeItem *node = uploadDestination(parent, &destinationIndex);
    UploadDropRequest request;
    if (!node || !takesUpload(node, parent, &request) || !rest.hold())
        return false;
    request.destinationText = remotePath(node);
    request.remote = std::make_shared<TransferRemote>(rest);
    uploadProgress = makeDropProgress();
    QProgressDialog *progress = uploadProgress.get();
    uploadBuilder = std::make_unique<UploadListBuilder>(
            request,
            UploadListBuilder::Progress{
                    [progress](const QString &label) { progress->setLabelText(label); },
                    [progress] { return progress->wasCanceled(); },
                    [this](const QString &place) {
                        if (localPath)
                            *localPath = place;
                    }});
    const QPersistentModelIndex place(destinationIndex);
    uploadBuilder->start(data->urls(), [this, place](UploadListBuilder::Outcome outcome) {
        uploadListed(outcome, place);
    });
    return true;
}

void KerrelTreeModel::uploadListed(UploadListBuilder::Outcome outcome,
                                   const QPersistentModelIndex &place)
{
    const std::unique_ptr<UploadListBuilder> builder = std::move(uploadBuilder);
    uploadProgress.reset();
    if (outcome == UploadListBuilder::Outcome::Failed)
        reportDropFailure(builder->failure());
    // A drop whose entries were all skipped still opens the dialog, on the empty list.
    if (outcome == UploadListBuilder::Outcome::Built)
        openUploadDialogLater(builder->request(), place);
}

// The dialog runs after the drop has returned, so the drag source's own
// event loop has ended, and apart from the walk that built its list; the
// destination is found again by a persistent index.
void KerrelTreeModel::openUploadDialogLater(const UploadDropRequest &request,
                                            const QPersistentModelIndex &place)
{
    QMetaObject::invokeMethod(
            this,
            [this, request, place] {
                // The session may have been closed before the dialog's turn came.
                if (!rest)
                    return;
                try {
                    if (uploadDialogOpener)
                        uploadDialogOpener(request);
                    else
                        UploadDrop::openUploadDialog(request);
                    if (place.isValid())
                        expandSlot(place);
                    emit reSort();
                } catch (...) {
                    reportDropFailure(std::current_exception());
                }
            },
            Qt::QueuedConnection);
}
