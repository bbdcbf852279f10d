#pragma once
// Windows of the shell: each holds one web view filling it. The shell owns
// every window; programs and facilities get references that stay valid until
// the window's `destroyed` event.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/error.hpp"
#include "shell/navigation_rules.hpp"
#include "shell/url.hpp"

namespace shell {

class App;

// Geometry is in device pixels unless a name says logical.
struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// sRGB, 8 bits a channel.
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

struct Monitor {
    std::string name;
    Position position;
    Size size;
    double scale_factor = 1.0;
};

namespace window_event {
struct Moved { Position position; };
struct Resized { Size size; };
struct CloseRequested {};
struct Destroyed {};
// The window manager has shown the window or changed whether it is maximised,
// minimised or full screen. Backends that carry these out at once (Win32)
// report only the moves and resizes.
struct StateChanged {};
}  // namespace window_event
using WindowEvent = std::variant<window_event::Moved, window_event::Resized,
                                 window_event::CloseRequested, window_event::Destroyed,
                                 window_event::StateChanged>;

enum class NewWindowAnswer { allow, deny };

// What a page asked window.open() for, in its own (CSS) pixels; each part
// optional. The new-window hook is given them with the request, and the
// popups of the shell's own take them as the page asked. WebView2 has them
// with the request; WebKitGTK tells them only to the new view, after the
// answer, so there the hook gets none and the popup takes them from the view.
struct WindowFeatures {
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};

namespace download_event {
struct Requested {
    std::string url;
    std::filesystem::path destination;  // proposed by the engine; the hook may change it
};
struct Finished {
    std::string url;
    std::optional<std::filesystem::path> path;  // final path of the saved file, when known
    bool success = false;
};
// The user asked to see a saved file in its folder (the download bar of
// WebKitGTK's windows): the hook shows it as it shows finished downloads.
struct ShowInFolder {
    std::filesystem::path path;
};
}  // namespace download_event
using DownloadEvent = std::variant<download_event::Requested, download_event::Finished,
                                   download_event::ShowInFolder>;

class Window;

// Asked about each top-level navigation of the window and its popups, the
// first load included (frames are not put to it); false cancels it. A target
// the window's rules allow is put to it while the engine waits: on WebView2
// before the request leaves, and again at each redirect; on WebKitGTK, which
// asks nothing of the top-level page alone before that, when the load's
// answer comes, with its final target, before the page changes. A target the
// rules refuse is cancelled before it leaves and put to it once, after the
// engine's event, so that it can hand the target on. Answered from the same
// rules, it hands out nothing it is asked about during the engine's event.
using NavigationHook = std::function<bool(const Url&)>;
using NewWindowHook = std::function<NewWindowAnswer(Url, WindowFeatures)>;
// true lets a requested download proceed; false cancels it, and a changed
// destination moves it. The hook's contract offers both, though the
// program's own hook lets every download go where the engine proposed.
using DownloadHook = std::function<bool(Window&, DownloadEvent&)>;

// The right to take the focus that another process handed over. On Linux an
// activation token proves the user's request to the window manager (an X11
// startup id, a Wayland XDG activation token); on Windows a later copy allowed
// this process to take the foreground (AllowSetForegroundWindow), which
// carries nothing but the fact.
struct ActivationToken {
    std::string value;
    friend bool operator==(const ActivationToken&, const ActivationToken&) = default;
};
struct ForegroundHandedOver {
    friend bool operator==(const ForegroundHandedOver&, const ForegroundHandedOver&) = default;
};
using FocusPermission = std::variant<std::monostate, ActivationToken, ForegroundHandedOver>;

struct FocusRequest {
    FocusPermission permission;  // none: the one the application was handed, if any
};

class Window {
public:
    struct Native;  // backend state, defined by the backend
    struct NativeDeleter {
        void operator()(Native* native) const;  // defined by the backend
    };

    explicit Window(std::unique_ptr<Native, NativeDeleter> native);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    [[nodiscard]] const std::string& label() const;

    [[nodiscard]] Result<Size> inner_size() const;
    [[nodiscard]] Result<Position> outer_position() const;
    [[nodiscard]] Result<bool> is_maximized() const;
    [[nodiscard]] Result<bool> is_minimized() const;
    [[nodiscard]] Result<bool> is_visible() const;
    [[nodiscard]] Result<bool> is_decorated() const;
    [[nodiscard]] Result<bool> is_fullscreen() const;
    [[nodiscard]] Result<double> scale_factor() const;
    // Monitors in the order the system lists them.
    [[nodiscard]] Result<std::vector<Monitor>> available_monitors() const;

    Result<> set_decorations(bool decorated);
    Result<> set_outer_position(Position position);
    Result<> set_inner_size(Size size);
    Result<> maximize();
    Result<> unmaximize();
    Result<> minimize();
    Result<> unminimize();
    Result<> set_fullscreen(bool fullscreen);
    Result<> show();
    // Brings the window to the foreground with the keyboard focus.
    Result<> set_focus(const FocusRequest& request = {});
    // Asks the window to close, as the user's close button does.
    Result<> close();

    // The page's current address.
    [[nodiscard]] std::string url() const;
    // Evaluates a script expression in the page (a promise is awaited); the
    // callback gets the result as JSON text.
    void evaluate_script(std::string script,
                         std::function<void(Result<std::string>)> done = nullptr);

    [[nodiscard]] Native& native() { return *native_; }

private:
    std::unique_ptr<Native, NativeDeleter> native_;
};

class WindowBuilder {
public:
    // `start_page` is a path of the application's local pages ("index.html").
    WindowBuilder(App& app, std::string label, std::string start_page);

    WindowBuilder& title(std::string title);
    WindowBuilder& inner_size(double logical_width, double logical_height);
    WindowBuilder& min_inner_size(double logical_width, double logical_height);
    WindowBuilder& maximized(bool maximized);
    WindowBuilder& zoom_hotkeys_enabled(bool enabled);
    // What the web view shows before its first page paints and under the
    // application's own pages (the engine's default is white): the start
    // page's own background avoids a white flash. Other sites keep white.
    WindowBuilder& background_color(Color color);
    // Required: the rules say which addresses the window's top-level pages
    // (the window's and its popups') may load, and the hook, answering from
    // the same rules, is asked about each navigation (see NavigationHook).
    // Where the engine asks only once a request is out (WebKitGTK), the rules
    // refuse top-level requests and redirects before they leave.
    WindowBuilder& on_navigation(NavigationHook hook, NavigationRules rules);
    WindowBuilder& on_new_window(NewWindowHook hook);
    WindowBuilder& on_download(DownloadHook hook);

    // Creates the native window and its web view, starts loading the start
    // page and then tells the facilities that a window exists.
    Result<Window*> build();

    struct Options {
        std::string label;
        std::string start_page;
        std::string title;
        double width = 800;
        double height = 600;
        std::optional<std::pair<double, double>> min_size;
        bool maximized = false;
        bool zoom_hotkeys = false;
        std::optional<Color> background;
        NavigationHook navigation;
        std::optional<NavigationRules> navigation_rules;  // set together with `navigation`
        NewWindowHook new_window;
        DownloadHook download;
    };

private:
    App& app_;
    Options options_;
};

}  // namespace shell
