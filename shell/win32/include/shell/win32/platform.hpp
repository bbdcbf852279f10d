#pragma once
// Facts about the Windows session that the shell and the facilities read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"
#include "shell/error.hpp"
#include "shell/win32/handle.hpp"

namespace shell::win32 {

// The user's roaming application-data folder (FOLDERID_RoamingAppData).
[[nodiscard]] Result<std::filesystem::path> roaming_app_data_folder();

// The user's local application-data folder (FOLDERID_LocalAppData).
[[nodiscard]] Result<std::filesystem::path> local_app_data_folder();

// The executable's icon group 32512 at the system's standard icon size, as
// RGBA. Empty when the module, the icon or its colour bitmap is missing.
[[nodiscard]] std::vector<Image> load_default_window_icon();

// Names the process for the taskbar (SetCurrentProcessExplicitAppUserModelID):
// its windows group with the shortcuts that carry the same ID. Call it before
// the process makes any window.
Result<> set_app_user_model_id(std::string_view id);

// Icon group 32512 of the executable at `size` x `size` pixels: the image of
// the group that Windows picks for that size. Null where the group is missing.
[[nodiscard]] UniqueIcon load_default_icon_group(int size);

// Whether the user chose the dark mode for applications (Settings,
// Personalisation, Colours); false where the setting is missing.
[[nodiscard]] bool apps_use_dark_theme();

// The version of the Evergreen WebView2 runtime that find_webview2_runtime
// picks; nothing when no usable one is installed.
[[nodiscard]] std::optional<std::string> webview2_runtime_version();

struct WebView2Runtime {
    std::string version;
    // The runtime's client library in its version folder.
    std::filesystem::path client_library;
};
// The installed Evergreen runtime with the highest version among the
// updater's records (per machine in both registry views, and per user) whose
// client library is on disk; nothing when there is none.
[[nodiscard]] std::optional<WebView2Runtime> find_webview2_runtime();

}  // namespace shell::win32
