// The program's DPI awareness: declared before its first window, so every
// window it makes, the single-instance one first, is per-monitor v2 aware.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using shell::win32::UniqueHandle;

// Per-monitor v2 where the system tells it apart; Wine reports it as per-monitor.
bool per_monitor_v2(HWND window) {
    // The context is read from the window and not from the process, since each window keeps the
    // awareness it was created with.
    DPI_AWARENESS_CONTEXT context = GetWindowDpiAwarenessContext(window);
    if (context == nullptr) return false;
    // Context handles are opaque: two different values can mean the same awareness, so they are
    // compared by this call and not with ==.
    if (AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return true;
    // Only Wine's ntdll exports this function, so the looser test below never applies on Windows.
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine && GetAwarenessFromDpiAwarenessContext(context) == DPI_AWARENESS_PER_MONITOR_AWARE;
}

std::string describe(HWND window) {
    DPI_AWARENESS_CONTEXT context = GetWindowDpiAwarenessContext(window);
    return "context " + std::to_string(reinterpret_cast<std::intptr_t>(context)) + ", awareness " +
           std::to_string(static_cast<int>(GetAwarenessFromDpiAwarenessContext(context)));
}

// Starts the real program in a process of its own, because awareness is set once per process and
// the test's own would prove nothing.
TEST(ProgramDpi, EveryWindowOfTheProgramIsPerMonitorV2Aware) {
    wintest::RuntimeRecords runtime;
    ASSERT_TRUE(runtime.set_standin());
    const std::filesystem::path program = wintest::host_path("KORVENA_EXE");

    // Made before the process starts, so the program's first navigation cannot come before it.
    wintest::FirstNavigation ready;
    // CreateProcessW may write into the command line, so it needs a buffer of its own; the quotes
    // keep a path with spaces together.
    std::wstring command = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    UniqueHandle owner(process.hProcess);
    CloseHandle(process.hThread);
    HWND window = nullptr;
    // The condition also stores the handle, so `window` is set once the wait succeeds.
    ASSERT_TRUE(wintest::wait_until([&] { return (window = FindWindowW(L"shell-window", L"KORVENA")) != nullptr; },
                                    20s));
    ASSERT_TRUE(ready.wait()) << "the program's window got no web view";
    HWND single_instance = FindWindowW(L"com.korvena.desktop-sic", L"com.korvena.desktop-siw");
    ASSERT_NE(single_instance, nullptr);

    EXPECT_TRUE(per_monitor_v2(window)) << "main window: " << describe(window);
    EXPECT_TRUE(per_monitor_v2(single_instance))
        << "single-instance window, made before the main one: " << describe(single_instance);

    // Closes the program as a user would, so it ends by its own path.
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
}

}  // namespace
