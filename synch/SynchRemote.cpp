/*
 * Gives one synch run its view of the service, sending every request through its SynchCallFailures
 * entry; that entry turns the common failures into log lines and hands back the value passed as
 * the last argument. The session is taken lazily, and only inside the request lambdas. heldFolder
 * and heldProject cache folders and projects by id, and both folder() and locate() use them.
 * located() keeps its own cache of whole lookups, failed ones included. holdLocated can seed that
 * cache from another pass, and foundLocated reads it without asking the service.
 */
#include "synch/SynchRemote.h"

#include "rest/IOException.h"
#include "rest/JSONWriter.h"
#include "rest/Rest.h"
#include "rest/RestObject.h"
#include "synch/SynchCallFailures.h"
#include "synch/SynchSignIn.h"

#include <stdexcept>

// Each call names what it is about and runs its request through its entry
// in SynchCallFailures: no call catches on its own.

using Subject = SynchCallFailures::Subject;

SynchRemote::SynchRemote(std::shared_ptr<Rest> session) : m_session(std::move(session)) { }

SynchRemote::~SynchRemote() = default;

// This is called only from inside the run lambdas. When no session was given, the first request
// takes the synch session, so failing to get one is reported by that request's failure entry.
Rest &SynchRemote::session()
{
    if (!m_session)
        m_session = requireSynchSession();
    return *m_session;
}

bool SynchRemote::signIn()
{
    return SynchCallFailures::signIn.run(
            Subject(),
            [&] {
                session().logon();
                return true;
            },
            false);
}

// The body is the same as signIn(); only the failure entry differs, and run's result is dropped.
void SynchRemote::logon()
{
    SynchCallFailures::logon.run(
            Subject(),
            [&] {
                session().logon();
                return true;
            },
            false);
}

RestFolder SynchRemote::folder(int folderId)
{
    // An answer that named nothing is told once, when it came.
    const bool held = m_folders.contains(folderId);
    Subject subject;
    subject.folderId = folderId;
    const RestFolder folder = SynchCallFailures::folder.run(
            subject, [&] { return heldFolder(folderId); }, RestFolder());
    // held is read before the run because heldFolder stores every answer, id 0 included. For
    // folder 7 answered with id 0, the first call notes it missing; a second call finds 7 held and
    // skips noteMissing. A request that threw stored nothing, so it is asked again.
    if (!held && folder.id == 0)
        SynchCallFailures::folder.noteMissing(subject);
    return folder;
}

SynchRemote::Located SynchRemote::located(int folderId)
{
    const auto held = m_located.constFind(folderId);
    if (held != m_located.constEnd())
        return held.value();
    Subject subject;
    subject.folderId = folderId;
    // A failed lookup is kept as well: one check asks once.
    QString failure;
    Located found = SynchCallFailures::located.run(
            subject, [&] { return locate(folderId); }, Located(), &failure);
    // The reason the run reported is stored in the Located itself, so a caller reading the cached
    // entry later still sees why the folder is missing.
    found.failure = failure;
    return m_located.insert(folderId, found).value();
}

void SynchRemote::holdLocated(const Located &found)
{
    // The entry is keyed by the found folder's own id. Only m_located is filled, so folder() for
    // that id still fetches through m_folders.
    if (found.failure.isEmpty() && found.folder.id != 0)
        m_located.insert(found.folder.id, found);
}

std::optional<SynchRemote::Located> SynchRemote::foundLocated(int folderId) const
{
    const auto held = m_located.constFind(folderId);
    // This reads the cache only and never requests. An entry held for a failed or empty lookup
    // counts as not found.
    if (held == m_located.constEnd() || !held->failure.isEmpty() || held->folder.id == 0)
        return std::nullopt;
    return held.value();
}

SynchRemote::Located SynchRemote::locate(int folderId)
{
    Located found;
    found.folder = heldFolder(folderId);
    // The project is asked for only when the service named a folder. The folder stays in m_folders
    // even when heldProject then throws.
    if (found.folder.id != 0) {
        found.project = heldProject(found.folder.getProjectId());
        found.path = found.project.name + QLatin1Char('/') + found.folder.getPath();
    }
    return found;
}

RestFolder SynchRemote::heldFolder(int folderId)
{
    const auto held = m_folders.constFind(folderId);
    if (held != m_folders.constEnd())
        return held.value();
    // The answer is stored only after getFolder returns, so a request that threw leaves no entry,
    // and the next call asks again; heldProject works the same way.
    return m_folders.insert(folderId, session().getFolder(folderId)).value();
}

RestProject SynchRemote::heldProject(int projectId)
{
    const auto held = m_projects.constFind(projectId);
    if (held != m_projects.constEnd())
        return held.value();
    return m_projects.insert(projectId, session().getProject(projectId)).value();
}

