#include "shell/win32/text.hpp"

#include "shell/unicode.hpp"

namespace shell::win32 {

// wchar_t is a UTF-16 unit on Windows; the units are copied, not reinterpreted.
std::wstring to_wide(std::string_view utf8) {
    const std::u16string utf16 = utf8_to_utf16(utf8);
    return std::wstring(utf16.begin(), utf16.end());
}

std::string to_utf8(std::wstring_view utf16) {
    return utf16_to_utf8(std::u16string(utf16.begin(), utf16.end()));
}

}  // namespace shell::win32
