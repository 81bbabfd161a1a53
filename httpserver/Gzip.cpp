/*
 * Encodes and decodes whole byte arrays in gzip form through zlib. Each direction grows one output
 * array by a fixed step, points zlib at the unused tail, and trims the array to the bytes produced
 * at the end. An empty input, a zlib error or a size limit gives an empty array.
 */
#include "Gzip.h"

#include <zlib.h>

#include <limits>

namespace {

// Growth step: the power of two just above the given size, within 1 KiB..128 KiB.
int chunkSize(qint64 size)
{
    // Example: a size of 3000 doubles chunk to 4096; a size of 0 leaves 1, raised to 1024; 200000
    // stops at 131072.
    qint64 chunk = 1;
    while (chunk <= size && chunk < 131072)
        chunk <<= 1;
    return int(qBound<qint64>(1024, chunk, 131072));
}

// Window bits above 15 select zlib's gzip wrapper instead of the zlib one.
const int gzipWindowBits = 15 + 16;

} // namespace

QByteArray gzipCompress(const QByteArray &data, int level)
{
    if (data.isEmpty())
        return QByteArray();
    // Levels outside zlib's range fall back to its default.
    if (level < -1 || level > 9)
        level = Z_DEFAULT_COMPRESSION;

    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();

    const int chunk = chunkSize(data.size());
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    int result = Z_OK;
    while (result == Z_OK) {
        // Stops before the array would pass what an int-sized QByteArray can hold.
        if (qint64(out.size()) + chunk > std::numeric_limits<int>::max()) {
            result = Z_MEM_ERROR;
            break;
        }
        out.resize(out.size() + chunk);
        // Resizing may move the data, so the output pointer is set again from total_out every
        // round.
        stream.next_out = reinterpret_cast<Bytef *>(out.data()) + stream.total_out;
        stream.avail_out = uInt(out.size() - stream.total_out);
        result = deflate(&stream, Z_FINISH);
    }
    const qint64 produced = qint64(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return QByteArray();
    out.resize(int(produced));
    return out;
}

QByteArray gzipDecompress(const QByteArray &data, qint64 maxSize)
{
    if (data.isEmpty())
        return QByteArray();
    // The upper bound leaves room for one more step, so out.size() stays within int.
    maxSize = qBound<qint64>(0, maxSize, std::numeric_limits<int>::max() - 131072);

    z_stream stream{};
    if (inflateInit2(&stream, gzipWindowBits) != Z_OK)
        return QByteArray();

    // The step comes from twice the input size: 10000 input bytes give 20000, rounded up to 32768.
    const int chunk = chunkSize(qint64(data.size()) * 2);
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    int result = Z_OK;
    // Each round either makes progress or ends: a truncated stream reports
    // Z_BUF_ERROR once the input is used up, and damaged data a data error.
    while (result == Z_OK) {
        out.resize(out.size() + chunk);
        stream.next_out = reinterpret_cast<Bytef *>(out.data()) + stream.total_out;
        stream.avail_out = uInt(out.size() - stream.total_out);
        result = inflate(&stream, Z_NO_FLUSH);
        // Checked after every inflate call, so the output may pass maxSize by at most one step
        // before decoding stops.
        if (qint64(stream.total_out) > maxSize) {
            result = Z_MEM_ERROR;
            break;
        }
    }
    const qint64 produced = qint64(stream.total_out);
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return QByteArray();
    out.resize(int(produced));
    return out;
}
