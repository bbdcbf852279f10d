/*
 * Gives GoogleTest a PrintTo overload for Record, found by argument-dependent lookup because it
 * shares Record's namespace. The maximized and fullscreen words appear just when set, while
 * visible and decorated print either way.
 */
#pragma once
// Readable test failures: records print their members by name.

#include <ostream>

#include "window_state/record.hpp"

namespace window_state {

inline void PrintTo(const Record& record, std::ostream* out) {
    *out << "{width " << record.width << ", height " << record.height << ", x " << record.x << ", y "
         << record.y << ", prev " << record.prev_x << "," << record.prev_y
         << (record.maximized ? ", maximized" : "") << (record.visible ? ", visible" : ", hidden")
         << (record.decorated ? ", decorated" : ", undecorated") << (record.fullscreen ? ", fullscreen" : "")
         << "}";
}

}  // namespace window_state
