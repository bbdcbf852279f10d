// Creating a window with its web view, and turning the engine's events
// (downloads, window manager changes) into the shell's plain values before
// any hook sees them. Navigations and new windows are gtk_navigation.cpp's.

#include <filesystem>

#include "backend.hpp"
#include "gtk_backend.hpp"
#include "gtk_browser_keys.hpp"
#include "gtk_normal_size.hpp"
#include "shell/bridge.hpp"
#include "shell/local_pages.hpp"
#include "shell/zoom.hpp"
#include "shell_gtk/backend.hpp"

namespace shell {
namespace gtk {
namespace {

using Native = Window::Native;

void emit(Native& native, const WindowEvent& event) {
    if (native.owner != nullptr) native.app->notify_window_event(*native.owner, event);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    emit(*static_cast<Native*>(data), window_event::CloseRequested{});
    return FALSE;  // let it close
}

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
    native.minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    native.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    constexpr auto told = GdkWindowState(GDK_WINDOW_STATE_WITHDRAWN | GDK_WINDOW_STATE_MAXIMIZED |
                                         GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_FULLSCREEN);
    if ((event->changed_mask & told) != 0 && (event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN) == 0)
        emit(native, window_event::StateChanged{});
    return FALSE;
}

void zoom(WebKitWebView* view, ZoomStep step) {
    webkit_web_view_set_zoom_level(view, next_zoom_level(webkit_web_view_get_zoom_level(view), step));
}

// Ctrl with plus, minus or zero, as in browsers. Runs before the page sees the key.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto& native = *static_cast<Native*>(data);
    if (native.view == nullptr) return FALSE;
    GdkModifierType modifiers = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    if ((modifiers & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return FALSE;
    switch (event->keyval) {
        case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add:
            zoom(native.view, ZoomStep::in);
            return TRUE;
        case GDK_KEY_minus: case GDK_KEY_underscore: case GDK_KEY_KP_Subtract:
            zoom(native.view, ZoomStep::out);
            return TRUE;
        case GDK_KEY_0: case GDK_KEY_KP_0:
            zoom(native.view, ZoomStep::reset);
            return TRUE;
        default:
            return FALSE;
    }
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto& native = *static_cast<Native*>(data);
    if (native.view == nullptr || (event->state & GDK_CONTROL_MASK) == 0) return FALSE;
    double dx = 0, dy = 0;
    if (event->direction == GDK_SCROLL_UP) dy = -1;
    else if (event->direction == GDK_SCROLL_DOWN) dy = 1;
    else if (event->direction == GDK_SCROLL_SMOOTH) gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
    if (dy < 0) zoom(native.view, ZoomStep::in);
    else if (dy > 0) zoom(native.view, ZoomStep::out);
    return TRUE;
}

// What the engine cannot show, or what the server marks as an attachment, is
// saved instead of being dropped. Runs after the navigation room has had the
// response.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    bool attachment = false;
    WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(answer)) {
        char* disposition = nullptr;
        if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
            attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
            g_free(disposition);
        }
    }
    if (attachment || !webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& native = *static_cast<Native*>(data);
    if (event == WEBKIT_LOAD_FINISHED) native.lost_web_processes = 0;
}

// The page's web process crashed or went over its memory limit: the view
// would show its last frame for good, with no script running. The page is
// loaded again in a new process; where that one is lost before the page has
// loaded, the start page is shown instead, and after that nothing more.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& native = *static_cast<Native*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || native.destroyed) return;
    const int lost = ++native.lost_web_processes;
    const char* shown = webkit_web_view_get_uri(view);
    if (lost == 1 && shown != nullptr && *shown != '\0') {
        webkit_web_view_reload(view);
    } else if (lost <= 2) {
        const Config& config = native.app->context().config;
        std::string start = local_origin(config) + "/" + native.options.start_page;
        webkit_web_view_load_uri(view, start.c_str());
    }
}

// A page's command request, refused with the reason the authority gives.
void on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                       gpointer data) {
    auto& native = *static_cast<Native*>(data);
    std::string refusal = "malformed command request";
    if (jsc_value_is_string(message)) {
        glib::Chars text(jsc_value_to_string(message));
        std::string origin;
        if (native.view != nullptr) {
            if (const char* uri = webkit_web_view_get_uri(native.view)) {
                auto security = webkit_security_origin_new_for_uri(uri);
                glib::Chars serialised(webkit_security_origin_to_string(security));
                webkit_security_origin_unref(security);
                if (serialised) origin = serialised.get();
            }
        }
        refusal = refuse_bridge_request(text ? text.get() : "", {native.label, native.label, origin},
                                        native.app->context().authority);
    }
    std::string encoded = encode_bridge_refusal(refusal);
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), encoded.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

}  // namespace

