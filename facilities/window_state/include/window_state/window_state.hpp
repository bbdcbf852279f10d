#pragma once
// Remembers each window's size, position and state between runs: reads the
// saved states when the application is built, restores a window's state when
// it is created, follows its moves and resizes, and writes the states back
// when the application exits.

#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "window_state/record.hpp"
#include "window_state/restore.hpp"
#include "window_state/state_file.hpp"

namespace window_state {

struct Options {
    // Kept in <roaming config folder>/<application identifier>/.
    std::string file_name{default_file_name};
    StateFlags flags = StateFlags::all;
};

// The commands this facility publishes to the command bridge's catalogue;
// a page may call one only where the application grants it.
[[nodiscard]] inline std::vector<std::string> published_commands() {
    return {"window_state.save", "window_state.restore", "window_state.file_name"};
}

class WindowState final : public shell::Facility {
public:
    WindowState();
    explicit WindowState(Options options);
    ~WindowState() override;

    shell::Result<shell::SetupOutcome> setup(shell::App& app) override;
    void window_created(shell::App& app, shell::Window& window) override;
    void window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event) override;
    void exiting(shell::App& app) override;

    // Updates the records of the windows still open and writes the file now.
    shell::Result<> save(shell::App& app);
    // Applies the saved record of the open window with this label.
    shell::Result<> restore(shell::App& app, std::string_view label);

    [[nodiscard]] const Cache& records() const noexcept { return tracker_.cache(); }

private:
    Options options_;
    Tracker tracker_;
    bool loaded_ = false;
};

}  // namespace window_state
