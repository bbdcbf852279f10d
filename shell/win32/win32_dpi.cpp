/*
 * Makes the process aware of each monitor's DPI and answers sizes for a given DPI. Each public
 * function looks up the newer user32 call by name at run time, keeps the pointer in a static so
 * the lookup happens once, and falls back to an older API where the pointer is null. Awareness has
 * to be set before the process creates its first window.
 */
#include <windows.h>
#include <shellscalingapi.h>

#include "shell/win32/dpi.hpp"
#include "shell/win32/error.hpp"
#include "shell/win32/handle.hpp"

namespace shell::win32 {
namespace {

// A function of user32 that older Windows 10 releases lack; null there.
template <class Function>
Function user32_function(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");  // loaded with every GUI process
    return user32 == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

using SetProcessDpiAwarenessContextFunction = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// Serves as the divisor in system_metric_for_dpi, so a missing screen DC or a zero reading becomes
// 96 rather than 0.
UINT system_dpi() {
    ScreenDc screen;
    int dpi = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

Result<> become_per_monitor_dpi_aware() {
    // Windows 10 1703 and later.
    static const auto set_context =
        user32_function<SetProcessDpiAwarenessContextFunction>("SetProcessDpiAwarenessContext");
    if (set_context != nullptr) {
        // A failure here is returned as it is; the older call below is tried only where this
        // function does not exist.
        if (!set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
            return std::unexpected(last_error("SetProcessDpiAwarenessContext"));
        return {};
    }
    if (HRESULT result = SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE); FAILED(result))
        return std::unexpected(error_from_hresult(result, "SetProcessDpiAwareness"));
    return {};
}

UINT window_dpi(HWND window) {
    // Windows 10 1607 and later.
    static const auto for_window = user32_function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (for_window != nullptr) {
        // Zero means the window was not valid; the nearest monitor's DPI is used then.
        if (UINT dpi = for_window(window); dpi != 0) return dpi;
    }
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (monitor != nullptr && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x != 0)
        return dpi_x;
    return USER_DEFAULT_SCREEN_DPI;
}

int system_metric_for_dpi(int index, UINT dpi) {
    static const auto for_dpi = user32_function<GetSystemMetricsForDpiFunction>("GetSystemMetricsForDpi");
    if (for_dpi != nullptr) return for_dpi(index, dpi);
    // GetSystemMetrics answers at the system's DPI, so the value is rescaled: 32 pixels at 96
    // become 32 * 144 / 96 = 48 at 144.
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(system_dpi()));
}

// `rect` goes in as the client area wanted and comes out as the whole window's; FALSE stands for a
// window without a menu bar.
bool adjust_window_rect_for_dpi(RECT& rect, DWORD style, DWORD ex_style, UINT dpi) {
    static const auto for_dpi = user32_function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
    if (for_dpi != nullptr) return for_dpi(&rect, style, FALSE, ex_style, dpi) != FALSE;
    return AdjustWindowRectEx(&rect, style, FALSE, ex_style) != FALSE;
}

}  // namespace shell::win32
