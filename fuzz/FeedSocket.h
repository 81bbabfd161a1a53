/*
 * feed() appends bytes to a private buffer, and readData hands them out from the front and removes
 * what it hands. Writes are discarded while reporting success. bytesAvailable and canReadLine
 * count the fed bytes as well as QIODevice's own buffer.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

// A socket fed from memory, so the request parser can be driven segment by
// segment without a network peer.
class FeedSocket : public QTcpSocket
{
public:
    FeedSocket()
    {
        // Marks the device open with no connection, so QIODevice accepts reads and writes.
        setOpenMode(QIODevice::ReadWrite);
        setPeerAddress(QHostAddress(QHostAddress::LocalHost));
    }

    void feed(const QByteArray &bytes) { pending += bytes; }
    qint64 bytesAvailable() const override { return QIODevice::bytesAvailable() + pending.size(); }
    bool canReadLine() const override { return pending.contains('\n') || QIODevice::canReadLine(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin<qint64>(maxSize, pending.size());
        if (count > 0) {
            memcpy(data, pending.constData(), size_t(count));
            pending.remove(0, int(count));
        }
        return count;
    }
    qint64 readLineData(char *data, qint64 maxSize) override
    {
        return QIODevice::readLineData(data, maxSize);
    }
    // Every byte counts as written, so a writer never sees a failure.
    qint64 writeData(const char *, qint64 size) override { return size; }

private:
    QByteArray pending;
};
