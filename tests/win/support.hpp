#pragma once
// Helpers shared by the tests that run under Wine.

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"

namespace wintest {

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

}  // namespace wintest
