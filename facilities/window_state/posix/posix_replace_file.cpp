// Replacing a file in one step with POSIX calls: a temporary file beside it,
// fsync, rename over the old one, fsync of the folder so the rename is on disk.
// Each writer holds an exclusive flock on its temporary file until the rename,
// so a temporary file that can be locked belongs to a writer that died.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "shell/file_descriptor.hpp"
#include "window_state/state_file.hpp"

namespace window_state {
namespace {

using shell::FileDescriptor;

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(TemporaryFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;

    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    void keep() noexcept { path_.clear(); }

private:
    std::string path_;
};

constexpr auto io = shell::Error::Category::io;

shell::Result<> write_all(int descriptor, std::string_view content, const std::string& path) {
    while (!content.empty()) {
        const ssize_t written = ::write(descriptor, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return shell::fail_errno(io, "cannot write " + path, errno);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name mkostemp gives a temporary file of `file_name`: the name, a dot and
// six letters or digits.
bool temporary_name_of(std::string_view name, std::string_view file_name) {
    constexpr std::size_t suffix = 6;
    if (name.size() != file_name.size() + 1 + suffix || !name.starts_with(file_name) ||
        name[file_name.size()] != '.') {
        return false;
    }
    return std::all_of(name.end() - suffix, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// A fresh temporary file beside `file`, locked. A cleaner in another process
// may take a file in the instant between its creation and the lock; such a
// file is given up for a new one.
struct LockedTemporary {
    FileDescriptor descriptor;
    TemporaryFile file;
};

shell::Result<LockedTemporary> create_locked_temporary(
    const std::filesystem::path& folder, const std::filesystem::path& file) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        // mkostemp makes a unique name and opens it with O_EXCL and mode 0600.
        std::string name = (folder / file.filename()).string() + ".XXXXXX";
        const int created = ::mkostemp(name.data(), O_CLOEXEC);
        if (created < 0) return shell::fail_errno(io, "cannot create a temporary file in " + folder.string(), errno);
        FileDescriptor descriptor(created);
        if (::flock(created, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                const int code = errno;
                ::unlink(name.c_str());
                return shell::fail_errno(io, "cannot lock " + name, code);
            }
            continue;  // the cleaner that holds it removes it
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(created, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && same_file(opened, named)) {
            return LockedTemporary{std::move(descriptor), TemporaryFile(std::move(name))};
        }
    }
    return shell::fail(io, "no temporary file of our own in " + folder.string());
}

// Removes the temporary files of `file` whose writer is gone; a live
// writer's file is locked and stays. Failures leave a file where it is.
void remove_stale_temporaries(const std::filesystem::path& folder, const std::filesystem::path& file) {
    const std::string file_name = file.filename().string();
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!temporary_name_of(entry->d_name, file_name)) continue;
        const std::string path = (folder / entry->d_name).string();
        FileDescriptor candidate(
            ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (!candidate) continue;
        struct stat opened {};
        if (::fstat(candidate.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
        if (::flock(candidate.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the file that was locked, not one that took its name since.
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && same_file(opened, named)) ::unlink(path.c_str());
    }
}

}  // namespace

shell::Result<> replace_file_atomically(const std::filesystem::path& file,
                                        std::string_view content) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    auto created = create_locked_temporary(folder, file);
    if (!created) return std::unexpected(created.error());
    FileDescriptor& descriptor = created->descriptor;
    TemporaryFile& temporary = created->file;

    if (auto written = write_all(descriptor.get(), content, temporary.path()); !written) {
        return written;
    }
    if (::fsync(descriptor.get()) != 0) return shell::fail_errno(io, "cannot flush " + temporary.path(), errno);
    // Renamed while still locked: until then a cleaner must see a live writer.
    if (::rename(temporary.path().c_str(), file.c_str()) != 0) {
        return shell::fail_errno(io, "cannot replace " + file.string(), errno);
    }
    temporary.keep();
    // After fsync, close has nothing left to write back; unlocked now.
    descriptor.reset();
    remove_stale_temporaries(folder, file);

    // The new name is durable only once the folder itself is flushed.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) return shell::fail_errno(io, "cannot open " + folder.string(), errno);
    if (::fsync(directory.get()) != 0) return shell::fail_errno(io, "cannot flush " + folder.string(), errno);
    return {};
}

}  // namespace window_state
