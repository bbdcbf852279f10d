#pragma once
// Where the first copy's lock and socket live, and the lock that decides
// which copy is first.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/error.hpp"
#include "single_instance/linux/owners.hpp"

namespace single_instance::linux_transport {

struct EndpointPaths {
    std::filesystem::path lock;    // <identifier>-sim
    std::filesystem::path socket;  // <identifier>-siw
};

// Refuses identifiers that are not one plain file name, and socket paths too
// long for a Unix socket address.
[[nodiscard]] shell::Result<EndpointPaths> endpoint_paths(std::string_view identifier,
                                                          const std::filesystem::path& directory);

// `runtime_directory` ($XDG_RUNTIME_DIR) when it is an absolute path to a
// folder that this user owns and nobody else may enter; otherwise
// <fallback_base>/single-instance-<uid>, created 0700 and checked the same way.
[[nodiscard]] shell::Result<std::filesystem::path> private_directory(
    const char* runtime_directory, const std::filesystem::path& fallback_base);

// A folder, not a link, owned by `owner`, without group or other access.
[[nodiscard]] shell::Result<> check_private_directory(const std::filesystem::path& directory,
                                                      uid_t owner);

// An exclusive flock on the lock file, held for the life of the first copy.
// The kernel lets it go when the process dies, so a crash leaves no stale lock;
// the file itself is never removed, which would let two copies lock two files.
class InstanceLock {
public:
    // Nothing when another process holds the lock.
    [[nodiscard]] static shell::Result<std::optional<InstanceLock>> try_acquire(
        const std::filesystem::path& path);

    InstanceLock(InstanceLock&&) noexcept = default;
    InstanceLock& operator=(InstanceLock&&) noexcept = default;
    ~InstanceLock() { release(); }

    [[nodiscard]] bool held() const noexcept { return static_cast<bool>(fd_); }
    // Unlocks and closes the file.
    void release() noexcept;

private:
    explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace single_instance::linux_transport
