#pragma once

// The list side of a drop on the remote tree: the request it builds and the
// entries it lists. KerrelTreeModel::dropMimeData drives it.

#include "rest/RestDocument.h"
#include "rest/RestDocumentStatus.h"
#include "rest/RestFolder.h"
#include "rest/SessionHandle.h"
#include "transfer/UploadItem.h"

#include <QFileInfo>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class Rest;

// An upload that a drop on the remote tree built: what the upload dialog is
// opened with. The destination is a copy, so a refreshed tree can't pull it
// away while the dialog runs.
struct UploadDropRequest
{
    std::shared_ptr<RestObject> destination;
    QList<UploadItem> items;
    int folderCount = 0;
    int fileCount = 0;
    QString destinationText;
    QList<RestDocumentStatus> statuses;
    QList<QFileInfo> droppedFolders;
};

// Runs the upload dialog for a drop and returns when it has closed.
using UploadDialogOpener =
        std::function<void(const UploadDropRequest &request, const SessionHandle &session)>;

namespace UploadDrop {

// Appends a local entry (and, for a folder, its content depth first) to the
// upload list. Hidden, unreadable and linked entries are skipped. Names are
// matched with the remote documents and folders letter case ignored.
void addFileInfoToList(QList<UploadItem> &list, const QFileInfo &entry, int parentIndex,
                       int &fileCount, int &folderCount, const RestDocumentStatus &defaultStatus,
                       const QList<RestDocument> &remoteDocuments,
                       const QList<RestFolder> &remoteFolders, int projectId,
                       const std::shared_ptr<Rest> &rest, QString *localPath);

// Opens the upload dialog modally.
void openUploadDialog(const UploadDropRequest &request, const SessionHandle &session);

} // namespace UploadDrop
