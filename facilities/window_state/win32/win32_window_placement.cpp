// Windows places windows where clients ask and applies each move or resize
// before the call returns.
#include "shell_window_access.hpp"

namespace window_state {

bool platform_positions_windows() { return true; }

void send_geometry_now(shell::Window&) {}

}  // namespace window_state