void attach_web_view_handlers(Native& native) {
    GtkWindow* window = native.window;
    WebKitWebView* view = native.view;
    auto& s = native.signals;
    s.add(window, connect<gboolean(GtkWidget*, GdkEvent*, gpointer)>(window, "delete-event", on_delete, &native));
    s.add(window, connect<void(GtkWidget*, gpointer)>(window, "destroy", on_destroy, &native));
    s.add(window, connect<gboolean(GtkWidget*, GdkEventConfigure*, gpointer)>(window, "configure-event",
                                                                             on_configure, &native));
    s.add(window, connect<gboolean(GtkWidget*, GdkEventWindowState*, gpointer)>(window, "window-state-event",
                                                                               on_window_state, &native));
    s.add(view, connect<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer)>(
                    view, "decide-policy", on_decide_policy, &native));
    s.add(view, connect<void(WebKitWebView*, WebKitLoadEvent, gpointer)>(view, "load-changed", on_load_changed,
                                                                         &native));
    s.add(view, connect<void(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)>(
                    view, "web-process-terminated", on_web_process_terminated, &native));
    std::string message_signal = "script-message-with-reply-received::" + std::string(bridge_channel);
    s.add(native.content, connect<void(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer)>(
                              native.content, message_signal.c_str(), on_bridge_message, &native));
}

void attach_window_keys(Native& native) {
    GtkWindow* window = native.window;
    WebKitWebView* view = native.view;
    auto& s = native.signals;
    if (native.options.zoom_hotkeys) {
        s.add(window, connect<gboolean(GtkWidget*, GdkEventKey*, gpointer)>(window, "key-press-event",
                                                                           on_key_press, &native));
        s.add(view, connect<gboolean(GtkWidget*, GdkEventScroll*, gpointer)>(view, "scroll-event", on_scroll,
                                                                            &native));
    }
    attach_browser_keys(view);
    keep_normal_size(window);
}

Window* window_for_view(App& app, WebKitWebView* view) {
    // Only the application's own windows; popups are not windows of the shell's.
    GtkWidget* toplevel = view != nullptr ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    if (toplevel == nullptr) return nullptr;
    auto* native = static_cast<Native*>(g_object_get_data(G_OBJECT(toplevel), "shell-window"));
    if (native == nullptr || native->app != &app || native->view != view) return nullptr;
    return native->owner;
}

}  // namespace gtk

namespace backend {

Result<std::unique_ptr<Window>> create_window(App& app, WindowBuilder::Options options) {
    WebKitWebContext* context = gtk::ensure_context(app);
    const Config& config = app.context().config;

    std::unique_ptr<Window::Native, Window::NativeDeleter> native(new Window::Native);
    native->app = &app;
    native->label = options.label;

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) return fail(Error::Category::engine, "não foi possível criar a janela");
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
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string bridge(bridge_script());
    WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    std::string channel(bridge_channel);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);  // the view holds it
    if (view == nullptr) {
        gtk_widget_destroy(widget);
        return fail(Error::Category::engine, "não foi possível criar o navegador embutido");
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
    gtk::attach_web_view_handlers(state);
    gtk::offer_spell_checking(state);

    // The load starts the engine's web process, which the first frame waits
    // for: it goes before the window's own widgets are built and styled, as
    // soon as the view can judge its navigations. Nothing of the page arrives
    // before the loop runs again.
    std::string start = local_origin(config) + "/" + state.options.start_page;
    webkit_web_view_load_uri(state.view, start.c_str());

    if (state.options.background)
        gtk::set_background(state.view, widget, *state.options.background, local_origin(config));
    gtk_container_add(GTK_CONTAINER(window), gtk::with_download_bar(state, view));
    gtk::attach_window_keys(state);
    // The window itself is shown once the facilities have had it (WindowBuilder::build):
    // geometry set before the first map reaches the window manager as one request.
    gtk_widget_show_all(view);
    gtk_widget_grab_focus(view);
    return created;
}

}  // namespace backend
}  // namespace shell
