#pragma once

#include <QString>

namespace Utils {

// Removes what the program itself keeps in the temporary documents folder:
// the project-id folders of working copies, and the encrypted copies' folder
// when it lies there and no transfer runs. Anything else there (the user's
// own files and folders) stays. A symbolic link is removed itself; its
// target is never touched.
void clearTempFolder();
// The same for a given folder and encrypted copies' folder.
void clearTempFolder(const QString &tempFolder, const QString &encryptedFolder);

// Held by a running transfer, so the encrypted copies it uses stay.
class TransferActivity
{
public:
    TransferActivity();
    ~TransferActivity();
    TransferActivity(const TransferActivity &) = delete;
    TransferActivity &operator=(const TransferActivity &) = delete;

    static bool any();
};

} // namespace Utils
