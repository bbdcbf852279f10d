/*
 * Keeps window placement across runs by passing the application's notices to a tracker. The
 * records are loaded once in setup, applied as each window is created, kept current by window
 * events and written back on exit. Each call wraps the window in a short-lived access object, so
 * the tracker's records are the state that lasts between calls.
 */
#include "window_state/window_state.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "shell_window_access.hpp"

namespace window_state {

WindowState::WindowState() : WindowState(Options{}) {}

// options_ has to be initialised before tracker_, which reads options_.flags because the parameter
// has been moved from. The order of the members in the class decides this, not the order written
// here.
WindowState::WindowState(Options options)
    : options_(std::move(options)), tracker_({}, options_.flags) {}

WindowState::~WindowState() = default;

shell::Result<shell::SetupOutcome> WindowState::setup(shell::App& app) {
    // A second setup must not reload: the new Tracker would replace the records gathered since the
    // first.
    if (!loaded_) {
        loaded_ = true;
        // Without a usable file the run starts with no records; the file stays as it is.
        if (auto file = state_file_path(app.context().config.identifier, options_.file_name)) {
            tracker_ = Tracker(load_cache(*file), options_.flags);
        }
    }
    return shell::SetupOutcome::proceed;
}

void WindowState::window_created(shell::App& app, shell::Window& window) {
    (void)restore(app, window.label());
}

shell::Result<> WindowState::restore(shell::App& app, std::string_view label) {
    shell::Window* window = app.window(label);
    if (window == nullptr) {
        return shell::fail(shell::Error::Category::not_found, "no window " + std::string(label));
    }
    ShellWindowAccess access(*window);
    return tracker_.apply(label, access);
}

void WindowState::window_event(shell::App&, shell::Window& window, const shell::WindowEvent& event) {
    ShellWindowAccess access(window);
    // Event kinds without a branch here are ignored.
    std::visit(
        [&](const auto& happened) {
            using Event = std::decay_t<decltype(happened)>;
            if constexpr (std::is_same_v<Event, shell::window_event::Moved>) {
                tracker_.moved(window.label(), access, happened.position);
            } else if constexpr (std::is_same_v<Event, shell::window_event::Resized>) {
                tracker_.resized(window.label(), access, happened.size);
            } else if constexpr (std::is_same_v<Event, shell::window_event::StateChanged>) {
                tracker_.state_changed(window.label());
            } else if constexpr (std::is_same_v<Event, shell::window_event::CloseRequested>) {
                (void)tracker_.update(window.label(), access);
            }
        },
        event);
}

void WindowState::exiting(shell::App& app) { (void)save(app); }

shell::Result<> WindowState::save(shell::App& app) {
    auto file = state_file_path(app.context().config.identifier, options_.file_name);
    if (!file) return std::unexpected(file.error());
    for (const auto& [label, record] : tracker_.cache()) {
        shell::Window* window = app.window(label);
        // A window that has already closed keeps the record its last events left, and that record
        // is still written below.
        if (window == nullptr) continue;
        ShellWindowAccess access(*window);
        // As for a close request, but here a failed read stops the save.
        if (auto updated = tracker_.update(label, access); !updated) return updated;
    }
    return save_cache(*file, tracker_.cache());
}

}  // namespace window_state
