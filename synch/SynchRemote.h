#pragma once

#include "rest/RestContact.h"
#include "rest/RestDocument.h"
#include "rest/RestDocumentStatus.h"
#include "rest/RestDocumentSummary.h"
#include "rest/RestFolder.h"
#include "rest/RestProject.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class Rest;
class RestObject;

// The service as one synch run sees it (or one pass of the overview, or of a
// transfer saved as synchs): the session it holds from its first request to
// its last, and the folders and projects it has fetched, each fetched once.
// Every request goes through its entry in SynchCallFailures.cpp: the common
// failures become synch-log lines and empty answers there, and no caller
// catches on its own. A listing that failed, for whatever reason, is an
// error line and no list: the walk must not take it for an empty folder.
class SynchRemote
{
public:
    // Holds session; without one, the synch session, taken at the first
    // request (none to be had is a connection failure).
    explicit SynchRemote(std::shared_ptr<Rest> session = nullptr);
    ~SynchRemote();
    SynchRemote(const SynchRemote &) = delete;
    SynchRemote &operator=(const SynchRemote &) = delete;

    // The run's sign-in on its session (the password form logs on anew);
    // false, with a line naming the cause, when it failed.
    bool signIn();
    // The same where every failure goes up to the caller (the overview).
    void logon();

    // A folder as the run fetched it, once per run; an answer that names
    // nothing (id 0) is a line. A folder's rights are the ones its record
    // came with (RestFolder::getAccess).
    RestFolder folder(int folderId);
    // A saved synch's remote folder, its project and its path, for the
    // validation and the overlap rule: no line, and a folder or project the
    // service refuses to show counts as not found (folder id 0). One the
    // service failed to answer for, or answered unreadably, is not found
    // either, and failure says why: a check that needs it can't be made.
    struct Located
    {
        RestFolder folder;
        RestProject project;
        QString path;    // project name + "/" + folder path
        QString failure; // empty when the service answered
    };
    Located located(int folderId);
    // A folder an earlier pass of the same transfer located: taken as this
    // remote's own lookup, so neither it nor its project is asked again. A
    // lookup that failed or found nothing is not taken.
    void holdLocated(const Located &found);
    // A folder this remote located, when it found it.
    std::optional<Located> foundLocated(int folderId) const;

    // The subfolders of a folder.
    std::optional<QList<RestFolder>> folders(int folderId);
    std::optional<QVector<RestDocumentSummary>> documents(int folderId);
    // A document's revisions; none (and an error line) when they could not be had.
    std::optional<QList<RestDocument>> revisions(int folderId, int documentId);
    RestContact contact(int id);
    QList<RestDocumentStatus> documentStatuses(int projectId);
    RestFolder createFolder(int projectId, int parentId, const QString &name, bool flag);
    // A failure's line names the document (id and name) and the local file.
    // The download goes into the open file device; filePath is the local file it
    // is for. An answer larger than listedSize (the listing's size; 0: none)
    // fails. A null device is a file that could not be made, for unmadeReason.
    // sha1 gets the SHA-1 of the bytes written, taken as they were.
    bool downloadDocument(int folderId, int documentId, QIODevice *device, const QString &filePath,
                          const QString &documentName, double listedSize,
                          const QString &unmadeReason, QByteArray *sha1 = nullptr);
    // The folder's content list into the open device, for listPath, then
    // place (which throws when the file can't be put in place); false, with
    // the list's error line, when either failed. A null device is a file
    // that could not be made, as unmade says. sha1, as above, is set before
    // place is called.
    bool downloadContentList(int folderId, QIODevice *device, const QString &listPath,
                             const QString &unmade, const std::function<void()> &place,
                             QByteArray *sha1 = nullptr);
    // Sends the open file fd (size bytes), the one checked and hashed; filePath
    // names it in a failure. Nothing when the upload failed; a document with id 0
    // when the service stored the file but its answer named no document.
    // sha1 gets the SHA-1 of the bytes sent, taken as they were read (empty
    // unless all of them went out).
    std::optional<RestDocument> uploadDocument(int folderId, const QString &fileName,
                                               const QString &description, int statusId, int fd,
                                               qint64 size, const QString &filePath, int documentId,
                                               QByteArray *sha1 = nullptr);
    // The subfolders of an upload's destination (a project's top folders or
    // a folder's subfolders); none when they could not be had, the user told.
    std::optional<QList<RestFolder>> destinationFolders(const RestObject &destination);

private:
    Rest &session();
    // The folder and its project, fetched where the run has not got them.
    Located locate(int folderId);
    RestFolder heldFolder(int folderId);
    RestProject heldProject(int projectId);

    std::shared_ptr<Rest> m_session;
    QHash<int, RestFolder> m_folders;
    QHash<int, RestProject> m_projects;
    QHash<int, Located> m_located;
};
