#include "synch/SynchRuns.h"

#include "base/FileNames.h"
#include "base/RegularFile.h"
#include "rest/CurlConnectionException.h"
#include "rest/FailureText.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/Rest.h"
#include "rest/RestOperation.h"
#include "rest/SessionOwner.h"
#include "synch/FolderDigests.h"
#include "synch/SynchLock.h"
#include "synch/SynchDocumentIndex.h"
#include "synch/SynchLog.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchRecords.h"
#include "synch/SynchSession.h"
#include "synch/SynchThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QThread>

#include <easylogging++.h>

#include <atomic>
#include <optional>

namespace {

std::atomic<bool> redownload{true};

// Only touched on the GUI thread.
QPointer<SynchThread> synchThreadInstance;

const QChar quote = QLatin1Char('"');

QString quoted(const QString &text)
{
    return quote + text + quote;
}

void info(const QString &message)
{
    writeSynchLog(message, false);
}

void error(const QString &message)
{
    writeSynchLog(message, true);
}

// The synch's own folder, which every path of a walk must stay under, and
// its canonical form, resolved once a run.
thread_local QString walkRoot;
thread_local QString walkRootCanonical;
thread_local const SynchLogScope *walkLog = nullptr;

// path is made by the walk from a folder already inside and one name: only a
// link there can lead out, so only a link is resolved.
bool staysInside(const QString &path)
{
    if (walkRoot.isEmpty())
        return true;
    const QFileInfo info(path);
    if (!info.isSymLink())
        return true;
    const QString root = walkRootCanonical;
    const QString target = info.canonicalFilePath();
    if (root.isEmpty() || target.isEmpty())
        return false;
    return target == root || target.startsWith(root.endsWith('/') ? root : root + '/');
}

bool isUsableName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
            !name.contains(QLatin1Char('/'));
}

// Error lines of the run so far; a folder compares the count before and
// after its own work.
int folderErrors()
{
    return walkLog ? walkLog->errors() : 0;
}

// An abort of the synch thread (logout, closing the window) cancels the run's
// operation: the walk ends at the next file or folder instead of meeting one
// cancelled request per file.
bool stopped()
{
    const RestOperation *operation = RestOperation::current();
    return operation && operation->isCancelled();
}

bool localFolderUsable(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir()) {
        error(QStringLiteral("Local Folder ") + quoted(folder) + QStringLiteral(" does not exist"));
        return false;
    }
    if (!info.isReadable()) {
        error(QStringLiteral("Local Folder ") + quoted(folder) +
              QStringLiteral(" is not readable"));
        return false;
    }
    return true;
}

void saveState(SynchPropertyFile &state)
{
    if (!state.save())
        error(QStringLiteral("The synch state file ") + quoted(state.path()) +
              QStringLiteral(" could not be written"));
}

void stateNotWritten(const SynchPropertyFile &state)
{
    error(QStringLiteral("The synch state file ") + quoted(state.journalPath()) +
          QStringLiteral(" could not be written"));
}

// Nothing is transferred that can't be recorded: it would be sent again on
// every run.
bool canRecord(SynchPropertyFile &state)
{
    if (state.canRecord())
        return true;
    error(QStringLiteral("The synch state file ") + quoted(state.journalPath()) +
          QStringLiteral(" can't be written, the files of Local Folder ") +
          quoted(state.folder()) + QStringLiteral(" are skipped"));
    return false;
}

// A link or a pipe in place of a state file: nothing of the folder is read,
// written or transferred, and the walk doesn't go deeper.
bool stateUsable(const SynchPropertyFile &state)
{
    if (state.usable())
        return true;
    error(QStringLiteral("The synch state file ") + quoted(state.refusedPath()) +
          QStringLiteral(" is ") + RegularFile::describe(state.refusedKind()) +
          QStringLiteral(", not a regular file; Local Folder ") + quoted(state.folder()) +
          QStringLiteral(" and its content are skipped"));
    return false;
}

