#pragma once
// The restore rules' view of a shell window.

#include "shell/window.hpp"
#include "window_state/restore.hpp"

namespace window_state {

// False where the windowing system does not let clients place windows.
[[nodiscard]] bool platform_positions_windows();

// Hands a pending move or resize to the window manager now, ahead of any
// state change (maximise, full screen) asked for after it.
void send_geometry_now(shell::Window& window);

class ShellWindowAccess final : public WindowAccess {
public:
    explicit ShellWindowAccess(shell::Window& window)
        : window_(window), positions_(platform_positions_windows()) {}

    [[nodiscard]] bool positions_supported() const override { return positions_; }
    [[nodiscard]] shell::Result<shell::Size> inner_size() const override { return window_.inner_size(); }
    [[nodiscard]] shell::Result<shell::Position> outer_position() const override {
        return window_.outer_position();
    }
    [[nodiscard]] shell::Result<bool> is_maximized() const override { return window_.is_maximized(); }
    [[nodiscard]] shell::Result<bool> is_minimized() const override { return window_.is_minimized(); }
    [[nodiscard]] shell::Result<bool> is_visible() const override { return window_.is_visible(); }
    [[nodiscard]] shell::Result<bool> is_decorated() const override { return window_.is_decorated(); }
    [[nodiscard]] shell::Result<bool> is_fullscreen() const override { return window_.is_fullscreen(); }
    [[nodiscard]] shell::Result<std::vector<shell::Monitor>> monitors() const override {
        return window_.available_monitors();
    }

    shell::Result<> set_decorations(bool decorated) override { return window_.set_decorations(decorated); }
    // Window managers ignore moves and resizes of a maximised window, and the
    // window may still be on its way to the maximised state it was created in.
    shell::Result<> set_outer_position(shell::Position position) override {
        if (auto done = window_.unmaximize(); !done) return done;
        if (auto done = window_.set_outer_position(position); !done) return done;
        send_geometry_now(window_);
        return {};
    }
    shell::Result<> set_inner_size(shell::Size size) override {
        if (auto done = window_.unmaximize(); !done) return done;
        if (auto done = window_.set_inner_size(size); !done) return done;
        send_geometry_now(window_);
        return {};
    }
    shell::Result<> maximize() override { return window_.maximize(); }
    shell::Result<> set_fullscreen(bool fullscreen) override { return window_.set_fullscreen(fullscreen); }
    shell::Result<> show() override { return window_.show(); }
    shell::Result<> set_focus() override { return window_.set_focus(); }

private:
    shell::Window& window_;
    bool positions_;
};

}  // namespace window_state
