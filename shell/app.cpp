// The portable half of the application: facility order, notices and the
// run sequence. The backend supplies the loop and the windows.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "backend.hpp"
#include "shell/app.hpp"

namespace shell {

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
    facilities_.push_back(std::move(facility));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Result<std::unique_ptr<App>> Builder::build(Context context) {
    auto app = std::make_unique<App>(std::move(context), std::move(facilities_), std::move(setup_));
    // Facilities come first, in registration order, before any window or
    // display exists: a later copy hands over and ends here.
    for (auto& facility : app->facilities_) {
        auto outcome = facility->setup(*app);
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        if (*outcome == SetupOutcome::end_process) {
            app->ended_during_build_ = true;
            return app;
        }
    }
    if (auto ready = backend::initialise(*app); !ready) return std::unexpected(std::move(ready.error()));
    return app;
}

App::App(Context context, std::vector<std::unique_ptr<Facility>> facilities, SetupHook setup)
    : context_(std::move(context)),
      facilities_(std::move(facilities)),
      setup_(std::move(setup)),
      native_(backend::create(*this)) {}

const Context& App::context() const noexcept { return context_; }

Window* App::window(std::string_view label) {
    auto it = std::ranges::find_if(windows_, [&](const auto& w) { return w->label() == label; });
    return it == windows_.end() ? nullptr : it->get();
}

Result<int> App::run() {
    if (ended_during_build_) return 0;
    std::optional<Error> setup_error;
    int status = backend::run(*this, [&] {
        if (!setup_) return;
        // Called once: the hook is dropped so nothing it captured outlives its use.
        auto hook = std::exchange(setup_, nullptr);
        if (auto done = hook(*this); !done) {
            // Closing the window while it is being built ends the program as any close does.
            if (done.error().category == Error::Category::cancelled) {
                exit(0);
                return;
            }
            setup_error = std::move(done.error());
            exit(1);
        }
    });
    if (setup_error) return std::unexpected(std::move(*setup_error));
    notify_exiting();
    return status;
}

void App::notify_exiting() {
    if (std::exchange(exit_notified_, true)) return;
    // Last registered, first told: a facility that an earlier one guards (the
    // state file behind the single-instance lock) finishes while it still holds.
    for (auto facility = facilities_.rbegin(); facility != facilities_.rend(); ++facility)
        (*facility)->exiting(*this);
}

void App::exit(int status) {
    if (exit_status_) return;
    exit_status_ = status;
    backend::end_loop(*this);
}

void App::end_without_display(int status) {
    notify_exiting();
    std::fflush(nullptr);
    // No destructors: tearing down windows would call into the dead display.
    std::_Exit(status);
}

void App::post(std::function<void()> task) { backend::post(*this, std::move(task)); }

Window& App::adopt_window(std::unique_ptr<Window> window) {
    windows_.push_back(std::move(window));
    return *windows_.back();
}

void App::notify_window_created(Window& window) {
    for (auto& facility : facilities_) facility->window_created(*this, window);
}

void App::notify_window_event(Window& window, const WindowEvent& event) {
    for (auto& facility : facilities_) facility->window_event(*this, window, event);
    if (!std::holds_alternative<window_event::Destroyed>(event)) return;
    // The window is gone: forget it, and end the loop with the last one.
    auto it = std::ranges::find_if(windows_, [&](const auto& w) { return w.get() == &window; });
    if (it == windows_.end()) return;
    // Destroy later: the backend is still inside this window's callbacks.
    std::shared_ptr<Window> dying(std::move(*it));
    windows_.erase(it);
    post([dying] {});
    if (windows_.empty()) exit(0);
}

}  // namespace shell
