#pragma once

#include "rest/CaughtFailure.h"

#include <QString>

#include <cstddef>
#include <type_traits>

// A line of a table of failed calls: a function that builds a text from the
// call's arguments (Args) and the failure, read as the type its last
// parameter names: any std::exception, or the type one kind of failure is
// caught as (CaughtAs). A table checks where it is written that each line
// reads only what its row's failure is caught as (fits), so a line placed in
// a row it doesn't fit is no constant: it does not compile.
template<typename... Args>
class FailureLine
{
public:
    template<typename Failure>
    using Reading = QString (*)(const Args &..., const Failure &failure);

    constexpr FailureLine() = default;
    constexpr FailureLine(std::nullptr_t) { }
    template<typename Function>
    constexpr FailureLine(Function line)
    {
        if constexpr (std::is_convertible_v<Function, Reading<std::exception>>) {
            any = line;
            what = CaughtAs::Exception;
        } else if constexpr (std::is_convertible_v<Function, Reading<CurlException>>) {
            setup = line;
            what = CaughtAs::Setup;
        } else if constexpr (std::is_convertible_v<Function, Reading<CurlConnectionException>>) {
            connection = line;
            what = CaughtAs::Connection;
        } else if constexpr (std::is_convertible_v<Function, Reading<RestException>>) {
            answer = line;
            what = CaughtAs::Answer;
        } else if constexpr (std::is_convertible_v<Function, Reading<IOException>>) {
            file = line;
            what = CaughtAs::File;
        } else if constexpr (std::is_convertible_v<Function, Reading<ZaltCryptException>>) {
            container = line;
            what = CaughtAs::Container;
        } else {
            static_assert(!std::is_same_v<Function, Function>,
                          "a line reads a std::exception or the type a failure is caught as");
        }
    }

    constexpr explicit operator bool() const
    {
        return any || setup || connection || answer || file || container;
    }
    // Whether the line may stand in the row of a failure caught as caught.
    constexpr bool fits(CaughtAs caught) const
    {
        return !*this || what == CaughtAs::Exception || what == caught;
    }

    // The text; caught is of a kind the line fits (its table checked it).
    QString operator()(const Args &...args, const Caught &caught) const
    {
        switch (what) {
        case CaughtAs::Setup:
            return setup(args..., *caught.setup);
        case CaughtAs::Connection:
            return connection(args..., *caught.connection);
        case CaughtAs::Answer:
            return answer(args..., *caught.answer);
        case CaughtAs::File:
            return file(args..., *caught.file);
        case CaughtAs::Container:
            return container(args..., *caught.container);
        case CaughtAs::Exception:
            break;
        }
        return any(args..., caught.exception);
    }

private:
    CaughtAs what = CaughtAs::Exception;
    Reading<std::exception> any = nullptr;
    Reading<CurlException> setup = nullptr;
    Reading<CurlConnectionException> connection = nullptr;
    Reading<RestException> answer = nullptr;
    Reading<IOException> file = nullptr;
    Reading<ZaltCryptException> container = nullptr;
};
