#pragma once

#include <exception>

// The key text does not open the container. Carries no text.
class WrongDecryptionKeyException : public std::exception
{
public:
    const char *what() const noexcept override { return "Unknown exception"; }
};
