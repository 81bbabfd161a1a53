// The download walk: each remote folder's changed documents come down into
// its local folder, each into a new file beside its target that replaces the
// target only when whole; then the subfolders are walked, each opened from
// its parent.
#include "synch/SynchWalk.h"

#include "base/FileNames.h"
#include "base/SystemReason.h"
#include "crypto/FileDigest.h"
#include "rest/CurlConnectionException.h"
#include "rest/FailureText.h"
#include "rest/Rest.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchSession.h"
#include "synch/SynchWalkSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>


using namespace SynchWalkSteps;

namespace {

// A file the download check backed up goes back unless the download
// replaced it: a failed, refused or stopped download leaves it where it was.
class BackupRestore
{
public:
    BackupRestore(SynchPropertyFile &state, QString name) : m_state(state), m_name(std::move(name))
    { }
    ~BackupRestore()
    {
        try {
            m_state.restoreBackup(m_name);
        } catch (...) { }
    }
    BackupRestore(const BackupRestore &) = delete;
    BackupRestore &operator=(const BackupRestore &) = delete;

private:
    SynchPropertyFile &m_state;
    QString m_name;
};

// A new file beside a download's target, removed unless it was renamed into
// place.
class Temporary
{
public:
    explicit Temporary(const FolderHandle &dir) : m_dir(dir)
    {
        m_fd = dir.createBeside(SynchPropertyFile::downloadTemporary, &m_name);
        if (m_fd < 0)
            m_failure = SystemReason::text(errno);
        if (m_fd >= 0 &&
            !m_file.open(m_fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                         QFileDevice::AutoCloseHandle)) {
            m_failure = m_file.errorString();
            FolderHandle::closeFile(m_fd);
            m_fd = -1;
        }
    }
    ~Temporary()
    {
        m_file.close();
        if (!m_name.isEmpty() && !m_placed)
            m_dir.remove(m_name);
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    // Null when no file could be made.
    QIODevice *device()
    {
        return m_fd >= 0 ? &m_file : nullptr;
    }
    // Why the file could not be made or placed, in the system's words.
    QString failure() const { return m_failure; }
    // Renamed over name; hash gets the content's.
    bool place(const QString &name, QString *hash)
    {
        if (m_fd < 0)
            return false;
        if (hash) {
            const QByteArray digest = FileDigest::sha1Of(m_fd, m_file.size());
            *hash = digest.isEmpty() ? QString() : QString::fromLatin1(digest.toHex());
        }
        m_file.close();
        m_placed = m_dir.rename(m_name, name);
        if (!m_placed)
            m_failure = SystemReason::text(errno);
        return m_placed;
    }

private:
    FolderHandle m_dir;
    QString m_name;
    QFile m_file;
    int m_fd = -1;
    bool m_placed = false;
    QString m_failure;
};

} // namespace

void SynchWalk::downloadFolder(const FolderHandle &dir, const QString &folderId, bool detailsList)
{
    const int errorsBefore = errors();
    if (!stateFits(dir.path()))
        return;
    const int remoteId = folderId.toInt();
    m_path.append(remoteId);
    struct Leave
    {
        QVector<int> &path;
        ~Leave() { path.removeLast(); }
    } leave{m_path};
    const RestFolder folder = synchGetFolder(remoteId);
    info(QStringLiteral("Synching Orvani Vantu Folder ") + quoted(folder.name) +
         QStringLiteral(" (") + folderId + QStringLiteral(") to Local Folder ") +
         quoted(dir.path()));

    const RestFolderAccess rights = synchGetFolderAccess(remoteId);
    bool usable = true;
    if (!rights.canView || !rights.canDownload) {
        error(QStringLiteral("Insufficient access to Orvani Vantu Folder (") + folderId +
              QStringLiteral("), view and download access required"));
        usable = false;
    } else if (!localFolderUsable(dir)) {
        // Nothing below it can be written either.
        return;
    }

    // Listed before the documents: a remote subfolder and a document of one
    // local name must not displace each other. Both lists before anything
    // moves: a folder the service could not list is not taken for empty.
    const std::optional<QList<RestFolder>> listedFolders = synchGetFolders(remoteId);
    if (!listedFolders) {
        skipUnlisted(dir.path(), folderId);
        return;
    }
    const QList<RestFolder> &subfolders = *listedFolders;
    std::optional<QVector<RestDocumentSummary>> listedDocuments;
    if (usable) {
        listedDocuments = synchGetDocuments(folderId);
        if (!listedDocuments) {
            skipUnlisted(dir.path(), folderId);
            return;
        }
    }

    SynchPropertyFile state(dir);
    if (!stateUsable(state) || !backupFolderUsable(dir))
        return;
    state.removeLeftovers(dir.entries());
    QHash<QString, RestFolder> folderNames;
    for (const RestFolder &subfolder : subfolders)
        folderNames.insert(Utils::sanitizeFileName(subfolder.name), subfolder);
    QHash<QString, RestDocument> localNames;

    if (usable) {
        const bool changed =
                downloadDocuments(state, dir, remoteId, std::move(*listedDocuments), folderNames,
                                  localNames);
        listedDocuments.reset();
        if (stopped())
            return;
        if (changed && detailsList)
            writeContentList(state, dir, folderId, localNames);
        if (!changed && errors() == errorsBefore)
            info(QStringLiteral("No changes detected, nothing synched"));
    }
    saveState(state);
    downloadSubfolders(dir, folderId, subfolders, localNames, detailsList);
}

bool SynchWalk::downloadDocuments(SynchPropertyFile &state, const FolderHandle &dir,
                                  int remoteId, QVector<RestDocumentSummary> documents,
                                  const QHash<QString, RestFolder> &folderNames,
                                  QHash<QString, RestDocument> &localNames)
{
    bool changed = false;
    for (const RestDocumentSummary &summary : qAsConst(documents)) {
        if (stopped())
            return changed;
        const RestDocument document = summary.document();
        const QString name = SynchPropertyFile::localName(document);
        if (!nameUsable(dir, document, name, folderNames, localNames))
            continue;
        bool entryChanged = false;
        bool blocked = false;
        if (state.isLocalFileUpToDate(document, &entryChanged, &blocked)) {
            if (entryChanged) {
                if (!state.writeDownloadEntry(document, name))
                    stateNotWritten(state);
                changed = true;
            }
            continue;
        }
        const BackupRestore restore(state, name);
        if (blocked)
            continue;
        if (!canRecord(state))
            break;
        if (downloadDocument(state, dir, remoteId, document, name))
            changed = true;
    }
    return changed;
}

bool SynchWalk::nameUsable(const FolderHandle &dir, const RestDocument &document,
                           const QString &name, const QHash<QString, RestFolder> &folderNames,
                           QHash<QString, RestDocument> &localNames)
{
    const QString target = dir.pathOf(name);
    const QString subject = QStringLiteral("Orvani Vantu Document ") + quoted(document.name) +
            QStringLiteral(" (") + QString::number(document.id) + QLatin1Char(')');
    if (!isUsableName(name) || name == QLatin1String(".property") ||
        name == SynchPropertyFile::journalName || name == SynchPropertyFile::backupFolderName) {
        error(subject + QStringLiteral(" has no usable local name, it is skipped"));
        return false;
    }
    // A folder is never backed up or replaced by a file. A folder that is
    // there keeps its name; so does a remote subfolder that isn't there yet,
    // unless a file already holds the name.
    const RegularFile::Kind kind = dir.kindOf(name);
    const auto namesakeFolder = folderNames.constFind(name);
    if (kind == RegularFile::Kind::Folder ||
        (namesakeFolder != folderNames.constEnd() && kind == RegularFile::Kind::Missing)) {
        error(subject + QStringLiteral(" has the same local name ") + quoted(name) +
              (namesakeFolder != folderNames.constEnd()
                       ? QStringLiteral(" as Orvani Vantu Folder ") + quoted(namesakeFolder->name) +
                               QStringLiteral(" (") + QString::number(namesakeFolder->id) +
                               QStringLiteral(") at ")
                       : QStringLiteral(" as the Local Folder ")) +
              quoted(target) + QStringLiteral(", the document is skipped"));
        return false;
    }
    // Two documents for one local file: the first keeps it, and the later
    // one is never allowed to back it up or overwrite it.
    if (localNames.contains(name)) {
        error(subject + QStringLiteral(" has the same local name ") + quoted(name) +
              QStringLiteral(" as another document of the folder, it is skipped"));
        return false;
    }
    localNames.insert(name, document);
    if (!SynchPropertyFile::pathFits(target)) {
        error(subject + QStringLiteral(" would have a local path too long, it is skipped"));
        return false;
    }
    return true;
}

bool SynchWalk::downloadDocument(SynchPropertyFile &state, const FolderHandle &dir, int remoteId,
                                 const RestDocument &document, const QString &name)
{
    QString hash;
    if (!fetchInPlace(dir, remoteId, document, name, &hash))
        return false;
    state.keepBackup(name);
    if (!state.writeDownloadEntry(document, name, hash))
        stateNotWritten(state);
    info(QStringLiteral("Orvani Vantu Document ") + quoted(document.name) + QStringLiteral(" (") +
         QString::number(document.id) + QStringLiteral(") is up to date as Local File ") +
         quoted(dir.pathOf(name)));
    return true;
}

bool SynchWalk::fetchInPlace(const FolderHandle &dir, int remoteId, const RestDocument &document,
                             const QString &name, QString *hash)
{
    const QString target = dir.pathOf(name);
    Temporary temporary(dir);
    if (!synchDownloadDocument(remoteId, document.id, temporary.device(), target, document.name,
                               document.size, temporary.failure()))
        return false;
    // Renamed over what stands at the name, a link too: never written
    // through.
    if (temporary.place(name, hash))
        return true;
    error(SystemReason::appended(QStringLiteral("Failed to download Document (") +
                                         QString::number(document.id) +
                                         QStringLiteral("), Local File ") + quoted(target) +
                                         QStringLiteral(" could not be created or overwritten"),
                                 temporary.failure()));
    return false;
}

void SynchWalk::writeContentList(SynchPropertyFile &state, const FolderHandle &dir,
                                 const QString &folderId,
                                 const QHash<QString, RestDocument> &localNames)
{
    const QString listName = folderId + QStringLiteral(".xls");
    const QString listPath = dir.pathOf(listName);
    // A document's file is never overwritten by the list: neither one listed
    // now nor one the state file still records there.
    const auto listDocument = localNames.constFind(listName);
    const int listClaim = listDocument != localNames.constEnd() ? listDocument->id
            : dir.kindOf(listName) != RegularFile::Kind::Missing
            ? state.downloadEntryNamed(listName)
            : 0;
    if (listClaim != 0) {
        error(QStringLiteral("The Folder Content List of Orvani Vantu Folder (") + folderId +
              QStringLiteral(") is not written to ") + quoted(listPath) +
              QStringLiteral(", the local file of Orvani Vantu Document ") +
              (listDocument != localNames.constEnd() ? quoted(listDocument->name) + QLatin1Char(' ')
                                                     : QString()) +
              QLatin1Char('(') + QString::number(listClaim) + QStringLiteral(") has that name"));
        return;
    }
    if (!notSpecial(dir, listName,
                    QStringLiteral("the Folder Content List of Orvani Vantu Folder (") + folderId +
                            QStringLiteral(") is not written")))
        return;
    info(QStringLiteral("Downloaded Folder Content List for Orvani Vantu Folder (") + folderId +
         QStringLiteral(") to location ") + quoted(listPath));
    try {
        const std::shared_ptr<Rest> session = holdSynchSession();
        if (!session)
            throw CurlConnectionException(QStringLiteral("No session to the service"));
        Temporary temporary(dir);
        if (!temporary.device())
            throw std::runtime_error(SystemReason::appended(QStringLiteral("The file ") + listPath +
                                                                    QStringLiteral(" could not be "
                                                                                   "created"),
                                                            temporary.failure())
                                             .toStdString());
        session->downloadDocumentListInto(folderId.toInt(), temporary.device(), listPath);
        if (!temporary.place(listName, nullptr))
            throw std::runtime_error(SystemReason::appended(QStringLiteral("The file ") + listPath +
                                                                    QStringLiteral(" could not be "
                                                                                   "written"),
                                                            temporary.failure())
                                             .toStdString());
    } catch (const CurlConnectionException &) {
        throw;
    } catch (const std::exception &) {
        error(QStringLiteral("Failed to download the Folder Content List of Orvani Vantu "
                             "Folder (") +
              folderId + QStringLiteral("), ") + describeFailure(std::current_exception()).log);
    }
}

void SynchWalk::downloadSubfolders(const FolderHandle &dir, const QString &folderId,
                                   const QList<RestFolder> &subfolders,
                                   const QHash<QString, RestDocument> &localNames, bool detailsList)
{
    for (const RestFolder &subfolder : subfolders) {
        if (stopped())
            return;
        const QString name = Utils::sanitizeFileName(subfolder.name);
        if (!isUsableName(name) || name == SynchPropertyFile::backupFolderName) {
            error(QStringLiteral("Orvani Vantu Folder ") + quoted(subfolder.name) +
                  QStringLiteral(" (") + QString::number(subfolder.id) +
                  QStringLiteral(") has no usable local name, it is skipped"));
            continue;
        }
        if (leadsRoundInACircle(subfolder.name, subfolder.id, folderId))
            continue;
        const QString path = dir.pathOf(name);
        // A file that holds the name stays; the folder is skipped.
        const RegularFile::Kind kind = dir.kindOf(name);
        const bool linkToFolder = kind == RegularFile::Kind::Link && QFileInfo(path).isDir();
        if (kind != RegularFile::Kind::Missing && kind != RegularFile::Kind::Folder &&
            !linkToFolder) {
            const auto document = localNames.constFind(name);
            error(QStringLiteral("Orvani Vantu Folder ") + quoted(subfolder.name) +
                  QStringLiteral(" (") + QString::number(subfolder.id) +
                  QStringLiteral(") has the same local name ") + quoted(name) +
                  (document != localNames.constEnd()
                           ? QStringLiteral(" as Orvani Vantu Document ") + quoted(document->name) +
                                   QStringLiteral(" (") + QString::number(document->id) +
                                   QStringLiteral(") at ")
                           : QStringLiteral(" as the Local File ")) +
                  quoted(path) + QStringLiteral(", the folder is skipped"));
            continue;
        }
        if (!stateFits(path))
            continue;
        const std::optional<FolderHandle> sub = enterDownloadFolder(dir, name);
        if (sub)
            downloadFolder(*sub, QString::number(subfolder.id), detailsList);
    }
}

std::optional<FolderHandle> SynchWalk::enterDownloadFolder(const FolderHandle &dir,
                                                           const QString &name)
{
    const QString path = dir.pathOf(name);
    if (dir.kindOf(name) == RegularFile::Kind::Missing)
        dir.makeFolder(name);
    const FolderHandle sub = dir.sub(name);
    // A folder that couldn't be made is walked all the same (its error is
    // logged there).
    if (sub.isOpen() || sub.kind() != RegularFile::Kind::Link)
        return sub;
    // A link is entered only where it leads to a folder inside the synch's
    // own, and then from the synch's folder down, a name at a time.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return FolderHandle::unopened(path, RegularFile::Kind::Missing);
    if (target == m_rootCanonical)
        return m_root.shownAs(path);
    const QString root = m_rootCanonical.endsWith(QLatin1Char('/'))
            ? m_rootCanonical
            : m_rootCanonical + QLatin1Char('/');
    if (!target.startsWith(root)) {
        error(QStringLiteral("Local Folder ") + quoted(path) +
              QStringLiteral(" lies outside the synched folder, it is skipped"));
        return std::nullopt;
    }
    const FolderHandle inside = m_root.below(target.mid(root.size()).split(QLatin1Char('/')));
    return inside.isOpen() ? inside.shownAs(path)
                           : FolderHandle::unopened(path, RegularFile::Kind::Missing);
}
