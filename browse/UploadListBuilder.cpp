#include "browse/UploadListBuilder.h"

#include "base/ModelItemStatus.h"
#include "base/Prompts.h"
#include "rest/Rest.h"
#include "transfer/UploadLookup.h"

#include <QDir>

#include <easylogging++.h>

#include <algorithm>

namespace {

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

QString fetchingLabel(const QString &remotePath)
{
    return QStringLiteral("Fetching: ") + remotePath;
}

} // namespace

UploadListBuilder::UploadListBuilder(UploadDropRequest request, Progress progress)
    : progress(std::move(progress)), built(std::move(request)),
      walking(built.remote->session(), this->progress.show, this->progress.cancelled)
{ }

UploadListBuilder::~UploadListBuilder() = default;

// A request may open a prompt (a multi-factor token) in which the session
// ends: the walk holds it until its requests are back.
void UploadListBuilder::start(const QList<QUrl> &urls, Done done)
{
    this->urls = urls;
    walking.start([this] { walk(); },
                  [this, done](std::exception_ptr failure) { done(finish(failure)); });
}

UploadListBuilder::Outcome UploadListBuilder::finish(std::exception_ptr failure)
{
    if (failure) {
        failed = failure;
        return Outcome::Failed;
    }
    if (walking.lookWhetherStopped()) {
        if (!walking.session())
            LOG(WARNING) << "Upload drop ended: the session went while the list was built";
        return Outcome::Stopped;
    }
    if (noStatuses) {
        Prompts::warning(QStringLiteral("The project has no document statuses, so nothing can be "
                                        "uploaded to it."));
        return Outcome::NoStatuses;
    }
    return Outcome::Built;
}

void UploadListBuilder::walk()
{
    if (walking.stopped() || walking.step(fetchingLabel(built.destinationText)))
        return;
    const Listing destination = destinationListing();
    if (walking.step() || !fetchStatuses() || walking.step())
        return;
    addDropped(destination);
}

int UploadListBuilder::projectId() const
{
    if (const auto *folder = dynamic_cast<const RestFolder *>(built.destination.get()))
        return folder->getProjectId();
    return built.destination->id;
}

UploadListBuilder::Listing UploadListBuilder::destinationListing()
{
    Listing listing;
    if (const auto *folder = dynamic_cast<const RestFolder *>(built.destination.get())) {
        listing.documents = built.remote->documents(walking.service(), *folder);
        listing.folders = built.remote->folders(walking.service(), projectId(), folder->id);
    } else {
        listing.folders = built.remote->rootFolders(walking.service(), projectId());
    }
    return listing;
}

// The first status is what each file starts with: a project without any
// takes no upload.
bool UploadListBuilder::fetchStatuses()
{
    built.statuses = built.remote->documentStatuses(walking.service(), projectId());
    noStatuses = built.statuses.isEmpty();
    return !noStatuses;
}

// The dropped entries in the order of their paths, letter case counting. A
// dropped folder is listed for the dialog even when the walk skips it.
void UploadListBuilder::addDropped(const Listing &destination)
{
    std::sort(urls.begin(), urls.end(),
              [](const QUrl &a, const QUrl &b) { return a.toLocalFile() < b.toLocalFile(); });
    for (const QUrl &url : qAsConst(urls)) {
        if (walking.stopped())
            return;
        const QFileInfo entry(url.toLocalFile());
        if (url.toLocalFile().isEmpty())
            continue;
        addEntry(entry, -1, destination, built.destinationText);
        if (entry.isDir())
            built.droppedFolders << entry;
    }
}

// Appends a local entry and, for a folder, its content depth first. Hidden,
// unreadable and linked entries are skipped, and logged.
void UploadListBuilder::addEntry(const QFileInfo &entry, int parentIndex, const Listing &remote,
                                 const QString &remotePath)
{
    const QString reason = skipReason(entry);
    if (!reason.isNull()) {
        LOG(WARNING) << "Upload drop skips " << loggablePath(entry.absoluteFilePath()) << ": "
                     << reason;
        return;
    }
    const int index = append(entry, parentIndex, remote);
    if (entry.isFile()) {
        ++built.fileCount;
        return;
    }
    ++built.folderCount;
    addFolderContent(entry, index, remote, remotePath);
}

// The entry's row, with the description of the remote document of its name;
// its index.
int UploadListBuilder::append(const QFileInfo &entry, int parentIndex, const Listing &remote)
{
    const bool file = entry.isFile();
    QString description;
    if (file) {
        if (const auto document = UploadLookup::findDocument(remote.documents, entry.fileName()))
            description = document->description;
    }
    built.items << UploadItem::of(entry)
                           .withDocumentStatus(file ? built.statuses.first()
                                                    : RestDocumentStatus(0, QString(), 0))
                           .withStatus(ModelItemStatus(Utils::MODELSTATUS::NONE, QString()))
                           .withDescription(description)
                           .withParentIndex(parentIndex)
                           .withSelected(true);
    if (built.items.size() == 1 && progress.firstEntry) {
        const QString place = file ? entry.canonicalPath() : entry.canonicalFilePath();
        walking.onCaller([this, &place] { progress.firstEntry(place); });
    }
    const int index = built.items.size() - 1;
    if (parentIndex != -1)
        built.items[parentIndex].addChild(index);
    return index;
}

// A folder the service already has (its name, letter case ignored) is
// compared with that folder's listing; any other with nothing, without a
// request.
void UploadListBuilder::addFolderContent(const QFileInfo &folder, int index, const Listing &remote,
                                         const QString &remotePath)
{
    Listing listing;
    QString childPath;
    if (const auto known = UploadLookup::findFolder(remote.folders, folder.fileName())) {
        childPath = remotePath + QLatin1Char('/') + known->name;
        if (walking.step(fetchingLabel(childPath)))
            return;
        // Folders without documents answer with nothing, without a request.
        listing.documents = built.remote->documents(walking.service(), *known);
        listing.folders = built.remote->folders(walking.service(), projectId(), known->id);
    } else if (walking.step()) {
        return;
    }
    // Hidden entries are listed too, so that they are logged as they are skipped.
    const QFileInfoList content =
            QDir(folder.canonicalFilePath())
                    .entryInfoList(QDir::Dirs | QDir::Files | QDir::NoSymLinks |
                                           QDir::NoDotAndDotDot | QDir::Hidden,
                                   QDir::Name);
    for (const QFileInfo &child : content) {
        if (walking.stopped())
            return;
        addEntry(child, index, listing, childPath);
    }
}
