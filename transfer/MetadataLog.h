#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// The metadata log: one line for each step of an import, stamped with the
// local time to the minute, control characters escaped, ended by CRLF. It
// names the user's files, so it is private like the other logs. While an
// import runs it stays open and the lines reach the file in large pieces.
class MetadataLog
{
public:
    explicit MetadataLog(QString path) : logPath(std::move(path)) { }

    void setPath(const QString &path) { logPath = path; }

    void write(const QString &message) const { writeUtf8(message.toUtf8()); }
    void writeUtf8(const QByteArray &text) const;

    // Keeps the file open for the lines to come, until close().
    void open();
    // Writes the lines collected so far (before the user is asked anything).
    void flush() const;
    void close();

private:
    static constexpr int pendingLimit = 64 * 1024;

    QString logPath;
    std::unique_ptr<QFile> openFile; // while an import runs
    mutable qint64 stampSecond = -1;
    mutable QByteArray stamp;
    mutable QByteArray pending; // lines not yet written to openFile
};
