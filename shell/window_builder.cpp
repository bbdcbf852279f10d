/*
 * Collects a window's settings and then runs its start-up in a fixed order. The setters only fill
 * options_. build() refuses a taken label or missing navigation rules, has the backend create the
 * window hidden, gives it to the app, announces it, shows it and attaches the web view last.
 */
#include "backend.hpp"
#include "shell/window.hpp"

namespace shell {

WindowBuilder::WindowBuilder(App& app, std::string label, std::string start_page) : app_(app) {
    options_.label = std::move(label);
    options_.start_page = std::move(start_page);
}

WindowBuilder& WindowBuilder::title(std::string title) {
    options_.title = std::move(title);
    return *this;
}

// Logical units for the client area: 800 wide at 144 DPI becomes 800 * 144 / 96 = 1200 pixels.
WindowBuilder& WindowBuilder::inner_size(double logical_width, double logical_height) {
    options_.width = logical_width;
    options_.height = logical_height;
    return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double logical_width, double logical_height) {
    options_.min_size = {logical_width, logical_height};
    return *this;
}

// The inner size still counts: it is what the window restores to.
WindowBuilder& WindowBuilder::maximized(bool maximized) {
    options_.maximized = maximized;
    return *this;
}

WindowBuilder& WindowBuilder::zoom_hotkeys_enabled(bool enabled) {
    options_.zoom_hotkeys = enabled;
    return *this;
}

WindowBuilder& WindowBuilder::background_color(Color color) {
    options_.background = color;
    return *this;
}

// build() needs both the hook and the rules; if either is empty it fails.
WindowBuilder& WindowBuilder::on_navigation(NavigationHook hook, NavigationRules rules) {
    options_.navigation = std::move(hook);
    options_.navigation_rules = std::move(rules);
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

Result<Window*> WindowBuilder::build() {
    if (app_.window(options_.label) != nullptr)
        return fail(Error::Category::state, "a window labelled '" + options_.label + "' exists already");
    // No window goes unguarded: a window nobody said the rules of would show anything.
    if (!options_.navigation || !options_.navigation_rules)
        return fail(Error::Category::state, "the window '" + options_.label + "' has no navigation rules");
    // Never below the minimum, whatever the caller asked for.
    if (options_.min_size) {
        // Each axis is raised on its own: 800 x 900 with a minimum of 1024 x 640 becomes 1024 x
        // 900.
        options_.width = std::max(options_.width, options_.min_size->first);
        options_.height = std::max(options_.height, options_.min_size->second);
    }
    // Moves the settings out, so the checks that read options_ come first and the builder is spent
    // afterwards.
    auto created = backend::create_window(app_, std::move(options_));
    if (!created) return std::unexpected(std::move(created.error()));
    // Ownership passes to the app before the notice goes out; the reference serves the remaining
    // steps.
    Window& window = app_.adopt_window(std::move(*created));
    app_.notify_window_created(window);
    // Visible from its creation on, whatever the facilities did with it.
    (void)window.show();
    // On screen, in place, before an engine that may take seconds to start.
    if (auto attached = backend::attach_view(app_, window); !attached) return std::unexpected(attached.error());
    // A plain pointer: the app owns the window, so the caller must not delete it.
    return &window;
}

}  // namespace shell
