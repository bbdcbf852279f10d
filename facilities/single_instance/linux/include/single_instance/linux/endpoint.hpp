#pragma once
// Where the first copy's lock and socket live, the lock that decides which
// copy is first, and the socket that later copies find it by.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/error.hpp"
#include "shell/file_descriptor.hpp"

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

// The endpoint for `identifier` in this user's session: in `private_directory`
// of $XDG_RUNTIME_DIR, else of a folder under /tmp.
[[nodiscard]] shell::Result<EndpointPaths> session_endpoint(std::string_view identifier);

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
    explicit InstanceLock(shell::FileDescriptor fd) : fd_(std::move(fd)) {}
    shell::FileDescriptor fd_;
};

// A Unix stream socket bound and listening at a path. Connections wait in its
// backlog until a Listener serves it, so it may be made well before the loop
// that serves it exists. Removes its socket file when it goes, unless another
// copy has put its own file there meanwhile.
class BoundSocket {
public:
    // Replaces whatever file is at `path`, so call it only while holding the
    // instance lock.
    [[nodiscard]] static shell::Result<BoundSocket> bind(std::filesystem::path path);

    BoundSocket(BoundSocket&& other) noexcept;
    BoundSocket& operator=(BoundSocket&& other) noexcept;
    ~BoundSocket() { close(); }

    [[nodiscard]] int fd() const noexcept { return fd_.get(); }
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    // Removes the socket file (if still ours) and closes the socket.
    void close() noexcept;

private:
    BoundSocket() = default;
    shell::FileDescriptor fd_;
    std::filesystem::path path_;
    dev_t device_ = 0;  // identity of the socket file this socket bound
    ino_t inode_ = 0;
};

}  // namespace single_instance::linux_transport
