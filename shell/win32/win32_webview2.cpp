#include <windows.h>

#include <array>

#include "shell/win32/platform.hpp"
#include "shell/win32/text.hpp"

namespace shell::win32 {
namespace {

// Where the Evergreen runtime's updater records the installed version ("pv").
struct RuntimeKey {
    HKEY root;
    const wchar_t* path;
};
constexpr const wchar_t* runtime_client =
    L"\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::optional<std::string> read_version(HKEY root, const std::wstring& path) {
    wchar_t buffer[128];
    DWORD bytes = sizeof buffer;
    LSTATUS status = RegGetValueW(root, path.c_str(), L"pv", RRF_RT_REG_SZ, nullptr, buffer, &bytes);
    if (status != ERROR_SUCCESS || bytes < sizeof(wchar_t)) return std::nullopt;
    std::wstring_view version(buffer, bytes / sizeof(wchar_t) - 1);
    if (version.empty() || version == L"0.0.0.0") return std::nullopt;
    return to_utf8(version);
}

}  // namespace

std::optional<std::string> webview2_runtime_version() {
    const std::array<RuntimeKey, 3> keys{{
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node"},  // per machine, 64-bit Windows
        {HKEY_LOCAL_MACHINE, L"SOFTWARE"},               // per machine, 32-bit Windows
        {HKEY_CURRENT_USER, L"Software"},                // per user
    }};
    for (const RuntimeKey& key : keys) {
        if (auto version = read_version(key.root, std::wstring(key.path) + runtime_client))
            return version;
    }
    return std::nullopt;
}

}  // namespace shell::win32
