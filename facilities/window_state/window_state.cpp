// Placeholder until the window-state facility lands.
#include "window_state/window_state.hpp"

namespace window_state {

WindowState::WindowState() = default;
WindowState::~WindowState() = default;

}  // namespace window_state
