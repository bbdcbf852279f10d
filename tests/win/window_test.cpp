// The shell's Win32 window: geometry operations in device pixels, the events
// facilities follow, and the end of the loop when the last window closes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include <knownfolders.h>
#include <shlobj.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "shell/app.hpp"
#include "shell/navigation_rules.hpp"
#include "shell/win32/platform.hpp"
#include "support.hpp"
#include "window_state/window_state.hpp"

namespace {

// These windows show their local pages (on http) and go nowhere else.
shell::NavigationRules local_pages() { return shell::NavigationRules().allow("http"); }
// Passed with local_pages() to on_navigation by both window builders in these tests. It answers
// false for each URL, whatever it is given.
bool hand_out_nothing(const shell::Url&) { return false; }

// One log shared by the fixture and both facilities, which hold only references to it. Events stay
// in order of arrival, because the tests look at the first and the last of them.
struct Seen {
    std::vector<shell::WindowEvent> events;
    bool created = false;
    bool exiting = false;
    // The facilities' names in the order they were told of the exit.
    std::vector<std::string> exits;
};

// The builder takes ownership of the facility, so what it learns is written to a Seen outside it.
// That Seen has to outlive the application, since exiting() still writes to it.
class Recorder final : public shell::Facility {
public:
    explicit Recorder(Seen& seen) : seen_(seen) {}
    void window_created(shell::App&, shell::Window&) override { seen_.created = true; }
    void window_event(shell::App&, shell::Window&, const shell::WindowEvent& event) override {
        // Copies the event, so the log does not depend on how long the caller's reference stays
        // valid.
        seen_.events.push_back(event);
    }
    void exiting(shell::App&) override {
        seen_.exiting = true;
        // A name is appended instead of a flag being set, so the list shows both the order and the
        // number of notices. A repeated notice would appear as a third entry.
        seen_.exits.emplace_back("recorder");
    }

private:
    Seen& seen_;
};

// Registered after the recorder: told of the exit before it.
class LaterFacility final : public shell::Facility {
public:
    explicit LaterFacility(Seen& seen) : seen_(seen) {}
    void exiting(shell::App&) override { seen_.exits.emplace_back("later"); }

private:
    Seen& seen_;
};

// Picks the events of one variant alternative and copies them in order of arrival. The result is
// empty when none came, so callers check that before they use back().
template <class Event>
std::vector<Event> all_of(const Seen& seen) {
    std::vector<Event> found;
    for (const auto& event : seen.events)
        if (const auto* typed = std::get_if<Event>(&event)) found.push_back(*typed);
    return found;
}

// Unwraps a result without stopping the test: an error is recorded as a failure with its
// description, and a default-made T is handed back so the checks after it still run. T therefore
// needs a default constructor. The error is read only when there is no value.
template <class T>
T value(const shell::Result<T>& result) {
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().describe());
    return result.value_or(T{});
}

// The counterpart of value() for operations that return nothing: a failure is recorded and the
// scenario goes on.
void ok(const shell::Result<>& result) {
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().describe());
}

class Win32Window : public ::testing::Test {
protected:
    // Each test decides for itself whether to call set_standin() before run(); the one about a
    // missing runtime leaves it out.
    wintest::RuntimeRecords runtime_;
    Seen seen_;
    // Read by the setup hook when it builds the window, so a test that wants another minimum must
    // set it before it calls run().
    std::pair<double, double> min_size_{320, 240};

