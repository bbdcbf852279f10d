// The program's window geometry across runs on Windows: the state file in
// the roaming application-data folder, written at exit and applied at start.
#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::win32::UniqueHandle;

fs::path roaming_folder() {
    PWSTR raw = nullptr;
    HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
    shell::win32::UniqueCoTaskMem<wchar_t> path(raw);
    return SUCCEEDED(result) ? fs::path(path.get()) : fs::path();
}

class ProgramWindowState : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.set_standin());
        program_ = wintest::host_path("KORVENA_EXE");
        fs::path roaming = roaming_folder();
        ASSERT_FALSE(roaming.empty());
        file_ = roaming / L"com.korvena.desktop" / L".window-state.json";
        fs::remove(file_);
    }
    void TearDown() override { fs::remove(file_); }

    struct Running {
        UniqueHandle process;
        HWND window = nullptr;
    };

    // Starts the program and waits for its window with its web view.
    void start(Running& running) {
        wintest::FirstNavigation ready;
        std::wstring command = L"\"" + program_.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(program_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &process));
        running.process.reset(process.hProcess);
        CloseHandle(process.hThread);
        wintest::wait_until([&] { return (running.window = FindWindowW(L"shell-window", L"KORVENA")) != nullptr; },
                            std::chrono::seconds(30));
        ASSERT_NE(running.window, nullptr);
        // A window closed while its web view is made ends the program with an error.
        ASSERT_TRUE(ready.wait()) << "the program's window got no web view";
    }

    // Starts the program, waits for its window, lets `act` work on it, closes it.
    void run_once(const std::function<void(HWND)>& act) {
        Running running;
        start(running);
        if (::testing::Test::HasFatalFailure()) return;
        act(running.window);
        PostMessageW(running.window, WM_CLOSE, 0, 0);
        ASSERT_EQ(WaitForSingleObject(running.process.get(), 60000), WAIT_OBJECT_0);
        DWORD status = 1;
        GetExitCodeProcess(running.process.get(), &status);
        EXPECT_EQ(status, 0u);
    }

    void write_record(const nlohmann::json& record) {
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << nlohmann::json{{"principal", record}}.dump();
    }

    // The outer rectangle that holds an inside of `width` x `height` at (x, y).
    static void place(HWND window, int x, int y, int width, int height) {
        RECT outer{0, 0, width, height};
        AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
        SetWindowPos(window, nullptr, x, y, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }

    nlohmann::json saved() {
        std::ifstream in(file_, std::ios::binary);
        if (!in) return {};
        return nlohmann::json::parse(in, nullptr, false);
    }

    wintest::RuntimeRecords runtime_;
    fs::path program_;
    fs::path file_;
};

TEST_F(ProgramWindowState, ReopensWhereAndHowTheWindowWasClosed) {
    // The window exists before the program has settled it: each step waits for
    // the state it expects rather than for a time.
    // First start: no file, the window opens maximised and that is what is kept.
    run_once([](HWND window) {
        EXPECT_TRUE(wintest::wait_until([&] { return IsZoomed(window) && IsWindowVisible(window); }));
    });
    nlohmann::json first = saved();
    ASSERT_TRUE(first.contains("principal")) << first.dump();
    EXPECT_EQ(first["principal"]["maximized"], true);
    std::vector<std::string> members;
    for (const auto& [key, _] : first["principal"].items()) members.push_back(key);
    EXPECT_EQ(members.size(), 10u);

    // Restored, moved to (100, 80) and sized to an inside of 1400 x 900.
    run_once([](HWND window) {
        ASSERT_TRUE(wintest::wait_until([&] { return IsZoomed(window) && IsWindowVisible(window); }));
        ShowWindow(window, SW_RESTORE);
        place(window, 100, 80, 1400, 900);
    });
    nlohmann::json second = saved();
    ASSERT_TRUE(second.contains("principal")) << second.dump();
    EXPECT_EQ(second["principal"]["maximized"], false);
    EXPECT_EQ(second["principal"]["width"], 1400);
    EXPECT_EQ(second["principal"]["height"], 900);
    EXPECT_EQ(second["principal"]["x"], 100);
    EXPECT_EQ(second["principal"]["y"], 80);

    // Third start: there again, at that size, not maximised.
    run_once([](HWND window) {
        RECT frame{};
        RECT client{};
        auto settled = wintest::wait_until([&] {
            GetWindowRect(window, &frame);
            GetClientRect(window, &client);
            return IsWindowVisible(window) && !IsZoomed(window) && frame.left == 100 && frame.top == 80 &&
                   client.right == 1400 && client.bottom == 900;
        });
        EXPECT_TRUE(settled) << "at " << frame.left << "," << frame.top << " inside " << client.right << "x"
                             << client.bottom << (IsZoomed(window) ? ", maximised" : "");
    });
}

// Started maximised from its record, un-maximised, moved, resized and
// maximised again: the record keeps where and how large the normal window was.
TEST_F(ProgramWindowState, KeepsTheNormalGeometryChangedAfterAMaximisedStart) {
    write_record({{"width", 1200}, {"height", 800}, {"x", 0}, {"y", 0}, {"prev_x", 60}, {"prev_y", 50},
                  {"maximized", true}, {"visible", true}, {"decorated", true}, {"fullscreen", false}});
    run_once([&](HWND window) {
        ASSERT_TRUE(wintest::wait_until([&] { return IsZoomed(window) && IsWindowVisible(window); }));
        ShowWindow(window, SW_RESTORE);
        ASSERT_FALSE(IsZoomed(window));
        place(window, 140, 90, 1000, 700);
        place(window, 150, 100, 1100, 720);
        ShowWindow(window, SW_MAXIMIZE);
        ASSERT_TRUE(IsZoomed(window));
    });
    nlohmann::json record = saved()["principal"];
    EXPECT_EQ(record["maximized"], true) << record.dump();
    EXPECT_EQ(record["prev_x"], 150) << record.dump();
    EXPECT_EQ(record["prev_y"], 100) << record.dump();
    EXPECT_EQ(record["width"], 1100) << record.dump();
    EXPECT_EQ(record["height"], 720) << record.dump();
}