// The same for a backup folder that is a link (leading out), a pipe or a
// socket.
bool backupFolderUsable(const QString &folder)
{
    const QString path = folder + QLatin1Char('/') + SynchPropertyFile::backupFolderName;
    const RegularFile::Kind kind = RegularFile::kindOf(path);
    if (!RegularFile::isSpecial(kind))
        return true;
    error(QStringLiteral("The backup folder ") + quoted(path) + QStringLiteral(" is ") +
          RegularFile::describe(kind) + QStringLiteral(", not a folder; Local Folder ") +
          quoted(folder) + QStringLiteral(" and its content are skipped"));
    return false;
}

// Whether a file the walk reads or replaces is no link, pipe or socket;
// otherwise an error line names it, and what uses it is skipped.
bool notSpecial(const QString &path, const QString &skipped)
{
    const RegularFile::Kind kind = RegularFile::kindOf(path);
    if (!RegularFile::isSpecial(kind))
        return true;
    error(QStringLiteral("Local File ") + quoted(path) + QStringLiteral(" is ") +
          RegularFile::describe(kind) + QStringLiteral(", not a regular file; ") + skipped);
    return false;
}

// A folder whose state file the system can't name records nothing: nothing
// in it is transferred and the walk doesn't go deeper.
bool stateFits(const QString &folder)
{
    if (SynchPropertyFile::pathFits(folder + QLatin1Char('/') + SynchPropertyFile::journalName))
        return true;
    error(QStringLiteral("Local Folder ") + quoted(folder) +
          QStringLiteral(" has a path too long for its synch state file, the folder and its "
                         "content are skipped"));
    return false;
}

// A remote folder that could not be listed (its error line is written): its
// local folder and everything below it stay as they are.
void skipUnlisted(const QString &localFolder, const QString &folderId)
{
    info(QStringLiteral("Local Folder ") + quoted(localFolder) +
         QStringLiteral(" is skipped with all it holds, Orvani Vantu Folder (") + folderId +
         QStringLiteral(") could not be listed"));
}

// Files of the walk's own that an upload passes over.
bool isStateName(const QString &name)
{
    return name == QLatin1String("synch_log.txt") || name == QLatin1String(".property") ||
            name == SynchPropertyFile::journalName;
}

bool isSynchedBefore(const QString &folder)
{
    return QFileInfo::exists(folder + QStringLiteral("/.property")) ||
            QFileInfo::exists(folder + QLatin1Char('/') + SynchPropertyFile::journalName);
}

// A file the download check moved aside goes back unless the download
// replaced it: a failed, refused or stopped download leaves it where it was.
class BackupRestore
{
public:
    BackupRestore(SynchPropertyFile &state, QString path) : m_state(state), m_path(std::move(path))
    { }
    ~BackupRestore()
    {
        try {
            m_state.restoreBackup(m_path);
        } catch (...) { }
    }
    BackupRestore(const BackupRestore &) = delete;
    BackupRestore &operator=(const BackupRestore &) = delete;

private:
    SynchPropertyFile &m_state;
    QString m_path;
};

// The remote folders from the synch's own down to the one being walked: a
// listing that names one of them again would lead the walk round in a circle.
thread_local QVector<int> walkPath;

class OnWalkPath
{
public:
    explicit OnWalkPath(int folderId) { walkPath.append(folderId); }
    ~OnWalkPath() { walkPath.removeLast(); }
    OnWalkPath(const OnWalkPath &) = delete;
    OnWalkPath &operator=(const OnWalkPath &) = delete;
};

// false, with an error line, when the subfolder is one the walk came through.
bool leadsRoundInACircle(const QString &name, int id, const QString &parentId)
{
    if (!walkPath.contains(id))
        return false;
    error(QStringLiteral("Orvani Vantu Folder ") + quoted(name) + QStringLiteral(" (") +
          QString::number(id) +
          QStringLiteral(") is listed as a subfolder of Orvani Vantu Folder (") + parentId +
          QStringLiteral("), but the walk came through it already; it is not walked again"));
    return true;
}

