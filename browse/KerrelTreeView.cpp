/*
 * Every signal this view answers (expansion, double click, context menu and the menu actions) runs
 * inside guarded, so a throw becomes a logged error and a warning box instead of leaving the slot.
 * cacheModels has to run once the model is set: nodeAt and the actions map view indexes through
 * the cached proxy to KerrelTreeModel nodes, and they return early while either pointer is null. A
 * document node's working copy is built from the document and its parent folder. contextMenuFor
 * picks one of three menus from whether that copy exists and differs, and stores the index the
 * menu actions read later. Actions that talk to the server hold the cached session while they run,
 * then refetch the document's folder and sort again.
 */
#include "browse/KerrelTreeView.h"

#include "base/OpenFile.h"
#include "base/Prompts.h"
#include "browse/KerrelTreeModel.h"
#include "browse/RemoteTreeColumns.h"
#include "browse/RemoteTreeItem.h"
#include "browse/TreeViewSetup.h"
#include "browse/UploadDrop.h"
#include "browse/WorkingCopy.h"
#include "rest/FailureText.h"
#include "rest/Rest.h"
#include "rest/SessionOwner.h"
#include "transfer/TransferCallFailures.h"
#include "transfer/UploadItem.h"

#include <QAbstractProxyModel>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>

#include <optional>

#include <easylogging++.h>

namespace {

// Runs one user action; nothing it throws leaves the slot.
template<typename Action>
void guarded(const char *what, Action action)
{
    try {
        action();
    } catch (...) {
        // describeFailure gives two texts from one failure: the log line gets the detailed one,
        // prefixed by the action's name, and the user sees the other.
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << what << ": " << text.log;
        Prompts::warning(text.user);
    }
}

bool askYesNo(const QString &text)
{
    // The box's default button is No, so dismissing it counts as a refusal and the caller goes no
    // further.
    return Prompts::ask(Prompts::Icon::NoIcon, QString(), text, Prompts::Yes | Prompts::No,
                        Prompts::No) == Prompts::Yes;
}

const RestFolder *folderOf(const RemoteTreeItem *node)
{
    // A null node, or a node whose parent is not a folder, yields null; every caller reads that as
    // "not a document in a folder" and does nothing.
    const RemoteTreeItem *parent = node ? node->parent() : nullptr;
    return parent && parent->isFolder() ? static_cast<const RestFolder *>(parent->object())
                                        : nullptr;
}

const RestDocument *documentOf(const RemoteTreeItem *node)
{
    // The static cast relies on isDocument: only a document node's object is read as a
    // RestDocument.
    return node && node->isDocument() ? static_cast<const RestDocument *>(node->object()) : nullptr;
}

// The working copy of a document's node; none for any other node.
std::optional<WorkingCopy> workingCopyOf(const RemoteTreeItem *node)
{
    const RestDocument *document = documentOf(node);
    const RestFolder *folder = folderOf(node);
    // A document whose parent is not a folder gets no working copy, so a right click on it shows
    // no menu.
    if (!document || !folder)
        return std::nullopt;
    return WorkingCopy::of(*folder, *document);
}

} // namespace

