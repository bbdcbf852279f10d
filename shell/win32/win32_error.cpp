/*
 * Turns Win32 error codes and HRESULTs into platform errors that read "what: system text
 * (number)". Both kinds meet in make, which keeps the code for callers and looks up the text
 * separately.
 */
#include "shell/win32/error.hpp"

#include <cstdio>
#include <string>

#include "shell/win32/text.hpp"

namespace shell::win32 {
namespace {

std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system writes a pointer into `buffer`, hence the cast, and
    // LocalFree must release it.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return {};
    std::wstring text(buffer, length);
    LocalFree(buffer);
    // System messages end in a full stop and a line break, which would split the line before the
    // number.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    return to_utf8(text);
}

Error make(std::int64_t code, DWORD lookup, std::string_view what, const char* format) {
    std::string message(what);
    std::string text = system_text(lookup);
    char number[32];
    std::snprintf(number, sizeof number, format, static_cast<unsigned long>(lookup));
    message += ": ";
    message += text.empty() ? std::string("error") : text;
    message += " (";
    message += number;
    message += ')';
    return Error{Error::Category::platform, code, std::move(message)};
}

}  // namespace

// Call this straight after the failure: any API call in between may replace the thread's last
// error.
Error last_error(std::string_view what) { return error_from_code(GetLastError(), what); }

Error error_from_code(DWORD code, std::string_view what) {
    return make(static_cast<std::int64_t>(code), code, what, "%lu");
}

// The stored code stays signed while the text shows the bits: 0x80070005 is kept as -2147024891.
Error error_from_hresult(HRESULT result, std::string_view what) {
    return make(static_cast<std::int64_t>(result), static_cast<DWORD>(result), what, "0x%08lX");
}

}  // namespace shell::win32
