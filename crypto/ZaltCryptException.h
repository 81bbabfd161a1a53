#pragma once

#include <QString>

#include <exception>

// A container could not be written or read; message says why.
class ZaltCryptException : public std::exception
{
public:
    explicit ZaltCryptException(const QString &message);

    QString message;
};