KerrelTreeView::KerrelTreeView(QWidget *parent) : QTreeView(parent)
{
    // A changed working copy goes up through the upload dialog, whose
    // processor makes it a revision of the document of the same name.
    revisionUploadDialog = [](const RestFolder &destination, const UploadList &items,
                              const QList<RestDocumentStatus> &statuses,
                              const SessionHandle &session) {
        UploadDropRequest request;
        request.destination = std::make_shared<RestFolder>(destination);
        request.items = items;
        // The count is fixed at one because this path always gets a single-item list (see
        // uploadRevisionClickedSlot).
        request.fileCount = 1;
        request.statuses = statuses;
        request.remote = std::make_shared<TransferRemote>(session);
        UploadDrop::openUploadDialog(request);
    };
    connect(this, &QTreeView::expanded, this, &KerrelTreeView::onExpanded);
    // Only the session this view holds is dropped. After that, hold() gives nothing and the
    // actions return before any request.
    connect(&SessionOwner::instance(), &SessionOwner::sessionClosing, this,
            [this](const SessionHandle &closing) {
                if (closing == rest)
                    rest.reset();
            });
    connect(this, &QTreeView::doubleClicked, this, &KerrelTreeView::onDoubleClicked);

    setUpTransferTreeView(this);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &KerrelTreeView::onCustomContextMenu);

    // Each entry's triggered signal calls a member slot. The same slot may sit in several menus
    // and always acts on contextIndex.
    const auto addEntry = [this](QMenu *menu, const QString &text, void (KerrelTreeView::*slot)()) {
        connect(menu->addAction(text), &QAction::triggered, this, slot);
    };
    const QString open = QStringLiteral("Open");
    const QString openAndLock = QStringLiteral("Open And Lock");
    const QString removeLocal = QStringLiteral("Remove local file");

    // openMenu serves a document with no local copy, changedCopyMenu one whose copy differs from
    // the server, and localCopyMenu one whose copy matches. All three are children of the view, so
    // Qt deletes them with it.
    openMenu = new QMenu(this);
    addEntry(openMenu, open, &KerrelTreeView::openItemClickedSlot);
    addEntry(openMenu, openAndLock, &KerrelTreeView::openAndLockItemClickedSlot);

    changedCopyMenu = new QMenu(this);
    addEntry(changedCopyMenu, QStringLiteral("Upload changes as revision"),
             &KerrelTreeView::uploadRevisionClickedSlot);
    addEntry(changedCopyMenu, QStringLiteral("Discard local changes"),
             &KerrelTreeView::discardLocalChangesClickedSlot);
    addEntry(changedCopyMenu, removeLocal, &KerrelTreeView::removeLocalFileClickedSlot);

    localCopyMenu = new QMenu(this);
    addEntry(localCopyMenu, open, &KerrelTreeView::openItemClickedSlot);
    addEntry(localCopyMenu, openAndLock, &KerrelTreeView::openAndLockItemClickedSlot);
    addEntry(localCopyMenu, removeLocal, &KerrelTreeView::removeLocalFileClickedSlot);
}

KerrelTreeView::~KerrelTreeView() = default;

void KerrelTreeView::cacheModels()
{
    // If the view's model is not a proxy, or the proxy's source is not a KerrelTreeModel, both
    // pointers end up null and the session is empty.
    proxyModel = qobject_cast<QAbstractProxyModel *>(QTreeView::model());
    treeModel = proxyModel ? qobject_cast<KerrelTreeModel *>(proxyModel->sourceModel()) : nullptr;
    rest = treeModel ? treeModel->session() : SessionHandle();
    // UniqueConnection stops repeated calls to cacheModels from connecting fetchFailed more than
    // once.
    if (treeModel)
        connect(treeModel, &KerrelTreeModel::fetchFailed, this, &KerrelTreeView::closeFailedNode,
                Qt::UniqueConnection);
}

// An index from a source model other than the proxy's current one is ignored rather than mapped
// through the wrong model.
void KerrelTreeView::closeFailedNode(const QModelIndex &sourceIndex)
{
    // Left open, the node would stay empty: only an expansion fetches again.
    if (proxyModel && sourceIndex.model() == proxyModel->sourceModel())
        collapse(proxyModel->mapFromSource(sourceIndex));
}

void KerrelTreeView::setRevisionUploadDialog(RevisionUploadDialog dialog)
{
    revisionUploadDialog = std::move(dialog);
}

RemoteTreeItem *KerrelTreeView::nodeAt(const QModelIndex &viewIndex) const
{
    if (!treeModel || !proxyModel)
        return nullptr;
    // The view index has to go through the proxy first, because sorting makes view rows differ
    // from model rows.
    return treeModel->getItem(proxyModel->mapToSource(viewIndex));
}

void KerrelTreeView::onExpanded(const QModelIndex &index)
{
    guarded("Expanding a remote folder", [&] {
        if (!treeModel || !proxyModel)
            return;
        // The model is given the source index; its rows may change, so the view sorts again
        // afterwards.
        treeModel->expandSlot(proxyModel->mapToSource(index));
        reSort();
    });
}

void KerrelTreeView::reSort()
{
    // Reapplies whatever the header shows, for example column 2 descending, after rows changed
    // outside a sort.
    sortByColumn(header()->sortIndicatorSection(), header()->sortIndicatorOrder());
}

void KerrelTreeView::onDoubleClicked(const QModelIndex &index)
{
    guarded("Opening a document", [&] { openItem(nodeAt(index), index, false); });
}

