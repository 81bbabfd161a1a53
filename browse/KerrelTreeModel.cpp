/*
 * A Qt item model over a tree of RemoteTreeItem nodes, whose invisible root holds the listed
 * projects. Each index carries its parent node as its internal pointer, so every lookup goes
 * through the parent's child list. expandSlot fetches a project's folders, or a folder's
 * subfolders and documents, over a held session. An expanding flag and a QPointer guard this,
 * because requests can run nested event loops, and failure boxes are shown only after the nodes
 * are built. Working-copy states are read with one disk listing per folder, cached by generation
 * and lifetime, and stamped into rows by listing number. Document opens are handed to
 * WorkingCopyOpens, which start once a folder's rows arrive and repaint those rows as they change.
 */
#include "browse/KerrelTreeModel.h"

#include "base/FileNames.h"
#include "base/FolderHandle.h"
#include "base/IconPaths.h"
#include "base/Prompts.h"
#include "base/SizeText.h"
#include "browse/RemoteTreeItem.h"
#include "browse/WorkingCopy.h"
#include "rest/CurlConnectionException.h"
#include "rest/Rest.h"
#include "rest/RestProject.h"
#include "rest/SessionOwner.h"
#include "transfer/DragPayload.h"
#include "transfer/TransferCallFailures.h"

#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QProgressDialog>
#include <QSize>
#include <QUrl>

#include <easylogging++.h>

#include <algorithm>
#include <memory>

using namespace RemoteTreeColumns;

namespace {

// A folder's working copies are listed at most this often, so painting and
// sorting thousands of rows stay cheap; a changed copy still shows at the
// next repaint after this.
constexpr qint64 localStatusLifetimeMs = 1500;
// A folder's listing of working copies lives at least this many times as long
// as it took.
constexpr qint64 listingKeptFor = 4;

// Folder types compared with the service's type strings: the first three hold documents, and
// separators never become rows.
const QString typeDocuments = QStringLiteral("documents");
const QString typeDrawings = QStringLiteral("drawings");
const QString typeBinder = QStringLiteral("binder");
const QString typeSeparator = QStringLiteral("separator");

// Only folders of these types get a documents request on expansion and count their items in
// hasChildren.
bool hasDocuments(const RestFolder &folder)
{
    const QString type = folder.getType();
    return type == typeDocuments || type == typeDrawings || type == typeBinder;
}

// The static_cast relies on isFolder meaning the object is a RestFolder; null nodes and
// non-folders give null.
RestFolder *folderOf(const RemoteTreeItem *node)
{
    return node && node->isFolder() ? static_cast<RestFolder *>(node->object()) : nullptr;
}

// The dynamic_cast makes any non-document object, such as a project, a folder or the root's, give
// null.
const RestDocument *documentOf(const RemoteTreeItem *node)
{
    if (!node || !node->object())
        return nullptr;
    return dynamic_cast<const RestDocument *>(node->object());
}

// Runs one request of an expansion; false when it failed, its box text (if
// any) added to the failures.
template<typename Request>
bool fetch(const QString &subject, QStringList &failures, Request request)
{
    // The box text may be empty; showFailures skips empty texts, so a failure can be counted
    // without a box.
    TransferCallFailures::Subject asked;
    asked.what = subject;
    const auto outcome = TransferCallFailures::treeListing.run(asked, request);
    if (outcome.failed)
        failures << outcome.shown;
    return outcome.ok();
}

} // namespace

