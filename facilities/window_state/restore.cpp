/*
 * Puts windows back where their records say and keeps those records current while the windows
 * live. Tracker::apply restores a window from its cached record, or records and shows a window
 * that has none; afterwards moved, resized and update carry changes into the cache. Two sets of
 * labels hold back reports the restore itself causes: restoring_ during apply, settling_ from a
 * maximise request until it has taken effect. normal_positions_ remembers where a window stood
 * before it was maximised, since a maximised window reports a different position.
 */
#include "window_state/restore.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace window_state {
namespace {

// Where a restored window goes: a maximised one where it was before maximising.
shell::Position restored_position(const Record& record) {
    // A record with x, y of 0, 0 and prev_x, prev_y of 100, 50 gives 100, 50 if maximised and 0, 0
    // if not.
    return record.maximized ? shell::Position{record.prev_x, record.prev_y} : shell::Position{record.x, record.y};
}

}  // namespace

// Gives the first monitor that holds the full height of the title bar band and enough of its width
// to grab. A window at x -700, 800 wide, overlaps a monitor spanning 0 to 1920 by 100 pixels:
// enough for a grip of 80, too little for one of 120. Without such a monitor the result is empty.
std::optional<std::size_t> monitor_holding_the_title_bar(shell::Position top_left, shell::Size size,
                                                         std::span<const shell::Monitor> monitors) {
    // 64-bit sums: a far-off position plus a large size must not wrap.
    const std::int64_t left = top_left.x;
    const std::int64_t top = top_left.y;
    const std::int64_t right = left + size.width;
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        const shell::Monitor& monitor = monitors[index];
        const double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
        // The band a title bar takes, and the part of it a pointer needs, in
        // the monitor's pixels; never more than the window has.
        const std::int64_t band = std::min<std::int64_t>(std::llround(title_bar_height * scale), size.height);
        const std::int64_t grip = std::min<std::int64_t>(std::llround(title_bar_grip * scale), size.width);
        const std::int64_t monitor_left = monitor.position.x;
        const std::int64_t monitor_top = monitor.position.y;
        const std::int64_t monitor_right = monitor_left + monitor.size.width;
        const std::int64_t monitor_bottom = monitor_top + monitor.size.height;
        // The band must fit on one monitor from top to bottom; one that straddles two stacked
        // monitors counts for neither.
        if (top < monitor_top || top + band > monitor_bottom) continue;
        // The overlap is zero or negative when the window lies beside the monitor. Asking for at
        // least one pixel keeps a window of zero width, whose grip is 0, from matching.
        if (std::min(right, monitor_right) - std::max(left, monitor_left) >= std::max<std::int64_t>(grip, 1))
            return index;
    }
    return std::nullopt;
}

// Copies the window properties chosen by flags into the record. The first failed read ends it, and
// fields already written keep their new values.
shell::Result<> update_from_window(Record& record, const WindowAccess& window, StateFlags flags,
                                   Geometry geometry) {
    // Whether the window now shows the geometry to come back to.
    bool normal = true;
    bool maximized = false;
    // Also asked without the maximized flag when normal geometry is wanted, because the answer
    // then decides whether size and position may be read at all.
    if (has(flags, StateFlags::maximized) || geometry == Geometry::of_normal_window) {
        const auto read = window.is_maximized();
        if (!read) return std::unexpected(read.error());
        maximized = *read;
        normal = !maximized;
    }
    if (geometry == Geometry::of_normal_window) {
        const auto minimized = window.is_minimized();
        if (!minimized) return std::unexpected(minimized.error());
        normal = normal && !*minimized;
    }
    if (has(flags, StateFlags::maximized)) record.maximized = maximized;
    if (has(flags, StateFlags::fullscreen)) {
        const auto fullscreen = window.is_fullscreen();
        if (!fullscreen) return std::unexpected(fullscreen.error());
        record.fullscreen = *fullscreen;
    }
    if (has(flags, StateFlags::decorations)) {
        const auto decorated = window.is_decorated();
        if (!decorated) return std::unexpected(decorated.error());
        record.decorated = *decorated;
    }
    if (has(flags, StateFlags::visible)) {
        const auto visible = window.is_visible();
        if (!visible) return std::unexpected(visible.error());
        record.visible = *visible;
    }

    // A maximised or minimised window's geometry is not the one to come back to.
    if (geometry == Geometry::of_normal_window && !normal) return {};
    if (has(flags, StateFlags::size)) {
        const auto size = window.inner_size();
        if (!size) return std::unexpected(size.error());
        // A size with a zero side leaves the last known size in place.
        if (size->width > 0 && size->height > 0) {
            record.width = size->width;
            record.height = size->height;
        }
    }
    if (has(flags, StateFlags::position) && window.positions_supported()) {
        const auto position = window.outer_position();
        if (!position) return std::unexpected(position.error());
        record.x = position->x;
        record.y = position->y;
    }
    return {};
}