    // Builds an application whose setup hook runs `scenario` on a fresh window.
    shell::Result<int> run(const std::function<void(shell::App&, shell::Window&)>& scenario) {
        shell::Context context;
        context.config.identifier = "com.korvena.window-test";
        // The sizes a window asks for at 100 % and 150 %.
        for (std::uint32_t size : {16u, 24u, 32u, 48u})
            context.default_window_icon.push_back(
                shell::Image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4, 0xC0)});
        shell::Builder builder;
        // The order matters: the exit notices are expected in reverse, so registering the recorder
        // first gives {"later", "recorder"}.
        builder.facility(std::make_unique<Recorder>(seen_)).facility(std::make_unique<LaterFacility>(seen_));
        builder.setup([&](shell::App& app) -> shell::Result<> {
            auto window = shell::WindowBuilder(app, "principal", "index.html")
                              .title("Janela de teste")
                              .on_navigation(hand_out_nothing, local_pages())
                              .inner_size(640, 480)
                              .min_inner_size(min_size_.first, min_size_.second)
                              .build();
            // The error is passed on and the scenario is skipped. A window that cannot be made
            // thus reaches the test as the failed result of run().
            if (!window) return std::unexpected(window.error());
            scenario(app, **window);
            return {};
        });
        auto app = builder.build(std::move(context));
        if (!app) return std::unexpected(app.error());
        // Returns when the loop ends, which the last window's closing brings about. For that
        // reason the scenarios finish with window.close().
        return (*app)->run();
    }
};

