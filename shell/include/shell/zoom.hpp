#pragma once
// Zoom levels the keyboard and wheel shortcuts step through, as browsers do.

namespace shell {

enum class ZoomStep { in, out, reset };

// The next level from `current` (1.0 is 100 %); stays within 25 % to 500 %.
[[nodiscard]] double next_zoom_level(double current, ZoomStep step);

}  // namespace shell
