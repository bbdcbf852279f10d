#include <windows.h>

#include "shell/win32/dpi.hpp"
#include "shell/win32/error.hpp"

namespace shell::win32 {

Result<> become_per_monitor_dpi_aware() {
    if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        return std::unexpected(last_error("SetProcessDpiAwarenessContext"));
    return {};
}

}  // namespace shell::win32
