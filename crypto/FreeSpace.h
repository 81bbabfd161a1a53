#pragma once

#include <QString>

#include <functional>

// Reads the bytes available to this user on the volume that holds a folder;
// -1 when it can't be measured. ZaltCrypt asks one before it writes, so tests
// can set the free space a check sees.
using FreeSpaceReader = std::function<qint64(const QString &folder)>;

// The volume's own figure, through QStorageInfo.
qint64 volumeFreeSpace(const QString &folder);

// The file system that holds an open file: the bytes this user may still
// write there and its whole size; -1 each when it can't be measured.
struct VolumeRoom
{
    qint64 available = -1;
    qint64 total = -1;
};
using VolumeRoomReader = std::function<VolumeRoom(int fd)>;

// fstatvfs of the open file (nothing measured on Windows).
VolumeRoom volumeRoomOf(int fd);

// What a download leaves free on its file system: 5% of its size or 1 GiB,
// whichever is smaller, so that the system and other programs can go on.
qint64 downloadReserve(qint64 total);
