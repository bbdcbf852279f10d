#pragma once
// The rules that restore a window from its record and keep the record up to
// date while the window is open, written against a small window interface so
// they run the same over any backend or a test's fake window.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"
#include "shell/window.hpp"
#include "window_state/record.hpp"

namespace window_state {

// The window operations the rules need, geometry in device pixels.
class WindowAccess {
public:
    virtual ~WindowAccess() = default;

    // False where the platform neither reports nor sets window positions
    // (Wayland): then only size and state are saved and restored.
    [[nodiscard]] virtual bool positions_supported() const = 0;

    [[nodiscard]] virtual shell::Result<shell::Size> inner_size() const = 0;
    [[nodiscard]] virtual shell::Result<shell::Position> outer_position() const = 0;
    [[nodiscard]] virtual shell::Result<bool> is_maximized() const = 0;
    [[nodiscard]] virtual shell::Result<bool> is_minimized() const = 0;
    [[nodiscard]] virtual shell::Result<bool> is_visible() const = 0;
    [[nodiscard]] virtual shell::Result<bool> is_decorated() const = 0;
    [[nodiscard]] virtual shell::Result<bool> is_fullscreen() const = 0;
    // In the order the system lists them.
    [[nodiscard]] virtual shell::Result<std::vector<shell::Monitor>> monitors() const = 0;

    virtual shell::Result<> set_decorations(bool decorated) = 0;
    virtual shell::Result<> set_outer_position(shell::Position position) = 0;
    virtual shell::Result<> set_inner_size(shell::Size size) = 0;
    virtual shell::Result<> maximize() = 0;
    virtual shell::Result<> set_fullscreen(bool fullscreen) = 0;
    virtual shell::Result<> show() = 0;
    // Brings the window to the foreground with the keyboard focus.
    virtual shell::Result<> set_focus() = 0;
};

// A title bar's height and the width of it a pointer needs to grab it, in
// logical pixels (the monitor's scale factor applies).
inline constexpr double title_bar_height = 32;
inline constexpr double title_bar_grip = 100;

// The index of the first monitor, in the listed order, on which the title
// bar of the rectangle at `top_left` of `size` can be grabbed: its top band
// (title_bar_height) inside the monitor from top to bottom, with at least
// title_bar_grip of its width on it (all of it, for a narrower window).
[[nodiscard]] std::optional<std::size_t> monitor_holding_the_title_bar(
    shell::Position top_left, shell::Size size, std::span<const shell::Monitor> monitors);

// Which geometry of a window update_from_window takes.
enum class Geometry {
    of_normal_window,  // none while it is maximised or minimised: that is not the one to come back to
    as_shown,          // whatever it shows now
};

// Copies the window's current state into `record`: its state first, then
// its size and position. The first failing read ends the update; what was
// stored before it stays.
shell::Result<> update_from_window(Record& record, const WindowAccess& window,
                                   StateFlags flags = StateFlags::all,
                                   Geometry geometry = Geometry::of_normal_window);

// The records of all windows, and which windows are being restored right now.
class Tracker {
public:
    explicit Tracker(Cache cache = {}, StateFlags flags = StateFlags::all);

    // Restores the window from its record, or records its current state when
    // there is no record. Returns the window operation error that ended it.
    shell::Result<> apply(std::string_view label, WindowAccess& window);

    // A move of a normal window shifts x/y into prev_x/prev_y. A maximised
    // window's move sets x/y and puts the last normal position in prev_x/prev_y:
    // window managers report several moves on the way to the maximised state.
    void moved(std::string_view label, const WindowAccess& window, shell::Position position);
    void resized(std::string_view label, const WindowAccess& window, shell::Size size);
    // The window manager has shown the window or changed its maximised,
    // minimised or full-screen state: a maximise asked for at the restore is
    // settled, whether or not the window manager carried it out.
    void state_changed(std::string_view label);
    // Updates the label's record, if it has one, from the window; a maximised
    // window's prev_x/prev_y become its last normal position.
    shell::Result<> update(std::string_view label, const WindowAccess& window);

    [[nodiscard]] const Cache& cache() const noexcept { return cache_; }
    [[nodiscard]] bool restoring(std::string_view label) const;

private:
    shell::Result<> restore(std::string_view label, const Record& record, WindowAccess& window);
    shell::Result<> record_current_state(std::string_view label, WindowAccess& window);
    // Whether a move or resize the window reports now is the user's to record.
    bool follows(std::string_view label, const WindowAccess& window);

    Cache cache_;
    StateFlags flags_;
    std::set<std::string, std::less<>> restoring_;
    // Restored windows whose maximise the window manager has yet to carry
    // out: the moves and resizes it reports on the way are not the user's.
    // Ends at the first move or resize seen while maximised, or at the first
    // state change the window reports.
    std::set<std::string, std::less<>> settling_;
    // Where each window last was while neither maximised nor minimised, as far as this run knows.
    std::map<std::string, shell::Position, std::less<>> normal_positions_;
};

}  // namespace window_state
