#pragma once

#include <QByteArray>

// Whole-array gzip coding of HTTP bodies. An empty result means failure.
QByteArray gzipCompress(const QByteArray &data, int level);

// Stops with an empty result once the output would pass maxSize bytes, so a
// small body cannot expand without bound.
QByteArray gzipDecompress(const QByteArray &data, qint64 maxSize = 64 * 1024 * 1024);