// A minimum larger than the screen's work area (1024 x 640 at 175 % on a 1080p
// screen) is cut to it, so the restored window fits and Snap can tile it; a
// minimum that fits stays as asked.
TEST_F(Win32Window, TheMinimumSizeNeverExceedsTheWorkArea) {
    ASSERT_TRUE(runtime_.set_standin());
    // The first pair is meant to exceed the work area and the second to fit in it, so both
    // outcomes of the std::min below are covered.
    for (const auto& [width, height] : {std::pair<double, double>{4000, 3000}, {320, 240}}) {
        min_size_ = {width, height};
        auto status = run([&](shell::App&, shell::Window& window) {
            HWND hwnd = FindWindowW(L"shell-window", L"Janela de teste");
            ASSERT_NE(hwnd, nullptr);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
            const RECT& work = monitor.rcWork;
            MINMAXINFO limits{};
            // Sent directly, so the window procedure has filled in the limits by the time the call
            // returns. The system uses the same message to ask for them before it sizes a window.
            SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
            // The minimum is asked for as an inside size, but ptMinTrackSize counts the whole
            // window with its frame. The rectangle is therefore grown by the window's own styles
            // before the two are compared. On a work area 1920 wide, a minimum of 4000 is expected
            // to give 1920, while 320 gives 320 plus the borders.
            RECT asked{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
            AdjustWindowRectEx(&asked, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
            EXPECT_EQ(limits.ptMinTrackSize.x, std::min(asked.right - asked.left, work.right - work.left)) << width;
            EXPECT_EQ(limits.ptMinTrackSize.y, std::min(asked.bottom - asked.top, work.bottom - work.top)) << width;
            ok(window.unmaximize());
            RECT frame{};
            GetWindowRect(hwnd, &frame);
            EXPECT_LE(frame.right - frame.left, work.right - work.left) << width;
            EXPECT_LE(frame.bottom - frame.top, work.bottom - work.top) << width;
            ok(window.close());
        });
        // The description is streamed only when the assertion fails, so error() is not touched on
        // a result that holds a value.
        ASSERT_TRUE(status.has_value()) << status.error().describe();
    }
}

TEST_F(Win32Window, GeometryOperationsActOnTheNativeWindow) {
    ASSERT_TRUE(runtime_.set_standin());
    auto status = run([&](shell::App& app, shell::Window& window) {
        // The label given to WindowBuilder is the key for the lookup, which must lead to the same
        // object and not to a second wrapper.
        EXPECT_EQ(app.window("principal"), &window);
        EXPECT_TRUE(seen_.created);
        // The sizes in this test rest on this factor. At 1.0 logical and device pixels are equal,
        // so the 640 x 480 asked of the builder is read back as the same numbers.
        EXPECT_EQ(value(window.scale_factor()), 1.0);  // Wine's default 96 DPI
        EXPECT_EQ(value(window.inner_size()), (shell::Size{640, 480}));
        EXPECT_TRUE(value(window.is_visible()));
        EXPECT_TRUE(value(window.is_decorated()));
        EXPECT_NE(SendMessageW(FindWindowW(L"shell-window", L"Janela de teste"), WM_GETICON, ICON_BIG, 0), 0);

        // Drops what was logged while the window was made, so the moves and sizes checked below
        // come from the two calls that follow.
        seen_.events.clear();
        ok(window.set_outer_position({100, 80}));
        ok(window.set_inner_size({800, 600}));
        EXPECT_EQ(value(window.outer_position()), (shell::Position{100, 80}));
        EXPECT_EQ(value(window.inner_size()), (shell::Size{800, 600}));
        // Read without going back to the loop, so the events must have been delivered by the time
        // the operations return. Only the last one is compared, as one operation may cause
        // several.
        auto moves = all_of<shell::window_event::Moved>(seen_);
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves.back().position, (shell::Position{100, 80}));
        auto sizes = all_of<shell::window_event::Resized>(seen_);
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(sizes.back().size, (shell::Size{800, 600}));

        ok(window.maximize());
        EXPECT_TRUE(value(window.is_maximized()));
        ok(window.unmaximize());
        EXPECT_FALSE(value(window.is_maximized()));
        // Un-maximising must bring back the size set before, 800 x 600, and not the 640 x 480 the
        // window was built with.
        EXPECT_EQ(value(window.inner_size()), (shell::Size{800, 600}));

        ok(window.minimize());
        EXPECT_TRUE(value(window.is_minimized()));
        ok(window.unminimize());
        EXPECT_FALSE(value(window.is_minimized()));
        // Windows parks a minimised window far off the screen, so this shows that the normal
        // position came back and the parked one was not kept.
        EXPECT_EQ(value(window.outer_position()), (shell::Position{100, 80}));

        ok(window.set_decorations(false));
        EXPECT_FALSE(value(window.is_decorated()));
        ok(window.set_decorations(true));
        EXPECT_TRUE(value(window.is_decorated()));

        auto monitors = value(window.available_monitors());
        ASSERT_FALSE(monitors.empty());
        // The two metrics describe the primary monitor, so this expects it to be first in the
        // list.
        EXPECT_EQ(monitors.front().size,
                  (shell::Size{static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)),
                               static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN))}));
        ok(window.set_fullscreen(true));
        EXPECT_TRUE(value(window.is_fullscreen()));
        // Full screen leaves no frame: the outer corner is the monitor's corner and the inside
        // alone is as large as the monitor. On a 1920 x 1080 screen the inside is 1920 x 1080,
        // taskbar area included.
        EXPECT_EQ(value(window.outer_position()), monitors.front().position);
        EXPECT_EQ(value(window.inner_size()), monitors.front().size);
        ok(window.set_fullscreen(false));
        EXPECT_FALSE(value(window.is_fullscreen()));
        // Leaving full screen has to restore the frame as well as the place. Were the decorations
        // lost, an inside of 800 x 600 alone would not reveal it.
        EXPECT_TRUE(value(window.is_decorated()));
        EXPECT_EQ(value(window.outer_position()), (shell::Position{100, 80}));
        EXPECT_EQ(value(window.inner_size()), (shell::Size{800, 600}));

        // Cleared so that the first event left in the log is the first one caused by closing.
        seen_.events.clear();
        ok(window.close());
    });
    ASSERT_TRUE(status.has_value()) << status.error().describe();
    EXPECT_EQ(*status, 0);
    // Closing asked first, then the window went, then the application ended.
    ASSERT_EQ(seen_.events.size() >= 2, true);
    EXPECT_TRUE(std::holds_alternative<shell::window_event::CloseRequested>(seen_.events.front()));
    EXPECT_TRUE(std::holds_alternative<shell::window_event::Destroyed>(seen_.events.back()));
    EXPECT_TRUE(seen_.exiting);
    EXPECT_EQ(seen_.exits, (std::vector<std::string>{"later", "recorder"})) << "reverse order of registration, once";
}

