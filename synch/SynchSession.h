#pragma once

#include "rest/RestContact.h"
#include "rest/RestDocument.h"
#include "rest/RestDocumentStatus.h"
#include "rest/RestDocumentSummary.h"
#include "rest/RestFolder.h"
#include "rest/RestFolderAccess.h"
#include "rest/RestProject.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QIODevice;
class QSettings;
class Rest;
struct SynchEntry;

// A hold of the session that synchronisations use: the one SessionOwner has
// (the main window's), or else one built here from the stored sign-in; the
// owner's interactive sign-in is the last resort, on the main thread only.
// What is built here goes to the owner. The hold keeps it for as long as the
// caller keeps it: a request in progress keeps its session even when the
// window ends it meanwhile (a new sign-in in a token prompt). Null when every
// way failed.
std::shared_ptr<Rest> holdSynchSession();
// Builds a session from the sign-in values stored in the settings and hands
// it to SessionOwner.
bool createUnattendedSession();
// Seconds until the date and time stored under key; -1 when 30 or fewer are
// left, 0 when nothing is stored.
int secondsUntil(QSettings &settings, const QString &key);
void logonSynchSession();
// Where the line that ends a run without a usable sign-in goes besides the
// logs: the terminal that started a run without a window. Nowhere else until
// set; set before the runs start.
void setSignInFailureReport(std::function<void(const QString &)> report);
// What made a sign-in fail, as the synch log names it: the connection's
// failure, or the service's status and message.
QString signInFailureCause(const std::exception &failure);

// Remote folders and projects looked up once per validation pass.
class SynchValidationPass
{
public:
    // Looks up through session, held for the pass, or the synch session when
    // none is given.
    explicit SynchValidationPass(std::shared_ptr<Rest> session = nullptr)
        : m_session(std::move(session))
    { }

    struct Remote
    {
        RestFolder folder;
        RestProject project;
        QString path; // project name + "/" + folder path
    };
    const Remote &remote(const QString &folderID);

private:
    std::shared_ptr<Rest> m_session;
    QHash<QString, Remote> m_remotes;
};

// Whether a saved synch may still run; message says why not, or
// "Synch entry is still valid". localFolder gets the folder that was checked,
// links and ".." resolved: the one to walk.
bool validateSynch(const SynchEntry &entry, QString &message, SynchValidationPass *pass = nullptr,
                   QString *localFolder = nullptr);

// Why a new synch of localPath and folderID may not be saved beside the
// saved ones, by the rules a run checks but either way round: its folders
// lie in another synch's, or another's lie in its own. Empty when it may.
// The remote folders are looked up through session (the synch session when
// null).
QString synchOverlapRefusal(const QString &localPath, const QString &folderID,
                            const std::shared_ptr<Rest> &session = nullptr);
// The same for a remote folder that may not be there yet: remotePath as a
// synch names it (project name + "/" + folder path; empty: not known).
QString synchOverlapRefusalAt(const QString &localPath, const QString &remotePath,
                              SynchValidationPass &pass);
// The local folders the saved synchs own, as they resolve.
QStringList synchedLocalFolders();
// Whether path lies in one of synchedFolders (or is one).
bool insideSynchedFolder(const QString &path, const QStringList &synchedFolders);

// Service calls of the synch code: common failures become synch-log lines and
// empty results. A listing that failed, for whatever reason, is an error line
// and no list: the walk must not take it for an empty folder.
RestFolder synchGetFolder(int folderId);
RestFolder synchGetFolder(const QString &folderId);
RestProject synchGetProject(int projectId);
RestFolderAccess synchGetFolderAccess(int folderId);
std::optional<QList<RestFolder>> synchGetFolders(int folderId);
std::optional<QVector<RestDocumentSummary>> synchGetDocuments(const QString &folderId);
// A document's revisions; none (and an error line) when they could not be had.
std::optional<QList<RestDocument>> synchGetRevisions(int folderId, int documentId);
RestContact synchGetContact(int id);
QList<RestDocumentStatus> synchGetDocumentStatuses(int projectId);
RestFolder synchCreateFolder(int projectId, int parentId, const QString &name, bool flag);
// A failure's line names the document (id and name) and the local file.
// The download goes into the open file device; filePath is the local file it
// is for. An answer larger than listedSize (the listing's size; 0: none)
// fails. A null device is a file that could not be made, for unmadeReason.
bool synchDownloadDocument(int folderId, int documentId, QIODevice *device, const QString &filePath,
                           const QString &documentName = QString(), double listedSize = 0,
                           const QString &unmadeReason = QString());
// Sends the open file fd (size bytes), the one checked and hashed; filePath
// names it in a failure. Nothing when the upload failed; a document with id 0
// when the service stored the file but its answer named no document.
std::optional<RestDocument> synchUploadDocument(int folderId, const QString &fileName,
                                                const QString &description, int statusId, int fd,
                                                qint64 size, const QString &filePath,
                                                int documentId);
