/*
 * Steps a zoom factor up or down a fixed ascending table, or back to 1.0, keeping no state of its
 * own.
 */
#include "shell/zoom.hpp"

#include <array>

namespace shell {
namespace {
constexpr std::array levels{0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                            1.25, 1.5,  1.75, 2.0, 2.5,  3.0, 4.0, 5.0};
// Levels set elsewhere may fall between steps; compare with some slack.
constexpr double slack = 0.001;
}  // namespace

double next_zoom_level(double current, ZoomStep step) {
    switch (step) {
        case ZoomStep::reset:
            return 1.0;
        case ZoomStep::in:
            // From 1.0 the entry 1.0 fails the test against 1.001, so 1.1 is returned; at 5.0
            // nothing passes and the top level is kept.
            for (double level : levels)
                if (level > current + slack) return level;
            return levels.back();
        case ZoomStep::out:
            for (auto it = levels.rbegin(); it != levels.rend(); ++it)
                if (*it < current - slack) return *it;
            return levels.front();
    }
    return current;
}

}  // namespace shell
