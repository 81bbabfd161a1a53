#include "transfer/MetadataLog.h"

#include "base/Globals.h"
#include "rest/LogText.h"

#include <QDateTime>

void MetadataLog::open()
{
    close();
    Globals::makePrivateFile(logPath);
    openFile = std::make_unique<QFile>(logPath);
    if (!openFile->open(QIODevice::WriteOnly | QIODevice::Append))
        openFile.reset();
}

void MetadataLog::flush() const
{
    if (!openFile)
        return;
    openFile->write(pending);
    pending.resize(0);
    openFile->flush();
}

void MetadataLog::close()
{
    flush();
    openFile.reset();
}

void MetadataLog::writeUtf8(const QByteArray &rawText) const
{
    const QByteArray text = LogText::escapedUtf8(rawText);
    // Formatting the local time costs more than the line; once a second is enough.
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != stampSecond) {
        stampSecond = second;
        stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm ")).toUtf8();
    }
    if (openFile) {
        // Collected here and written in large pieces: the device's work for
        // each write is most of a short line's cost.
        pending += stamp;
        pending += text;
        pending += "\r\n";
        if (pending.size() >= pendingLimit) {
            openFile->write(pending);
            pending.resize(0);
        }
        return;
    }
    Globals::makePrivateFile(logPath);
    QFile file(logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(stamp + text + "\r\n"); // a log that can't be opened loses its line
}
