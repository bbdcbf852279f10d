#pragma once
// Backend state of the Win32 shell, shared by the app and window sources.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/win32/handle.hpp"
#include "shell/window.hpp"

namespace shell {

struct App::Native {
    // Set up on the main thread before any window: the web engine needs a
    // single-threaded apartment there.
    win32::ComApartment com;
    // Message-only window that runs posted tasks and exit requests on the main thread.
    HWND dispatcher = nullptr;
    // Windows whose native window still exists; the loop ends when it drops to 0.
    int live_windows = 0;

    Native() = default;
    ~Native();
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;
};

struct Window::Native {
    App* app = nullptr;
    Window* owner = nullptr;  // set once the Window wraps this state
    HWND hwnd = nullptr;      // null once the native window is gone
    std::string label;
    std::string start_url;
    std::optional<std::pair<double, double>> min_logical_size;
    bool fullscreen = false;
    // Frame and placement to return to when full screen ends.
    LONG_PTR saved_style = 0;
    WINDOWPLACEMENT saved_placement{};
    win32::UniqueIcon big_icon;
    win32::UniqueIcon small_icon;
};

namespace win32 {

// Creates the plain top-level window for `options`, visible and focused, and
// hands it to `app`. The web view is not part of it.
Result<Window*> create_window(App& app, const WindowBuilder::Options& options);

// Registers the dispatcher window of `app`.
Result<> start_dispatcher(App& app);

}  // namespace win32
}  // namespace shell
