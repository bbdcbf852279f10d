#pragma once
// Un-maximising returns a window to its normal size on Wayland as on X11.

#include <gtk/gtk.h>

namespace shell::gtk {

// Watches `window`'s state; does nothing outside Wayland.
void keep_normal_size(GtkWindow* window);
// The size (logical pixels) the window takes whenever it returns to normal.
void remember_normal_size(GtkWindow* window, int width, int height);

}  // namespace shell::gtk
