#pragma once

#include <QString>

#include <exception>

// A caught failure as the user's text and the log's text.
struct FailureText
{
    QString user;
    QString log;
};

FailureText describeFailure(std::exception_ptr failure);
