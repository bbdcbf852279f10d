#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "shell/win32/error.hpp"
#include "shell/win32/handle.hpp"
#include "shell/win32/platform.hpp"

namespace shell::win32 {

Result<std::filesystem::path> roaming_app_data_folder() {
    PWSTR raw = nullptr;
    HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
    // The buffer is the caller's to free even when the call fails.
    UniqueCoTaskMem<wchar_t> path(raw);
    if (FAILED(result) || path == nullptr)
        return std::unexpected(error_from_hresult(result, "SHGetKnownFolderPath(RoamingAppData)"));
    return std::filesystem::path(path.get());
}

Result<std::filesystem::path> local_app_data_folder() {
    PWSTR raw = nullptr;
    HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
    UniqueCoTaskMem<wchar_t> path(raw);
    if (FAILED(result) || path == nullptr)
        return std::unexpected(error_from_hresult(result, "SHGetKnownFolderPath(LocalAppData)"));
    return std::filesystem::path(path.get());
}

}  // namespace shell::win32
