#pragma once
// What the facility remembers about one window, and the cache of those
// records by window label.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace window_state {

// The window properties the facility saves and restores, one bit each.
enum class StateFlags : std::uint32_t {
    none = 0,
    size = 1,
    position = 2,
    maximized = 4,
    visible = 8,
    decorations = 16,
    fullscreen = 32,
    all = 63,
};

[[nodiscard]] constexpr StateFlags operator|(StateFlags a, StateFlags b) noexcept {
    return static_cast<StateFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

[[nodiscard]] constexpr bool has(StateFlags set, StateFlags flag) noexcept {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) != 0;
}

// Sizes are inner (client area) sizes and positions outer (frame included)
// positions, all in device pixels. A default-constructed record is the empty
// record, which counts as no record when a window is restored.
struct Record {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Where the window was before its last recorded move; restored in place of
    // x/y for a maximised window, so un-maximising returns it there.
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    friend bool operator==(const Record&, const Record&) = default;
    [[nodiscard]] bool empty() const noexcept { return *this == Record{}; }
};

using Cache = std::map<std::string, Record, std::less<>>;

}  // namespace window_state
