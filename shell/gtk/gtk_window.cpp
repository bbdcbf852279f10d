// Window operations on a GtkWindow. GTK speaks logical pixels; the API
// speaks device pixels, so every value crosses the window's scale factor.

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cmath>

#include "gtk_backend.hpp"
#include "gtk_normal_size.hpp"
#include "shell_gtk/backend.hpp"

namespace shell {
namespace {

// Each operation below that returns a Result starts here, so a closed window gives an error
// instead of a GTK call on a dead widget. on_destroy sets `destroyed` and nulls the pointer. The
// window is borrowed: use it within the call and don't keep it.
Result<GtkWindow*> live(const Window::Native& native) {
    if (native.destroyed || native.window == nullptr)
        return fail(Error::Category::state, "the window '" + native.label + "' is closed");
    return native.window;
}

// GTK 3 scales by whole numbers. The floor of 1 also keeps the divisions in set_outer_position and
// set_inner_size away from zero.
int scale_of(GtkWindow* window) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window))); }

// Asked at run time of the window's own display, because one GTK build can carry both the X11 and
// the Wayland backend.
bool is_wayland(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
    (void)window;
    return false;
#endif
}

}  // namespace

void Window::NativeDeleter::operator()(Native* native) const { delete native; }

// The state points back at its Window so that events can name it; until this runs, emit and
// on_configure do nothing. The Window must therefore stay at one address.
Window::Window(std::unique_ptr<Native, NativeDeleter> native) : native_(std::move(native)) { native_->owner = this; }

// The signals go first, so destroying the widget does not run on_destroy and no Destroyed event
// names a Window that is half gone. `destroyed` is set before the widget goes, for callbacks that
// test it meanwhile. A window the user already closed has a null pointer here and is skipped.
Window::~Window() {
    native_->signals.disconnect_all();
    if (!native_->destroyed && native_->window != nullptr) {
        native_->destroyed = true;
        gtk_widget_destroy(GTK_WIDGET(native_->window));
    }
}

const std::string& Window::label() const { return native_->label; }

Result<Size> Window::inner_size() const {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    int width = 0, height = 0;
    gtk_window_get_size(*window, &width, &height);
    int scale = scale_of(*window);
    // 800 by 600 logical pixels at scale 2 are reported as 1600 by 1200. The clamp comes before
    // the cast, since a negative value would wrap to a huge unsigned one.
    return Size{std::uint32_t(std::max(0, width * scale)), std::uint32_t(std::max(0, height * scale))};
}

Result<Position> Window::outer_position() const {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    if (is_wayland(*window)) return fail(Error::Category::state, "Wayland does not tell windows their position");
    // Without the display, the last position the window manager reported.
    if (native_->app->native().display_lost && native_->position) return *native_->position;
    int x = 0, y = 0;
    // With the default north-west gravity this is the frame's top-left corner.
    gtk_window_get_position(*window, &x, &y);
    int scale = scale_of(*window);
    return Position{x * scale, y * scale};
}

Result<bool> Window::is_maximized() const {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    // GDK's state is current before the configure event that comes with it is
    // handled (on Wayland the new size arrives first); GtkWindow's lags behind.
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(*window)))
        return (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    // An unrealized window has no GdkWindow yet, so only the GtkWindow can answer.
    return bool(gtk_window_is_maximized(*window));
}

Result<bool> Window::is_minimized() const {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    // GTK 3 has no getter for this; on_window_state keeps the flag. After minimize() it changes
    // only once the window manager's event has been handled.
    return native_->minimized;
}

Result<bool> Window::is_visible() const {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    // Tells whether the widget is shown, not whether the user can see it: a minimized window still
    // counts as visible.
    return bool(gtk_widget_get_visible(GTK_WIDGET(*window)));
}

Result<bool> Window::is_decorated() const {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    // The decoration asked for, which the window manager need not have followed.
    return bool(gtk_window_get_decorated(*window));
}

Result<bool> Window::is_fullscreen() const {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    return native_->fullscreen;
}

Result<double> Window::scale_factor() const {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    return double(scale_of(*window));
}

Result<std::vector<Monitor>> Window::available_monitors() const {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(*window));
    std::vector<Monitor> monitors;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        // Each monitor is converted with its own factor, not the window's: one at logical x 1920
        // with scale 2 is reported at 3840.
        int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        const char* model = gdk_monitor_get_model(monitor);
        // The model can be null, which a std::string must not be built from.
        monitors.push_back(Monitor{model != nullptr ? model : "",
                                   Position{area.x * scale, area.y * scale},
                                   Size{std::uint32_t(area.width * scale), std::uint32_t(area.height * scale)},
                                   double(scale)});
    }
    return monitors;
}

Result<> Window::set_decorations(bool decorated) {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    gtk_window_set_decorated(*window, decorated);
    return {};
}

Result<> Window::set_outer_position(Position position) {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    if (is_wayland(*window)) return fail(Error::Category::state, "Wayland does not let windows place themselves");
    int scale = scale_of(*window);
    // Integer division drops the remainder: at scale 2 a requested x of 101 moves the window to
    // logical 50, which outer_position reads back as 100.
    gtk_window_move(*window, position.x / scale, position.y / scale);
    return {};
}

