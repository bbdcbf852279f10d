/*
 * Finds the current user's roaming and local application data folders through the shell's
 * known-folder API. Both go through known_folder, which owns the returned buffer and copies it
 * into a path.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "shell/win32/error.hpp"
#include "shell/win32/handle.hpp"
#include "shell/win32/platform.hpp"

namespace shell::win32 {

namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, const char* call) {
    PWSTR raw = nullptr;
    HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    // The buffer is the caller's to free even when the call fails.
    UniqueCoTaskMem<wchar_t> path(raw);
    // `call` names the folder in the error, so a failure shows which of the two lookups it came
    // from.
    if (FAILED(result) || path == nullptr) return std::unexpected(error_from_hresult(result, call));
    return std::filesystem::path(path.get());
}

}  // namespace

Result<std::filesystem::path> roaming_app_data_folder() {
    return known_folder(FOLDERID_RoamingAppData, "SHGetKnownFolderPath(RoamingAppData)");
}

Result<std::filesystem::path> local_app_data_folder() {
    return known_folder(FOLDERID_LocalAppData, "SHGetKnownFolderPath(LocalAppData)");
}

}  // namespace shell::win32