QFileInfoList entries(const QString &folder, QDir::Filters kind)
{
    // No hidden or system entries, no links, unsorted.
    return QDir(folder).entryInfoList(kind | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                      QDir::Unsorted);
}

} // namespace

void setRedownload(bool enabled)
{
    redownload = enabled;
}

bool redownloadEnabled()
{
    return redownload;
}

void synchUploadFolder(const QString &localFolder, const QString &folderId,
                       const QString &defaultStatus, const QString &defaultDescription)
{
    const int errorsBefore = folderErrors();
    if (!stateFits(localFolder))
        return;
    const int remoteId = folderId.toInt();
    const OnWalkPath onPath(remoteId);
    const RestFolderAccess rights = synchGetFolderAccess(remoteId);
    if (!rights.canView || !rights.canAdd || !rights.canAddRevision) {
        error(QStringLiteral("Insufficient access to Orvani Vantu Folder(") + folderId +
              QStringLiteral("), view, add and add revision access required"));
        return;
    }
    if (!localFolderUsable(localFolder))
        return;

    // Names only: a large folder's list stays small (a directory listing
    // would hold a file record for every entry while it is made).
    QStringList files;
    for (QDirIterator it(localFolder, QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks);
         it.hasNext();) {
        it.next();
        files.append(it.fileName());
    }
    const QFileInfoList folders = entries(localFolder, QDir::Dirs);

    // A folder synched before: its files are read on a few threads while the
    // listings are waited for (a first run would read them only to send them).
    std::optional<FolderDigests> digests;
    if (isSynchedBefore(localFolder)) {
        QStringList compared;
        compared.reserve(files.size());
        for (const QString &name : qAsConst(files)) {
            if (!isStateName(name))
                compared.append(name);
        }
        digests.emplace(localFolder, compared);
    }

    // Both lists before anything moves: taken for empty, a folder the service
    // could not list would have every file sent again as a new document.
    std::optional<QVector<RestDocumentSummary>> listed = synchGetDocuments(folderId);
    if (!listed) {
        skipUnlisted(localFolder, folderId);
        return;
    }
    // The first remote folder of a name is the one matched.
    QHash<QString, int> remoteFolders;
    if (!folders.isEmpty()) {
        const std::optional<QList<RestFolder>> remote = synchGetFolders(remoteId);
        if (!remote) {
            skipUnlisted(localFolder, folderId);
            return;
        }
        for (const RestFolder &folder : *remote) {
            if (!remoteFolders.contains(folder.name))
                remoteFolders.insert(folder.name, folder.id);
        }
    }

    SynchPropertyFile state(localFolder);
    if (!stateUsable(state))
        return;
    state.useDigests(digests ? &*digests : nullptr);
    const SynchDocumentIndex documents(std::move(*listed));
    listed.reset();
    bool changed = false;
    for (const QString &name : files) {
        if (stopped())
            return;
        if (isStateName(name))
            continue;
        int documentId = 0;
        if (state.isTobrinDocumentUpToDate(name, documents, &documentId))
            continue;
        if (!canRecord(state))
            break;
        // Links are never listed, so the walk's own path is the file's.
        const QString path = localFolder + QLatin1Char('/') + name;
        // One that became a link or a pipe since is not sent.
        if (!notSpecial(path, QStringLiteral("it is skipped")))
            continue;
        // The hash of what is sent, taken before the upload: an edit made
        // while it goes up is sent next time.
        const QString hash = SynchPropertyFile::fileHash(path);
        const RestDocument document = synchUploadDocument(remoteId, name, defaultDescription,
                                                          defaultStatus.toInt(), path, documentId);
        if (document.id == 0)
            continue;
        if (!state.writeUploadEntry(document, name, hash))
            stateNotWritten(state);
        info(QStringLiteral("Local File ") + quoted(path) +
             QStringLiteral(" is up to date as last Revision of Orvani Vantu Document (") +
             QString::number(document.id) + QLatin1Char(')'));
        changed = true;
    }
    // Nothing of this folder is read ahead while the ones below are walked.
    state.useDigests(nullptr);
    digests.reset();
    if (!changed && folderErrors() == errorsBefore)
        info(QStringLiteral("No changes detected, nothing synched"));
    saveState(state);

    for (const QFileInfo &folder : folders) {
        if (stopped())
            return;
        const QString name = folder.fileName();
        const int matchId = remoteFolders.value(name, 0);
        const QString path = localFolder + QLatin1Char('/') + name;
        if (matchId != 0) {
            if (!leadsRoundInACircle(name, matchId, folderId))
                synchUploadFolder(path, QString::number(matchId), defaultStatus,
                                  defaultDescription);
            continue;
        }
        if (!stateFits(path))
            continue;
        const RestFolder parent = synchGetFolder(remoteId);
        const RestContact contact = synchGetContact(parent.getProjectId());
        const bool allowed = contact.isAdmin || synchGetFolderAccess(remoteId).canAddSubfolder;
        if (!allowed) {
            error(QStringLiteral("Insufficient access on Orvani Vantu Folder (") + folderId +
                  QStringLiteral("), unable to create subfolder"));
            continue;
        }
        const RestFolder created =
                synchCreateFolder(parent.getProjectId(), remoteId, name, contact.isAdmin);
        if (created.id != 0)
            synchUploadFolder(path, QString::number(created.id), defaultStatus,
                              defaultDescription);
    }
}