KerrelTreeModel::KerrelTreeModel(const SessionHandle &session, QString *, QString *localPath,
                                 QObject *parent)
    : QAbstractItemModel(parent), rest(session), localPath(localPath)
{
    // Started first, so every cached listing's readAt and lifetime are measured on this one clock.
    clock.start();
    connect(&opens, &WorkingCopyOpens::changed, this, &KerrelTreeModel::repaintDocument);
    // A finished download changed its working copy.
    connect(&opens, &WorkingCopyOpens::finished, this, [this](int documentId) {
        // Forgetting the cache first makes the repaint read the new copy's size rather than a
        // cached state.
        invalidateLocalStatus();
        repaintDocument(documentId);
    });
    // A closing session: the opens stop, and the tree keeps nothing of it.
    connect(&SessionOwner::instance(), &SessionOwner::sessionClosing, this,
            [this](const SessionHandle &closing) {
                // Only this tree's own session matters; other sessions closing leave the tree
                // alone.
                if (closing != rest)
                    return;
                // The opens stop before the handle is reset, so none of them continues on the
                // session being dropped.
                stopOpens();
                rest.reset();
            });
    // Coming back from the application that edits a working copy shows its
    // new state at once.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        invalidateLocalStatus();
                });
    // Projects are fetched synchronously, as the last step of construction.
    listProjects();
}

SessionHandle KerrelTreeModel::session() const
{
    return rest;
}

KerrelTreeModel::~KerrelTreeModel()
{
    delete rootItem;
}

void KerrelTreeModel::listProjects()
{
    QList<RestProject> projects;
    QString failure;
    bool sessionLost = false;
    // Held while asked: a token prompt of the request may see the session closed.
    const std::shared_ptr<Rest> session = rest.hold();
    TransferCallFailures::Subject asked;
    asked.what = QStringLiteral("projects");
    // run catches the request's failure and reports it through outcome; a missing session is
    // thrown as a connection failure, so it is reported the same way.
    const auto outcome = TransferCallFailures::treeListing.run(asked, [&] {
        if (!session)
            throw CurlConnectionException(QStringLiteral("No session to the service"));
        projects = session->getProjects();
    });
    failure = outcome.shown;
    sessionLost = outcome.failed && outcome.kind == TransferCallFailures::Failure::SessionLost;
    // The root is built in every case, failure included, so getItem and rowCount always have a
    // root. Its childCount is the number of projects that came back, including those skipped
    // below.
    rootItem =
            new RemoteTreeItem(new RestObject(QString(), 0, QString(), projects.size()), nullptr);
    // A lost session is not "no projects": the window signs in again for it.
    if (!failure.isEmpty() || sessionLost) {
        if (!failure.isEmpty())
            Prompts::warning(failure);
        return;
    }
    if (projects.isEmpty()) {
        infoText = QStringLiteral(
                "There are no accessible projects to display, contact your administrator.");
        return;
    }
    // A single free project gets an explanation instead of an empty tree.
    if (projects.size() == 1 && projects.first().free) {
        infoText = QStringLiteral("The current version of Orvani Vantu Transfer only supports "
                                  "Orvani Vantu Premium projects.\nOrvani Vantu Free support is "
                                  "coming soon.");
        return;
    }
    // Free projects and ids of zero or less are left out, so the root can end with fewer rows than
    // its recorded count.
    for (const RestProject &project : projects) {
        if (!project.free && project.id > 0)
            rootItem->appendChild(new RemoteTreeItem(new RestProject(project), rootItem));
    }
}

// An index carries its parent node: making one reads no child, which keeps
// a sort's comparisons off the nodes.
RemoteTreeItem *KerrelTreeModel::nodeAt(const QModelIndex &index) const
{
    // A top-level index carries rootItem as its parent, so it resolves to the project at that row;
    // indexes of another model are rejected.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const auto *parent = static_cast<const RemoteTreeItem *>(index.internalPointer());
    return parent ? parent->child(index.row()) : nullptr;
}

RemoteTreeItem *KerrelTreeModel::getItem(const QModelIndex &index) const
{
    RemoteTreeItem *node = nodeAt(index);
    // Invalid or foreign indexes fall back to the root, which makes it the parent of the top rows.
    return node ? node : rootItem;
}

QModelIndex KerrelTreeModel::indexOf(RemoteTreeItem *node, int column) const
{
    // The root and detached nodes (negative row) have no index. Any other node is rebuilt from its
    // row and its parent pointer, the same way index() makes it.
    if (!node || node == rootItem || node->row() < 0)
        return QModelIndex();
    return createIndex(node->row(), column, node->parent());
}

