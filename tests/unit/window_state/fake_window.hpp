#pragma once
// A window for the restore rules: plain state, a log of every operation, an
// operation that can be made to fail, and a hook that runs after each change
// (to report events the way a synchronous backend would).

#include <functional>
#include <string>
#include <vector>

#include "record_printer.hpp"
#include "window_state/restore.hpp"

namespace window_state::testing {

class FakeWindow final : public WindowAccess {
public:
    shell::Size size{1366, 820};
    shell::Position position{50, 60};
    bool maximized = false;
    bool minimized = false;
    bool visible = false;
    bool decorated = true;
    bool fullscreen = false;
    bool positions = true;
    // False for a window manager that carries out a maximise later, not within the call.
    bool maximizes_at_once = true;
    std::vector<shell::Monitor> monitor_list{{"first", {0, 0}, {1920, 1080}, 1.0}};

    std::string failing;  // the operation (as logged) that fails
    std::function<void(const std::string& operation)> after_change;
    mutable std::vector<std::string> log;

    [[nodiscard]] bool positions_supported() const override { return positions; }
    [[nodiscard]] shell::Result<shell::Size> inner_size() const override { return read("inner_size", size); }
    [[nodiscard]] shell::Result<shell::Position> outer_position() const override {
        return read("outer_position", position);
    }
    [[nodiscard]] shell::Result<bool> is_maximized() const override { return read("is_maximized", maximized); }
    [[nodiscard]] shell::Result<bool> is_minimized() const override { return read("is_minimized", minimized); }
    [[nodiscard]] shell::Result<bool> is_visible() const override { return read("is_visible", visible); }
    [[nodiscard]] shell::Result<bool> is_decorated() const override { return read("is_decorated", decorated); }
    [[nodiscard]] shell::Result<bool> is_fullscreen() const override { return read("is_fullscreen", fullscreen); }
    [[nodiscard]] shell::Result<std::vector<shell::Monitor>> monitors() const override {
        return read("monitors", monitor_list);
    }

    shell::Result<> set_decorations(bool on) override {
        return change(on ? "decorations on" : "decorations off", [&] { decorated = on; });
    }
    shell::Result<> set_outer_position(shell::Position to) override {
        return change("position " + std::to_string(to.x) + "," + std::to_string(to.y),
                      [&] { position = to; });
    }
    shell::Result<> set_inner_size(shell::Size to) override {
        // Like the platforms: a new size takes the window out of the maximised state.
        return change("size " + std::to_string(to.width) + "x" + std::to_string(to.height),
                      [&] { size = to; maximized = false; });
    }
    shell::Result<> maximize() override {
        return change("maximize", [&] { maximized = maximized || maximizes_at_once; });
    }
    shell::Result<> set_fullscreen(bool on) override {
        return change(on ? "fullscreen on" : "fullscreen off", [&] { fullscreen = on; });
    }
    shell::Result<> show() override { return change("show", [&] { visible = true; }); }
    shell::Result<> set_focus() override { return change("focus", [] {}); }

    // Only the operations that change the window.
    [[nodiscard]] std::vector<std::string> changes() const {
        std::vector<std::string> result;
        for (const auto& entry : log) {
            if (!entry.starts_with("is_") && entry != "inner_size" && entry != "outer_position" &&
                entry != "monitors") {
                result.push_back(entry);
            }
        }
        return result;
    }

private:
    template <class T>
    shell::Result<T> read(const std::string& operation, const T& value) const {
        log.push_back(operation);
        if (operation == failing) return shell::fail(shell::Error::Category::platform, operation + " failed");
        return value;
    }

    template <class F>
    shell::Result<> change(const std::string& operation, F apply) {
        log.push_back(operation);
        if (operation == failing) return shell::fail(shell::Error::Category::platform, operation + " failed");
        apply();
        if (after_change) after_change(operation);
        return {};
    }
};

}  // namespace window_state::testing
