#pragma once
// Errors are values across every layer: a small category, the platform's own
// code where there is one, and a text that describes the failure.

#include <cerrno>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace shell {

struct Error {
    enum class Category : std::uint8_t {
        platform,    // a system call failed; code holds errno / GetLastError / HRESULT
        engine,      // the web engine could not be created or refused an operation
        missing_engine,  // no web engine is installed on the system: the user has to install one
        io,          // a file could not be read or written
        parse,       // input that does not have the expected form
        not_found,   // a lookup found nothing
        state,       // the operation does not fit the object's current state
        cancelled,   // the user ended it first (closed the window it was for): not a failure
    };

    Category category = Category::platform;
    std::int64_t code = 0;
    std::string message;

    [[nodiscard]] const std::string& describe() const noexcept { return message; }
};

template <class T = void>
using Result = std::expected<T, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(Error::Category category, std::string message,
                                                 std::int64_t code = 0) {
    return std::unexpected(Error{category, code, std::move(message)});
}

// A failed system call: `what`, a colon and the system's text for the errno
// value `code`, which the error keeps.
[[nodiscard]] inline std::unexpected<Error> fail_errno(Error::Category category, std::string_view what,
                                                       int code = errno) {
    return fail(category, std::string(what) + ": " + std::generic_category().message(code), code);
}

}  // namespace shell
