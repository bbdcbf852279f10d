#pragma once
// The process's DPI awareness, which Windows fixes for every window made
// after it: a program declares it before anything else it does.

#include "shell/error.hpp"

namespace shell::win32 {

// Makes the process aware of each monitor's own DPI (per-monitor v2), so that
// geometry is in device pixels everywhere. Call it first in the entry point,
// before any window of the process (the single-instance one included) exists.
Result<> become_per_monitor_dpi_aware();

}  // namespace shell::win32
