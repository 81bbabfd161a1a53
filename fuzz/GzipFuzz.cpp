#include "FuzzEntries.h"

#include "httpserver/Gzip.h"

#include <cstdlib>

// Decodes arbitrary bytes under a small cap, and checks that whatever decodes
// survives a round trip.
int fuzzGzip(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QByteArray decoded = gzipDecompress(input, 1 << 20);
    if (decoded.size() > (1 << 20))
        abort();
    if (!decoded.isEmpty() && gzipDecompress(gzipCompress(decoded, size % 11 - 1)) != decoded)
        abort();
    const QByteArray packed = gzipCompress(input, 6);
    if (!input.isEmpty() && gzipDecompress(packed, input.size()) != input)
        abort();
    return 0;
}
