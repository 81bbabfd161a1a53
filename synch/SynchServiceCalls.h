#pragma once

#include "rest/RestContact.h"
#include "rest/RestDocument.h"
#include "rest/RestDocumentStatus.h"
#include "rest/RestDocumentSummary.h"
#include "rest/RestFolder.h"
#include "rest/RestFolderAccess.h"
#include "rest/RestProject.h"

#include <QList>
#include <QString>
#include <QVector>

#include <optional>

class QIODevice;

// Service calls of the synch code: common failures become synch-log lines and
// empty results, each call as SynchCallFailures.cpp has it. A listing that
// failed, for whatever reason, is an error line and no list: the walk must
// not take it for an empty folder.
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
