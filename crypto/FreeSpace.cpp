#include "FreeSpace.h"

#include <QStorageInfo>

qint64 volumeFreeSpace(const QString &folder)
{
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}
