// The opener on Windows: the shell's ShellExecuteExW for URLs and files, and
// SHOpenFolderAndSelectItems to show a file in its folder.

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "native.hpp"
#include "opener/opener.hpp"
#include "shell/win32/error.hpp"
#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"

namespace opener {
namespace {

using shell::win32::ComApartment;

// Hands a NUL-terminated UTF-16 target to the default handler of its kind.
shell::Result<> shell_execute(const std::wstring& target) {
    ComApartment com;  // handlers may be COM or DDE servers
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = 0;
    info.hwnd = nullptr;
    info.lpVerb = nullptr;
    info.lpFile = target.c_str();
    info.lpParameters = nullptr;
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info) == TRUE) return {};
    return std::unexpected(shell::win32::last_error("ShellExecuteExW"));
}

}  // namespace

namespace native {

shell::Result<> open(std::string_view target) {
    return shell_execute(shell::win32::to_wide(target));
}

shell::Result<> open_path(const std::filesystem::path& path) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(shell::win32::last_error("GetFileAttributesW"));
    return shell_execute(path.native());
}

shell::Result<> reveal(const std::filesystem::path& path) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(shell::win32::last_error("GetFileAttributesW"));
    ComApartment com;
    if (!com.usable()) return std::unexpected(shell::win32::error_from_hresult(com.result(), "CoInitializeEx"));
    shell::win32::UniqueItemIdList folder(ILCreateFromPathW(path.parent_path().c_str()));
    if (!folder) return shell::fail(shell::Error::Category::platform, "ILCreateFromPathW: no item for the folder");
    shell::win32::UniqueItemIdList file(ILCreateFromPathW(path.c_str()));
    if (!file) return shell::fail(shell::Error::Category::platform, "ILCreateFromPathW: no item for the file");
    // The item to select, relative to the folder: the last id of the file's list.
    PCUITEMID_CHILD items[] = {ILFindLastID(file.get())};
    HRESULT result = SHOpenFolderAndSelectItems(folder.get(), 1, items, 0);
    if (FAILED(result))
        return std::unexpected(shell::win32::error_from_hresult(result, "SHOpenFolderAndSelectItems"));
    return {};
}

}  // namespace native

shell::Result<shell::SetupOutcome> Opener::setup(shell::App&) { return shell::SetupOutcome::proceed; }

}  // namespace opener
