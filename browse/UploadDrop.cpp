#include "browse/UploadDrop.h"

#include "transfer/UploadDialog.h"

namespace UploadDrop {

void openUploadDialog(const UploadDropRequest &request, const SessionHandle &session)
{
    UploadDialog dialog(request.destination.get(), request.items, request.folderCount,
                        request.fileCount, request.destinationText, request.statuses, session,
                        request.droppedFolders, nullptr, request.remote);
    dialog.setMinimumSize(836, 408);
    dialog.exec();
}

} // namespace UploadDrop