Result<> Window::set_inner_size(Size size) {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    int scale = scale_of(*window);
    // A maximised window ignores sizes; leave that state first.
    if (gtk_window_is_maximized(*window)) gtk_window_unmaximize(*window);
    // Rounded to the nearest logical pixel, halves upwards: 1001 at scale 2 becomes 501. GTK
    // refuses sizes below 1, hence the clamp on both uses.
    int width = int(std::lround(double(size.width) / scale));
    int height = int(std::lround(double(size.height) / scale));
    gtk_window_resize(*window, std::max(1, width), std::max(1, height));
    gtk::remember_normal_size(*window, std::max(1, width), std::max(1, height));
    return {};
}

// Like unmaximize, minimize and set_fullscreen, this only sends a request. Success means it was
// sent; the state getters follow when the window manager acts on it.
Result<> Window::maximize() {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    gtk_window_maximize(*window);
    return {};
}

Result<> Window::unmaximize() {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    gtk_window_unmaximize(*window);
    return {};
}

Result<> Window::minimize() {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    gtk_window_iconify(*window);
    return {};
}

Result<> Window::unminimize() {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    // Goes by the last reported state; a window not known to be minimized is left alone and the
    // call still succeeds.
    if (native_->minimized) gtk_window_deiconify(*window);
    return {};
}

Result<> Window::set_fullscreen(bool fullscreen) {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    if (fullscreen)
        gtk_window_fullscreen(*window);
    else
        gtk_window_unfullscreen(*window);
    return {};
}

Result<> Window::show() {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    gtk_widget_show(GTK_WIDGET(*window));
    return {};
}

Result<> Window::set_focus(const FocusRequest& request) {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    // A request that carries no permission of its own uses the one the application holds. The
    // result is a local copy because `handed` points into it.
    const FocusPermission permission = std::holds_alternative<std::monostate>(request.permission)
                                           ? native_->app->take_focus_permission()
                                           : request.permission;
    const auto* handed = std::get_if<ActivationToken>(&permission);
    const std::string token = handed != nullptr ? handed->value : std::string();
    // The token proves to the window manager that the user asked for this
    // activation (X11 startup id or Wayland XDG activation token).
    if (!token.empty()) gtk_window_set_startup_id(*window, token.c_str());
    // Stays the current time when there is a token to speak for the activation, or when the window
    // is not an X11 one.
    guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(*window));
    // A fresh server time counts as recent user activity for focus-stealing prevention.
    if (token.empty() && gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window))
        timestamp = gdk_x11_get_server_time(gdk_window);
#endif
    // Presenting also shows a window that is still hidden.
    gtk_window_present_with_time(*window, timestamp);
    return {};
}

// GTK queues a delete event as if the user had closed the window, so the call returns first;
// on_delete then announces the request and on_destroy the end.
Result<> Window::close() {
    auto window = live(*native_);
    if (!window) return std::unexpected(window.error());
    gtk_window_close(*window);
    return {};
}

// Empty both for a closed window and for a view that has loaded nothing; callers cannot tell the
// two apart.
std::string Window::url() const {
    if (native_->destroyed || native_->view == nullptr) return {};
    const char* uri = webkit_web_view_get_uri(native_->view);
    return uri != nullptr ? uri : "";
}

// On a closed window `done` runs before this returns; otherwise it runs later, from the main loop.
// A successful result is JSON text, so a string arrives with its quotes.
void Window::evaluate_script(std::string script, std::function<void(Result<std::string>)> done) {
    if (native_->destroyed || native_->view == nullptr) {
        if (done) done(fail(Error::Category::state, "the window is closed"));
        return;
    }
    // On the heap because it must outlive this call; the completion lambda takes ownership.
    auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
    // As a function body, so a promise result is awaited.
    std::string body = "return (\n" + script + "\n);";
    // The script has to be an expression: document.title works, a list of statements does not
    // parse. The line breaks around it keep a trailing line comment from swallowing the closing
    // parenthesis. With no world named, it runs among the page's own scripts.
    webkit_web_view_call_async_javascript_function(
        native_->view, body.c_str(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            // Owned from the first line, so each return below frees it.
            std::unique_ptr<std::function<void(Result<std::string>)>> callback(
                static_cast<std::function<void(Result<std::string>)>*>(data));
            GError* raw_error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw_error);
            glib::OwnedError error(raw_error);
            if (!*callback) {
                // The finish call hands over a reference, to be released even when nobody wants
                // the result.
                if (value != nullptr) g_object_unref(value);
                return;
            }
            if (value == nullptr) {
                (*callback)(fail(Error::Category::engine, error ? error->message : "script failed"));
                return;
            }
            // A value without a JSON form, such as undefined, gives no text and is passed on as
            // null. The text is a copy, so the value can go before the callback runs.
            glib::Chars json(jsc_value_to_json(value, 0));
            g_object_unref(value);
            (*callback)(std::string(json ? json.get() : "null"));
        },
        callback);
}

namespace gtk {

// These two skip live(): after on_destroy both return null.
WebKitWebView* web_view(Window& window) { return window.native().view; }
GtkWindow* gtk_window(Window& window) { return window.native().window; }

}  // namespace gtk
}  // namespace shell
