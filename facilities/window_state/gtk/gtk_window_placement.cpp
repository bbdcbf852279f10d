// Whether GDK's display lets a client place its windows: Wayland leaves
// placement to the compositor and reports no positions.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "shell_window_access.hpp"

namespace window_state {

bool platform_positions_windows() {
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gdk_display_get_default();  // borrowed: owned by GDK
    if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) return false;
#endif
    return true;
}

}  // namespace window_state
