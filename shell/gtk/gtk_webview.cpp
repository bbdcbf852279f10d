// Creating a shell window with its web view, wired to the rooms that answer
// its events: gtk_navigation.cpp (navigations, new windows and top-level
// responses), gtk_window_events.cpp, gtk_process_recovery.cpp,
// gtk_connection_notice.cpp, gtk_unresponsive_page.cpp, gtk_bridge.cpp and
// gtk_browser_keys.cpp.

#include "backend.hpp"
#include "gtk_backend.hpp"
#include "gtk_browser_keys.hpp"
#include "gtk_normal_size.hpp"
#include "shell/local_pages.hpp"
#include "shell_gtk/backend.hpp"

namespace shell {
namespace gtk {
namespace {

// The window's keys and the find bar's, once the view sits in the window.
void attach_window_keys(Window::Native& native) {
    if (native.options.zoom_hotkeys) attach_zoom_keys(native.window, native.view, native.signals);
    attach_browser_keys(native.view, native.app->context().config.texts);
    keep_normal_size(native.window);
}

}  // namespace

Window* window_for_view(App& app, WebKitWebView* view) {
    // Only the application's own windows; popups are not windows of the shell's.
    GtkWidget* toplevel = view != nullptr ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    if (toplevel == nullptr) return nullptr;
    auto* native = static_cast<Window::Native*>(g_object_get_data(G_OBJECT(toplevel), "shell-window"));
    if (native == nullptr || native->app != &app || native->view != view) return nullptr;
    return native->owner;
}

}  // namespace gtk

namespace backend {

Result<std::unique_ptr<Window>> create_window(App& app, WindowBuilder::Options options) {
    if (auto guard = gtk::find_navigation_guard(); !guard) return std::unexpected(std::move(guard.error()));
    WebKitWebContext* context = gtk::ensure_context(app);
    const Config& config = app.context().config;

    std::unique_ptr<Window::Native, Window::NativeDeleter> native(new Window::Native);
    native->app = &app;
    native->label = options.label;

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) return fail(Error::Category::engine, "cannot create the window");
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, int(options.width), int(options.height));
    if (options.min_size) {
        GdkGeometry hints{};
        hints.min_width = int(options.min_size->first);
        hints.min_height = int(options.min_size->second);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (options.maximized) gtk_window_maximize(window);

    // Every page of the window gets the command bridge.
    WebKitUserContentManager* content = gtk::new_bridged_content();
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);  // the view holds it
    if (view == nullptr) {
        gtk_widget_destroy(widget);
        return fail(Error::Category::engine, "cannot create the web view");
    }
    gtk::apply_engine_defaults(app, webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));

    native->window = window;
    native->view = WEBKIT_WEB_VIEW(view);
    native->content = content;
    native->options = std::move(options);
    g_object_set_data(G_OBJECT(window), "shell-window", native.get());

    auto created = std::make_unique<Window>(std::move(native));
    Window::Native& state = created->native();
    // Before the first load, which starts the page's web process, and before
    // the view's own handlers, which see what the navigation room lets by.
    gtk::attach_navigation(state);
    gtk::attach_window_events(state);
    gtk::attach_process_recovery(state);
    gtk::attach_connection_notice(state);
    gtk::attach_unresponsive_question(state);
    gtk::attach_bridge(state);
    gtk::offer_spell_checking(state);

    // The load starts the engine's web process, which the first frame waits
    // for: it goes before the window's own widgets are built and styled, as
    // soon as the view can judge its navigations. Nothing of the page arrives
    // before the loop runs again.
    std::string start = local_pages(config).url(state.options.start_page);
    webkit_web_view_load_uri(state.view, start.c_str());

    if (state.options.background)
        gtk::set_background(state.view, widget, *state.options.background, local_pages(config).origin);
    gtk_container_add(GTK_CONTAINER(window), gtk::with_download_bar(state, view));
    gtk::attach_window_keys(state);
    // The window itself is shown once the facilities have had it (WindowBuilder::build):
    // geometry set before the first map reaches the window manager as one request.
    gtk_widget_show_all(view);
    gtk_widget_grab_focus(view);
    return created;
}

// The view was made with the window.
Result<> attach_view(App&, Window&) { return {}; }

}  // namespace backend
}  // namespace shell
