// The window manager's events on a shell window (close, destroy, moves,
// resizes, state changes), as the shell's window events.

#include <algorithm>

#include "gtk_backend.hpp"

namespace shell::gtk {
namespace {

using Native = Window::Native;

// Without an owner, before the Window is constructed, the event is dropped.
void emit(Native& native, const WindowEvent& event) {
    if (native.owner != nullptr) native.app->notify_window_event(*native.owner, event);
}

// Listeners hear of the request but cannot refuse it: GTK's default handling then destroys the
// window, which leads to on_destroy.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    emit(*static_cast<Native*>(data), window_event::CloseRequested{});
    return FALSE;  // let it close
}

// GTK may emit destroy more than once, hence the early return. The navigation is detached while
// the view pointer is still set. The event goes last, so listeners find the window closed already,
// and nothing here touches `native` after it.
void on_destroy(GtkWidget*, gpointer data) {
    auto& native = *static_cast<Native*>(data);
    if (native.destroyed) return;
    native.destroyed = true;
    native.signals.disconnect_all();
    detach_navigation(native);
    native.view = nullptr;
    native.window = nullptr;
    emit(native, window_event::Destroyed{});
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto& native = *static_cast<Native*>(data);
    if (native.owner == nullptr) return FALSE;
    GtkWindow* window = GTK_WINDOW(widget);
    int scale = std::max(1, gtk_widget_get_scale_factor(widget));
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    Position position{x * scale, y * scale};
    Size size{std::uint32_t(width * scale), std::uint32_t(height * scale)};
    // Configure events also come when nothing changed, so only differences are told. Values are
    // stored before the event goes out, and outer_position falls back on this one once the display
    // is lost. A new scale factor alone counts too: 400 logical pixels go from 400 to 800.
    if (native.position != position) {
        native.position = position;
        emit(native, window_event::Moved{position});
    }
    if (native.size != size) {
        native.size = size;
        emit(native, window_event::Resized{size});
    }
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& native = *static_cast<Native*>(data);
    // Both flags are set before the event below, so a listener asking is_minimized gets the new
    // answer.
    native.minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    native.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    constexpr auto told = GdkWindowState(GDK_WINDOW_STATE_WITHDRAWN | GDK_WINDOW_STATE_MAXIMIZED |
                                         GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_FULLSCREEN);
    // A change of focus alone touches none of these bits and is not told. Hiding the window sets
    // the withdrawn bit and stays silent; showing it clears the bit and is told.
    if ((event->changed_mask & told) != 0 && (event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN) == 0)
        emit(native, window_event::StateChanged{});
    return FALSE;
}

}  // namespace

// The handlers hold a bare pointer to `native`, so its connections must be cut before it is freed,
// as on_destroy and the Window's destructor do.
void attach_window_events(Native& native) {
    GtkWindow* window = native.window;
    auto& s = native.signals;
    s.add(window, connect<gboolean(GtkWidget*, GdkEvent*, gpointer)>(window, "delete-event", on_delete, &native));
    s.add(window, connect<void(GtkWidget*, gpointer)>(window, "destroy", on_destroy, &native));
    s.add(window, connect<gboolean(GtkWidget*, GdkEventConfigure*, gpointer)>(window, "configure-event",
                                                                             on_configure, &native));
    s.add(window, connect<gboolean(GtkWidget*, GdkEventWindowState*, gpointer)>(window, "window-state-event",
                                                                               on_window_state, &native));
}

}  // namespace shell::gtk
