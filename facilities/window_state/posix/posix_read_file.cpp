// Reading a small regular file with POSIX calls, without ever waiting on
// what the path turns out to be.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "shell/file_descriptor.hpp"
#include "window_state/state_file.hpp"

namespace window_state {
namespace {

std::unexpected<shell::Error> read_failure(const std::filesystem::path& file, int code) {
    return shell::fail_errno(shell::Error::Category::io, "cannot read " + file.string(), code);
}

std::unexpected<shell::Error> read_failure(const std::filesystem::path& file, std::string_view why) {
    return shell::fail(shell::Error::Category::io, "cannot read " + file.string() + ": " + std::string(why));
}

}  // namespace

shell::Result<std::string> read_regular_file(const std::filesystem::path& file, std::size_t max_size) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const shell::FileDescriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!opened) return read_failure(file, errno);

    struct stat status {};
    if (::fstat(opened.get(), &status) != 0) return read_failure(file, errno);
    if (!S_ISREG(status.st_mode)) return read_failure(file, "not a regular file");
    if (static_cast<std::uintmax_t>(status.st_size) > max_size) return read_failure(file, "too large");

    // One byte more than allowed tells a file that grew since fstat.
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    while (true) {
        if (filled == text.size()) {
            if (text.size() > max_size) return read_failure(file, "too large");
            text.resize(std::min(text.size() * 2, max_size + 1));
        }
        const ssize_t count = ::read(opened.get(), text.data() + filled, text.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return read_failure(file, errno);
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    text.resize(filled);
    return text;
}

}  // namespace window_state
