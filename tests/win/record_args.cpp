// Stand-in handler for the opener tests: writes the arguments it was started
// with, one a line in UTF-8, to the file named by KORVENA_RECORD (or, when
// an earlier run has written that, to the next free name after it).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "shell/win32/text.hpp"

int main() {
    wchar_t target[MAX_PATH * 2];
    DWORD length = GetEnvironmentVariableW(L"KORVENA_RECORD", target, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2) return 2;
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return 3;
    std::string text;
    for (int i = 1; i < count; ++i) text += shell::win32::to_utf8(arguments[i]) + "\n";
    LocalFree(arguments);
    // Written whole under a temporary name, then renamed: readers never see half
    // a record. Each run keeps its own: the first takes the name, later runs
    // the name with .2, .3, ... after it.
    std::wstring partial = std::wstring(target) + L"." + std::to_wstring(GetCurrentProcessId()) + L".part";
    FILE* file = _wfopen(partial.c_str(), L"wb");
    if (file == nullptr) return 4;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    for (int run = 1; run < 1000; ++run) {
        const std::wstring name = run == 1 ? std::wstring(target) : std::wstring(target) + L"." + std::to_wstring(run);
        if (MoveFileExW(partial.c_str(), name.c_str(), 0)) return 0;
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    DeleteFileW(partial.c_str());
    return 5;
}