Tracker::Tracker(Cache cache, StateFlags flags) : cache_(std::move(cache)), flags_(flags) {}

bool Tracker::restoring(std::string_view label) const { return restoring_.contains(label); }

shell::Result<> Tracker::apply(std::string_view label, WindowAccess& window) {
    // Moves and resizes that the window reports while this runs are ours, not the user's.
    const auto mark = restoring_.emplace(label).first;

    shell::Result<> outcome;
    if (auto found = cache_.find(label); found != cache_.end() && !found->second.empty()) {
        // A copy, so the restore works from fixed values even if a call on the window leads back
        // into the tracker and changes the cache.
        const Record record = found->second;
        // Stored before the window is touched: once it is maximised, moved and update take the
        // position to come back to from here.
        normal_positions_.insert_or_assign(std::string(label), restored_position(record));
        outcome = restore(label, record, window);
        // A backend that maximises within the call (Win32) has reported its
        // moves inside this apply, where they were dropped: nothing is left to settle.
        if (auto settling = settling_.find(label);
            outcome && settling != settling_.end() && window.is_maximized().value_or(false)) {
            settling_.erase(settling);
        }
    } else {
        outcome = record_current_state(label, window);
    }

    restoring_.erase(mark);
    // Gives the label an entry even when recording failed, because moved, resized and update skip
    // labels the cache does not hold.
    if (!cache_.contains(label)) cache_.emplace(label, Record{});
    return outcome;
}

// Applies the record in a fixed order and stops at the first failure. Position and size must come
// before maximise, because ShellWindowAccess unmaximises the window in both setters and would undo
// it. Showing and focusing come last, so the window appears with its state already requested; a
// record that is not visible leaves visibility untouched.
shell::Result<> Tracker::restore(std::string_view label, const Record& record, WindowAccess& window) {
    if (has(flags_, StateFlags::decorations)) {
        if (auto done = window.set_decorations(record.decorated); !done) return done;
    }
    if (has(flags_, StateFlags::position) && window.positions_supported()) {
        const shell::Position target = restored_position(record);
        const auto monitors = window.monitors();
        if (!monitors) return std::unexpected(monitors.error());
        // Where its title bar could not be grabbed, the system's own placement stays.
        if (monitor_holding_the_title_bar(target, {record.width, record.height}, *monitors)) {
            if (auto done = window.set_outer_position(target); !done) return done;
        }
    }
    if (has(flags_, StateFlags::size)) {
        if (auto done = window.set_inner_size({record.width, record.height}); !done) return done;
    }
    if (has(flags_, StateFlags::maximized) && record.maximized) {
        if (auto done = window.maximize(); !done) return done;
        // From here follows() drops moves and resizes until the window reads as maximised, so
        // steps on the way do not overwrite the normal geometry.
        settling_.emplace(label);
    }
    if (has(flags_, StateFlags::fullscreen)) {
        if (auto done = window.set_fullscreen(record.fullscreen); !done) return done;
    }
    if (has(flags_, StateFlags::visible) && record.visible) {
        if (auto done = window.show(); !done) return done;
        if (auto done = window.set_focus(); !done) return done;
    }
    return {};
}

