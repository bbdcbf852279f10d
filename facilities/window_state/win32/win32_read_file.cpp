// Reading a small regular file with Win32 calls: only a file on disk, never a
// pipe or a device that could make the read wait.
#include <windows.h>

#include <algorithm>
#include <string>

#include "shell/win32/error.hpp"
#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"
#include "window_state/state_file.hpp"

namespace window_state {
namespace {

// For refusals by this reader's own rules, which carry no Win32 error code.
std::unexpected<shell::Error> read_failure(const std::filesystem::path& file, std::string_view why) {
    return shell::fail(shell::Error::Category::io,
                       "cannot read " + shell::win32::to_utf8(file.native()) + ": " + std::string(why));
}

}  // namespace

shell::Result<std::string> read_regular_file(const std::filesystem::path& file, std::size_t max_size) {
    // Sharing all three kinds of access lets the open succeed beside a handle that is already
    // writing, and does not shut out later writers while this one reads.
    HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return std::unexpected(shell::win32::error_from_code(
            GetLastError(), "cannot read " + shell::win32::to_utf8(file.native())));
    }
    shell::win32::UniqueHandle handle(opened);
    if (GetFileType(handle.get()) != FILE_TYPE_DISK) return read_failure(file, "not a regular file");
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return read_failure(file, "not a regular file");
    }
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296. It is checked against
    // the limit before any buffer is allocated.
    const ULONGLONG size = (ULONGLONG(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (size > max_size) return read_failure(file, "too large");

    // One byte more than allowed tells a file that grew since it was measured.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t filled = 0;
    while (true) {
        // A full buffer must grow before the next read, since a read of zero bytes would look like
        // the end of the file. With a limit of 150, a file measured at 100 starts with 101 bytes
        // and grows to min(202, 151) = 151; filling those too proves it is over the limit.
        if (filled == text.size()) {
            if (text.size() > max_size) return read_failure(file, "too large");
            text.resize(std::min(text.size() * 2, max_size + 1));
        }
        DWORD count = 0;
        if (!ReadFile(handle.get(), text.data() + filled, static_cast<DWORD>(text.size() - filled), &count,
                      nullptr)) {
            return std::unexpected(shell::win32::error_from_code(
                GetLastError(), "cannot read " + shell::win32::to_utf8(file.native())));
        }
        if (count == 0) break;
        filled += count;
    }
    // Cuts off the unused zero bytes, also when the file shrank after it was measured.
    text.resize(filled);
    return text;
}

}  // namespace window_state
