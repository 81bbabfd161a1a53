#pragma once

namespace Utils {

// Held by a running transfer for as long as it may write encrypted copies;
// the temporary folder's clearing leaves their folder alone meanwhile.
class TransferInProgress
{
public:
    TransferInProgress();
    ~TransferInProgress();
    TransferInProgress(const TransferInProgress &) = delete;
    TransferInProgress &operator=(const TransferInProgress &) = delete;

    static bool any();
};

// Removes what the program itself keeps in the temporary documents folder:
// the working copies' project folders (named by project id) and, when no
// transfer runs, the encrypted copies' folder. Anything else there (the
// folder may be one of the user's own) stays. A symbolic link is removed
// itself; its target is never touched.
void clearTempFolder();

} // namespace Utils
