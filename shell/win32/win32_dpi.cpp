#include <windows.h>
#include <shellscalingapi.h>

#include "shell/win32/dpi.hpp"
#include "shell/win32/error.hpp"

namespace shell::win32 {

Result<> become_per_monitor_dpi_aware() {
    // Windows 10 1703 and later: per-monitor V2, which also scales the frame
    // and the system's dialogs. Looked up so that older systems can start.
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto set_context = reinterpret_cast<SetContext>(
        reinterpret_cast<void*>(user32 != nullptr ? GetProcAddress(user32, "SetProcessDpiAwarenessContext") : nullptr));
    if (set_context != nullptr) {
        if (!set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
            return std::unexpected(last_error("SetProcessDpiAwarenessContext"));
        return {};
    }
    if (HRESULT result = SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE); FAILED(result))
        return std::unexpected(error_from_hresult(result, "SetProcessDpiAwareness"));
    return {};
}

}  // namespace shell::win32
