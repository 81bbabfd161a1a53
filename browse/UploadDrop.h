#pragma once

// The dialog side of a drop on the remote tree: the request that
// UploadListBuilder builds and the upload dialog is opened with.
// KerrelTreeModel::dropMimeData drives it.

#include "rest/RestDocumentStatus.h"
#include "rest/RestObject.h"
#include "rest/SessionHandle.h"
#include "transfer/TransferRemote.h"
#include "transfer/UploadItem.h"

#include <QFileInfo>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// An upload that a drop on the remote tree built: what the upload dialog is
// opened with. The destination is a copy, so a refreshed tree can't pull it
// away while the dialog runs.
struct UploadDropRequest
{
    std::shared_ptr<RestObject> destination;
    UploadList items;
    int folderCount = 0;
    int fileCount = 0;
    QString destinationText;
    QList<RestDocumentStatus> statuses;
    QList<QFileInfo> droppedFolders;
    // The transfer's service, made by the drop: what the drop listed goes
    // on to the dialog, which lists it no more.
    std::shared_ptr<TransferRemote> remote;
};

// Runs the upload dialog for a drop and returns when it has closed.
using UploadDialogOpener =
        std::function<void(const UploadDropRequest &request, const SessionHandle &session)>;

namespace UploadDrop {

// Opens the upload dialog modally.
void openUploadDialog(const UploadDropRequest &request, const SessionHandle &session);

} // namespace UploadDrop
