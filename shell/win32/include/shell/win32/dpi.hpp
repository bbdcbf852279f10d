#pragma once
// The process's DPI awareness, which Windows fixes for every window made
// after it: a program declares it before anything else it does. And the DPI
// functions that Windows 10 gained after its first release, reached through
// GetProcAddress so that the program starts on every Windows 10: each falls
// back to what the older system offers.

#include <windows.h>

#include "shell/error.hpp"

namespace shell::win32 {

// Makes the process aware of each monitor's own DPI (per-monitor v2, or
// per-monitor where v2 is missing), so that geometry is in device pixels
// everywhere. Call it first in the entry point, before any window of the
// process (the single-instance one included) exists.
Result<> become_per_monitor_dpi_aware();

// The window's DPI (GetDpiForWindow), else its monitor's, else 96.
[[nodiscard]] UINT window_dpi(HWND window);

// GetSystemMetricsForDpi, else the metric at the system DPI scaled to `dpi`.
[[nodiscard]] int system_metric_for_dpi(int index, UINT dpi);

// AdjustWindowRectExForDpi, else AdjustWindowRectEx (the frame at the system DPI).
bool adjust_window_rect_for_dpi(RECT& rect, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace shell::win32