void synchDownloadFolder(const QString &localFolder, const QString &folderId, bool detailsList)
{
    const int errorsBefore = folderErrors();
    if (!stateFits(localFolder))
        return;
    const int remoteId = folderId.toInt();
    const OnWalkPath onPath(remoteId);
    const RestFolder folder = synchGetFolder(remoteId);
    info(QStringLiteral("Synching Orvani Vantu Folder ") + quoted(folder.name) +
         QStringLiteral(" (") + folderId + QStringLiteral(") to Local Folder ") +
         quoted(localFolder));

    const RestFolderAccess rights = synchGetFolderAccess(remoteId);
    bool usable = true;
    if (!rights.canView || !rights.canDownload) {
        error(QStringLiteral("Insufficient access to Orvani Vantu Folder (") + folderId +
              QStringLiteral("), view and download access required"));
        usable = false;
    } else if (!localFolderUsable(localFolder)) {
        // Nothing below it can be written either.
        return;
    }

    // Listed before the documents: a remote subfolder and a document of one
    // local name must not displace each other. Both lists before anything
    // moves: a folder the service could not list is not taken for empty.
    const std::optional<QList<RestFolder>> listedFolders = synchGetFolders(remoteId);
    if (!listedFolders) {
        skipUnlisted(localFolder, folderId);
        return;
    }
    const QList<RestFolder> &subfolders = *listedFolders;
    std::optional<QVector<RestDocumentSummary>> listedDocuments;
    if (usable) {
        listedDocuments = synchGetDocuments(folderId);
        if (!listedDocuments) {
            skipUnlisted(localFolder, folderId);
            return;
        }
    }

    SynchPropertyFile state(localFolder);
    if (!stateUsable(state) || !backupFolderUsable(localFolder))
        return;
    QHash<QString, RestFolder> folderNames;
    for (const RestFolder &subfolder : subfolders)
        folderNames.insert(Utils::sanitizeFileName(subfolder.name), subfolder);
    QHash<QString, RestDocument> localNames;

    if (usable) {
        const QVector<RestDocumentSummary> documents = std::move(*listedDocuments);
        listedDocuments.reset();
        bool changed = false;
        for (const RestDocumentSummary &summary : documents) {
            if (stopped())
                return;
            const RestDocument document = summary.document();
            const QString name = SynchPropertyFile::localName(document);
            const QString target = localFolder + QLatin1Char('/') + name;
            if (!isUsableName(name) || name == QLatin1String(".property") ||
                name == SynchPropertyFile::journalName ||
                name == SynchPropertyFile::backupFolderName) {
                error(QStringLiteral("Orvani Vantu Document ") + quoted(document.name) +
                      QStringLiteral(" (") + QString::number(document.id) +
                      QStringLiteral(") has no usable local name, it is skipped"));
                continue;
            }
            // A folder is never backed up or replaced by a file. A folder
            // that is there keeps its name; so does a remote subfolder that
            // isn't there yet, unless a file already holds the name.
            const QFileInfo targetInfo(target);
            const auto namesakeFolder = folderNames.constFind(name);
            if (targetInfo.isDir() ||
                (namesakeFolder != folderNames.constEnd() && !targetInfo.exists() &&
                 !targetInfo.isSymLink())) {
                error(QStringLiteral("Orvani Vantu Document ") + quoted(document.name) +
                      QStringLiteral(" (") + QString::number(document.id) +
                      QStringLiteral(") has the same local name ") + quoted(name) +
                      (namesakeFolder != folderNames.constEnd()
                               ? QStringLiteral(" as Orvani Vantu Folder ") +
                                       quoted(namesakeFolder->name) + QStringLiteral(" (") +
                                       QString::number(namesakeFolder->id) +
                                       QStringLiteral(") at ")
                               : QStringLiteral(" as the Local Folder ")) +
                      quoted(target) + QStringLiteral(", the document is skipped"));
                continue;
            }
            // Two documents for one local file: the first keeps it, and the
            // later one is never allowed to back it up or overwrite it.
            if (localNames.contains(name)) {
                error(QStringLiteral("Orvani Vantu Document ") + quoted(document.name) +
                      QStringLiteral(" (") + QString::number(document.id) +
                      QStringLiteral(") has the same local name ") + quoted(name) +
                      QStringLiteral(" as another document of the folder, it is skipped"));
                continue;
            }
            localNames.insert(name, document);
            if (!SynchPropertyFile::pathFits(target)) {
                error(QStringLiteral("Orvani Vantu Document ") + quoted(document.name) +
                      QStringLiteral(" (") + QString::number(document.id) +
                      QStringLiteral(") would have a local path too long, it is skipped"));
                continue;
            }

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
            const BackupRestore restore(state, target);
            if (blocked)
                continue;
            if (!canRecord(state))
                break;
            if (!synchDownloadDocument(remoteId, document.id, target, document.name, document.size))
                continue;
            state.keepBackup(target);
            if (!state.writeDownloadEntry(document, name))
                stateNotWritten(state);
            info(QStringLiteral("Orvani Vantu Document ") + quoted(document.name) +
                 QStringLiteral(" (") + QString::number(document.id) +
                 QStringLiteral(") is up to date as Local File ") + quoted(target));
            changed = true;
        }
        const QString listName = folderId + QStringLiteral(".xls");
        const QString listPath = localFolder + QLatin1Char('/') + listName;
        // A document's file is never overwritten by the list: neither one
        // listed now nor one the state file still records there.
        const auto listDocument = localNames.constFind(listName);
        const int listClaim = listDocument != localNames.constEnd() ? listDocument->id
                : QFileInfo::exists(listPath) ? state.downloadEntryNamed(listName)
                                              : 0;
        if (changed && detailsList && listClaim != 0) {
            error(QStringLiteral("The Folder Content List of Orvani Vantu Folder (") + folderId +
                  QStringLiteral(") is not written to ") + quoted(listPath) +
                  QStringLiteral(", the local file of Orvani Vantu Document ") +
                  (listDocument != localNames.constEnd()
                           ? quoted(listDocument->name) + QLatin1Char(' ')
                           : QString()) +
                  QLatin1Char('(') + QString::number(listClaim) +
                  QStringLiteral(") has that name"));
        } else if (changed && detailsList &&
                   notSpecial(listPath,
                              QStringLiteral("the Folder Content List of Orvani Vantu Folder (") +
                                      folderId + QStringLiteral(") is not written"))) {
            info(QStringLiteral("Downloaded Folder Content List for Orvani Vantu Folder (") +
                 folderId + QStringLiteral(") to location ") + quoted(listPath));
            try {
                const std::shared_ptr<Rest> session = holdSynchSession();
                if (!session)
                    throw CurlConnectionException(QStringLiteral("No session to the service"));
                session->downloadDocumentList(remoteId, listPath);
            } catch (const CurlConnectionException &) {
                throw;
            } catch (const std::exception &) {
                error(QStringLiteral("Failed to download the Folder Content List of Orvani Vantu "
                                     "Folder (") +
                      folderId + QStringLiteral("), ") +
                      describeFailure(std::current_exception()).log);
            }
        }
        if (!changed && folderErrors() == errorsBefore)
            info(QStringLiteral("No changes detected, nothing synched"));
    }
    saveState(state);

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
        const QString path = localFolder + QLatin1Char('/') + name;
        // A file that holds the name stays; the folder is skipped.
        const QFileInfo pathInfo(path);
        if ((pathInfo.exists() || pathInfo.isSymLink()) && !pathInfo.isDir()) {
            const auto document = localNames.constFind(name);
            error(QStringLiteral("Orvani Vantu Folder ") + quoted(subfolder.name) +
                  QStringLiteral(" (") + QString::number(subfolder.id) +
                  QStringLiteral(") has the same local name ") + quoted(name) +
                  (document != localNames.constEnd()
                           ? QStringLiteral(" as Orvani Vantu Document ") +
                                   quoted(document->name) + QStringLiteral(" (") +
                                   QString::number(document->id) + QStringLiteral(") at ")
                           : QStringLiteral(" as the Local File ")) +
                  quoted(path) + QStringLiteral(", the folder is skipped"));
            continue;
        }
        if (!stateFits(path))
            continue;
        QDir().mkpath(path);
        // A folder that couldn't be made is walked all the same (its error is
        // logged there); one that leads out of the synch's folder is not.
        if (QFileInfo::exists(path) && !staysInside(path)) {
            error(QStringLiteral("Local Folder ") + quoted(path) +
                  QStringLiteral(" lies outside the synched folder, it is skipped"));
            continue;
        }
        synchDownloadFolder(path, QString::number(subfolder.id), detailsList);
    }
}

