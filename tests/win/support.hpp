#pragma once
// Helpers shared by the tests that run under Wine.

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"

namespace wintest {

// A file's bytes; empty where it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A host path handed in through the environment, as Wine's Z: drive shows it.
inline std::filesystem::path host_path(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') return {};
    std::wstring path = L"Z:" + shell::win32::to_wide(value);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return std::filesystem::path(path);
}

// The folder of the stand-in WebView2 runtime, for the updater's "location" value.
inline std::wstring standin_runtime_folder() { return host_path("KORVENA_STANDIN_RUNTIME").wstring(); }
// The stand-in runtime's version, the name of its version folder.
inline constexpr const wchar_t* standin_runtime_version = L"131.0.2903.70";

// Set by the stand-in runtime in a program started after this was made, when
// the program's window has its web view and starts its first navigation.
class FirstNavigation {
public:
    FirstNavigation() {
        static int counter = 0;
        name_ = "korvena-navigated-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
        event_.reset(CreateEventA(nullptr, TRUE, FALSE, name_.c_str()));
        SetEnvironmentVariableA("KORVENA_STANDIN_NAVIGATED_EVENT", name_.c_str());
    }
    ~FirstNavigation() { SetEnvironmentVariableA("KORVENA_STANDIN_NAVIGATED_EVENT", nullptr); }
    FirstNavigation(const FirstNavigation&) = delete;
    FirstNavigation& operator=(const FirstNavigation&) = delete;

    [[nodiscard]] HANDLE handle() const { return event_.get(); }
    bool wait(DWORD milliseconds = 60000) {
        return event_ && WaitForSingleObject(event_.get(), milliseconds) == WAIT_OBJECT_0;
    }

private:
    std::string name_;
    shell::win32::UniqueHandle event_;
};

// Polls `condition` until it holds or `limit` has passed; says which. The
// limit only turns a hang into a failure, so it is generous.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A registry key created for one test and deleted, with everything below it,
// when the test ends.
class ScratchKey {
public:
    ScratchKey(HKEY root, std::wstring path) : root_(root), path_(std::move(path)) {
        HKEY key = nullptr;
        RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        key_.reset(key);
    }
    ~ScratchKey() {
        key_.reset();
        RegDeleteTreeW(root_, path_.c_str());
        RegDeleteKeyW(root_, path_.c_str());
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    [[nodiscard]] bool valid() const { return key_ != nullptr; }
    bool set(const wchar_t* name, const std::wstring& value) {
        auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        return RegSetValueExW(key_.get(), name, 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
    }

private:
    HKEY root_;
    std::wstring path_;
    shell::win32::UniqueKey key_;
};

// An Evergreen WebView2 runtime's registry records, as its installer writes
// them and removed when the test ends: the updater's version and folder
// ("pv" and "location" under Clients), which the shell reads where
// Microsoft's loader cannot be loaded, and the client state's "EBWebView"
// version folder, which the loader reads.
class RuntimeRecords {
public:
    enum class Scope { user, machine };

    explicit RuntimeRecords(Scope scope = Scope::user)
        : client_(root(scope), path(scope, L"Clients")), state_(root(scope), path(scope, L"ClientState")) {}

    // The records of an install at <location>\<version>.
    bool set(const std::wstring& location, const std::wstring& version) {
        return client_.set(L"pv", version) && client_.set(L"location", location) &&
               state_.set(L"EBWebView", location + L"\\" + version);
    }
    // The stand-in runtime, installed in this scope.
    bool set_standin() { return set(standin_runtime_folder(), standin_runtime_version); }
    // Only the updater's records, as a fallback would see an install the loader cannot.
    ScratchKey& client() { return client_; }

private:
    static HKEY root(Scope scope) { return scope == Scope::user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
    // The updater is a 32-bit program: per machine, its records are in the 32-bit view.
    static std::wstring path(Scope scope, const wchar_t* kind) {
        return std::wstring(scope == Scope::user ? L"Software\\" : L"SOFTWARE\\WOW6432Node\\") +
               L"Microsoft\\EdgeUpdate\\" + kind + L"\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    }

    ScratchKey client_;
    ScratchKey state_;
};

// A message box of another process, as the test finds it on screen.
struct MessageBoxSeen {
    HWND window = nullptr;
    std::wstring title;
    std::wstring text;     // the static control that holds the message
    HICON icon = nullptr;  // the icon its static icon control shows
    std::vector<HWND> buttons;
};

// The first dialog (window class #32770) of process `process_id`, or nothing.
inline std::optional<MessageBoxSeen> find_message_box(DWORD process_id) {
    struct Search {
        DWORD process_id;
        HWND found = nullptr;
    } search{process_id};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t type[64] = {};
            GetClassNameW(window, type, 64);
            if (owner != s.process_id || std::wstring(type) != L"#32770" || !IsWindowVisible(window)) return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return std::nullopt;

    MessageBoxSeen seen;
    seen.window = search.found;
    wchar_t title[256] = {};
    GetWindowTextW(search.found, title, 256);
    seen.title = title;
    EnumChildWindows(
        search.found,
        [](HWND child, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<MessageBoxSeen*>(data);
            wchar_t type[64] = {};
            GetClassNameW(child, type, 64);
            const std::wstring kind(type);
            if (kind == L"Button") {
                s.buttons.push_back(child);
            } else if (kind == L"Static") {
                if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                    s.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
                } else {
                    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(child)) + 1, L'\0');
                    text.resize(static_cast<std::size_t>(GetWindowTextW(child, text.data(), static_cast<int>(text.size()))));
                    if (!text.empty()) s.text = text;
                }
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    return seen;
}

// Waits for the message box of `process_id` to be on screen.
inline std::optional<MessageBoxSeen> wait_for_message_box(DWORD process_id) {
    std::optional<MessageBoxSeen> seen;
    wait_until([&] { return (seen = find_message_box(process_id)).has_value(); }, std::chrono::seconds(60));
    return seen;
}

}  // namespace wintest
