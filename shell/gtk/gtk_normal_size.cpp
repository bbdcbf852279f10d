// A window's size in the normal state, kept for Wayland. There a window that
// was mapped maximised is un-maximised by the compositor to no size at all,
// and GTK then keeps the maximised size; X11 window managers remember the
// normal geometry themselves.

#include "gtk_normal_size.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "shell_gtk/glib.hpp"

namespace shell::gtk {
namespace {

constexpr const char* data_key = "shell-normal-size";
constexpr GdkWindowState not_normal =
    GdkWindowState(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);

struct NormalSize {
    int width = 0;
    int height = 0;
    bool normal = false;    // the window is on screen in the normal state
    bool restoring = false;  // asked for `width` x `height`, not there yet
};

bool on_wayland(GtkWidget* window) {
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(window));
#else
    (void)window;
    return false;
#endif
}

NormalSize& normal_size_of(GtkWindow* window) {
    auto* size = static_cast<NormalSize*>(g_object_get_data(G_OBJECT(window), data_key));
    if (size == nullptr) {
        size = new NormalSize;
        gtk_window_get_default_size(window, &size->width, &size->height);
        g_object_set_data_full(G_OBJECT(window), data_key, size, [](gpointer p) { delete static_cast<NormalSize*>(p); });
    }
    return *size;
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    NormalSize& size = normal_size_of(GTK_WINDOW(widget));
    bool was_normal = size.normal;
    // Sizes before the first map are GTK's guesses, not the user's.
    size.normal = (event->new_window_state & (not_normal | GDK_WINDOW_STATE_WITHDRAWN)) == 0;
    bool was_on_screen = (event->changed_mask & GDK_WINDOW_STATE_WITHDRAWN) == 0;
    if (size.normal && !was_normal && was_on_screen && size.width > 0 && size.height > 0) {
        size.restoring = true;
        gtk_window_resize(GTK_WINDOW(widget), size.width, size.height);
    }
    return FALSE;
}

// The user's own resizing of a normal window is its new normal size.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer) {
    NormalSize& size = normal_size_of(GTK_WINDOW(widget));
    // The new state is GDK's before its event reaches us, after this size.
    if (!size.normal || (gdk_window_get_state(event->window) & not_normal) != 0) return FALSE;
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    if (size.restoring) {
        size.restoring = width != size.width || height != size.height;
        return FALSE;
    }
    size.width = width;
    size.height = height;
    return FALSE;
}

}  // namespace

void keep_normal_size(GtkWindow* window) {
    if (!on_wayland(GTK_WIDGET(window))) return;
    normal_size_of(window);
    // After GtkWindow's own handler, which changes its decorations with the state.
    glib::connect_after<gboolean(GtkWidget*, GdkEventWindowState*, gpointer)>(GTK_WIDGET(window), "window-state-event",
                                                                        on_window_state, nullptr);
    glib::connect<gboolean(GtkWidget*, GdkEventConfigure*, gpointer)>(GTK_WIDGET(window), "configure-event", on_configure,
                                                                nullptr);
}

void remember_normal_size(GtkWindow* window, int width, int height) {
    if (!on_wayland(GTK_WIDGET(window))) return;
    NormalSize& size = normal_size_of(window);
    size.width = width;
    size.height = height;
}

}  // namespace shell::gtk
