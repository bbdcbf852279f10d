// Replacing a file in one step on Windows: a temporary file beside it,
// flushed, then moved over the old one with the move written through.
#include <windows.h>

#include <string>

#include "shell/win32/error.hpp"
#include "shell/win32/handle.hpp"
#include "window_state/state_file.hpp"

namespace window_state {
namespace {

// Deletes the temporary file unless it has been moved into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::wstring path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) DeleteFileW(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] const std::wstring& path() const noexcept { return path_; }
    void keep() noexcept { path_.clear(); }

private:
    std::wstring path_;
};

std::unexpected<shell::Error> io_failure(std::string_view what) {
    shell::Error error = shell::win32::last_error(what);
    error.category = shell::Error::Category::io;
    return std::unexpected(std::move(error));
}

}  // namespace

shell::Result<> replace_file_atomically(const std::filesystem::path& file, std::string_view content) {
    if (content.size() > MAXDWORD) return shell::fail(shell::Error::Category::io, "content too large");
    // A name of our own beside the file: the process id keeps two copies apart.
    std::wstring name = file.native() + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    HANDLE created = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) return io_failure("CreateFileW(temporary state file)");
    shell::win32::UniqueHandle handle(created);
    TemporaryFile temporary(std::move(name));

    DWORD written = 0;
    if (!WriteFile(handle.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
        written != content.size())
        return io_failure("WriteFile(temporary state file)");
    if (!FlushFileBuffers(handle.get())) return io_failure("FlushFileBuffers(temporary state file)");
    handle.reset();

    if (!MoveFileExW(temporary.path().c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return io_failure("MoveFileExW(state file)");
    temporary.keep();
    return {};
}

}  // namespace window_state
