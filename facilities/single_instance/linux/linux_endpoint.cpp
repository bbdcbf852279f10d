/*
 * Settles where the copies of one application meet and holds the two things that decide which is
 * first: a flock on a lock file and a listening Unix socket. session_endpoint picks a folder that
 * passes the owner and mode check, then endpoint_paths builds both names inside it. The lock has
 * to be held before BoundSocket::bind runs, because bind removes whatever file is at the socket
 * path. A bound socket remembers the device and inode of its file, so that closing it does not
 * remove a file that a successor put there.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "single_instance/linux/endpoint.hpp"

namespace single_instance::linux_transport {
namespace {

constexpr auto platform = shell::Error::Category::platform;

}  // namespace

shell::Result<EndpointPaths> endpoint_paths(std::string_view identifier,
                                            const std::filesystem::path& directory) {
    // The identifier becomes part of a file name: a slash would lead into another folder, and a
    // zero byte would cut the name short once it is passed on as a C string.
    if (identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find('/') != std::string_view::npos ||
        identifier.find('\0') != std::string_view::npos) {
        return shell::fail(shell::Error::Category::parse,
                           "application identifier is not a plain name: " + std::string(identifier));
    }
    EndpointPaths paths{directory / (std::string(identifier) + "-sim"),
                        directory / (std::string(identifier) + "-siw")};
    // sun_path has 108 bytes on Linux and needs one for the ending zero, so a path of 107 bytes
    // passes and one of 108 is refused before claim takes any lock.
    if (paths.socket.native().size() >= sizeof(sockaddr_un::sun_path)) {
        return shell::fail(shell::Error::Category::state,
                           "socket path too long: " + paths.socket.native());
    }
    return paths;
}

shell::Result<> check_private_directory(const std::filesystem::path& directory, uid_t owner) {
    // O_NOFOLLOW and fstat: the folder checked is the folder that would be used.
    shell::FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return shell::fail_errno(platform, "cannot open " + directory.native());
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return shell::fail_errno(platform, "cannot inspect " + directory.native());
    if (!S_ISDIR(status.st_mode)) {
        return shell::fail(shell::Error::Category::state, directory.native() + " is not a folder");
    }
    if (status.st_uid != owner) {
        return shell::fail(shell::Error::Category::state,
                           directory.native() + " belongs to another user");
    }
    // The mask covers the permission bits of group and others: 0700 passes, while 0750 leaves 050
    // and is refused.
    if ((status.st_mode & 077) != 0) {
        return shell::fail(shell::Error::Category::state,
                           directory.native() + " is open to other users");
    }
    return {};
}

shell::Result<std::filesystem::path> private_directory(const char* runtime_directory,
                                                       const std::filesystem::path& fallback_base) {
    const uid_t uid = ::getuid();
    // A runtime folder that is unset, relative or fails the check is not an error; its reason is
    // dropped and the folder under fallback_base is tried, whose failure is reported.
    if (runtime_directory != nullptr && runtime_directory[0] == '/') {
        std::filesystem::path path(runtime_directory);
        if (check_private_directory(path, uid)) return path;
    }
    auto own = fallback_base / ("single-instance-" + std::to_string(uid));
    // EEXIST is the usual result from the second start on. The umask can only take bits away from
    // 0700, so a new folder is never open to others.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        return shell::fail_errno(platform, "cannot create " + own.native());
    }
    // Someone else may have made it first; it is used only if it passes as ours.
    if (auto checked = check_private_directory(own, uid); !checked) {
        return std::unexpected(checked.error());
    }
    return own;
}

shell::Result<EndpointPaths> session_endpoint(std::string_view identifier) {
    // Fixed base for the fallback folder: copies started with different
    // TMPDIR values must still find each other.
    auto directory = private_directory(std::getenv("XDG_RUNTIME_DIR"), "/tmp");
    if (!directory) return std::unexpected(directory.error());
    return endpoint_paths(identifier, *directory);
}

// There are three outcomes: an error, an empty optional when another copy holds the lock, and a
// held lock. LOCK_NB makes the second return at once, so that claim can go on to the hand-over.
shell::Result<std::optional<InstanceLock>> InstanceLock::try_acquire(
    const std::filesystem::path& path) {
    // The lock file is left in place after release. Deleting it would let a later copy create and
    // lock a new file of the same name while another copy still holds the old one.
    shell::FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return shell::fail_errno(platform, "cannot open lock " + path.native());
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
        return shell::fail_errno(platform, "cannot lock " + path.native());
    }
    return std::optional<InstanceLock>(InstanceLock(std::move(fd)));
}

void InstanceLock::release() noexcept {
    // The explicit unlock frees the lock even if a forked child still has a duplicate of the
    // descriptor open; closing alone would not.
    if (!fd_) return;
    ::flock(fd_.get(), LOCK_UN);
    fd_.reset();
}

shell::Result<BoundSocket> BoundSocket::bind(std::filesystem::path path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof(address.sun_path)) {
        return shell::fail(shell::Error::Category::state, "socket path too long: " + path.native());
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size());

    shell::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return shell::fail_errno(platform, "cannot create socket");
    // A socket file left by a copy that crashed: nobody listens on it, and
    // holding the lock means no live copy can be binding it now.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return shell::fail_errno(platform, "cannot remove " + path.native());
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return shell::fail_errno(platform, "cannot bind " + path.native());
    }
    BoundSocket bound;
    bound.fd_ = std::move(fd);
    bound.path_ = std::move(path);
    // The file exists only since the bind call above, so its identity can be read no earlier;
    // close needs it to recognise the file.
    struct stat status {};
    if (::lstat(bound.path_.c_str(), &status) != 0) {
        const int error = errno;
        // Nothing known to compare against: the file cannot be told from another copy's.
        bound.fd_.reset();
        return shell::fail_errno(platform, "cannot inspect " + bound.path_.native(), error);
    }
    bound.device_ = status.st_dev;
    bound.inode_ = status.st_ino;
    // Until this call a connecting copy is refused, which its sender treats as a failed attempt
    // and may retry.
    if (::listen(bound.fd_.get(), SOMAXCONN) != 0) {
        return shell::fail_errno(platform, "cannot listen on " + bound.path_.native());
    }
    return bound;
}

BoundSocket::BoundSocket(BoundSocket&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      device_(other.device_),
      inode_(other.inode_) {}

BoundSocket& BoundSocket::operator=(BoundSocket&& other) noexcept {
    if (this != &other) {
        // This has to come first, while path_, device_ and inode_ still describe the old socket
        // file that is to be removed.
        close();
        fd_ = std::move(other.fd_);
        path_ = std::move(other.path_);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

void BoundSocket::close() noexcept {
    if (!fd_) return;
    fd_.reset();
    struct stat status {};
    // If the path now names a file with another device or inode number, it belongs to someone else
    // and stays.
    if (::lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
}

}  // namespace single_instance::linux_transport
