#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <string>

#include "linux_errors.hpp"
#include "single_instance/linux/endpoint.hpp"

namespace single_instance::linux_transport {

shell::Result<EndpointPaths> endpoint_paths(std::string_view identifier,
                                            const std::filesystem::path& directory) {
    if (identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find('/') != std::string_view::npos ||
        identifier.find('\0') != std::string_view::npos) {
        return shell::fail(shell::Error::Category::parse,
                           "application identifier is not a plain name: " + std::string(identifier));
    }
    EndpointPaths paths{directory / (std::string(identifier) + "-sim"),
                        directory / (std::string(identifier) + "-siw")};
    if (paths.socket.native().size() >= sizeof(sockaddr_un::sun_path)) {
        return shell::fail(shell::Error::Category::state,
                           "socket path too long: " + paths.socket.native());
    }
    return paths;
}

shell::Result<> check_private_directory(const std::filesystem::path& directory, uid_t owner) {
    // O_NOFOLLOW and fstat: the folder checked is the folder that would be used.
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return system_failure("cannot open " + directory.native());
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return system_failure("cannot inspect " + directory.native());
    if (!S_ISDIR(status.st_mode)) {
        return shell::fail(shell::Error::Category::state, directory.native() + " is not a folder");
    }
    if (status.st_uid != owner) {
        return shell::fail(shell::Error::Category::state,
                           directory.native() + " belongs to another user");
    }
    if ((status.st_mode & 077) != 0) {
        return shell::fail(shell::Error::Category::state,
                           directory.native() + " is open to other users");
    }
    return {};
}

shell::Result<std::filesystem::path> private_directory(const char* runtime_directory,
                                                       const std::filesystem::path& fallback_base) {
    const uid_t uid = ::getuid();
    if (runtime_directory != nullptr && runtime_directory[0] == '/') {
        std::filesystem::path path(runtime_directory);
        if (check_private_directory(path, uid)) return path;
    }
    auto own = fallback_base / ("single-instance-" + std::to_string(uid));
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        return system_failure("cannot create " + own.native());
    }
    // Someone else may have made it first; it is used only if it passes as ours.
    if (auto checked = check_private_directory(own, uid); !checked) {
        return std::unexpected(checked.error());
    }
    return own;
}

shell::Result<std::optional<InstanceLock>> InstanceLock::try_acquire(
    const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return system_failure("cannot open lock " + path.native());
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
        return system_failure("cannot lock " + path.native());
    }
    return std::optional<InstanceLock>(InstanceLock(std::move(fd)));
}

void InstanceLock::release() noexcept {
    if (!fd_) return;
    ::flock(fd_.get(), LOCK_UN);
    fd_.reset();
}

}  // namespace single_instance::linux_transport