std::optional<QList<RestFolder>> SynchRemote::folders(int folderId)
{
    Subject subject;
    subject.folderId = folderId;
    // Project 0 asks for the subfolders of folderId alone. Naming the optional type keeps a
    // failure (nullopt) apart from an empty list.
    return SynchCallFailures::folders.run<std::optional<QList<RestFolder>>>(
            subject, [&] { return session().getFolders(0, folderId); }, std::nullopt);
}

std::optional<QVector<RestDocumentSummary>> SynchRemote::documents(int folderId)
{
    Subject subject;
    subject.folderId = folderId;
    return SynchCallFailures::documents.run<std::optional<QVector<RestDocumentSummary>>>(
            subject, [&] { return session().getDocumentSummaries(QString::number(folderId)); },
            std::nullopt);
}

std::optional<QList<RestDocument>> SynchRemote::revisions(int folderId, int documentId)
{
    Subject subject;
    subject.folderId = folderId;
    subject.documentId = documentId;
    return SynchCallFailures::revisions.run<std::optional<QList<RestDocument>>>(
            subject, [&] { return session().getRevisions(folderId, documentId); }, std::nullopt);
}

RestContact SynchRemote::contact(int id)
{
    // The subject is empty, so a failure's line names no folder or document.
    return SynchCallFailures::contact.run(
            Subject(), [&] { return session().getContact(id); }, RestContact());
}

QList<RestDocumentStatus> SynchRemote::documentStatuses(int projectId)
{
    Subject subject;
    subject.projectId = projectId;
    return SynchCallFailures::statuses.run(
            subject, [&] { return session().getDocumentStatuses(projectId); },
            QList<RestDocumentStatus>());
}

RestFolder SynchRemote::createFolder(int projectId, int parentId, const QString &name, bool flag)
{
    Subject subject;
    subject.projectId = projectId;
    // The parent goes in as the subject's folder, so a failure names where the new folder was to
    // be made.
    subject.folderId = parentId;
    subject.name = name;
    return SynchCallFailures::createFolder.run(
            subject,
            [&] {
                return session().createDirectory(
                        JSONWriter::newFolderToJson(name, QStringLiteral("documents")), projectId,
                        parentId, flag);
            },
            RestFolder());
}

bool SynchRemote::downloadDocument(int folderId, int documentId, QIODevice *device,
                                   const QString &filePath, const QString &documentName,
                                   double listedSize, const QString &unmadeReason, QByteArray *sha1)
{
    Subject subject;
    subject.folderId = folderId;
    subject.documentId = documentId;
    subject.name = documentName;
    subject.filePath = filePath;
    return SynchCallFailures::download.run(
            subject,
            [&] {
                // No file beside the target could be made.
                if (!device)
                    throw IOException(QStringLiteral("Could not open or write file ") + filePath,
                                      QString(), unmadeReason);
                // This is reached only with a device. The null case above throws inside the
                // lambda, so the download entry reports it like any failed request.
                session().downloadDocumentInto(documentId, device, filePath, listedSize, sha1);
                return true;
            },
            false);
}

bool SynchRemote::downloadContentList(int folderId, QIODevice *device, const QString &listPath,
                                      const QString &unmade, const std::function<void()> &place,
                                      QByteArray *sha1)
{
    Subject subject;
    subject.folderId = folderId;
    subject.filePath = listPath;
    return SynchCallFailures::contentList.run(
            subject,
            [&] {
                // A null device is thrown as the list's failure, with unmade as its text, before
                // any request is made.
                if (!device)
                    throw std::runtime_error(unmade.toStdString());
                session().downloadDocumentListInto(folderId, device, listPath, sha1);
                // place runs only after the download returned, so a failed download is never put
                // in place. A throw from place is reported through the same contentList entry.
                place();
                return true;
            },
            false);
}

std::optional<RestDocument> SynchRemote::uploadDocument(int folderId, const QString &fileName,
                                                        const QString &description, int statusId,
                                                        int fd, qint64 size,
                                                        const QString &filePath, int documentId,
                                                        QByteArray *sha1)
{
    Subject subject;
    subject.folderId = folderId;
    subject.documentId = documentId;
    subject.name = fileName;
    subject.filePath = filePath;
    return SynchCallFailures::upload.run<std::optional<RestDocument>>(
            subject,
            [&] {
                return session().uploadDocumentFrom(folderId, fileName, description, statusId, fd,
                                                    size, documentId, sha1);
            },
            std::nullopt);
}

std::optional<QList<RestFolder>> SynchRemote::destinationFolders(const RestObject &destination)
{
    // A project's top folders are asked for with its id as the project and folder 0; any other
    // object type is taken as a folder.
    return SynchCallFailures::destinationFolders.run<std::optional<QList<RestFolder>>>(
            Subject(),
            [&] {
                // A folder's subfolders are asked without the project, as the service takes them.
                return destination.objectType == QLatin1String("Project")
                        ? session().getFolders(destination.id, 0)
                        : session().getFolders(0, destination.id);
            },
            std::nullopt);
}
