// The WebView2 runtime check and what the program does when there is none.
#include <gtest/gtest.h>

#include <windows.h>

#include "shell/win32/platform.hpp"
#include "shell/win32/text.hpp"
#include "support.hpp"

namespace {

constexpr const wchar_t* client =
    L"\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

TEST(WebView2Runtime, FoundOnlyWhereTheUpdaterRecordsARealVersion) {
    ASSERT_EQ(shell::win32::webview2_runtime_version(), std::nullopt) << "the prefix has a runtime";
    struct Row {
        const char* where;
        HKEY root;
        const wchar_t* base;
        const wchar_t* pv;  // nullptr: key without a pv value
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {"per machine, 64-bit", HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node", L"131.0.2903.70", "131.0.2903.70"},
        {"per machine, 32-bit", HKEY_LOCAL_MACHINE, L"SOFTWARE", L"120.0.2210.61", "120.0.2210.61"},
        {"per user", HKEY_CURRENT_USER, L"Software", L"128.0.2739.42", "128.0.2739.42"},
        {"uninstalled", HKEY_CURRENT_USER, L"Software", L"0.0.0.0", std::nullopt},
        {"empty version", HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node", L"", std::nullopt},
        {"no version value", HKEY_CURRENT_USER, L"Software", nullptr, std::nullopt},
    };
    for (const Row& row : rows) {
        wintest::ScratchKey key(row.root, std::wstring(row.base) + client);
        ASSERT_TRUE(key.valid()) << row.where;
        if (row.pv != nullptr) {
            ASSERT_TRUE(key.set(L"pv", row.pv)) << row.where;
        }
        EXPECT_EQ(shell::win32::webview2_runtime_version(), row.expected) << row.where;
    }
    EXPECT_EQ(shell::win32::webview2_runtime_version(), std::nullopt);
}

TEST(WebView2Runtime, TheClientLibraryIsInTheRecordedFolderUnderTheVersion) {
    ASSERT_FALSE(shell::win32::find_webview2_runtime().has_value());
    struct Row {
        const char* where;
        const wchar_t* pv;
        const wchar_t* location;  // nullptr: no location value
        const wchar_t* expected;  // nullptr: no runtime
    };
    const Row rows[] = {
        {"installed", L"131.0.2903.70", L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application",
         L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.70\\EBWebView\\x64\\"
         L"EmbeddedBrowserWebView.dll"},
        {"no folder recorded", L"131.0.2903.70", nullptr, nullptr},
        {"empty folder", L"131.0.2903.70", L"", nullptr},
        {"uninstalled", L"0.0.0.0", L"C:\\Runtime", nullptr},
    };
    for (const Row& row : rows) {
        wintest::ScratchKey key(HKEY_CURRENT_USER, std::wstring(L"Software") + client);
        ASSERT_TRUE(key.valid()) << row.where;
        ASSERT_TRUE(key.set(L"pv", row.pv)) << row.where;
        if (row.location != nullptr) {
            ASSERT_TRUE(key.set(L"location", row.location)) << row.where;
        }
        auto found = shell::win32::find_webview2_runtime();
        if (row.expected == nullptr) {
            EXPECT_FALSE(found.has_value()) << row.where;
        } else {
            ASSERT_TRUE(found.has_value()) << row.where;
            EXPECT_EQ(found->version, shell::win32::to_utf8(row.pv)) << row.where;
            EXPECT_EQ(found->client_library, std::filesystem::path(row.expected)) << row.where;
        }
    }
}

// A started program whose standard error stream the test reads.
struct Started {
    shell::win32::UniqueHandle process;
    shell::win32::UniqueHandle error_output;
    DWORD id = 0;
};

std::optional<Started> start(const std::filesystem::path& program) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return std::nullopt;
    shell::win32::UniqueHandle reader(read_end);
    shell::win32::UniqueHandle writer(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + program.wstring() + L"\"";
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return std::nullopt;
    CloseHandle(process.hThread);
    return Started{shell::win32::UniqueHandle(process.hProcess), std::move(reader), process.dwProcessId};
}

// Everything the program wrote to its standard error stream until it ended
// (the child holds the pipe's only write end), and its exit status.
std::optional<std::pair<DWORD, std::string>> finish(Started& started) {
    std::string output;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(started.error_output.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    if (WaitForSingleObject(started.process.get(), 60000) != WAIT_OBJECT_0) {
        TerminateProcess(started.process.get(), 99);
        return std::nullopt;
    }
    DWORD status = 0;
    GetExitCodeProcess(started.process.get(), &status);
    return std::pair{status, output};
}

// A double-click leaves no console to read: the user is told in a message box
// what is missing and where to get it, and the line still goes to standard error.
TEST(Program, WithoutARuntimeSaysSoInAMessageBoxAndEndsNonZero) {
    ASSERT_EQ(shell::win32::webview2_runtime_version(), std::nullopt);
    auto started = start(wintest::host_path("KORVENA_EXE"));
    ASSERT_TRUE(started.has_value()) << "KORVENA.exe did not start";

    auto box = wintest::wait_for_message_box(started->id);
    if (!box) TerminateProcess(started->process.get(), 99);
    ASSERT_TRUE(box.has_value()) << "no message box was shown";
    EXPECT_EQ(box->title, L"KORVENA");
    EXPECT_EQ(GetWindow(box->window, GW_OWNER), nullptr);
    // Which icon it is cannot be read from another process under Wine; that there is one can.
    EXPECT_NE(box->icon, nullptr) << "no icon";
    EXPECT_NE(box->text.find(L"Microsoft Edge WebView2 Runtime"), std::wstring::npos) << shell::win32::to_utf8(box->text);
    EXPECT_NE(box->text.find(L"https://developer.microsoft.com/microsoft-edge/webview2/"), std::wstring::npos)
        << shell::win32::to_utf8(box->text);
    EXPECT_NE(box->text.find(L"não está instalado"), std::wstring::npos) << shell::win32::to_utf8(box->text);
    ASSERT_EQ(box->buttons.size(), 1u);
    EXPECT_EQ(GetDlgCtrlID(box->buttons.front()), IDOK);

    // The program waits for the user: it is still running until the button is pressed.
    EXPECT_EQ(WaitForSingleObject(started->process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SendMessageW(box->buttons.front(), BM_CLICK, 0, 0);
    auto finished = finish(*started);
    ASSERT_TRUE(finished.has_value()) << "KORVENA.exe did not end after its message box was closed";
    EXPECT_NE(finished->first, 0u);
    EXPECT_EQ(finished->second, "erro ao abrir o KORVENA: no WebView2 runtime is installed\r\n");
}

}  // namespace