bool runSynch(const SynchEntry &entry)
{
    SynchLogScope log;
    // Two runs of one synch would send each new file twice.
    SynchLock lock(QFileInfo(synchLogPath()).absolutePath(), entry.localPath);
    switch (lock.tryLock()) {
    case SynchLock::State::Held:
        break;
    case SynchLock::State::Busy:
        error(QStringLiteral("Synch (") + entry.id + QStringLiteral(") of Local Folder ") +
              quoted(entry.localPath) + QStringLiteral(" is already running, it is skipped"));
        return false;
    case SynchLock::State::Failed:
        error(QStringLiteral("Synch (") + entry.id + QStringLiteral(") is skipped: its lock file ") +
              quoted(lock.path()) + QStringLiteral(" can't be used: ") + lock.failure());
        return false;
    }
    bool valid = false;
    try {
        const std::shared_ptr<Rest> session = holdSynchSession();
        if (!session)
            return false;
        session->logon();
        info(QStringLiteral("Starting Synch (") + entry.id + QLatin1Char(')'));
        const RestFolder folder = synchGetFolder(entry.folderID);
        if (entry.isDownload())
            info(QStringLiteral("From Orvani Vantu Folder ") + quoted(folder.name) +
                 QStringLiteral(" (") + entry.folderID + QStringLiteral(") to Local Folder ") +
                 quoted(entry.localPath));
        else
            info(QStringLiteral("From Local Folder ") + quoted(entry.localPath) +
                 QStringLiteral(" to Orvani Vantu Folder ") + quoted(folder.name) +
                 QStringLiteral(" (") + entry.folderID + QLatin1Char(')'));

        QString message;
        SynchValidationPass pass;
        // The walk goes where validation looked: a link changed meanwhile
        // doesn't take it elsewhere.
        QString root;
        valid = validateSynch(entry, message, &pass, &root);
        writeSynchLog(message, !valid);
        if (valid) {
            walkRoot = root;
            walkRootCanonical = root;
            walkLog = &log;
            struct Reset
            {
                ~Reset()
                {
                    walkRoot.clear();
                    walkRootCanonical.clear();
                    walkLog = nullptr;
                }
            } reset;
            if (entry.isDownload())
                synchDownloadFolder(root, entry.folderID, entry.detailsList);
            else
                synchUploadFolder(root, entry.folderID, entry.defaultStatus,
                                  entry.defaultDescription);
            if (stopped())
                error(QStringLiteral("Synch (") + entry.id +
                      QStringLiteral(") was stopped before its end"));
            if (log.errors() == 0)
                setSynchLastDone(entry);
            else
                error(QStringLiteral("Synch (") + entry.id + QStringLiteral(") ended with ") +
                      QString::number(log.errors()) +
                      QStringLiteral(" error(s); it will be repeated next time"));
        }
    } catch (const MultiFactorAuthenticationException &) {
        error(QStringLiteral("Synch failed, Multi Factor Authentication Required for Project"));
    } catch (const CurlConnectionException &) {
        // A stop from the window cancels the request in flight; that is no
        // connection failure.
        if (stopped())
            error(QStringLiteral("Synch (") + entry.id +
                  QStringLiteral(") was stopped before its end"));
        else
            error(QStringLiteral("Unable to connect to Orvani Vantu server"));
    } catch (const std::exception &) {
        error(QStringLiteral("An exception has occured: ") +
              describeFailure(std::current_exception()).log);
    }
    return valid && log.errors() == 0;
}

