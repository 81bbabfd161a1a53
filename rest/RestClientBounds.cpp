#include "RestClient.h"

#include "IOException.h"
#include "UnreadableAnswerException.h"
#include "base/SystemReason.h"
#include "base/WarningListener.h"

#include <QDir>

#include <easylogging++.h>

#include <algorithm>
#include <cmath>
#include <mutex>

// What a download into a file may take: no more than a margin over the
// document's listed size, or, where no size is listed, never the last room
// of its file system.

namespace {

// A service may stamp what it sends: the answer may pass the listed size by
// this much and as much again as the size.
constexpr qint64 overListedMargin = qint64(1) << 20;

std::mutex roomReaderMutex;
VolumeRoomReader roomReader; // empty: volumeRoomOf

VolumeRoom roomOf(int fd)
{
    {
        std::lock_guard<std::mutex> locker(roomReaderMutex);
        if (roomReader)
            return roomReader(fd);
    }
    return volumeRoomOf(fd);
}

QString shown(const QString &path)
{
    return QStringLiteral("Local File \"") + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

} // namespace

void RestClient::setVolumeRoomReaderForTests(VolumeRoomReader reader)
{
    std::lock_guard<std::mutex> locker(roomReaderMutex);
    roomReader = std::move(reader);
}

qint64 RestClient::listedBytes(double listedSize)
{
    // A listing without a size reads as 0, as does an empty reservation; a
    // fraction or a negative number is no byte count either.
    if (!(listedSize >= 1) || listedSize != std::trunc(listedSize) || listedSize > 4.0e18)
        return -1;
    return qint64(listedSize);
}

qint64 RestClient::sizeBoundOf(double listedSize)
{
    const qint64 listed = listedBytes(listedSize);
    return listed < 0 ? -1 : 2 * listed + overListedMargin;
}

void RestClient::bound(Request &request, double listedSize)
{
    request.listed = listedBytes(listedSize);
    request.sizeBound = sizeBoundOf(listedSize);
}

// A document's answer that decodes without end (a small gzip body of zeros)
// would otherwise fill the disk. Only a 200 answer comes here: an error page
// is kept in memory, never written.
bool RestClient::withinSizeBound(Progress *progress, size_t more)
{
    if (progress->sizeBound < 0 || qint64(more) <= progress->sizeBound - progress->written)
        return true;
    progress->cut = Cut::OverSize;
    return false;
}

bool RestClient::roomFor(Progress *progress, size_t more)
{
    // A document with a listed size is bounded by its size bound: it may
    // take the room there is, and a full disk fails its write with the
    // system's reason. Only an unbounded download keeps the reserve.
    if (progress->sizeBound >= 0)
        return true;
    const qint64 after = progress->written + qint64(more);
    if (progress->fd < 0 || after < progress->nextRoomCheck)
        return true;
    const VolumeRoom room = roomOf(progress->fd);
    if (room.available < 0) {
        // Not measured (a system without the call): the disk is the bound.
        progress->nextRoomCheck = after + roomCheckStep;
        return true;
    }
    // Bytes taken but not yet written are no less on their way to the disk.
    const qint64 spare =
            room.available - qint64(progress->pending.size()) - downloadReserve(room.total);
    if (qint64(more) > spare) {
        progress->cut = Cut::NoRoom;
        return false;
    }
    // Until the next look, the bytes written can't take the reserve.
    progress->nextRoomCheck = after + std::min(roomCheckStep, spare - qint64(more));
    return true;
}

void RestClient::warnPastListed(const Request &request, const Progress &progress)
{
    if (request.listed < 0 || progress.written <= request.listed)
        return;
    WarningListener::warn(shown(request.localFile) +
                          QStringLiteral(" took %1 bytes, more than the document's listed size "
                                         "of %2 bytes")
                                  .arg(progress.written)
                                  .arg(request.listed));
}

void RestClient::throwOverSize(const Request &request)
{
    throw UnreadableAnswerException(
            RestResponse(200, QString()),
            QStringLiteral("it is larger than %1 bytes, twice the document's listed size of %2 "
                           "bytes and 1 MiB")
                    .arg(request.sizeBound)
                    .arg(request.listed));
}

void RestClient::throwNoRoom(const Request &request)
{
    const QString reason =
            QStringLiteral("its file system would have less free space than it keeps (5% of its "
                           "size or 1 GiB, whichever is smaller)");
    throw IOException(SystemReason::appended(shown(request.localFile) +
                                                     QStringLiteral(" could not be created or "
                                                                    "overwritten"),
                                             reason),
                      request.localFile, reason);
}