void KerrelTreeView::openItemClickedSlot()
{
    guarded("Opening a document", [&] { openItem(nodeAt(contextIndex), contextIndex, false); });
}

void KerrelTreeView::openAndLockItemClickedSlot()
{
    guarded("Opening a document", [&] { openItem(nodeAt(contextIndex), contextIndex, true); });
}

// A folder or project does nothing here: only a document whose parent is a folder is opened.
void KerrelTreeView::openItem(RemoteTreeItem *node, const QModelIndex &index, bool lock)
{
    const RestDocument *document = documentOf(node);
    const RestFolder *folder = folderOf(node);
    if (!document || !folder || !treeModel)
        return;
    // Held while its requests run: a prompt of one (a multi-factor token) may
    // see the session closed.
    const std::shared_ptr<Rest> held = rest.hold();
    if (!held)
        return;

    // Download access is checked per folder before anything touches the disk.
    if (!held->getFolderAccess(folder->id).canDownload) {
        // A single-button box whose Yes button is relabelled Ok.
        Prompts::ask(Prompts::Icon::NoIcon, QStringLiteral("No download access"),
                     QStringLiteral("You do not have download access on the folder '") +
                             folder->name + QStringLiteral("'."),
                     Prompts::Yes, Prompts::Yes, {{Prompts::Yes, QStringLiteral("Ok")}});
        return;
    }

    // Boxes below run event loops: keep values and a persistent place only.
    const WorkingCopy copy = WorkingCopy::of(*folder, *document);
    const int documentId = document->id;
    // The source index of the document's folder, kept persistent so it still finds the folder if
    // rows move while boxes are open.
    const QPersistentModelIndex folderPlace(proxyModel->mapToSource(index).parent());
    if (!copy.makeFolder())
        return; // the user or the log was told why

    if (copy.exists()) {
        // While an open of this document is already pending, a second open is dropped.
        if (treeModel->isOpenPending(documentId))
            return;
        if (!lock) {
            // An open without a lock uses the existing copy as it is, even if it was changed.
            Utils::openFileOrTell(copy.path(), copy.name());
            return;
        }
        // A locked open fetches the copy anew; a changed copy is only
        // replaced when the user agrees to lose the changes.
        if (!removeLocalFile(copy))
            return;
    }
    // The open is not done here but recorded in the model with the copy's path and the lock flag.
    // The folder is then fetched again and sorted.
    treeModel->setPendingOpen(copy.folderId(), documentId, copy.path(), lock);
    if (folderPlace.isValid())
        treeModel->expandSlot(folderPlace);
    reSort();
}

QMenu *KerrelTreeView::contextMenuFor(const QModelIndex &index)
{
    contextIndex = index;
    // contextIndex is set first, so it names the clicked row even when no menu is shown.
    const std::optional<WorkingCopy> copy = workingCopyOf(nodeAt(index));
    if (!copy)
        return nullptr;
    if (!copy->exists())
        return openMenu;
    // differs() is checked every time the menu opens, so a copy edited since the last fetch gets
    // the changed-copy menu.
    return copy->differs() ? changedCopyMenu : localCopyMenu;
}

void KerrelTreeView::onCustomContextMenu(const QPoint &point)
{
    guarded("Showing the context menu", [&] {
        // exec blocks until the menu closes; a chosen action's slot runs and reads contextIndex.
        if (QMenu *menu = contextMenuFor(indexAt(point)))
            menu->exec(viewport()->mapToGlobal(point));
    });
}

