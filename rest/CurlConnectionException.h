#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A transfer failed, or was cancelled ("Canceled by user").
class CurlConnectionException : public std::exception
{
public:
    explicit CurlConnectionException(const QString &message)
        : message(message), m_what(message.toUtf8())
    { }
    CurlConnectionException(const CurlConnectionException &) = default;
    ~CurlConnectionException() override = default;

    const char *what() const noexcept override { return m_what.constData(); }

    QString message;

private:
    QByteArray m_what;
};
