// The opener on Windows: the shell's ShellExecuteExW for URLs and files, and
// SHOpenFolderAndSelectItems to show a file in its folder.

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "native.hpp"
#include "opener/opener.hpp"
#include "shell/win32/error.hpp"
#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"

namespace opener {
namespace {

using shell::win32::ComApartment;

// Hands a NUL-terminated UTF-16 target to the default handler of its kind.
// `mask` 0 lets the system report a failure in a box of its own.
shell::Result<> shell_execute(const std::wstring& target, ULONG mask = 0) {
    ComApartment com;  // handlers may be COM or DDE servers
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = mask;
    info.hwnd = nullptr;
    info.lpVerb = nullptr;
    info.lpFile = target.c_str();
    info.lpParameters = nullptr;
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info) == TRUE) return {};
    return std::unexpected(shell::win32::last_error("ShellExecuteExW"));
}

// Whether the file's type has a default verb that starts something: a
// command line, or a COM handler (DelegateExecute, as packaged apps register).
// Without ASSOCF_INIT_IGNOREUNKNOWN an unknown type would answer with the
// system's "Open with" chooser, which opens nothing by itself.
bool has_handler(const std::filesystem::path& path) {
    const std::wstring extension = path.extension().native();
    if (extension.empty() || extension == L".") return false;
    for (ASSOCSTR kind : {ASSOCSTR_COMMAND, ASSOCSTR_DELEGATEEXECUTE}) {
        DWORD length = 0;
        HRESULT found = AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN | ASSOCF_NOTRUNCATE, kind, extension.c_str(),
                                          nullptr, nullptr, &length);
        if ((found == S_OK || found == S_FALSE) && length > 1) return true;
    }
    return false;
}

}  // namespace

namespace native {

shell::Result<> open(std::string_view target) {
    return shell_execute(shell::win32::to_wide(target));
}

shell::Result<> open_path(const std::filesystem::path& path) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(shell::win32::last_error("GetFileAttributesW"));
    // A type nothing opens fails here, so that the caller shows the file in
    // its folder instead of the system asking the user to pick an app.
    if (!has_handler(path))
        return shell::fail(shell::Error::Category::platform, "no application opens this kind of file",
                           ERROR_NO_ASSOCIATION);
    // A failure comes back to the caller, which shows the file instead: no box of the system's.
    return shell_execute(path.native(), SEE_MASK_FLAG_NO_UI);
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

}  // namespace opener
