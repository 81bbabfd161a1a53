#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A transfer failed, or was cancelled ("Canceled by user").
class CurlConnectionException : public std::exception
{
public:
    explicit CurlConnectionException(const QString &message, const QString &proxy = QString())
        : message(message), proxy(proxy), m_what(message.toUtf8())
    { }
    CurlConnectionException(const CurlConnectionException &) = default;
    ~CurlConnectionException() override = default;

    // The transfer ended because its work was cancelled, not because it
    // failed: callers report it as a cancel.
    static CurlConnectionException canceledByUser()
    {
        CurlConnectionException e(QStringLiteral("Canceled by user"));
        e.cancelled = true;
        return e;
    }

    const char *what() const noexcept override { return m_what.constData(); }

    QString message;
    // The proxy that could not be reached ("host:port"); empty when the
    // failure was not the proxy's.
    QString proxy;
    bool cancelled = false;

private:
    QByteArray m_what;
};
