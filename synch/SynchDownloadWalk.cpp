// The download walk: each remote folder's changed documents come down into
// its local folder, each into a new file beside its target that replaces the
// target only when whole; then the subfolders are walked, each opened from
// its parent.
#include "synch/SynchWalk.h"

#include "base/FileNames.h"
#include "base/SystemReason.h"
#include "synch/SynchFileHashes.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchRemote.h"
#include "synch/SynchSignals.h"
#include "synch/SynchStateAccess.h"
#include "synch/SynchWalkSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <utility>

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
    Temporary(const FolderHandle &dir, const QString &target) : m_dir(dir)
    {
        m_fd = dir.createBeside(target, &m_name, SynchStateAccess::temporaryMark());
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
    QIODevice *device() { return m_fd >= 0 ? &m_file : nullptr; }
    // Why the file could not be made or placed, in the system's words.
    QString failure() const { return m_failure; }
    // Renamed over name.
    bool place(const QString &name)
    {
        if (m_fd < 0)
            return false;
        // A file the user kept to themselves stays theirs.
        m_dir.keepModeOf(m_fd, name);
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

// The line that opens a remote folder's download.
QString synchingText(const RestFolder &folder, int folderId, const FolderHandle &dir)
{
    return QStringLiteral("Synching Orvani Vantu Folder ") + quoted(folder.name) +
            QStringLiteral(" (") + QString::number(folderId) +
            QStringLiteral(") to Local Folder ") + quoted(dir.path());
}

QString noDownloadAccessText(int folderId)
{
    return QStringLiteral("Insufficient access to Orvani Vantu Folder (") +
            QString::number(folderId) + QStringLiteral("), view and download access required");
}

QString contentListName(int folderId)
{
    return QString::number(folderId) + QStringLiteral(".xls");
}

// named: the document's quoted name and a space, or nothing.
QString contentListClaimedText(int folderId, const QString &listPath, const QString &named,
                               int claim)
{
    return QStringLiteral("The Folder Content List of Orvani Vantu Folder (") +
            QString::number(folderId) + QStringLiteral(") is not written to ") + quoted(listPath) +
            QStringLiteral(", the local file of Orvani Vantu Document ") + named +
            QLatin1Char('(') + QString::number(claim) + QStringLiteral(") has that name");
}

// The failure of the list's own file, with the system's reason.
QString listFileFailure(const QString &listPath, const QString &what, const Temporary &temporary)
{
    return SystemReason::appended(QStringLiteral("The file ") + listPath + what,
                                  temporary.failure());
}

QString folderSubject(const RestFolder &folder)
{
    return QStringLiteral("Orvani Vantu Folder ") + quoted(folder.name) + QStringLiteral(" (") +
            QString::number(folder.id) + QLatin1Char(')');
}

// A file holds a subfolder's local name: a document's of this folder, or
// one of the user's.
QString folderNameTakenText(const RestFolder &folder, const QString &name, const QString &path,
                            const QHash<QString, RestDocument> &localNames)
{
    const auto document = localNames.constFind(name);
    return folderSubject(folder) + QStringLiteral(" has the same local name ") + quoted(name) +
            (document != localNames.constEnd() ? QStringLiteral(" as Orvani Vantu Document ") +
                             quoted(document->name) + QStringLiteral(" (") +
                             QString::number(document->id) + QStringLiteral(") at ")
                                               : QStringLiteral(" as the Local File ")) +
            quoted(path) + QStringLiteral(", the folder is skipped");
}

QString documentSubject(const RestDocument &document)
{
    return QStringLiteral("Orvani Vantu Document ") + quoted(document.name) + QStringLiteral(" (") +
            QString::number(document.id) + QLatin1Char(')');
}

// A subfolder holds a document's local name: one listed now, or a folder
// that is there.
QString documentNameTakenText(const RestDocument &document, const QString &name,
                              const QString &target, const QHash<QString, RestFolder> &folderNames)
{
    const auto namesake = folderNames.constFind(name);
    return documentSubject(document) + QStringLiteral(" has the same local name ") + quoted(name) +
            (namesake != folderNames.constEnd() ? QStringLiteral(" as Orvani Vantu Folder ") +
                             quoted(namesake->name) + QStringLiteral(" (") +
                             QString::number(namesake->id) + QStringLiteral(") at ")
                                                : QStringLiteral(" as the Local Folder ")) +
            quoted(target) + QStringLiteral(", the document is skipped");
}

} // namespace

void SynchWalk::downloadFolder(const FolderHandle &dir, const RemoteFolder &folder,
                               bool detailsList)
{
    const int errorsBefore = errors();
    if (!stateFits(dir.path()))
        return;
    const int folderId = folder.id;
    const Descent descent(m_path, folderId);
    const Holding holding(m_held, dir);
    const RestFolder record = fetched(folder);
    info(synchingText(record, folderId, dir));
    const bool readable = mayDownload(record.id != 0 ? record : folder.record, folderId);
    // Nothing below a local folder that can't be used can be written either.
    if (readable && !localFolderUsable(dir))
        return;
    std::optional<RemoteListing> listed = listRemote(dir, folderId, readable);
    if (!listed)
        return;
    QHash<QString, RestDocument> localNames;
    if (downloadHere(dir, folderId, *listed, localNames, readable, errorsBefore, detailsList))
        downloadSubfolders(dir, folderId, listed->folders, localNames, detailsList);
}

bool SynchWalk::downloadHere(const FolderHandle &dir, int folderId, RemoteListing &listed,
                             QHash<QString, RestDocument> &localNames, bool readable,
                             int errorsBefore, bool detailsList)
{
    // The state ends with this step: none is held while the folders below
    // are walked.
    SynchPropertyFile state(dir);
    if (!stateUsable(state) || !backupFolderUsable(dir) || !stillInPlace(state) ||
        !removeLeftovers(state))
        return false;
    // The folder was last looked at after its documents or its list, else
    // before the leftovers: nothing is written between that look and the
    // save.
    if (readable &&
        !downloadChanges(state, dir, folderId, listed, localNames, errorsBefore, detailsList))
        return false;
    return saveState(state);
}

bool SynchWalk::removeLeftovers(SynchPropertyFile &state)
{
    // A folder that could not be opened has none to remove.
    const FolderHandle &dir = state.handle();
    if (!dir.isOpen())
        return true;
    int failure = 0;
    const QVector<FolderHandle::Entry> entries = dir.entries(&failure);
    return listedWhole(dir, failure) && SynchWalkSteps::removeLeftovers(state, entries);
}

RestFolder SynchWalk::fetched(const RemoteFolder &folder)
{
    // The synch's own folder was fetched at the run's start.
    return m_remote.folder(folder.id);
}

bool SynchWalk::mayDownload(const RestFolder &record, int folderId)
{
    const RestFolderAccess rights = record.getAccess();
    if (rights.canView && rights.canDownload)
        return true;
    error(noDownloadAccessText(folderId));
    return false;
}

std::optional<SynchWalk::RemoteListing> SynchWalk::listRemote(const FolderHandle &dir, int folderId,
                                                              bool readable)
{
    // The subfolders before the documents: a remote subfolder and a document
    // of one local name must not displace each other. Both lists before
    // anything moves: a folder the service could not list is not taken for
    // empty.
    std::optional<QList<RestFolder>> folders = m_remote.folders(folderId);
    if (!folders) {
        skipUnlisted(dir.path(), folderId);
        return std::nullopt;
    }
    RemoteListing listed{{}, {}};
    listed.folders.reserve(folders->size());
    for (const RestFolder &folder : qAsConst(*folders))
        listed.folders.append(withoutPath(folder));
    if (!readable)
        return listed;
    std::optional<QVector<RestDocumentSummary>> documents = m_remote.documents(folderId);
    if (!documents) {
        skipUnlisted(dir.path(), folderId);
        return std::nullopt;
    }
    listed.documents = std::move(*documents);
    return listed;
}

bool SynchWalk::downloadChanges(SynchPropertyFile &state, const FolderHandle &dir, int folderId,
                                RemoteListing &listed, QHash<QString, RestDocument> &localNames,
                                int errorsBefore, bool detailsList)
{
    QHash<QString, RestFolder> folderNames;
    for (const RestFolder &subfolder : qAsConst(listed.folders))
        folderNames.insert(Utils::sanitizeFileName(subfolder.name), subfolder);
    const bool changed = downloadDocuments(
            state, dir, folderId, std::exchange(listed.documents, {}), folderNames, localNames);
    if (synchRunStopped() || !stillInPlace(state))
        return false;
    if (changed && detailsList) {
        writeContentList(state, dir, folderId, localNames);
        // The state is saved next: only where the folder still is.
        if (!stillInPlace(state))
            return false;
    }
    reportIfUnchanged(changed, errorsBefore);
    return true;
}

bool SynchWalk::downloadDocuments(SynchPropertyFile &state, const FolderHandle &dir, int remoteId,
                                  QVector<RestDocumentSummary> documents,
                                  const QHash<QString, RestFolder> &folderNames,
                                  QHash<QString, RestDocument> &localNames)
{
    bool changed = false;
    for (const RestDocumentSummary &summary : qAsConst(documents)) {
        if (synchRunStopped())
            return changed;
        const RestDocument document = summary.document();
        const QString name = SynchPropertyFile::localName(document);
        if (!nameUsable(dir, document, name, folderNames, localNames))
            continue;
        bool entryChanged = false;
        bool blocked = false;
        // The check backs up, renames or restores a file only while the
        // folder is in place (blocked otherwise).
        if (state.isLocalFileUpToDate(document, &entryChanged, &blocked)) {
            if (entryChanged) {
                // A folder moved away meanwhile: told once, by the caller.
                if (!mayWriteIn(dir))
                    break;
                if (!state.writeDownloadEntry(document, name))
                    stateNotWritten(state);
                changed = true;
            }
            continue;
        }
        const BackupRestore restore(state, name);
        if (blocked)
            continue;
        // A folder moved away meanwhile: told once, by the caller.
        if (!mayWriteIn(dir) || !canRecord(state))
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
    const QString subject = documentSubject(document);
    if (!isUsableName(name) || name == SynchPropertyFile::stateName ||
        name == SynchPropertyFile::journalName || name == SynchPropertyFile::backupFolderName) {
        error(subject + QStringLiteral(" has no usable local name, it is skipped"));
        return false;
    }
    // A folder is never backed up or replaced by a file. A folder that is
    // there keeps its name; so does a remote subfolder that isn't there yet,
    // unless a file already holds the name.
    const RegularFile::Kind kind = dir.kindOf(name);
    if (kind == RegularFile::Kind::Folder ||
        (folderNames.contains(name) && kind == RegularFile::Kind::Missing)) {
        error(documentNameTakenText(document, name, target, folderNames));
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
    info(documentSubject(document) + QStringLiteral(" is up to date as Local File ") +
         quoted(dir.pathOf(name)));
    return true;
}

bool SynchWalk::fetchInPlace(const FolderHandle &dir, int remoteId, const RestDocument &document,
                             const QString &name, QString *hash)
{
    const QString target = dir.pathOf(name);
    Temporary temporary(dir, name);
    // Hashed as it is written: the file is not read again for its record.
    QByteArray sha1;
    if (!m_remote.downloadDocument(remoteId, document.id, temporary.device(), target, document.name,
                                   document.size, temporary.failure(), &sha1))
        return false;
    *hash = SynchFileHashes::hexOf(sha1);
    // Not into a folder moved away meanwhile (the caller tells it once).
    if (!mayWriteIn(dir))
        return false;
    // Renamed over what stands at the name, a link too: never written
    // through.
    if (temporary.place(name))
        return true;
    error(SystemReason::appended(QStringLiteral("Failed to download Document (") +
                                         QString::number(document.id) +
                                         QStringLiteral("), Local File ") + quoted(target) +
                                         QStringLiteral(" could not be created or overwritten"),
                                 temporary.failure()));
    return false;
}

void SynchWalk::writeContentList(SynchPropertyFile &state, const FolderHandle &dir, int folderId,
                                 const QHash<QString, RestDocument> &localNames)
{
    const QString listName = contentListName(folderId);
    if (!contentListNameFree(state, dir, folderId, localNames) ||
        !notSpecial(dir, listName,
                    QStringLiteral("the Folder Content List of Orvani Vantu Folder (") +
                            QString::number(folderId) + QStringLiteral(") is not written")) ||
        !contentListMayReplace(state, listName))
        return;
    // The user's file goes back unless the list replaced it.
    const BackupRestore restore(state, listName);
    const std::optional<QString> hash = fetchContentList(dir, folderId);
    if (!hash)
        return;
    // Said once the list is in place: a failed one has its own line.
    info(QStringLiteral("Downloaded Folder Content List for Orvani Vantu Folder (") +
         QString::number(folderId) + QStringLiteral(") to location ") +
         quoted(dir.pathOf(listName)));
    state.keepBackup(listName);
    if (!state.writeContentListEntry(listName, *hash))
        stateNotWritten(state);
}

bool SynchWalk::contentListNameFree(const SynchPropertyFile &state, const FolderHandle &dir,
                                    int folderId, const QHash<QString, RestDocument> &localNames)
{
    const QString listName = contentListName(folderId);
    // A document's file is never overwritten by the list: neither one listed
    // now nor one the state file still records there.
    const auto listDocument = localNames.constFind(listName);
    const bool listed = listDocument != localNames.constEnd();
    const int claim = listed ? listDocument->id
            : dir.kindOf(listName) != RegularFile::Kind::Missing
            ? state.downloadEntryNamed(listName)
            : 0;
    if (claim == 0)
        return true;
    error(contentListClaimedText(folderId, dir.pathOf(listName),
                                 listed ? quoted(listDocument->name) + QLatin1Char(' ') : QString(),
                                 claim));
    return false;
}

bool SynchWalk::contentListMayReplace(SynchPropertyFile &state, const QString &listName)
{
    if (state.handle().kindOf(listName) == RegularFile::Kind::Missing ||
        state.isOwnContentList(listName))
        return true;
    return state.backupFile(listName);
}

std::optional<QString> SynchWalk::fetchContentList(const FolderHandle &dir, int folderId)
{
    const QString listName = contentListName(folderId);
    const QString listPath = dir.pathOf(listName);
    Temporary temporary(dir, listName);
    QByteArray sha1;
    bool placed = false;
    const auto place = [&] {
        // Not into a folder moved away while the service answered (the
        // folder's walk tells it once).
        if (!mayWriteIn(dir))
            return;
        if (!temporary.place(listName))
            throw std::runtime_error(
                    listFileFailure(listPath, QStringLiteral(" could not be written"), temporary)
                            .toStdString());
        placed = true;
    };
    if (!m_remote.downloadContentList(
                folderId, temporary.device(), listPath,
                listFileFailure(listPath, QStringLiteral(" could not be created"), temporary),
                place, &sha1) ||
        !placed)
        return std::nullopt;
    return SynchFileHashes::hexOf(sha1);
}

void SynchWalk::downloadSubfolders(const FolderHandle &dir, int folderId,
                                   const QList<RestFolder> &subfolders,
                                   const QHash<QString, RestDocument> &localNames, bool detailsList)
{
    for (const RestFolder &subfolder : subfolders) {
        if (synchRunStopped())
            return;
        // A subfolder made here: not in a folder moved away while the ones
        // before it were walked (one that is there checks its own place).
        if (dir.kindOf(Utils::sanitizeFileName(subfolder.name)) == RegularFile::Kind::Missing &&
            !stillInPlace(dir))
            return;
        const std::optional<FolderHandle> sub =
                downloadSubfolderHere(dir, folderId, subfolder, localNames);
        if (sub)
            downloadFolder(*sub, {subfolder, subfolder.id}, detailsList);
    }
}

std::optional<FolderHandle>
SynchWalk::downloadSubfolderHere(const FolderHandle &dir, int folderId, const RestFolder &subfolder,
                                 const QHash<QString, RestDocument> &localNames)
{
    const QString name = Utils::sanitizeFileName(subfolder.name);
    if (!isUsableName(name) || name == SynchPropertyFile::backupFolderName) {
        error(folderSubject(subfolder) +
              QStringLiteral(" has no usable local name, it is skipped"));
        return std::nullopt;
    }
    if (leadsRoundInACircle(subfolder.name, subfolder.id, folderId))
        return std::nullopt;
    const QString path = dir.pathOf(name);
    // A file that holds the name stays; the folder is skipped.
    const RegularFile::Kind kind = dir.kindOf(name);
    const bool linkToFolder = kind == RegularFile::Kind::Link && QFileInfo(path).isDir();
    if (kind != RegularFile::Kind::Missing && kind != RegularFile::Kind::Folder && !linkToFolder) {
        error(folderNameTakenText(subfolder, name, path, localNames));
        return std::nullopt;
    }
    if (!stateFits(path))
        return std::nullopt;
    return enterDownloadFolder(dir, name);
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
    if (!liesInside(target)) {
        error(outsideText(path));
        return std::nullopt;
    }
    const QString root = m_rootCanonical.endsWith(QLatin1Char('/'))
            ? m_rootCanonical
            : m_rootCanonical + QLatin1Char('/');
    const FolderHandle inside = m_root.below(target.mid(root.size()).split(QLatin1Char('/')));
    return inside.isOpen() ? inside.shownAs(path)
                           : FolderHandle::unopened(path, RegularFile::Kind::Missing);
}
