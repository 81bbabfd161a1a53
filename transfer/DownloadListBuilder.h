#pragma once

#include "crypto/FreeSpace.h"
#include "rest/RestFolder.h"
#include "rest/SessionHandle.h"
#include "transfer/DownloadItem.h"
#include "transfer/ListWalk.h"
#include "transfer/TransferRemote.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class RestDocument;
struct TransferCallFailures;
class RestProject;

// Turns the payload of remote items dropped on the local tree into the flat
// download list (depth first, children by index), asking the service folder
// by folder, and checks the list against the free space of the target.
// start() is called on the GUI thread and returns at once; the walk's
// requests run on a RemoteWalk, so the caller's progress window paints and
// takes its Cancel, and the outcome comes back on the GUI thread. At each
// project, folder and document the walk hands the caller its step and asks
// whether to go on; a session closed meanwhile stops the walk instead of
// being used.
class DownloadListBuilder
{
public:
    // What the walk tells and asks its caller, each on the caller's thread;
    // each may be left empty.
    struct Progress
    {
        std::function<void(const QString &label)> show; // the step at hand
        std::function<bool()> cancelled;                // the user's Cancel
        // The walk is over, before the free space is checked.
        std::function<void()> walked;
        // The remote place of the list's first entry, when it is placed.
        std::function<void(const QString &remotePath)> firstEntry;
    };

    // What one drop builds: the list and what the download dialog needs with it.
    struct List
    {
        QList<DownloadItem> items;
        QMap<int, QMap<int, QString>> statusNames; // project id -> status id -> name
        int containerCount = 0;
        int documentCount = 0;
        double totalSize = 0;      // bytes of every document entry
        QList<RestFolder> folders; // the folders the payload names itself
    };

    enum class Outcome {
        Built,
        Stopped,  // cancelled, or the session went
        TooLarge, // more than the target's free space; the user was told
        Failed,   // an exception left the walk: failure() holds it
    };
    // The GUI thread, once: the builder may be deleted in it.
    using Done = std::function<void(Outcome outcome)>;

    // remote: the transfer's, made by the drop; the walk asks it for each
    // folder and it goes on to the dialog.
    explicit DownloadListBuilder(std::shared_ptr<TransferRemote> remote, Progress progress = {});
    ~DownloadListBuilder();
    DownloadListBuilder(const DownloadListBuilder &) = delete;
    DownloadListBuilder &operator=(const DownloadListBuilder &) = delete;

    // Starts building the list of a payload ("application/vnd.text.list")
    // for the local folder target; done follows when it is built. A failed
    // request is logged and shown, and the walk goes on without what it would
    // have listed. Deleting the builder meanwhile stops the walk.
    void start(const QByteArray &payload, const QString &target, Done done);

    const List &list() const { return built; }
    std::exception_ptr failure() const { return failed; }
    // The session the list was built on; empty once it ended.
    const SessionHandle &session() const { return walking.session(); }
    // What the walk fetched, for the dialog and its worker.
    const std::shared_ptr<TransferRemote> &transferRemote() const { return remote; }

    // Bytes free to the user on the volume that holds folder; -1 when that
    // can't be measured.
    static qint64 freeSpace(const QString &folder);
    // What the check reads the free space with; freeSpace() unless set.
    void setFreeSpaceReader(FreeSpaceReader reader);

private:
    void walk();
    Outcome finish(std::exception_ptr failure);
    bool fitsFreeSpace(const QString &target);
    void addProject(const RestProject &project, const QString &localFolder);
    void addFolder(const RestFolder &folder, const QString &localFolder, const QString &remotePath,
                   int parentIndex);
    void addFolderDocuments(const RestFolder &folder, const QString &localFolder,
                            const QString &remotePath, int index);
    // listedSize: the size the document's download may not pass (0: none).
    void addDocument(const RestDocument &document, const QString &localFolder, int projectId,
                     const QString &remotePath, int parentIndex, double listedSize);
    QString statusName(int projectId, int statusId);
    void append(const DownloadItem &item, int parentIndex, const QString &remote);
    // Settles a failed fetch by its call's table entry, on the window's thread.
    void report(std::exception_ptr failure, const TransferCallFailures &call);

    Progress progress;
    std::shared_ptr<TransferRemote> remote;
    FreeSpaceReader freeSpaceReader;
    QByteArray payload;
    QString target;
    List built;
    std::exception_ptr failed;
    // Its walk reads the members above, so it goes first.
    ListWalk walking;
};
