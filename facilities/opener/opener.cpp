/*
 * Checks a target portably, then passes it to the platform's native function and returns that
 * result unchanged. The file system calls report through error codes, which are turned into shell
 * errors before anything native runs.
 */
#include "opener/opener.hpp"

#include <system_error>

#include "native.hpp"

namespace opener {

shell::Result<> open(std::string_view target) {
    if (target.empty()) return shell::fail(shell::Error::Category::parse, "nothing to open");
    return native::open(target);
}

shell::Result<> open_path(const std::filesystem::path& path) {
    std::error_code error;
    // Only the error matters, so the status is dropped. Links are followed: the check is on what a
    // link points to.
    static_cast<void>(std::filesystem::status(path, error));
    if (error) {
        return shell::fail(shell::Error::Category::io,
                           "cannot read the file's attributes: " + error.message(), error.value());
    }
    return native::open_path(path);
}

shell::Result<> reveal(const std::filesystem::path& path) {
    // An empty path would become the working folder.
    if (path.empty()) return shell::fail(shell::Error::Category::not_found, "no file to reveal");
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) {
        return shell::fail(shell::Error::Category::io,
                           "cannot make the path absolute: " + error.message(), error.value());
    }
    // Unlike in open_path, a link is not followed, so one whose target is gone still passes this
    // check.
    const auto status = std::filesystem::symlink_status(absolute, error);
    if (error || !std::filesystem::exists(status)) {
        return shell::fail(shell::Error::Category::not_found, "nothing to reveal at the path",
                           error.value());
    }
    return native::reveal(absolute);
}

}  // namespace opener
