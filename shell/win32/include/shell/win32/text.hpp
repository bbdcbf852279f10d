#pragma once
// UTF-8 <-> UTF-16 for Win32 calls. Invalid input is never an error: each
// invalid sequence or unpaired surrogate becomes U+FFFD.

#include <string>
#include <string_view>

namespace shell::win32 {

[[nodiscard]] std::wstring to_wide(std::string_view utf8);
[[nodiscard]] std::string to_utf8(std::wstring_view utf16);

}  // namespace shell::win32