// A log-off with the window open: the system sends the end-session messages
// and then ends the process without a WM_DESTROY.
TEST_F(ProgramWindowState, TheEndOfTheSessionWritesTheFile) {
    write_record({{"width", 1200}, {"height", 800}, {"x", 60}, {"y", 50}, {"prev_x", 0}, {"prev_y", 0},
                  {"maximized", false}, {"visible", true}, {"decorated", true}, {"fullscreen", false}});
    Running running;
    start(running);
    if (HasFatalFailure()) return;
    HWND window = running.window;
    // Restored from the record first, so the move below is the user's.
    ASSERT_TRUE(wintest::wait_until([&] {
        RECT frame{};
        GetWindowRect(window, &frame);
        return IsWindowVisible(window) && frame.left == 60 && frame.top == 50;
    }));
    place(window, 210, 120, 1100, 700);

    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    // Written by the time the message is answered: the system may end the process at once.
    nlohmann::json record = saved()["principal"];
    TerminateProcess(running.process.get(), 0);
    WaitForSingleObject(running.process.get(), 60000);

    EXPECT_EQ(record["x"], 210) << record.dump();
    EXPECT_EQ(record["y"], 120) << record.dump();
    EXPECT_EQ(record["width"], 1100) << record.dump();
    EXPECT_EQ(record["height"], 700) << record.dump();
    EXPECT_EQ(record["maximized"], false) << record.dump();
}

// An engine slow to start (a fresh profile, a scanner reading its files)
// leaves no start without a window: the window is up at once, where it was
// closed, in the opening page's colour; and a second start
// meanwhile brings it back from the taskbar.
TEST_F(ProgramWindowState, TheWindowIsUpInPlaceBeforeTheEngineHasItsView) {
    write_record({{"width", 1100}, {"height", 700}, {"x", 70}, {"y", 40}, {"prev_x", 0}, {"prev_y", 0},
                  {"maximized", false}, {"visible", true}, {"decorated", true}, {"fullscreen", false}});
    // The stand-in holds the view back until the gate opens.
    const std::string gate_name = "korvena-view-gate-" + std::to_string(GetCurrentProcessId());
    UniqueHandle gate(CreateEventA(nullptr, TRUE, FALSE, gate_name.c_str()));
    ASSERT_TRUE(gate);
    SetEnvironmentVariableA("KORVENA_STANDIN_CONTROLLER_GATE", gate_name.c_str());
    wintest::FirstNavigation ready;
    auto launch = [&](const wchar_t* argument) {
        std::wstring command = L"\"" + program_.wstring() + L"\" " + argument;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        UniqueHandle handle;
        if (CreateProcessW(program_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process)) {
            handle.reset(process.hProcess);
            CloseHandle(process.hThread);
        }
        return handle;
    };
    UniqueHandle first = launch(L"");
    SetEnvironmentVariableA("KORVENA_STANDIN_CONTROLLER_GATE", nullptr);
    ASSERT_TRUE(first);

    HWND window = nullptr;
    RECT frame{};
    RECT client{};
    const bool placed = wintest::wait_until([&] {
        window = FindWindowW(L"shell-window", L"KORVENA");
        if (window == nullptr) return false;
        GetWindowRect(window, &frame);
        GetClientRect(window, &client);
        return IsWindowVisible(window) && frame.left == 70 && frame.top == 40 && client.right == 1100 &&
               client.bottom == 700;
    });
    ASSERT_TRUE(placed) << "at " << frame.left << "," << frame.top << " inside " << client.right << "x"
                        << client.bottom;
    EXPECT_EQ(WaitForSingleObject(ready.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the view was there before the window";
    // The inside is painted in the opening page's colour, not the class's white.
    COLORREF colour = CLR_INVALID;
    EXPECT_TRUE(wintest::wait_until([&] {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        HDC dc = GetDC(window);
        colour = GetPixel(dc, 500, 350);
        ReleaseDC(window, dc);
        return colour == RGB(0x14, 0x15, 0x17);
    })) << std::hex << colour;

    // A second start while the engine is still starting brings the window back.
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(wintest::wait_until([&] { return IsIconic(window) != FALSE; }));
    UniqueHandle second = launch(L"--de-novo");
    ASSERT_TRUE(second);
    ASSERT_EQ(WaitForSingleObject(second.get(), 60000), WAIT_OBJECT_0);
    DWORD status = 1;
    GetExitCodeProcess(second.get(), &status);
    EXPECT_EQ(status, 0u);
    EXPECT_FALSE(IsIconic(window)) << "the hand-over left the window on the taskbar";

    SetEvent(gate.get());
    EXPECT_TRUE(ready.wait()) << "the window got no web view once the engine was there";
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(first.get(), 60000), WAIT_OBJECT_0);
    GetExitCodeProcess(first.get(), &status);
    EXPECT_EQ(status, 0u);
}

}  // namespace
