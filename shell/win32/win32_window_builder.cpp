/*
 * Gathers a window's settings through chained calls and turns them into a window in one last step.
 * The setters only store values in options_ and return the builder, so their order does not matter
 * and nothing reaches the system before build(). That call checks for the web engine, creates the
 * window and then tells the app about it.
 */
#include "shell/win32/platform.hpp"
#include "win32_native.hpp"

namespace shell {

WindowBuilder::WindowBuilder(App& app, std::string label, std::string start_page) : app_(app) {
    options_.label = std::move(label);
    options_.start_page = std::move(start_page);
}

WindowBuilder& WindowBuilder::title(std::string title) {
    options_.title = std::move(title);
    return *this;
}

WindowBuilder& WindowBuilder::inner_size(double logical_width, double logical_height) {
    options_.width = logical_width;
    options_.height = logical_height;
    return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double logical_width, double logical_height) {
    options_.min_size = std::pair{logical_width, logical_height};
    return *this;
}

WindowBuilder& WindowBuilder::maximized(bool maximized) {
    options_.maximized = maximized;
    return *this;
}

WindowBuilder& WindowBuilder::zoom_hotkeys_enabled(bool enabled) {
    options_.zoom_hotkeys = enabled;
    return *this;
}

WindowBuilder& WindowBuilder::on_navigation(NavigationHook hook) {
    options_.navigation = std::move(hook);
    return *this;
}

WindowBuilder& WindowBuilder::on_new_window(NewWindowHook hook) {
    options_.new_window = std::move(hook);
    return *this;
}

WindowBuilder& WindowBuilder::on_download(DownloadHook hook) {
    options_.download = std::move(hook);
    return *this;
}

// A missing runtime or a failed creation returns its error before notify_window_created, so the
// app is told only of windows that exist.
Result<Window*> WindowBuilder::build() {
    // Without the Evergreen runtime there is no engine to put in the window.
    if (!win32::webview2_runtime_version())
        return fail(Error::Category::engine, "no WebView2 runtime is installed");
    // options_ is handed over without a move.
    auto window = win32::create_window(app_, options_);
    if (!window) return std::unexpected(window.error());
    app_.notify_window_created(**window);
    return window;
}

}  // namespace shell
