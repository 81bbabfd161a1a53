#pragma once

#include "rest/RestDocument.h"
#include "rest/RestFolder.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class Rest;

// The one rule by which an upload matches local names with remote ones:
// letter case ignored, the first in the service's order wins. The upload
// processor, the upload thread and the synch registration all use it, so
// the revision decision and the document id can't disagree.
namespace UploadLookup {

std::optional<RestDocument> findDocument(const QList<RestDocument> &documents, const QString &name);
std::optional<RestFolder> findFolder(const QList<RestFolder> &folders, const QString &name);

// Documents of remote folders, keyed by folder id, each folder fetched at
// most once. Filled by the processor and handed on to the upload thread.
class DocumentIndex
{
public:
    // The folder's documents, fetched with the session on first use.
    const QList<RestDocument> &documents(const std::shared_ptr<Rest> &rest,
                                         const RestFolder &folder);
    // The same for a folder known by id only, taken as a documents folder.
    const QList<RestDocument> &documents(const std::shared_ptr<Rest> &rest, int folderId);
    std::optional<RestDocument> find(const std::shared_ptr<Rest> &rest, const RestFolder &folder,
                                     const QString &name)
    {
        return findDocument(documents(rest, folder), name);
    }
    std::optional<RestDocument> find(const std::shared_ptr<Rest> &rest, int folderId,
                                     const QString &name)
    {
        return findDocument(documents(rest, folderId), name);
    }
    bool contains(int folderId) const { return lists.contains(folderId); }
    void insert(int folderId, const QList<RestDocument> &documents)
    {
        lists.insert(folderId, documents);
    }
    const QMap<int, QList<RestDocument>> &all() const { return lists; }

private:
    QMap<int, QList<RestDocument>> lists;
};

} // namespace UploadLookup
