// Whether GDK's display lets a client place its windows: Wayland leaves
// placement to the compositor and reports no positions.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "shell_gtk/backend.hpp"
#include "shell_window_access.hpp"

namespace window_state {

bool platform_positions_windows() {
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gdk_display_get_default();  // borrowed: owned by GDK
    if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) return false;
#endif
    return true;
}

void send_geometry_now(shell::Window& window) {
    // GTK sends moves and resizes with its next layout pass, but a maximise
    // goes out at once: lay out now so the window manager sees them in order.
    GtkWindow* native = shell::gtk::gtk_window(window);  // borrowed: owned by the shell
    if (native != nullptr && gtk_widget_get_visible(GTK_WIDGET(native))) {
        gtk_container_check_resize(GTK_CONTAINER(native));
    }
}

}  // namespace window_state
