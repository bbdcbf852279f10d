#include <windows.h>

#include <array>

#include "shell/win32/platform.hpp"
#include "shell/win32/text.hpp"
#include "shell/win32/webview2_abi.hpp"

namespace shell::win32 {
namespace {

// Where the Evergreen runtime's updater records the installed version ("pv")
// and the install folder ("location").
struct RuntimeKey {
    HKEY root;
    const wchar_t* path;
};
constexpr const wchar_t* runtime_client =
    L"\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::array<RuntimeKey, 3> runtime_keys{{
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node"},  // per machine, 64-bit Windows
    {HKEY_LOCAL_MACHINE, L"SOFTWARE"},               // per machine, 32-bit Windows
    {HKEY_CURRENT_USER, L"Software"},                // per user
}};

std::optional<std::wstring> read_text(HKEY root, const std::wstring& path, const wchar_t* name) {
    DWORD bytes = 0;
    if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
        bytes < sizeof(wchar_t))
        return std::nullopt;
    std::wstring buffer(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    buffer.resize(bytes / sizeof(wchar_t));
    while (!buffer.empty() && buffer.back() == L'\0') buffer.pop_back();
    return buffer;
}

std::optional<std::wstring> read_version(HKEY root, const std::wstring& path) {
    auto version = read_text(root, path, L"pv");
    if (!version || version->empty() || *version == L"0.0.0.0") return std::nullopt;
    return version;
}

}  // namespace

std::optional<std::string> webview2_runtime_version() {
    for (const RuntimeKey& key : runtime_keys) {
        if (auto version = read_version(key.root, std::wstring(key.path) + runtime_client))
            return to_utf8(*version);
    }
    return std::nullopt;
}

std::optional<WebView2Runtime> find_webview2_runtime() {
    for (const RuntimeKey& key : runtime_keys) {
        std::wstring path = std::wstring(key.path) + runtime_client;
        auto version = read_version(key.root, path);
        if (!version) continue;
        auto location = read_text(key.root, path, L"location");
        if (!location || location->empty()) continue;
        return WebView2Runtime{to_utf8(*version),
                               std::filesystem::path(*location) / *version / webview2::runtime_client_dll};
    }
    return std::nullopt;
}

}  // namespace shell::win32
