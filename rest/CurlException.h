#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The libcurl handle of a RestClient could not be set up.
class CurlException : public std::exception
{
public:
    explicit CurlException(const QString &message) : message(message), m_what(message.toUtf8()) { }
    CurlException(const CurlException &) = default;
    ~CurlException() override = default;

    const char *what() const noexcept override { return m_what.constData(); }

    QString message;

private:
    QByteArray m_what;
};
