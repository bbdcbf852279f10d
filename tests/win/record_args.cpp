// Stand-in handler for the opener tests: writes the arguments it was started
// with, one a line in UTF-8, to the file named by KORVENA_RECORD.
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
    // Written whole under a temporary name, then renamed: readers never see half a record.
    std::wstring partial = std::wstring(target) + L".part";
    FILE* file = _wfopen(partial.c_str(), L"wb");
    if (file == nullptr) return 4;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
