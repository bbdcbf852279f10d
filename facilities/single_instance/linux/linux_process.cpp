/*
 * Gathers what a later copy hands over about itself: its arguments, working directory and
 * activation token. Each function gives an empty result when it cannot find its part, so that the
 * hand-over can go on without it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "shell/file_descriptor.hpp"
#include "single_instance/linux/process.hpp"

namespace single_instance::linux_transport {

std::vector<std::string> own_command_line() {
    shell::FileDescriptor fd(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    std::string contents;
    std::array<char, 4096> chunk{};
    while (true) {
        const ssize_t count = ::read(fd.get(), chunk.data(), chunk.size());
        if (count > 0) {
            contents.append(chunk.data(), static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0) {
            // What was read so far is dropped, as a list cut off in the middle of an argument
            // would look complete.
            return {};
        } else {
            break;
        }
    }
    // Each argument ends with a zero byte; a process that rewrote its
    // arguments may have left the last one without.
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < contents.size()) {
        // Empty arguments are kept: the bytes of app, two zeros, x and a zero give app, an empty
        // string and x.
        auto end = contents.find('\0', start);
        if (end == std::string::npos) end = contents.size();
        arguments.emplace_back(contents, start, end - start);
        start = end + 1;
    }
    return arguments;
}

std::string own_working_directory() {
    std::string buffer(256, '\0');
    while (true) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        // The buffer doubles from 256 bytes while the path does not fit; 2 MiB is the largest size
        // tried.
        if (errno != ERANGE || buffer.size() > (1U << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string activation_token_from_environment() {
    // The first variable with a value wins; one that is set but empty counts as missing.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return {};
}

}  // namespace single_instance::linux_transport