// The system ends the process after the end-session messages without ending
// the loop: the facilities are told then, once, and not again at the close.
TEST_F(Win32Window, TheEndOfTheSessionTellsTheFacilitiesOnce) {
    ASSERT_TRUE(runtime_.set_standin());
    auto status = run([&](shell::App&, shell::Window& window) {
        HWND hwnd = FindWindowW(L"shell-window", L"Janela de teste");
        ASSERT_NE(hwnd, nullptr);
        // The scenario runs on the window's own thread, so each SendMessageW calls the window
        // procedure directly and its effect can be checked on the next line.
        EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
        EXPECT_TRUE(seen_.exits.empty()) << "asking is not yet ending";
        // With FALSE in wParam the message says that the session is not ending after all, so the
        // facilities must not be told yet.
        SendMessageW(hwnd, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
        EXPECT_TRUE(seen_.exits.empty()) << "an end that was called off";
        SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        EXPECT_EQ(seen_.exits, (std::vector<std::string>{"later", "recorder"}));
        // The real system would end the process here. The test closes the window instead, which
        // sends the application through its ordinary exit after the notices have already gone out.
        ok(window.close());
    });
    ASSERT_TRUE(status.has_value()) << status.error().describe();
    // Still two entries after the loop has ended. Telling the facilities again at the close would
    // have made four.
    EXPECT_EQ(seen_.exits, (std::vector<std::string>{"later", "recorder"}));
}

// The only test of this fixture that does not call set_standin(), so the search for a runtime is
// expected to fail. The untouched flag shows that the setup hook never reached the scenario, and
// the last check that no half-made window was left behind.
TEST_F(Win32Window, NoWindowWithoutAWebView2Runtime) {
    bool ran = false;
    auto status = run([&](shell::App&, shell::Window&) { ran = true; });
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().category, shell::Error::Category::missing_engine);
    EXPECT_FALSE(ran);
    EXPECT_EQ(FindWindowW(L"shell-window", L"Janela de teste"), nullptr);
}

// The width of an icon's colour image.
int icon_width(HICON icon) {
    ICONINFO parts{};
    // GetIconInfo creates new bitmaps that the caller must delete, hence the two owners below. A
    // failure gives 0, which matches no icon metric and so fails the comparison in the test.
    if (icon == nullptr || !GetIconInfo(icon, &parts)) return 0;
    shell::win32::UniqueBitmap mask(parts.hbmMask);
    shell::win32::UniqueBitmap color(parts.hbmColor);
    BITMAP bitmap{};
    // A black-and-white icon has no colour bitmap, so the mask is measured instead. Its width is
    // the icon's width too; only its height is doubled. GetObjectW returns the number of bytes it
    // wrote, so another count means that the structure was not filled.
    if (GetObjectW(color ? color.get() : mask.get(), sizeof bitmap, &bitmap) != sizeof bitmap) return 0;
    return bitmap.bmWidth;
}

