#pragma once

// The dialog side of a drop on the remote tree: the upload dialog opened on
// the request that UploadListBuilder builds. KerrelTreeModel::dropMimeData
// drives it.

#include "transfer/UploadDropRequest.h"

#include <functional>

// Runs the upload dialog for a request and returns when it has closed.
using UploadDialogOpener = std::function<void(const UploadDropRequest &request)>;

namespace UploadDrop {

// Opens the upload dialog modally.
void openUploadDialog(const UploadDropRequest &request);

} // namespace UploadDrop
