/*
 * Free functions for the synch's service calls. Each one takes the synch session afresh through
 * requireSynchSession() inside its request lambda and runs the request through its
 * SynchCallFailures entry, whose last argument is the result on failure. Nothing is cached:
 * repeating a call repeats the request.
 */
#include "synch/SynchServiceCalls.h"

#include "rest/IOException.h"
#include "rest/JSONWriter.h"
#include "rest/Rest.h"
#include "synch/SynchCallFailures.h"
#include "synch/SynchSignIn.h"

// Each call names what it is about and runs its request through its entry
// in SynchCallFailures: no call catches on its own.

RestFolder synchGetFolder(int folderId)
{
    SynchCallFailures::Subject subject;
    subject.folderId = folderId;
    const RestFolder folder = SynchCallFailures::folder.run(
            subject, [&] { return requireSynchSession()->getFolder(folderId); }, RestFolder());
    // noteMissing is called on every call that gets id 0, since nothing here remembers an earlier
    // answer for the same folder.
    if (folder.id == 0)
        SynchCallFailures::folder.noteMissing(subject);
    return folder;
}

RestFolder synchGetFolder(const QString &folderId)
{
    // QString::toInt gives 0 for text that is no number, so such text asks for folder 0.
    return synchGetFolder(folderId.toInt());
}

RestProject synchGetProject(int projectId)
{
    SynchCallFailures::Subject subject;
    subject.projectId = projectId;
    const RestProject project = SynchCallFailures::project.run(
            subject, [&] { return requireSynchSession()->getProject(projectId); }, RestProject());
    // This follows the same rule as folders: a project answered with id 0 is noted missing each
    // time.
    if (project.id == 0)
        SynchCallFailures::project.noteMissing(subject);
    return project;
}

RestFolderAccess synchGetFolderAccess(int folderId)
{
    SynchCallFailures::Subject subject;
    subject.folderId = folderId;
    return SynchCallFailures::folderAccess.run(
            subject, [&] { return requireSynchSession()->getFolderAccess(folderId); },
            RestFolderAccess());
}

std::optional<QList<RestFolder>> synchGetFolders(int folderId)
{
    SynchCallFailures::Subject subject;
    subject.folderId = folderId;
    // Project 0 asks for the subfolders of folderId alone. A failure comes back as nullopt, kept
    // apart from an empty list.
    return SynchCallFailures::folders.run<std::optional<QList<RestFolder>>>(
            subject, [&] { return requireSynchSession()->getFolders(0, folderId); }, std::nullopt);
}

std::optional<QVector<RestDocumentSummary>> synchGetDocuments(const QString &folderId)
{
    SynchCallFailures::Subject subject;
    // The id stays text here. It is set as the subject's folder text and passed unchanged to the
    // summaries call, so the line shows it as given.
    subject.folder = folderId;
    return SynchCallFailures::documents.run<std::optional<QVector<RestDocumentSummary>>>(
            subject, [&] { return requireSynchSession()->getDocumentSummaries(folderId); },
            std::nullopt);
}

std::optional<QList<RestDocument>> synchGetRevisions(int folderId, int documentId)
{
    SynchCallFailures::Subject subject;
    subject.folderId = folderId;
    subject.documentId = documentId;
    return SynchCallFailures::revisions.run<std::optional<QList<RestDocument>>>(
            subject, [&] { return requireSynchSession()->getRevisions(folderId, documentId); },
            std::nullopt);
}

RestContact synchGetContact(int id)
{
    // The subject is empty, so a failure's line names no folder or document.
    return SynchCallFailures::contact.run(
            SynchCallFailures::Subject(), [&] { return requireSynchSession()->getContact(id); },
            RestContact());
}

QList<RestDocumentStatus> synchGetDocumentStatuses(int projectId)
{
    SynchCallFailures::Subject subject;
    subject.projectId = projectId;
    return SynchCallFailures::statuses.run(
            subject, [&] { return requireSynchSession()->getDocumentStatuses(projectId); },
            QList<RestDocumentStatus>());
}

RestFolder synchCreateFolder(int projectId, int parentId, const QString &name, bool flag)
{
    SynchCallFailures::Subject subject;
    subject.projectId = projectId;
    // The parent goes in as the subject's folder, so a failure names where the new folder was to
    // be made.
    subject.folderId = parentId;
    subject.name = name;
    return SynchCallFailures::createFolder.run(
            subject,
            [&] {
                return requireSynchSession()->createDirectory(
                        JSONWriter::newFolderToJson(name, QStringLiteral("documents")), projectId,
                        parentId, flag);
            },
            RestFolder());
}

bool synchDownloadDocument(int folderId, int documentId, QIODevice *device, const QString &filePath,
                           const QString &documentName, double listedSize,
                           const QString &unmadeReason)
{
    SynchCallFailures::Subject subject;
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
                // No SHA-1 is asked for here, and listedSize arrives as 0 when the caller left the
                // header's default.
                requireSynchSession()->downloadDocumentInto(documentId, device, filePath,
                                                            listedSize);
                return true;
            },
            false);
}

std::optional<RestDocument> synchUploadDocument(int folderId, const QString &fileName,
                                                const QString &description, int statusId, int fd,
                                                qint64 size, const QString &filePath,
                                                int documentId)
{
    SynchCallFailures::Subject subject;
    subject.folderId = folderId;
    subject.documentId = documentId;
    subject.name = fileName;
    subject.filePath = filePath;
    return SynchCallFailures::upload.run<std::optional<RestDocument>>(
            subject,
            [&] {
                // Unlike SynchRemote::uploadDocument, this call asks for no SHA-1 of the bytes
                // sent.
                return requireSynchSession()->uploadDocumentFrom(folderId, fileName, description,
                                                                 statusId, fd, size, documentId);
            },
            std::nullopt);
}
