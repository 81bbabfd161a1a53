#pragma once

#include <exception>

// The service wanted a multi-factor token and none was given.
class MultiFactorAuthenticationException : public std::exception
{
public:
    MultiFactorAuthenticationException() = default;
    MultiFactorAuthenticationException(const MultiFactorAuthenticationException &) = default;
    ~MultiFactorAuthenticationException() override = default;

    const char *what() const noexcept override { return "Unknown exception"; }
};
