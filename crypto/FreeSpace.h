#pragma once

#include <QString>

#include <functional>

// Reads the bytes available to this user on the volume that holds a folder;
// -1 when it can't be measured. ZaltCrypt asks one before it writes, so tests
// can set the free space a check sees.
using FreeSpaceReader = std::function<qint64(const QString &folder)>;

// The volume's own figure, through QStorageInfo.
qint64 volumeFreeSpace(const QString &folder);
