/*
 * Builds a platform error from an errno value, joining the caller's text with the system's message
 * for it.
 */
#pragma once
// errno to shell::Error, for the Linux transport.

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace single_instance::linux_transport {

// The default reads errno at each call; pass a saved code if other calls came between.
[[nodiscard]] inline std::unexpected<shell::Error> system_failure(std::string_view what,
                                                                  int code = errno) {
    return shell::fail(shell::Error::Category::platform,
                       std::string(what) + ": " + std::strerror(code), code);
}

}  // namespace single_instance::linux_transport
