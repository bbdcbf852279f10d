// Replacing a file in one step with Win32 calls: a new file beside it, flushed
// to disk, then moved over the old one with the move itself written through.
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "shell/win32/error.hpp"
#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"
#include "window_state/state_file.hpp"

namespace window_state {
namespace {

std::string utf8_text(const std::filesystem::path& path) { return shell::win32::to_utf8(path.native()); }

// Takes the code first: building the text may change the thread's last error.
std::unexpected<shell::Error> failure(DWORD code, std::string_view what, const std::filesystem::path& path) {
    return std::unexpected(shell::win32::error_from_code(code, std::string(what) + " " + utf8_text(path)));
}

// Removes the temporary file unless it has been moved into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) DeleteFileW(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    void keep() noexcept { path_.clear(); }

private:
    std::filesystem::path path_;
};

// A name of our own beside `file`: CREATE_NEW refuses one that exists.
shell::Result<std::pair<shell::win32::UniqueHandle, std::filesystem::path>> create_temporary(
    const std::filesystem::path& file) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = file;
        candidate += L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(counter.QuadPart + attempt);
        HANDLE handle = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return std::pair{shell::win32::UniqueHandle(handle), candidate};
        if (const DWORD code = GetLastError(); code != ERROR_FILE_EXISTS) {
            return failure(code, "cannot create a temporary file beside", file);
        }
    }
    return shell::fail(shell::Error::Category::io, "no free temporary name beside " + utf8_text(file));
}

}  // namespace

shell::Result<> replace_file_atomically(const std::filesystem::path& file, std::string_view content) {
    auto created = create_temporary(file);
    if (!created) return std::unexpected(created.error());
    // Declared first so it goes last: the file opens with no sharing, so it can
    // only be deleted once the handle is closed.
    TemporaryFile temporary(std::move(created->second));
    shell::win32::UniqueHandle handle = std::move(created->first);

    while (!content.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle.get(), content.data(), chunk, &written, nullptr)) {
            return failure(GetLastError(), "cannot write", temporary.path());
        }
        content.remove_prefix(written);
    }
    if (!FlushFileBuffers(handle.get())) {
        return failure(GetLastError(), "cannot flush", temporary.path());
    }
    handle.reset();
    if (!MoveFileExW(temporary.path().c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return failure(GetLastError(), "cannot replace", file);
    }
    temporary.keep();
    return {};
}

}  // namespace window_state
