// The shell's Win32 window: geometry operations in device pixels, the events
// facilities follow, and the end of the loop when the last window closes.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "shell/app.hpp"
#include "support.hpp"

namespace {

struct Seen {
    std::vector<shell::WindowEvent> events;
    bool created = false;
    bool exiting = false;
    // The facilities' names in the order they were told of the exit.
    std::vector<std::string> exits;
};

class Recorder final : public shell::Facility {
public:
    explicit Recorder(Seen& seen) : seen_(seen) {}
    [[nodiscard]] std::string_view name() const override { return "recorder"; }
    void window_created(shell::App&, shell::Window&) override { seen_.created = true; }
    void window_event(shell::App&, shell::Window&, const shell::WindowEvent& event) override {
        seen_.events.push_back(event);
    }
    void exiting(shell::App&) override {
        seen_.exiting = true;
        seen_.exits.emplace_back(name());
    }

private:
    Seen& seen_;
};

// Registered after the recorder: told of the exit before it.
class LaterFacility final : public shell::Facility {
public:
    explicit LaterFacility(Seen& seen) : seen_(seen) {}
    [[nodiscard]] std::string_view name() const override { return "later"; }
    void exiting(shell::App&) override { seen_.exits.emplace_back(name()); }

private:
    Seen& seen_;
};

template <class Event>
std::vector<Event> all_of(const Seen& seen) {
    std::vector<Event> found;
    for (const auto& event : seen.events)
        if (const auto* typed = std::get_if<Event>(&event)) found.push_back(*typed);
    return found;
}

template <class T>
T value(const shell::Result<T>& result) {
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().describe());
    return result.value_or(T{});
}

void ok(const shell::Result<>& result) {
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().describe());
}

class Win32Window : public ::testing::Test {
protected:
    wintest::RuntimeRecords runtime_;
    Seen seen_;

    // Builds an application whose setup hook runs `scenario` on a fresh window.
    shell::Result<int> run(const std::function<void(shell::App&, shell::Window&)>& scenario) {
        shell::Context context;
        context.config.identifier = "com.korvena.window-test";
        context.default_window_icon.push_back(
            shell::Image{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0xC0)});
        shell::Builder builder;
        builder.facility(std::make_unique<Recorder>(seen_)).facility(std::make_unique<LaterFacility>(seen_));
        builder.setup([&](shell::App& app) -> shell::Result<> {
            auto window = shell::WindowBuilder(app, "principal", "index.html")
                              .title("Janela de teste")
                              .inner_size(640, 480)
                              .min_inner_size(320, 240)
                              .build();
            if (!window) return std::unexpected(window.error());
            scenario(app, **window);
            return {};
        });
        auto app = builder.build(std::move(context));
        if (!app) return std::unexpected(app.error());
        return (*app)->run();
    }
};

TEST_F(Win32Window, GeometryOperationsActOnTheNativeWindow) {
    ASSERT_TRUE(runtime_.set_standin());
    auto status = run([&](shell::App& app, shell::Window& window) {
        EXPECT_EQ(app.window("principal"), &window);
        EXPECT_TRUE(seen_.created);
        EXPECT_EQ(value(window.scale_factor()), 1.0);  // Wine's default 96 DPI
        EXPECT_EQ(value(window.inner_size()), (shell::Size{640, 480}));
        EXPECT_TRUE(value(window.is_visible()));
        EXPECT_TRUE(value(window.is_decorated()));
        EXPECT_NE(SendMessageW(FindWindowW(L"shell-window", L"Janela de teste"), WM_GETICON, ICON_BIG, 0), 0);

        seen_.events.clear();
        ok(window.set_outer_position({100, 80}));
        ok(window.set_inner_size({800, 600}));
        EXPECT_EQ(value(window.outer_position()), (shell::Position{100, 80}));
        EXPECT_EQ(value(window.inner_size()), (shell::Size{800, 600}));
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
        EXPECT_EQ(value(window.inner_size()), (shell::Size{800, 600}));

        ok(window.minimize());
        EXPECT_TRUE(value(window.is_minimized()));
        ok(window.unminimize());
        EXPECT_FALSE(value(window.is_minimized()));
        EXPECT_EQ(value(window.outer_position()), (shell::Position{100, 80}));

        ok(window.set_decorations(false));
        EXPECT_FALSE(value(window.is_decorated()));
        ok(window.set_decorations(true));
        EXPECT_TRUE(value(window.is_decorated()));

        auto monitors = value(window.available_monitors());
        ASSERT_FALSE(monitors.empty());
        EXPECT_EQ(monitors.front().size,
                  (shell::Size{static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)),
                               static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN))}));
        ok(window.set_fullscreen(true));
        EXPECT_TRUE(value(window.is_fullscreen()));
        EXPECT_EQ(value(window.outer_position()), monitors.front().position);
        EXPECT_EQ(value(window.inner_size()), monitors.front().size);
        ok(window.set_fullscreen(false));
        EXPECT_FALSE(value(window.is_fullscreen()));
        EXPECT_TRUE(value(window.is_decorated()));
        EXPECT_EQ(value(window.outer_position()), (shell::Position{100, 80}));
        EXPECT_EQ(value(window.inner_size()), (shell::Size{800, 600}));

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
        EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
        EXPECT_TRUE(seen_.exits.empty()) << "asking is not yet ending";
        SendMessageW(hwnd, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
        EXPECT_TRUE(seen_.exits.empty()) << "an end that was called off";
        SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        EXPECT_EQ(seen_.exits, (std::vector<std::string>{"later", "recorder"}));
        ok(window.close());
    });
    ASSERT_TRUE(status.has_value()) << status.error().describe();
    EXPECT_EQ(seen_.exits, (std::vector<std::string>{"later", "recorder"}));
}

TEST_F(Win32Window, NoWindowWithoutAWebView2Runtime) {
    bool ran = false;
    auto status = run([&](shell::App&, shell::Window&) { ran = true; });
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().category, shell::Error::Category::missing_engine);
    EXPECT_FALSE(ran);
    EXPECT_EQ(FindWindowW(L"shell-window", L"Janela de teste"), nullptr);
}

}  // namespace
