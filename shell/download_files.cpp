// Downloads are written under a private hidden name and get their real name
// only when whole, by a rename that never replaces a file.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <system_error>

#include "shell/download_names.hpp"
#include "shell/file_descriptor.hpp"
#include "shell/random.hpp"

namespace shell {
namespace {

std::string random_tag() {
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t bytes[10];
    // Without the random source the clock serves; O_EXCL still guards.
    const bool drawn = system_random(bytes).has_value();
    std::string tag;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        const auto seed = drawn ? bytes[i] : static_cast<std::uint8_t>(std::uint64_t(std::clock()) >> i);
        tag += alphabet[seed % alphabet.size()];
    }
    return tag;
}

// Takes `path` if nothing is there: created empty with the usual permissions.
Result<bool> create_exclusive(const std::filesystem::path& path) {
    const FileDescriptor created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!created) {
        if (errno == EEXIST) return false;
        return fail_errno(Error::Category::io, "cannot create " + path.string(), errno);
    }
    return true;
}

}  // namespace

Result<ReservedDownload> reserve_download(const std::filesystem::path& folder, std::string_view name) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(Error::Category::io, "cannot create the folder " + folder.string() + ": " +
                                                    error.message(), error.value());
    ReservedDownload reserved{folder, std::string(name), {}};
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = folder / ("." + reserved.name + "." + random_tag() + ".part");
        auto created = create_exclusive(candidate);
        if (!created) return std::unexpected(created.error());
        if (*created) {
            reserved.temporary = std::move(candidate);
            return reserved;
        }
    }
    return fail(Error::Category::io, "no free name for a temporary file in " + folder.string());
}

Result<std::filesystem::path> publish_download(const ReservedDownload& download) {
    constexpr unsigned last_candidate = 100000;
    for (unsigned n = 0; n <= last_candidate; ++n) {
        const auto target = download.folder / numbered_name(download.name, n);
        if (::renameat2(AT_FDCWD, download.temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS)
            return fail_errno(Error::Category::io, "cannot save " + target.string(), errno);
        // A file system without the no-replace rename: take the name with
        // O_EXCL first, then move the file over what is now ours.
        auto taken = create_exclusive(target);
        if (!taken) return std::unexpected(taken.error());
        if (!*taken) continue;
        if (::rename(download.temporary.c_str(), target.c_str()) == 0) return target;
        const int code = errno;
        ::unlink(target.c_str());
        return fail_errno(Error::Category::io, "cannot save " + target.string(), code);
    }
    return fail(Error::Category::io, "no free name for " + download.name + " in " + download.folder.string());
}

void discard_download(const ReservedDownload& download) {
    if (!download.temporary.empty()) ::unlink(download.temporary.c_str());
}

}  // namespace shell