// Small and large icons each of their own size, again when the window moves
// to a monitor of another DPI.
TEST_F(Win32Window, IconsFollowTheWindowsDpi) {
    ASSERT_TRUE(runtime_.set_standin());
    auto status = run([&](shell::App&, shell::Window& window) {
        HWND hwnd = FindWindowW(L"shell-window", L"Janela de teste");
        ASSERT_NE(hwnd, nullptr);
        // Asks the window afresh at each call, so the same lambda sees the icons before and after
        // the change of DPI. The handle is only measured and not destroyed, as it still belongs to
        // the window.
        auto icon = [&](WPARAM kind) { return icon_width(reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kind, 0))); };
        // At 96 DPI the usual metrics are 16 and 32, at 144 DPI 24 and 48. The context made in
        // run() holds an image of each of these sizes.
        EXPECT_EQ(icon(ICON_SMALL), GetSystemMetricsForDpi(SM_CXSMICON, 96));
        EXPECT_EQ(icon(ICON_BIG), GetSystemMetricsForDpi(SM_CXICON, 96));
        RECT rect;
        GetWindowRect(hwnd, &rect);
        // Plays the move to a 150 % monitor: 144 / 96 = 1.5, with the same value for both axes.
        // The rectangle in lParam is the one Windows suggests for the window; passing the current
        // one suggests no change of place or size.
        SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&rect));
        EXPECT_EQ(icon(ICON_SMALL), GetSystemMetricsForDpi(SM_CXSMICON, 144));
        EXPECT_EQ(icon(ICON_BIG), GetSystemMetricsForDpi(SM_CXICON, 144));
        // Makes sure that the two DPI values really call for different sizes. If they were equal,
        // icons that were never replaced would pass the checks above.
        EXPECT_NE(GetSystemMetricsForDpi(SM_CXSMICON, 144), GetSystemMetricsForDpi(SM_CXSMICON, 96));
        ok(window.close());
    });
    ASSERT_TRUE(status.has_value()) << status.error().describe();
}

// The user's choice of dark or light applications, as the title bar follows it.
TEST(SystemTheme, DarkOnlyWhereTheUserChoseIt) {
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    struct Row {
        const char* what;
        // Keeps a missing value apart from a stored 0, which means dark.
        std::optional<DWORD> light;  // nothing: the value is missing
        bool dark;
    };
    const Row rows[] = {
        {"no setting", std::nullopt, false},
        {"light applications", 1, false},
        {"dark applications", 0, true},
    };
    for (const Row& row : rows) {
        // Made inside the loop, so each row has its own key object, released before the next row
        // begins.
        wintest::ScratchKey personalize(HKEY_CURRENT_USER, key);
        ASSERT_TRUE(personalize.valid());
        // Tests whether the row has a number, not whether the number is non-zero: the dark row's 0
        // is written like the light row's 1, and only the row without a setting skips the write.
        if (row.light) {
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &*row.light,
                                      sizeof(DWORD)),
                      ERROR_SUCCESS);
        }
        EXPECT_EQ(shell::win32::apps_use_dark_theme(), row.dark) << row.what;
    }
}

// What the window looks like the first time it is on screen, seen from inside
// its own thread as the system shows it, and whether it changes after that.
struct FirstFrame {
    HWND window = nullptr;
    // Counts the position changes that carry the show flag, so hiding the window and showing it
    // again would give 2.
    int shows = 0;
    bool maximized = false;
    RECT frame{};
    RECT client{};
    int changes_after = 0;  // later moves, resizes or state changes
    // Switched off by the test once the window is built, so its own restore and close are not
    // counted as changes.
    bool watching = true;
};
FirstFrame* first_frame = nullptr;  // the hook below has no other way in