QModelIndex KerrelTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return QModelIndex();
    // Rows hang under the first column only.
    if (parent.isValid() && (parent.column() != 0 || parent.model() != this))
        return QModelIndex();
    RemoteTreeItem *node = getItem(parent);
    // A row past the loaded children gives no index, even when the service's count says more
    // exist.
    if (row >= node->childCount())
        return QModelIndex();
    return createIndex(row, column, node);
}

QModelIndex KerrelTreeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return QModelIndex();
    // The internal pointer already is the parent node; indexOf turns it into that node's own
    // index. Top rows carry the root, which maps to the invalid index.
    return indexOf(static_cast<RemoteTreeItem *>(index.internalPointer()), 0);
}

int KerrelTreeModel::rowCount(const QModelIndex &parent) const
{
    // Rows hang under the first column only.
    if (parent.isValid() && (parent.column() != 0 || parent.model() != this))
        return 0;
    return getItem(parent)->childCount();
}

int KerrelTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool KerrelTreeModel::hasChildren(const QModelIndex &parent) const
{
    // The invisible root always claims children, even when no project is listed.
    if (!parent.isValid())
        return true;
    if (parent.column() != 0 || parent.model() != this)
        return false;
    // Answered without fetching, so unexpanded nodes still show an expand arrow: loaded children
    // first, then the counts the service gave.
    const RemoteTreeItem *node = getItem(parent);
    if (node->childCount() > 0)
        return true;
    if (node->isProject())
        return node->object()->childCount > 0;
    if (const RestFolder *folder = folderOf(node))
        return folder->getFoldersCount() > 0 ||
                (hasDocuments(*folder) && folder->getItemsCount() > 0);
    return false;
}

int KerrelTreeModel::localStatus(const RemoteTreeItem *node) const
{
    return localStatusAt(node, clock.elapsed());
}

int KerrelTreeModel::localStatusAt(const RemoteTreeItem *node, qint64 now) const
{
    // A pending open takes precedence over any disk state. A document that is not under a folder
    // node has no copy.
    if (!node || !node->isDocument())
        return NoCopy;
    const RestDocument *document = static_cast<const RestDocument *>(node->object());
    if (isOpenPending(document->id))
        return CopyOpening;

    const RestFolder *folder = folderOf(node->parent());
    if (!folder)
        return NoCopy;
    // A row's state lasts as long as the listing it was read from.
    const FolderCopies &local = folderCopies(*folder, now);
    // Rows remember the listing their state came from; while folderCopies returns that same
    // listing, the cached answer is reused without hashing the name.
    if (node->cachedListing == local.listing)
        return node->cachedLocalStatus;

    int status = NoCopy;
    // The name is sanitized before the lookup. A copy counts as changed only when its byte size
    // differs from the remote size, so equal sizes show as unchanged.
    auto found = local.sizes.constFind(Utils::sanitizeFileName(document->name));
    if (found != local.sizes.constEnd())
        status = found.value() != static_cast<qint64>(document->size) ? CopyChanged : CopyUnchanged;
    node->cachedLocalStatus = status;
    node->cachedListing = local.listing;
    return status;
}

const KerrelTreeModel::FolderCopies &KerrelTreeModel::folderCopies(const RestFolder &folder,
                                                                   qint64 now) const
{
    // One listing per folder instead of a lookup per row: a folder can hold
    // thousands of documents. The folder is the working copies' own.
    FolderCopies &local = copies[folder.id];
    // Reuse needs the same generation (no invalidation since) and an age under the lifetime. A new
    // entry has generation -1, so it is always listed.
    if (local.generation == cacheGeneration && now - local.readAt < local.lifetime)
        return local;
    QElapsedTimer listing;
    listing.start();
    local.generation = cacheGeneration;
    // Each listing gets a fresh number, so rows stamped with an older one recompute.
    local.listing = ++listings;
    local.readAt = now;
    local.sizes = workingCopySizes(WorkingCopy::folderOf(folder.getProjectId(), folder.id));
    // On a slow disk or a busy machine a listing of many thousand copies can
    // take longer than the lifetime: kept for a few times as long as it took,
    // the next sort or paint uses it rather than listing again.
    local.lifetime = std::max(localStatusLifetimeMs, listingKeptFor * listing.elapsed());
    return local;
}