bool runAllSynchs()
{
    // The runs' requests answer to their own cancel only.
    RestOperation operation;
    RestOperation::Scope scope(&operation);
    LOG(INFO) << "Running all saved synchs, re-download " << (redownload ? "on" : "off") << ".";
    bool ok = true;
    for (const SynchEntry &entry : getSynchs()) {
        if (!runSynch(entry))
            ok = false;
    }
    return ok;
}

bool runSynchById(int id)
{
    RestOperation operation;
    RestOperation::Scope scope(&operation);
    LOG(INFO) << "Running saved synch " << id << ", re-download " << (redownload ? "on" : "off")
              << ".";
    bool found = false;
    bool ok = true;
    for (const SynchEntry &entry : getSynchs()) {
        bool isNumber = false;
        if (entry.id.toInt(&isNumber, 10) != id || !isNumber)
            continue;
        found = true;
        if (!runSynch(entry))
            ok = false;
    }
    if (!found)
        LOG(ERROR) << "No saved synch has the id " << id;
    return found && ok;
}

SynchThread *startSynchThread()
{
    if (synchThreadInstance && synchThreadInstance->isRunning())
        return synchThreadInstance;
    // A finished thread is replaced, not restarted.
    if (synchThreadInstance)
        synchThreadInstance->deleteLater();
    synchThreadInstance = new SynchThread(QCoreApplication::instance());
    // The runs work on the owner's session: they end, and are waited for,
    // before that session goes, so their log says they were stopped.
    QObject::connect(&SessionOwner::instance(), &SessionOwner::sessionEnding, synchThreadInstance,
                     [] { stopSynchThread(); });
    synchThreadInstance->start(QThread::InheritPriority);
    return synchThreadInstance;
}

SynchThread *currentSynchThread()
{
    return synchThreadInstance;
}

void stopSynchThread()
{
    if (!synchThreadInstance)
        return;
    synchThreadInstance->abort();
    synchThreadInstance->wait();
}