void KerrelTreeView::uploadRevisionClickedSlot()
{
    guarded("Uploading changes as revision", [&] {
        RemoteTreeItem *node = nodeAt(contextIndex);
        const RestDocument *document = documentOf(node);
        const RestFolder *folder = folderOf(node);
        if (!document || !folder || !treeModel)
            return;
        // Held while its requests run: a prompt of one (a multi-factor token) may
        // see the session closed.
        const std::shared_ptr<Rest> held = rest.hold();
        if (!held)
            return;
        // A request below may run a prompt: keep values only.
        const RestFolder destination = *folder;
        const WorkingCopy copy = WorkingCopy::of(*folder, *document);
        const QPersistentModelIndex place(proxyModel->mapToSource(contextIndex).parent());
        // With no local path there is no file to send.
        if (copy.path().isNull())
            return;

        QList<RestDocumentStatus> statuses;
        // A failure of the status request is handled inside revisionUpload.run; only ok() is
        // checked here.
        const auto asked = TransferCallFailures::revisionUpload.run(
                {}, [&] { statuses = held->getDocumentStatuses(destination.getProjectId()); });
        if (!asked.ok())
            return;
        if (statuses.isEmpty()) {
            Prompts::warning(QStringLiteral("The project has no document statuses, so no "
                                            "revision can be uploaded."));
            return;
        }

        // The revision takes the project's first document status, starts with no model status and
        // is selected in the dialog.
        UploadItem item = UploadItem::of(QFileInfo(copy.path()))
                                  .withDocumentStatus(statuses.first())
                                  .withStatus(ModelItemStatus(Utils::MODELSTATUS::NONE, QString()))
                                  .withSelected(true);
        // The working copy's name may be a sanitised one; the revision goes
        // to the document of the original name.
        if (QFileInfo(copy.path()).fileName() != copy.name())
            item.remoteName = copy.name();
        // Ended meanwhile: no dialog on it.
        if (!rest)
            return;
        if (!revisionUploadDialog) {
            LOG(WARNING) << "No upload dialog to send " << copy.path() << " as a revision.";
            return;
        }
        // The dialog gets the view's session handle rather than held, so a closing session resets
        // it the same way.
        revisionUploadDialog(destination, {item}, statuses, rest);
        // After the dialog, the folder is fetched again so the new revision is listed.
        if (place.isValid())
            treeModel->expandSlot(place);
        reSort();
    });
}

void KerrelTreeView::discardLocalChangesClickedSlot()
{
    guarded("Discarding local changes", [&] {
        const RemoteTreeItem *node = nodeAt(contextIndex);
        const RestDocument *document = documentOf(node);
        const RestFolder *folder = folderOf(node);
        if (!document || !folder)
            return;
        // Held while its requests run: a prompt of one (a multi-factor token) may
        // see the session closed.
        const std::shared_ptr<Rest> held = rest.hold();
        if (!held)
            return;
        const WorkingCopy copy = WorkingCopy::of(*folder, *document);
        const int documentId = document->id;
        // The listed size is copied now because a later prompt may change the tree under the
        // document pointer.
        const double listedSize = document->size;
        if (!copy.makeFolder())
            return;
        if (!askYesNo(QStringLiteral("You are about to override you local changes to file '") +
                      copy.name() +
                      QStringLiteral("' with the latest revision on the server. Are you sure?")))
            return;
        // The write check comes after the question, so a read-only copy stops the download only
        // once the user has agreed.
        if (!Utils::checkFileWritable(copy.path(), copy.name()))
            return;
        // A failed download is handled inside latestRevision.run; the local state below is
        // refreshed in either case.
        TransferCallFailures::latestRevision.run({}, [&] {
            held->downloadDocument(copy.folderId(), documentId, copy.path(), false, listedSize);
        });
        refreshLocalState(contextIndex);
    });
}

void KerrelTreeView::removeLocalFileClickedSlot()
{
    guarded("Removing a local file", [&] {
        if (const std::optional<WorkingCopy> copy = workingCopyOf(nodeAt(contextIndex)))
            removeLocalFile(*copy);
        // The refresh runs even when there was no copy or the removal was refused.
        refreshLocalState(contextIndex);
    });
}

bool KerrelTreeView::removeLocalFile(const WorkingCopy &copy)
{
    // A copy that matches the server is removed without asking.
    if (copy.differs() &&
        !askYesNo(QStringLiteral("You are about to delete local file '") + copy.name() +
                  QStringLiteral("' which is different from the latest revision on the server. "
                                 "Are you sure?")))
        return false;
    if (copy.path().isNull() || !Utils::checkFileWritable(copy.path(), copy.name()))
        return false;
    copy.remove();
    // Success means the file is gone; remove's own result is not used.
    return !copy.exists();
}

void KerrelTreeView::refreshLocalState(const QModelIndex &viewIndex)
{
    if (!treeModel)
        return;
    // The model's local states are marked stale. Only the local-column cell of the same row is
    // repainted, for example row 4 gives the cell (4, LocalColumn).
    treeModel->invalidateLocalStatus();
    const QModelIndex cell = viewIndex.sibling(viewIndex.row(), RemoteTreeColumns::LocalColumn);
    if (cell.isValid())
        update(cell);
}
