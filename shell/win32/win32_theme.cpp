// How the process presents itself to the desktop: its taskbar identity and
// the user's choice of light or dark applications.
#include <windows.h>
#include <shobjidl.h>

#include "shell/win32/error.hpp"
#include "shell/win32/platform.hpp"
#include "shell/win32/text.hpp"

namespace shell::win32 {

Result<> set_app_user_model_id(std::string_view id) {
    if (HRESULT result = SetCurrentProcessExplicitAppUserModelID(to_wide(id).c_str()); FAILED(result))
        return std::unexpected(error_from_hresult(result, "SetCurrentProcessExplicitAppUserModelID"));
    return {};
}

bool apps_use_dark_theme() {
    DWORD light = 1;
    DWORD size = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        return false;
    return light == 0;
}

}  // namespace shell::win32
