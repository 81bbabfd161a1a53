#pragma once

#include <exception>

// The key text does not open the container.
class WrongDecryptionKeyException : public std::exception
{
};
