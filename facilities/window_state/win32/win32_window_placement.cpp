// Windows places windows where their programs ask, and SetWindowPos acts at
// once: nothing is pending when a state change follows a move.
#include "shell_window_access.hpp"

namespace window_state {

bool platform_positions_windows() { return true; }

void send_geometry_now(shell::Window&) {}

}  // namespace window_state