// Every entry's size by name, unsorted, no link followed.
QHash<QString, qint64> KerrelTreeModel::workingCopySizes(const QString &path)
{
    QHash<QString, qint64> sizes;
    const FolderHandle level = FolderHandle::open(path);
    const QVector<FolderHandle::Entry> entries = level.entries();
    // Reserved for every entry, since each one gets a size.
    sizes.reserve(entries.size());
    for (const FolderHandle::Entry &entry : entries)
        sizes.insert(entry.name, level.info(entry.name).size);
    return sizes;
}

void KerrelTreeModel::invalidateLocalStatus()
{
    // Bumping the generation makes every folder's cached listing stale at its next use, without
    // clearing the hash.
    ++cacheGeneration;
}

QIcon KerrelTreeModel::cachedIcon(const QString &resourcePath) const
{
    // Icons are built once per resource path and kept for the model's life, since data() is called
    // for every painted cell.
    auto found = icons.constFind(resourcePath);
    if (found != icons.constEnd())
        return found.value();
    const QIcon icon(resourcePath);
    icons.insert(resourcePath, icon);
    return icon;
}

QVariant KerrelTreeModel::data(const QModelIndex &index, int role) const
{
    const RemoteTreeItem *node = nodeAt(index);
    // The root and invalid indexes show nothing.
    if (!node || !node->object())
        return QVariant();
    const RestObject *object = node->object();
    const RestDocument *document = documentOf(node);
    const int column = index.column();

    switch (role) {
    case Qt::DisplayRole:
        switch (Column(column)) {
        case NameColumn:
            return object->name;
        case DescriptionColumn:
            return document ? document->description : QString();
        case SizeColumn:
            return document ? humanReadableSize(document->size) : QString();
        case LocalColumn:
            return QString();
        case UploadedColumn:
            // The upload time is shown in local time, in the system locale's short format.
            return document ? QLocale::system().toString(document->uploaded.toLocalTime(),
                                                         QLocale::ShortFormat)
                            : QString();
        case ColumnCount:
            break;
        }
        return QString();
    case Qt::DecorationRole:
        if (column == NameColumn) {
            // The Name column shows a project icon, a folder icon by folder type, or, for anything
            // else, an icon by file name.
            if (node->isProject())
                return cachedIcon(QStringLiteral(":/images/icons/project.png"));
            if (const RestFolder *folder = folderOf(node))
                return cachedIcon(Utils::folderIconPath(folder->getType()));
            return cachedIcon(Utils::fileIconPath(object->name));
        }
        if (column == LocalColumn) {
            // A row with no copy shows no icon in the Local column.
            switch (localStatus(node)) {
            case CopyChanged:
                return cachedIcon(QStringLiteral(":/images/icons/orange.png"));
            case CopyUnchanged:
                return cachedIcon(QStringLiteral(":/images/icons/green.png"));
            case CopyOpening:
                return cachedIcon(QStringLiteral(":/images/icons/inprogress.gif"));
            default:
                return QVariant();
            }
        }
        return QVariant();
    case Qt::UserRole:
        // Each call reads the clock itself, unlike addSortKeys, which uses one moment for a whole
        // pass.
        return sortValue(node, column, clock.elapsed());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignVCenter);
    case Qt::SizeHintRole:
        // A fixed row height of 20.
        return QSize(0, 20);
    default:
        return QVariant();
    }
}

// No default: a new column without its own value doesn't build.
QVariant KerrelTreeModel::sortValue(const RemoteTreeItem *node, int column, qint64 now) const
{
    const RestObject *object = node->object();
    const RestDocument *document = documentOf(node);
    switch (Column(column)) {
    case NameColumn:
        return object->name;
    case DescriptionColumn:
        return document ? document->description : QString();
    case SizeColumn:
        // Size sorts as a number, not as the readable text shown; rows that are not documents sort
        // as 0.
        return document ? QVariant(document->size) : QVariant(0);
    case LocalColumn:
        // The Local column sorts by status number: changed 0, unchanged 1, opening 2, none 3.
        return localStatusAt(node, now);
    case UploadedColumn:
        return document ? document->uploaded : QDateTime();
    case ColumnCount:
        break;
    }
    return QVariant();
}

