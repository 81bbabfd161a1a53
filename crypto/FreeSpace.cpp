/*
 * Measures the room on a volume, by folder through QStorageInfo or by open descriptor through
 * fstatvfs, and sizes the space a download leaves unused.
 */
#include "FreeSpace.h"

#include <QStorageInfo>

#include <algorithm>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/statvfs.h>
#endif

qint64 volumeFreeSpace(const QString &folder)
{
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

VolumeRoom volumeRoomOf(int fd)
{
    VolumeRoom room;
#ifndef Q_OS_WIN
    struct statvfs figures;
    int result;
    do {
        result = ::fstatvfs(fd, &figures);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        room.available = qint64(figures.f_bavail) * qint64(figures.f_frsize);
        room.total = qint64(figures.f_blocks) * qint64(figures.f_frsize);
    }
#else
    Q_UNUSED(fd)
#endif
    return room;
}

qint64 downloadReserve(qint64 total)
{
    constexpr qint64 most = qint64(1) << 30;
    // For example, a total of 10 GiB gives 512 MiB, 40 GiB is capped to 1 GiB, and an unmeasured
    // total of -1 gives 0.
    return total < 0 ? 0 : std::min(total / 20, most);
}
