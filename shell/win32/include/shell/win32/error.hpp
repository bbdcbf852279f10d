#pragma once
// The one adapter from Win32 failures to shell errors: GetLastError codes and
// HRESULTs become Error values with the system's own text.

#include <windows.h>

#include <string_view>

#include "shell/error.hpp"

namespace shell::win32 {

// The calling thread's last-error code; call it right after the failing call.
[[nodiscard]] Error last_error(std::string_view what);
[[nodiscard]] Error error_from_code(DWORD code, std::string_view what);
[[nodiscard]] Error error_from_hresult(HRESULT result, std::string_view what);

}  // namespace shell::win32
