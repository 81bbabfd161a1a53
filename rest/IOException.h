#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A local file of a transfer could not be read or written.
class IOException : public std::exception
{
public:
    explicit IOException(const QString &message) : message(message), m_what(message.toUtf8()) { }
    // A file that failed while a download was being written into it (or,
    // with writtenFile empty, could not be made); reason in the system's words.
    IOException(const QString &message, const QString &writtenFile, const QString &reason)
        : message(message), writtenFile(writtenFile), reason(reason), m_what(message.toUtf8())
    { }
    IOException(const IOException &) = default;
    ~IOException() override = default;

    const char *what() const noexcept override { return m_what.constData(); }

    QString message;
    QString writtenFile; // empty unless the failure came while writing a download
    QString reason;      // "No space left on device", ...; empty when the system said nothing

private:
    QByteArray m_what;
};
