// Replacing a file in one step with POSIX calls: a temporary file beside it,
// fsync, rename over the old one, fsync of the folder so the rename is on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "window_state/state_file.hpp"

namespace window_state {
namespace {

// Owns an open file descriptor and closes it once.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int get() const noexcept { return descriptor_; }
    // close() reports write-back errors that a quiet close would lose.
    int close() { return ::close(std::exchange(descriptor_, -1)); }

private:
    int descriptor_;
};

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    void keep() noexcept { path_.clear(); }

private:
    std::string path_;
};

std::unexpected<shell::Error> system_failure(const std::string& what, int code) {
    return shell::fail(shell::Error::Category::io, what + ": " + std::strerror(code), code);
}

shell::Result<> write_all(int descriptor, std::string_view content, const std::string& path) {
    while (!content.empty()) {
        const ssize_t written = ::write(descriptor, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return system_failure("cannot write " + path, errno);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

shell::Result<> replace_file_atomically(const std::filesystem::path& file,
                                        std::string_view content) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    // mkostemp makes a unique name and opens it with O_EXCL and mode 0600.
    std::string name = (folder / file.filename()).string() + ".XXXXXX";
    const int created = ::mkostemp(name.data(), O_CLOEXEC);
    if (created < 0) return system_failure("cannot create a temporary file in " + folder.string(), errno);
    FileDescriptor descriptor(created);
    TemporaryFile temporary(std::move(name));

    if (auto written = write_all(descriptor.get(), content, temporary.path()); !written) {
        return written;
    }
    if (::fsync(descriptor.get()) != 0) return system_failure("cannot flush " + temporary.path(), errno);
    if (descriptor.close() != 0) return system_failure("cannot close " + temporary.path(), errno);
    if (::rename(temporary.path().c_str(), file.c_str()) != 0) {
        return system_failure("cannot replace " + file.string(), errno);
    }
    temporary.keep();

    // The new name is durable only once the folder itself is flushed.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) return system_failure("cannot open " + folder.string(), errno);
    if (::fsync(directory.get()) != 0) return system_failure("cannot flush " + folder.string(), errno);
    return {};
}

}  // namespace window_state