void KerrelTreeModel::addSortKeys(RemoteTreeSortKeys &keys, const QModelIndex &parent) const
{
    // A foreign parent adds no keys.
    if (parent.isValid() && parent.model() != this)
        return;
    const RemoteTreeItem *node = getItem(parent);
    // One moment for the whole pass: no state expires halfway through a sort.
    const qint64 now = clock.elapsed();
    for (int row = keys.size(); row < node->childCount(); ++row) {
        const RemoteTreeItem *child = node->child(row);
        // A row with no object gets an empty key, so positions in the keys still match rows.
        keys.append(child->object() ? sortValue(child, keys.column(), now) : QVariant());
    }
}

QVariant KerrelTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return QVariant();
    // specs is indexed by column; the bounds check above keeps section within it.
    return QString::fromLatin1(specs[section].title);
}

QStringList KerrelTreeModel::mimeTypes() const
{
    // Local files arrive as a URI list.
    return {QStringLiteral("text/uri-list")};
}

Qt::DropActions KerrelTreeModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

Qt::ItemFlags KerrelTreeModel::flags(const QModelIndex &index) const
{
    // The empty area takes drops only; there is nothing there to drag.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // Every real row can be both dragged and dropped on.
    return QAbstractItemModel::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QString KerrelTreeModel::remotePath(const RemoteTreeItem *node) const
{
    if (!node || !node->object())
        return QString();
    if (node->isProject())
        return node->object()->name;
    // Climbs through folder ancestors to the node just under the project, then prefixes that
    // project's name. A document node gives only the project name and a slash, since it has no
    // folder path of its own.
    const RemoteTreeItem *top = node;
    while (top->parent() && top->parent()->isFolder())
        top = top->parent();
    const QString project =
            top->parent() && top->parent()->object() ? top->parent()->object()->name : QString();
    const RestFolder *folder = folderOf(node);
    return project + QLatin1Char('/') + (folder ? folder->getPath() : QString());
}

QString KerrelTreeModel::parentRemotePath(const QString &projectName, const QString &path)
{
    return DragPayload::parentRemotePath(projectName, path);
}

QMimeData *KerrelTreeModel::mimeData(const QModelIndexList &indexes) const
{
    // Each project is looked up once per payload.
    QHash<const RemoteTreeItem *, QString> projectNames;
    // Walks up to the project node and caches its name, so many entries from one project look it
    // up once.
    const auto projectName = [&](const RemoteTreeItem *node) {
        const RemoteTreeItem *project = node;
        while (project && !project->isProject())
            project = project->parent();
        if (!project)
            return QString();
        auto found = projectNames.constFind(project);
        if (found == projectNames.constEnd())
            found = projectNames.insert(project, project->object()->name);
        return found.value();
    };

    QStringList entries;
    for (const QModelIndex &index : indexes) {
        // Only column-0 indexes count, so a selected row spanning several columns adds one entry.
        if (!index.isValid() || index.column() != 0 || index.model() != this)
            continue;
        const RemoteTreeItem *node = getItem(index);
        if (node->isProject()) {
            entries << DragPayload::projectEntry(*static_cast<RestProject *>(node->object()));
        } else if (const RestFolder *folder = folderOf(node)) {
            entries << DragPayload::folderEntry(*folder, projectName(node));
        } else if (const RestDocument *document = documentOf(node)) {
            // A document outside a folder gets project id 0 and an empty path.
            const RestFolder *parent = folderOf(node->parent());
            entries << DragPayload::documentEntry(*document, parent ? parent->getProjectId() : 0,
                                                  projectName(node),
                                                  parent ? parent->getPath() : QString());
        }
    }
    // The caller owns the returned data, as QAbstractItemModel::mimeData requires.
    auto *data = new QMimeData;
    data->setData(DragPayload::mimeType(), DragPayload::encode(entries));
    return data;
}

void KerrelTreeModel::insertFolders(RemoteTreeItem *node, const QModelIndex &index,
                                    const QList<RestFolder> &folders)
{
    for (const RestFolder &folder : folders) {
        // Separators are skipped, so the node can end with fewer rows than folders given.
        if (folder.getType() == typeSeparator)
            continue;
        const int row = node->childCount();
        // Each folder is inserted with its own begin/end pair, one row at a time.
        beginInsertRows(index, row, row);
        node->appendChild(new RemoteTreeItem(new RestFolder(folder), node));
        endInsertRows();
    }
}

void KerrelTreeModel::expandSlot(const QModelIndex &index)
{
    // A request made from within a running expansion's event loop is queued rather than run.
    if (expanding) {
        expandLater(index);
        return;
    }
    if (!index.isValid() || index.model() != this)
        return;
    RemoteTreeItem *node = getItem(index);
    // Documents have no children to fetch.
    if (!node->isProject() && !node->isFolder())
        return;
    // The requests may run event loops (a token prompt) in which the session
    // can end: the walk holds it rather than trusting the pointer.
    const std::shared_ptr<Rest> session = rest.hold();
    // Without a session nothing is removed, so the node keeps its old children.
    if (!session)
        return;

    // A persistent column-0 index follows the node through the removals and insertions of the
    // walk.
    QPersistentModelIndex place(index.sibling(index.row(), 0));
    expanding = true;
    QStringList failures;
    bool fetchedAll = true;
    // The old children go before the requests, so a failed request leaves the node empty rather
    // than stale.
    removeChildren(node, place);
    invalidateLocalStatus();
    const bool alive = node->isProject()
            ? expandProject(node, place, session, failures, &fetchedAll)
            : expandFolder(node, place, session, failures, &fetchedAll);
    // The model was destroyed during a request: no member may be touched, not even expanding.
    if (!alive)
        return;
    expanding = false;
    if (!fetchedAll)
        emit fetchFailed(QModelIndex(place));
    // Boxes come after expanding is cleared, so an expansion asked from a box's event loop runs
    // instead of queueing.
    showFailures(failures);
}

// A request can open a modal prompt (multi-factor token) whose event loop
// may ask for another expansion; that one waits for this walk to end.
void KerrelTreeModel::expandLater(const QModelIndex &index)
{
    // Persistent, so the queued call finds out whether the node still exists.
    const QPersistentModelIndex later(index);
    // If the walk is still running when this fires, expandSlot queues it again.
    QMetaObject::invokeMethod(
            this,
            [this, later] {
                if (later.isValid())
                    expandSlot(later);
            },
            Qt::QueuedConnection);
}

void KerrelTreeModel::removeChildren(RemoteTreeItem *node, const QPersistentModelIndex &place)
{
    // An empty node emits no removal signals; begin with last -1 would be invalid.
    if (node->childCount() == 0)
        return;
    beginRemoveRows(place, 0, node->childCount() - 1);
    node->removeChildren();
    endRemoveRows();
}

// The project's folders. False when the model went while asking.
bool KerrelTreeModel::expandProject(RemoteTreeItem *node, const QPersistentModelIndex &place,
                                    const std::shared_ptr<Rest> &session, QStringList &failures,
                                    bool *fetchedAll)
{
    // The QPointer notices if the model is destroyed in a request's event loop.
    QPointer<KerrelTreeModel> alive(this);
    QList<RestFolder> folders;
    const bool fetched = fetch(QStringLiteral("project folders"), failures,
                               [&] { folders = session->getRootFolders(node->object()->id); });
    if (!alive)
        return false;
    *fetchedAll = fetched;
    // On failure the node stays empty and the project keeps its old count.
    if (fetched) {
        insertFolders(node, place, folders);
        // After a successful listing the project's count matches its rows, so hasChildren agrees
        // with the view.
        node->object()->childCount = node->childCount();
    }
    return true;
}

// The folder's subfolders, then its documents; then the opens waiting for
// them start. False when the model went while asking.
bool KerrelTreeModel::expandFolder(RemoteTreeItem *node, const QPersistentModelIndex &place,
                                   const std::shared_ptr<Rest> &session, QStringList &failures,
                                   bool *fetchedAll)
{
    QPointer<KerrelTreeModel> alive(this);
    // Non-null here, since expandSlot passes only projects or folders and projects go elsewhere.
    RestFolder *folder = folderOf(node);
    QList<RestFolder> subfolders;
    bool fetched = fetch(QStringLiteral("subfolders"), failures, [&] {
        subfolders = session->getFolders(folder->getProjectId(), folder->id);
    });
    if (!alive)
        return false;
    *fetchedAll = fetched;
    if (fetched) {
        insertFolders(node, place, subfolders);
        // The count becomes the rows inserted, separators excluded.
        folder->setFoldersCount(node->childCount());
    }
    if (hasDocuments(*folder)) {
        QList<RestDocument> documents;
        fetched = fetch(QStringLiteral("documents"), failures,
                        [&] { documents = session->getFolderDocuments(*folder); });
        if (!alive)
            return false;
        *fetchedAll = *fetchedAll && fetched;
        if (fetched) {
            insertDocuments(node, place, documents);
            // The item count becomes the number of documents returned.
            folder->setItemsCount(documents.size());
        }
    }
    // Runs even when a request failed, with whatever document rows were loaded.
    startPendingOpens(node);
    return true;
}

void KerrelTreeModel::insertDocuments(RemoteTreeItem *node, const QPersistentModelIndex &place,
                                      const QList<RestDocument> &documents)
{
    // Nothing to insert: a range with last below first would be invalid.
    if (documents.isEmpty())
        return;
    const int first = node->childCount();
    // One insertion for all documents: 3 folder rows and 5 documents give rows 3 to 7.
    beginInsertRows(place, first, first + documents.size() - 1);
    for (const RestDocument &document : documents)
        node->appendChild(new RemoteTreeItem(new RestDocument(document), node));
    endInsertRows();
}

// Boxes come last: their event loop must not meet a half-built node.
void KerrelTreeModel::showFailures(const QStringList &failures)
{
    for (const QString &text : failures) {
        if (!text.isEmpty())
            Prompts::warning(text);
    }
}

void KerrelTreeModel::setPendingOpen(int folderId, int documentId, const QString &path, bool lock)
{
    opens.ask(folderId, documentId, path, lock);
}

bool KerrelTreeModel::isOpenPending(int documentId) const
{
    return opens.isPending(documentId);
}

void KerrelTreeModel::startPendingOpens(RemoteTreeItem *folderNode)
{
    const RestFolder *folder = folderOf(folderNode);
    if (!folder)
        return;
    // Each document row is passed with its id and remote size; matching them to the waiting opens
    // is left to WorkingCopyOpens.
    QList<WorkingCopyOpens::Listed> listed;
    for (int row = 0; row < folderNode->childCount(); ++row) {
        const RemoteTreeItem *child = folderNode->child(row);
        if (child->isDocument())
            listed.append({child->object()->id, documentOf(child)->size});
    }
    opens.startListed(folder->id, listed, rest.hold());
}

void KerrelTreeModel::stopOpens()
{
    opens.stop();
}

void KerrelTreeModel::repaintDocument(int documentId)
{
    // Walk the loaded nodes; only rows of this document change.
    QList<RemoteTreeItem *> stack{rootItem};
    while (!stack.isEmpty()) {
        RemoteTreeItem *node = stack.takeLast();
        for (int row = 0; row < node->childCount(); ++row) {
            RemoteTreeItem *child = node->child(row);
            if (child->isDocument() && child->object()->id == documentId) {
                const QModelIndex cell = indexOf(child, LocalColumn);
                // Only the Local cell changes, in both its icon and its sort value.
                emit dataChanged(cell, cell, {Qt::DecorationRole, Qt::UserRole});
            } else if (child->childCount() > 0) {
                // Only nodes with loaded children are pushed; unloaded branches have no rows to
                // repaint.
                stack << child;
            }
        }
    }
}
