/*
 * Shows the upload dialog for a request at a minimum size and blocks until it closes.
 */
#include "browse/UploadDrop.h"

#include "transfer/UploadDialog.h"

namespace UploadDrop {

void openUploadDialog(const UploadDropRequest &request)
{
    UploadDialog dialog(request);
    dialog.setMinimumSize(836, 408);
    dialog.exec();
}

} // namespace UploadDrop
