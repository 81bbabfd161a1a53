#pragma once

#include "rest/RestDocumentStatus.h"
#include "rest/RestObject.h"
#include "transfer/TransferRemote.h"
#include "transfer/UploadItem.h"

#include <QFileInfo>
#include <QList>
#include <QString>

#include <memory>

// An upload that a drop on the remote tree built (or a working copy sent
// back as a revision): what the upload dialog is opened with. The
// destination is a copy, so a refreshed tree can't pull it away while the
// dialog runs.
struct UploadDropRequest
{
    std::shared_ptr<RestObject> destination;
    UploadList items;
    int folderCount = 0;
    int fileCount = 0;
    QString destinationText;
    QList<RestDocumentStatus> statuses;
    QList<QFileInfo> droppedFolders;
    // The transfer's service, made by the drop, and through it the session:
    // what the drop listed goes on to the dialog, which lists it no more.
    std::shared_ptr<TransferRemote> remote;
};
