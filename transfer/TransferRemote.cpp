/*
 * Keeps what one transfer fetched from the service so that a listing, record or status list
 * already held is answered from memory. Every fetching method goes through once(), which checks a
 * map under the mutex, runs the request with the mutex released and stores the result.
 * forgetListings empties those maps, while the synch checks' located folders live apart and pass
 * only through handLocated and keepLocated.
 */
#include "transfer/TransferRemote.h"

#include "rest/Rest.h"

#include <QMutexLocker>

TransferRemote::TransferRemote(const SessionHandle &session) : handle(session) { }

SessionHandle TransferRemote::session() const
{
    return handle;
}

// The request runs unlocked: it may wait on a prompt of the GUI thread,
// which may ask this object meanwhile. Two parts asking at once would both
// fetch; the parts of a transfer take turns.
template<typename Value, typename Key, typename Fetch>
Value TransferRemote::once(QMap<Key, Value> &held, const Key &key, Fetch fetch)
{
    {
        QMutexLocker locker(&mutex);
        const auto found = held.constFind(key);
        if (found != held.constEnd())
            return found.value();
    }
    // If fetch throws, nothing is inserted, so the next ask for this key requests again.
    const Value fetched = fetch();
    QMutexLocker locker(&mutex);
    // If another caller fetched the same key meanwhile, this insert replaces its value and each
    // returns the list it fetched itself.
    return held.insert(key, fetched).value();
}

QList<RestFolder> TransferRemote::rootFolders(const std::shared_ptr<Rest> &service, int projectId)
{
    // Stored under parent 0, the key folders() uses for parentId 0, so whichever asks first fills
    // it for both.
    return once(subfolders, FolderKey(projectId, 0),
                [&] { return service->getRootFolders(projectId); });
}

QList<RestFolder> TransferRemote::folders(const std::shared_ptr<Rest> &service, int projectId,
                                          int parentId)
{
    return once(subfolders, FolderKey(projectId, parentId),
                [&] { return service->getFolders(projectId, parentId); });
}

QList<RestDocument> TransferRemote::documents(const std::shared_ptr<Rest> &service,
                                              const RestFolder &folder)
{
    return once(documentLists, folder.id, [&] { return service->getFolderDocuments(folder); });
}

RestFolder TransferRemote::folder(const std::shared_ptr<Rest> &service, int folderId)
{
    return once(records, folderId, [&] { return service->getFolder(folderId); });
}

QList<RestDocumentStatus> TransferRemote::documentStatuses(const std::shared_ptr<Rest> &service,
                                                           int projectId)
{
    return once(statuses, projectId, [&] { return service->getDocumentStatuses(projectId); });
}

QMap<int, QList<RestDocument>> TransferRemote::listedDocuments() const
{
    // A copy taken under the lock, so the caller may read it while other threads add listings.
    QMutexLocker locker(&mutex);
    return documentLists;
}

void TransferRemote::forgetListings()
{
    QMutexLocker locker(&mutex);
    subfolders.clear();
    documentLists.clear();
    records.clear();
    statuses.clear();
}

void TransferRemote::handLocated(SynchRemote &remote) const
{
    QMutexLocker locker(&mutex);
    // Entries are copied, not moved, so each later pass receives them again.
    for (const SynchRemote::Located &found : located)
        remote.holdLocated(found);
}

void TransferRemote::keepLocated(const SynchRemote &remote, const QList<int> &folderIds)
{
    QMutexLocker locker(&mutex);
    for (const int id : folderIds) {
        // Ids the checker did not locate are skipped, leaving any earlier entry for them in place.
        if (const std::optional<SynchRemote::Located> found = remote.foundLocated(id))
            located.insert(id, *found);
    }
}
