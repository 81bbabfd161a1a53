#pragma once

#include "rest/RestDocument.h"
#include "rest/RestDocumentStatus.h"
#include "rest/RestFolder.h"
#include "rest/SessionHandle.h"
#include "synch/SynchRemote.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>

#include <memory>
#include <optional>

class Rest;

// The service as one transfer sees it, from the drop to the last file: the
// session the drop was made on and what the transfer fetched for its
// folders, each fetched once. One is made per drop and handed on, shared,
// to the drop's walk, the dialog and its workers; each asks it, not the
// service, for a folder's listing or record, so a folder the walk
// listed is not listed again. Each call makes its request on the caller's
// hold (a closed session stops the caller as it always did); a failed
// request is the caller's to handle and nothing is kept of it. Its parts
// take turns, but it guards itself: any thread may ask it.
class TransferRemote
{
public:
    explicit TransferRemote(const SessionHandle &session);
    TransferRemote(const TransferRemote &) = delete;
    TransferRemote &operator=(const TransferRemote &) = delete;

    // The session the transfer was dropped on, for the parts made from it;
    // each keeps its own copy and lets it go when the session closes.
    SessionHandle session() const;

    // A project's top folders, asked as the drop asks them.
    QList<RestFolder> rootFolders(const std::shared_ptr<Rest> &service, int projectId);
    // The subfolders of a folder; parentId 0 is the project's top folders,
    // asked as parent 0 unless the drop listed them.
    QList<RestFolder> folders(const std::shared_ptr<Rest> &service, int projectId, int parentId);
    QList<RestDocument> documents(const std::shared_ptr<Rest> &service, const RestFolder &folder);
    // A folder's own record; one with id 0 when the service knows none.
    RestFolder folder(const std::shared_ptr<Rest> &service, int folderId);
    QList<RestDocumentStatus> documentStatuses(const std::shared_ptr<Rest> &service, int projectId);
    // The documents of each folder the transfer listed, by folder id: the
    // upload's worker looks its files up in them.
    QMap<int, QList<RestDocument>> listedDocuments() const;
    // The listings, records and statuses go once the last part that asks for
    // them is done (the download's list build, the upload's preparation), so
    // a large drop's records are not kept for the whole transfer; what the
    // synch checks located stays.
    void forgetListings();

    // The synch checks: a pass takes the folders an earlier pass of this
    // transfer located (handLocated) and leaves those it found
    // (keepLocated); a saved synch's folder is asked by each pass anew.
    void handLocated(SynchRemote &remote) const;
    void keepLocated(const SynchRemote &remote, const QList<int> &folderIds);

private:
    using FolderKey = QPair<int, int>; // project id, parent folder id

    template<typename Value, typename Key, typename Fetch>
    Value once(QMap<Key, Value> &held, const Key &key, Fetch fetch);

    const SessionHandle handle; // set once, so asked without the lock
    mutable QMutex mutex;       // guards the maps below; never held across a request
    QMap<FolderKey, QList<RestFolder>> subfolders;
    QMap<int, QList<RestDocument>> documentLists;
    QMap<int, RestFolder> records;
    QMap<int, QList<RestDocumentStatus>> statuses;
    QHash<int, SynchRemote::Located> located;
};
