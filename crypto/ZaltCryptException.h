#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A container could not be written or read; message says why, and so does
// what().
class ZaltCryptException : public std::exception
{
public:
    explicit ZaltCryptException(const QString &message);

    const char *what() const noexcept override { return m_what.constData(); }

    QString message;

private:
    QByteArray m_what;
};
