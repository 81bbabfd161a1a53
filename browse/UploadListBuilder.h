#pragma once

#include "rest/RestDocument.h"
#include "rest/RestFolder.h"
#include "transfer/ListWalk.h"
#include "transfer/UploadDropRequest.h"

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>

// Turns local files and folders dropped on the remote tree into the upload
// list: the destination's listing and the project's statuses first, then
// each dropped entry depth first, its name matched with the remote ones
// letter case ignored; a dropped folder the service already has is compared
// with that folder's own listing. start() returns at once: the requests and
// the walk of the local folders run on a RemoteWalk, so the caller's
// progress window paints and takes its Cancel, and the outcome comes back on
// the GUI thread. Before each listing and at each local folder the walk asks
// the caller whether to go on; a session closed meanwhile stops it instead
// of being used.
class UploadListBuilder
{
public:
    // What the walk tells and asks its caller, each on the caller's thread;
    // each may be left empty.
    struct Progress
    {
        std::function<void(const QString &label)> show; // the listing at hand
        std::function<bool()> cancelled;                // the user's Cancel
        // The local place of the list's first entry, when it is placed.
        std::function<void(const QString &localPath)> firstEntry;
    };

    enum class Outcome {
        Built,
        Stopped,    // cancelled, or the session went
        NoStatuses, // the project has no document statuses; the user was told
        Failed,     // a request failed: failure() holds why
    };
    // The GUI thread, once: the builder may be deleted in it.
    using Done = std::function<void(Outcome outcome)>;

    // request names the destination (a copy of the project or folder) and
    // its remote path, and brings the transfer's remote, whose session the
    // walk holds; the builder fills in the rest.
    explicit UploadListBuilder(UploadDropRequest request, Progress progress = {});
    ~UploadListBuilder();
    UploadListBuilder(const UploadListBuilder &) = delete;
    UploadListBuilder &operator=(const UploadListBuilder &) = delete;

    // Starts building the list of the dropped urls; done follows when it is
    // built. Deleting the builder meanwhile stops the walk.
    void start(const QList<QUrl> &urls, Done done);

    const UploadDropRequest &request() const { return built; }
    std::exception_ptr failure() const { return failed; }

private:
    // What the service holds at one level: what a local entry's name is
    // matched with.
    struct Listing
    {
        QList<RestDocument> documents;
        QList<RestFolder> folders;
    };

    void walk();
    Outcome finish(std::exception_ptr failure);
    int projectId() const;
    Listing destinationListing();
    bool fetchStatuses();
    void addDropped(const Listing &destination);
    void addEntry(const QFileInfo &entry, int parentIndex, const Listing &remote,
                  const QString &remotePath);
    int append(const QFileInfo &entry, int parentIndex, const Listing &remote);
    void addFolderContent(const QFileInfo &folder, int index, const Listing &remote,
                          const QString &remotePath);

    Progress progress;
    QList<QUrl> urls;
    UploadDropRequest built;
    bool noStatuses = false;
    std::exception_ptr failed;
    // Its walk reads the members above, so it goes first.
    ListWalk walking;
};
