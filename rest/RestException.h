#pragma once

#include "RestResponse.h"

#include <exception>

// The service answered, but the answer reports a failure; carries the answer.
// Handlers read `response` for the status and body.
class RestException : public std::exception
{
public:
    explicit RestException(const RestResponse &response) : response(response) { }
    RestException(const RestException &) = default;
    ~RestException() override = default;

    const char *what() const noexcept override { return "Unknown exception"; }

    RestResponse response;
};
