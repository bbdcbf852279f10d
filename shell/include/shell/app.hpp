#pragma once
// The application: facilities registered in order, a setup hook called once
// the event loop is ready, and the loop itself. Everything runs on the main
// thread unless a name says otherwise.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/context.hpp"
#include "shell/error.hpp"
#include "shell/window.hpp"

namespace shell {

class App;

// What a facility's set-up decides for the process.
enum class SetupOutcome {
    proceed,
    end_process,  // nothing more to do here (e.g. a later copy handed over): exit 0
};

// A unit of behaviour that the shell notifies of the application's life.
// Notices arrive on the main thread, in registration order; the exit notice
// in the reverse order.
class Facility {
public:
    virtual ~Facility() = default;

    // While the application is built, before any window exists.
    virtual Result<SetupOutcome> setup(App&) { return SetupOutcome::proceed; }
    virtual void window_created(App&, Window&) {}
    virtual void window_event(App&, Window&, const WindowEvent&) {}
    // The loop has ended, or the session is ending and the process with it:
    // the application is about to go away. Told once.
    virtual void exiting(App&) {}
};

using SetupHook = std::function<Result<>(App&)>;

// How windows live through days of use. Programs keep the defaults; a test
// host shortens the times so that its tests wait for events, not minutes.
struct RecoverySettings {
    // A page that has not responded this long brings the question to wait or
    // reload: the stretch after which Chromium's hang monitor asks (15 s).
    std::chrono::milliseconds unresponsive_question_after{15'000};
    // Engine failures recovered within any stretch of `recovery_stretch`, per
    // window and kind of failure; past them the window shows its failure notice.
    std::size_t recoveries = 3;
    std::chrono::milliseconds recovery_stretch{std::chrono::minutes(10)};
};

class Builder {
public:
    Builder& facility(std::unique_ptr<Facility> facility);
    Builder& setup(SetupHook hook);

    // Creates the event loop, applies the context and sets the facilities up
    // in registration order.
    Result<std::unique_ptr<App>> build(Context context);

private:
    std::vector<std::unique_ptr<Facility>> facilities_;
    SetupHook setup_;
};

class App {
public:
    struct Native;  // backend state
    struct NativeDeleter {
        void operator()(Native* native) const;  // defined by the backend
    };

    App(Context context, std::vector<std::unique_ptr<Facility>> facilities, SetupHook setup);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    [[nodiscard]] const Context& context() const noexcept;

    // The window with this label, or nullptr.
    [[nodiscard]] Window* window(std::string_view label);

    // Runs the event loop until the last window is gone. Returns the exit
    // status, or the setup hook's error. Returns 0 at once when a facility
    // ended the process during the build.
    Result<int> run();

    // Ends the loop with this status; the first status given stands.
    void exit(int status);
    // Whether the loop has been told to end, and with what status.
    [[nodiscard]] bool exiting() const noexcept { return exit_status_.has_value(); }
    [[nodiscard]] int exit_status() const noexcept { return exit_status_.value_or(0); }

    // For a backend whose display connection is gone, when no toolkit code
    // may run again: the facilities hear that the application is exiting
    // (windows answer from what they last knew), then the process ends.
    [[noreturn]] void end_without_display(int status);

    // Queues `task` on the main loop; callable from any thread.
    void post(std::function<void()> task);

    // The right to take the focus that another process handed over. The next
    // Window::set_focus without one of its own uses it, so the window manager
    // (or Windows) lets the focus move.
    void set_focus_permission(FocusPermission permission) { focus_permission_ = std::move(permission); }
    [[nodiscard]] FocusPermission take_focus_permission() { return std::exchange(focus_permission_, {}); }

    [[nodiscard]] Native& native() { return *native_; }

    // For the windows built after the call.
    void set_recovery_settings(const RecoverySettings& settings) { recovery_ = settings; }
    [[nodiscard]] const RecoverySettings& recovery_settings() const noexcept { return recovery_; }

    // Backend entry points, used by windows.
    void notify_window_created(Window& window);
    void notify_window_event(Window& window, const WindowEvent& event);
    Window& adopt_window(std::unique_ptr<Window> window);
    // Tells the facilities that the application is going away, once: at the
    // end of the loop, or earlier where the system ends the process without
    // letting the loop end (the end of a Windows session).
    void notify_exiting();

private:
    friend class Builder;

    Context context_;
    std::vector<std::unique_ptr<Facility>> facilities_;
    SetupHook setup_;
    std::vector<std::unique_ptr<Window>> windows_;
    std::unique_ptr<Native, NativeDeleter> native_;
    bool ended_during_build_ = false;
    bool exit_notified_ = false;
    std::optional<int> exit_status_;
    FocusPermission focus_permission_;
    RecoverySettings recovery_;
};

}  // namespace shell