// A hook of this kind runs after the window procedure has handled a sent message, so the rectangle
// and the maximised state read here are already the new ones. It watches WM_WINDOWPOSCHANGED,
// which reports moves, resizes and shows alike.
LRESULT CALLBACK watch_first_frame(int code, WPARAM wparam, LPARAM lparam) {
    const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
    // The order of the conditions matters: the message is read only once the code is HC_ACTION and
    // a FirstFrame is set to receive the findings.
    if (code == HC_ACTION && first_frame != nullptr && first_frame->watching && sent->message == WM_WINDOWPOSCHANGED) {
        wchar_t type[32] = {};
        GetClassNameW(sent->hwnd, type, 32);
        const auto* position = reinterpret_cast<const WINDOWPOS*>(sent->lParam);
        FirstFrame& seen = *first_frame;
        RECT frame;
        GetWindowRect(sent->hwnd, &frame);
        const bool maximized = IsZoomed(sent->hwnd) != FALSE;
        // The hook sees the messages of every window on the thread, so the class name picks out
        // the shell's. Changes made while the window is hidden are ignored, since placing it
        // before it appears is what is wanted.
        if (std::wstring(type) == L"shell-window" && IsWindowVisible(sent->hwnd)) {
            // The counter rises only when the show flag is set. The first show finds 0 and records
            // the frame. A second one finds 1, leaves the count at 2 and falls through to the
            // comparison below, where it also counts as a change if the place or state differs.
            if ((position->flags & SWP_SHOWWINDOW) != 0 && seen.shows++ == 0) {
                seen.window = sent->hwnd;
                seen.maximized = maximized;
                seen.frame = frame;
                GetClientRect(sent->hwnd, &seen.client);
            } else if (seen.shows > 0 && (!EqualRect(&frame, &seen.frame) || maximized != seen.maximized)) {
                ++seen.changes_after;
            }
        }
    }
    // Passed on in each case, so other hooks on the thread still get the message. The first
    // argument is ignored by Windows and may be null.
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The shell allocates the string and the caller must free it, even when the call fails, so the
// owner takes it before the result is looked at. An empty path stands for failure.
std::filesystem::path roaming_folder() {
    PWSTR raw = nullptr;
    HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
    shell::win32::UniqueCoTaskMem<wchar_t> path(raw);
    return SUCCEEDED(result) ? std::filesystem::path(path.get()) : std::filesystem::path();
}

// The saved place is applied to the hidden window, which then appears once,
// already there and in its state: no jump, resize or un-maximise on screen.
TEST(Win32WindowFirstFrame, AppearsOnceAlreadyInItsSavedPlaceAndState) {
    wintest::RuntimeRecords runtime;
    ASSERT_TRUE(runtime.set_standin());
    const std::string identifier = "com.korvena.first-frame-test";
    // Built from the same identifier the context gets below. If the two differed, the facility
    // would look in another folder and the prepared records would have no effect.
    const std::filesystem::path file = roaming_folder() / identifier / ".window-state.json";
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor));
    const RECT work = monitor.rcWork;
    const int work_height = work.bottom - work.top;

    // A maximised record carries the normal window's place in prev_x and prev_y and leaves x and y
    // at 0; a normal one does the reverse. So record(900, 600, 60, 50, true) gives x 0, y 0,
    // prev_x 60, prev_y 50, with the width and height still those of the normal window.
    auto record = [](int width, int height, int x, int y, bool maximized) {
        return nlohmann::json{{"width", width}, {"height", height}, {"x", maximized ? 0 : x}, {"y", maximized ? 0 : y},
                              {"prev_x", maximized ? x : 0}, {"prev_y", maximized ? y : 0}, {"maximized", maximized},
                              {"visible", true}, {"decorated", true}, {"fullscreen", false}};
    };
    // An empty optional means that the row makes no claim about that point, and its check is
    // skipped. For `saved` it means that no file is written at all.
    struct Row {
        const char* what;
        std::optional<nlohmann::json> saved;
        bool maximized;
        std::optional<POINT> at;               // the frame's top-left corner on the first frame
        std::optional<SIZE> inside;            // the client size on the first frame
        std::optional<LONG> outer_height;      // the frame's height on the first frame
        std::optional<RECT> normal_afterwards;  // where un-maximising takes it: frame left, top; client size
    };
    // In the last row the record is 200 taller than the work area even before the frame is added.
    // With a work height of 1040 it asks for 1240, and the frame is expected to be 1040 high,
    // moved up from 30 to the top of the work area, with its left edge still at 40.
    const Row rows[] = {
        {"no saved place: maximised", std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"a normal window", record(1000, 700, 100, 80, false), false, POINT{100, 80}, SIZE{1000, 700},
         std::nullopt, std::nullopt},
        {"a maximised window", record(900, 600, 60, 50, true), true, std::nullopt, std::nullopt, std::nullopt,
         RECT{60, 50, 900, 600}},
        {"taller than the work area", record(800, work_height + 200, 40, 30, false), false, POINT{40, work.top},
         std::nullopt, work_height, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ignored;
        // A file left by an earlier run would spoil the row that expects none. The overload with
        // an error code keeps a missing file or folder from throwing.
        std::filesystem::remove(file, ignored);
        if (row.saved) {
            std::filesystem::create_directories(file.parent_path());
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the application is built and reads it.
            std::ofstream(file, std::ios::binary) << nlohmann::json{{"principal", *row.saved}}.dump();
        }
        FirstFrame seen;
        first_frame = &seen;
        // Set before the application is built, so that the very first show is caught. It covers
        // this thread only, which is why no module handle is needed, and the window has to be
        // created on this thread.
        HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, watch_first_frame, nullptr, GetCurrentThreadId());
        ASSERT_NE(hook, nullptr);

        shell::Context context;
        context.config.identifier = identifier;
        shell::Builder builder;
        builder.facility(std::make_unique<window_state::WindowState>());
        std::optional<RECT> normal;
        builder.setup([&](shell::App& app) -> shell::Result<> {
            // The builder asks for a maximised window of 1024 x 700 in each row. The row with a
            // normal window expects 1000 x 700 and not maximised, so the saved record must win
            // over what is asked here.
            auto window = shell::WindowBuilder(app, "principal", "index.html")
                              .title("Primeiro quadro")
                              .on_navigation(hand_out_nothing, local_pages())
                              .inner_size(1024, 700)
                              .min_inner_size(320, 240)
                              .maximized(true)
                              .build();
            if (!window) return std::unexpected(window.error());
            // Because the count stops here, the expected single show must already have happened
            // when build() returns.
            seen.watching = false;  // what follows is the test's own doing
            if (row.normal_afterwards) {
                ShowWindow(seen.window, SW_RESTORE);
                RECT frame;
                RECT client;
                GetWindowRect(seen.window, &frame);
                GetClientRect(seen.window, &client);
                // The client rectangle starts at 0, 0, so its right and bottom are the width and
                // height. The result is packed like normal_afterwards: frame corner first, then
                // inside size.
                normal = RECT{frame.left, frame.top, client.right, client.bottom};
            }
            return (*window)->close();
        });
        auto app = builder.build(std::move(context));
        ASSERT_TRUE(app.has_value()) << app.error().describe();
        auto status = (*app)->run();
        // The hook goes first and the pointer after it. `seen` lives for one pass of the loop, so
        // first_frame must not keep pointing at it.
        UnhookWindowsHookEx(hook);
        first_frame = nullptr;
        ASSERT_TRUE(status.has_value()) << status.error().describe();

        EXPECT_EQ(seen.shows, 1) << "shown more than once";
        EXPECT_EQ(seen.changes_after, 0) << "moved, resized or changed state after it was first shown";
        EXPECT_EQ(seen.maximized, row.maximized);
        if (row.at) {
            EXPECT_EQ(seen.frame.left, row.at->x);
            EXPECT_EQ(seen.frame.top, row.at->y);
        }
        if (row.inside) {
            EXPECT_EQ(seen.client.right, row.inside->cx);
            EXPECT_EQ(seen.client.bottom, row.inside->cy);
        }
        if (row.outer_height) {
            EXPECT_EQ(seen.frame.bottom - seen.frame.top, *row.outer_height);
        }
        if (row.normal_afterwards) {
            ASSERT_TRUE(normal.has_value());
            EXPECT_EQ(normal->left, row.normal_afterwards->left);
            EXPECT_EQ(normal->top, row.normal_afterwards->top);
            EXPECT_EQ(normal->right, row.normal_afterwards->right);
            EXPECT_EQ(normal->bottom, row.normal_afterwards->bottom);
        }
        // Leaves neither the row's record nor a file saved at exit behind in the user's roaming
        // folder.
        std::filesystem::remove(file, ignored);
    }
}

}  // namespace