shell::Result<> Tracker::record_current_state(std::string_view label, WindowAccess& window) {
    Record record;
    // The geometry the window shows: a window first seen maximised has no other.
    if (auto read = update_from_window(record, window, flags_, Geometry::as_shown); !read) return read;
    // Cached before the window is shown, so a failure to show or focus it does not lose the
    // record.
    cache_.insert_or_assign(std::string(label), record);
    if (!record.maximized) {
        normal_positions_.insert_or_assign(std::string(label), shell::Position{record.x, record.y});
    }

    if (auto done = window.show(); !done) return done;
    return window.set_focus();
}

// Tells whether a report should reach the record. While a label is settling, reports are dropped
// until the window reads as maximised; the report that finds it so ends the settling and counts
// itself. A failed read counts as not maximised.
bool Tracker::follows(std::string_view label, const WindowAccess& window) {
    if (restoring(label)) return false;
    if (auto settling = settling_.find(label); settling != settling_.end()) {
        if (!window.is_maximized().value_or(false)) return false;
        settling_.erase(settling);
    }
    return true;
}

// Ends settling without asking the window. If a maximise request were refused, follows() would
// otherwise go on dropping reports from a window that stays unmaximised.
void Tracker::state_changed(std::string_view label) {
    // Maximised or not, the window manager has carried out the request.
    if (auto settling = settling_.find(label); settling != settling_.end()) settling_.erase(settling);
}

void Tracker::moved(std::string_view label, const WindowAccess& window, shell::Position position) {
    if (!has(flags_, StateFlags::position) || !window.positions_supported()) return;
    if (!follows(label, window)) return;
    auto found = cache_.find(label);
    if (found == cache_.end()) return;
    if (window.is_minimized().value_or(false)) return;
    Record& record = found->second;
    shell::Position previous{record.x, record.y};
    // A window at 100, 50 that is maximised and reports 0, 0 gets prev_x, prev_y of 100, 50.
    // Taking the remembered position keeps that true for a second move while maximised, when x and
    // y already hold 0, 0.
    if (window.is_maximized().value_or(false)) {
        if (auto normal = normal_positions_.find(label); normal != normal_positions_.end()) {
            previous = normal->second;
        }
    } else {
        normal_positions_.insert_or_assign(std::string(label), position);
    }
    record.prev_x = previous.x;
    record.prev_y = previous.y;
    record.x = position.x;
    record.y = position.y;
}

void Tracker::resized(std::string_view label, const WindowAccess& window, shell::Size size) {
    if (!has(flags_, StateFlags::size)) return;
    if (!follows(label, window)) return;
    auto found = cache_.find(label);
    if (found == cache_.end()) return;
    if (window.is_minimized().value_or(false)) return;
    // The record keeps the size from before maximising, which restore sets ahead of the maximise
    // request.
    if (window.is_maximized().value_or(false)) return;
    found->second.width = size.width;
    found->second.height = size.height;
}

// Refreshes a known label from the window; an unknown one is no error. The previous position is
// corrected even when a read failed, and the failure is still returned.
shell::Result<> Tracker::update(std::string_view label, const WindowAccess& window) {
    auto found = cache_.find(label);
    if (found == cache_.end()) return {};
    Record& record = found->second;
    auto outcome = update_from_window(record, window, flags_);
    // Maximised and closed before the window manager reported the move.
    if (record.maximized && has(flags_, StateFlags::position) && window.positions_supported()) {
        if (auto normal = normal_positions_.find(label); normal != normal_positions_.end()) {
            record.prev_x = normal->second.x;
            record.prev_y = normal->second.y;
        }
    }
    return outcome;
}

}  // namespace window_state
