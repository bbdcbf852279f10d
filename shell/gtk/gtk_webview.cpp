// Creating a window with its web view, and turning the engine's events
// (navigations, new windows, downloads, window manager changes) into the
// shell's plain values before any hook sees them.

#include <filesystem>

#include "backend.hpp"
#include "gtk_backend.hpp"
#include "gtk_browser_keys.hpp"
#include "gtk_normal_size.hpp"
#include "shell/bridge.hpp"
#include "shell/navigation_rules.hpp"
#include "shell/zoom.hpp"
#include "shell_gtk/backend.hpp"
#include "web_extension/web_extension_protocol.hpp"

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
    unguard_window(native);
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

bool is_network_scheme(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

// Puts an address of the main frame's current load to the navigation hook,
// once per load and address; true when it may be shown. A guarded window's
// top-level loads are refused in the web process, which rewrites them to a
// refused-navigation address: the target inside is the one judged.
bool main_frame_may_show(Native& native, std::string_view uri) {
    if (auto refused = refused_navigation_target(uri)) uri = *refused;
    if (uri != native.judged_uri) {
        auto url = Url::parse(uri);
        // A target that does not parse goes ahead. An unguarded window had
        // other schemes judged by decide-policy already.
        native.judged_allowed =
            !url || (!native.guarded && !is_network_scheme(*url)) || native.options.navigation(*url);
        native.judged_uri = std::string(uri);
    }
    return native.judged_allowed;
}

// In a guarded window the web process has refused the load already and it
// fails by itself; stopping here could stop the navigation that follows it
// instead. Should the two ever disagree, the response is still refused below.
void stop_if_refused(Native& native, WebKitWebView* view, const char* uri) {
    if (uri == nullptr || main_frame_may_show(native, uri)) return;
    if (!(native.guarded && native.guard_ready)) webkit_web_view_stop_loading(view);
}

// Schemes whose loads are answered inside the program (the engine's own and
// the shell's local pages), so that no request leaves the machine.
bool stays_on_machine(const Native& native, const Url& url) {
    std::string_view scheme = url.scheme();
    return scheme == "about" || scheme == "data" || scheme == "blob" ||
           scheme == native.app->context().config.local_scheme;
}

// The engine's policy requests do not say which frame navigates, and frames
// are not put to the hook.
//
// A guarded window lets every navigation go on: the web process refuses its
// top-level requests and redirects before they leave (navigation_guard.cpp),
// and the hook is asked below as the main frame's load starts, its address
// moves, it fails as refused or, should all have been missed, at its
// response. Until a web process has said it guards the page, the window
// fails closed: only what stays on the machine may load, and the hook still
// hears of every target, since it cannot be told the frame.
//
// An unguarded window lets network navigations through and judges them late,
// as above; other schemes, which frames hardly ever load, are judged here.
// A target that does not parse goes ahead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto& native = *static_cast<Native*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            if (!native.options.navigation) return FALSE;
            if (native.guarded && native.guard_ready) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            auto url = Url::parse(uri != nullptr ? uri : "");
            if (native.guarded) {
                bool allowed = url && native.options.navigation(*url);
                if (allowed && stays_on_machine(native, *url))
                    webkit_policy_decision_use(decision);
                else
                    webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            if (!url || is_network_scheme(*url)) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            if (native.options.navigation(*url))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // Decided in "create", the one place every new-window request reaches.
            webkit_policy_decision_use(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
            // Also catches a refused load that raced its stop: never show it.
            const char* answered = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            if (native.options.navigation && answered != nullptr && !main_frame_may_show(native, answered)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // What the engine cannot show, or what the server marks as an
            // attachment, is saved instead of being dropped.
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
        default:
            return FALSE;
    }
}

// A new load asks again about addresses judged before: a link clicked twice
// is handed out twice.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& native = *static_cast<Native*>(data);
    if (event == WEBKIT_LOAD_STARTED) native.judged_uri.clear();
    if (event == WEBKIT_LOAD_FINISHED) native.lost_web_processes = 0;
}

// The page's web process crashed or went over its memory limit: the view
// would show its last frame for good, with no script running. The page is
// loaded again in a new process; where that one is lost before the page has
// loaded, the start page is shown instead, and after that nothing more.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& native = *static_cast<Native*>(data);
    // Until the new process's guard reports, navigations are judged as without one.
    native.guard_ready = false;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || native.destroyed) return;
    const int lost = ++native.lost_web_processes;
    const char* shown = webkit_web_view_get_uri(view);
    if (lost == 1 && shown != nullptr && *shown != '\0') {
        webkit_web_view_reload(view);
    } else if (lost <= 2) {
        const Config& config = native.app->context().config;
        std::string start = config.local_scheme + "://" + config.local_host + "/" + native.options.start_page;
        webkit_web_view_load_uri(view, start.c_str());
    }
}

void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                              gpointer data) {
    auto& native = *static_cast<Native*>(data);
    if (!native.options.navigation || resource != webkit_web_view_get_main_resource(view)) return;
    stop_if_refused(native, view, webkit_uri_request_get_uri(request));
}

// The view's address follows the main frame's redirects before the new
// request leaves; during "load-changed" it still names the page being left.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto& native = *static_cast<Native*>(data);
    if (!native.options.navigation || !webkit_web_view_is_loading(view)) return;  // commits, stops, same-page moves
    stop_if_refused(native, view, webkit_web_view_get_uri(view));
}

// A top-level load the web process refused: the hook hears of its target (once,
// with the other paths), and the page being shown stays, with no error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError*, gpointer data) {
    auto& native = *static_cast<Native*>(data);
    if (!native.guarded || uri == nullptr || !refused_navigation_target(uri)) return FALSE;
    (void)main_frame_may_show(native, uri);
    return TRUE;
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (guard_ready_message != webkit_user_message_get_name(message)) return FALSE;
    static_cast<Native*>(data)->guard_ready = true;
    return TRUE;
}

// A popup the engine opens under an "allow" answer: a plain window around a
// related view, with no hooks of the program's.
void on_popup_ready(WebKitWebView* view, gpointer) {
    GtkWidget* popup = gtk_widget_get_toplevel(GTK_WIDGET(view));
    WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
    GdkRectangle geometry{0, 0, 0, 0};
    webkit_window_properties_get_geometry(properties, &geometry);
    gtk_window_set_default_size(GTK_WINDOW(popup), geometry.width > 0 ? geometry.width : 800,
                                geometry.height > 0 ? geometry.height : 600);
    if (geometry.x != 0 || geometry.y != 0) gtk_window_move(GTK_WINDOW(popup), geometry.x, geometry.y);
    gtk_widget_show_all(popup);
}

void on_popup_close(WebKitWebView* view, gpointer) {
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto& native = *static_cast<Native*>(data);
    if (!native.options.new_window) return nullptr;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri != nullptr && *uri != '\0' ? uri : "about:blank";
    auto url = Url::parse(target);
    if (!url) return nullptr;
    if (native.options.new_window(std::move(*url), WindowFeatures{}) != NewWindowAnswer::allow) return nullptr;

    GtkWidget* popup = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_transient_for(GTK_WINDOW(popup), native.window);
    GtkWidget* related = webkit_web_view_new_with_related_view(view);
    gtk_container_add(GTK_CONTAINER(popup), related);
    g_signal_connect(related, "ready-to-show", G_CALLBACK(on_popup_ready), nullptr);
    g_signal_connect(related, "close", G_CALLBACK(on_popup_close), nullptr);
    return related;
}

// A page's command request: refused or run per the application's authority.
void on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                       gpointer data) {
    auto& native = *static_cast<Native*>(data);
    BridgeReply answer{false, "malformed command request"};
    if (jsc_value_is_string(message)) {
        GString text(jsc_value_to_string(message));
        std::string origin;
        if (native.view != nullptr) {
            if (const char* uri = webkit_web_view_get_uri(native.view)) {
                auto security = webkit_security_origin_new_for_uri(uri);
                GString serialised(webkit_security_origin_to_string(security));
                webkit_security_origin_unref(security);
                if (serialised) origin = serialised.get();
            }
        }
        answer = handle_bridge_request(text ? text.get() : "", {native.label, native.label, origin},
                                       native.app->context().authority, native.app->commands());
    }
    std::string encoded = encode_bridge_reply(answer);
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
    s.add(view, connect<gboolean(WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer)>(
                    view, "load-failed", on_load_failed, &native));
    s.add(view, connect<void(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)>(
                    view, "web-process-terminated", on_web_process_terminated, &native));
    s.add(view, connect<gboolean(WebKitWebView*, WebKitUserMessage*, gpointer)>(view, "user-message-received",
                                                                                on_user_message, &native));
    s.add(view, connect<void(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*, gpointer)>(
                    view, "resource-load-started", on_resource_load_started, &native));
    s.add(view, connect<void(WebKitWebView*, GParamSpec*, gpointer)>(view, "notify::uri", on_uri_changed,
                                                                     &native));
    s.add(view, connect<GtkWidget*(WebKitWebView*, WebKitNavigationAction*, gpointer)>(view, "create", on_create,
                                                                                      &native));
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
    // Only the application's own windows have hooks; popups are the engine's.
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
    gtk::attach_web_view_handlers(state);
    gtk::offer_spell_checking(state);
    // Before the first load, which starts the page's web process.
    gtk::guard_window(state);

    // The load starts the engine's web process, which the first frame waits
    // for: it goes before the window's own widgets are built and styled, as
    // soon as the view can judge its navigations. Nothing of the page arrives
    // before the loop runs again.
    std::string start = config.local_scheme + "://" + config.local_host + "/" + state.options.start_page;
    webkit_web_view_load_uri(state.view, start.c_str());

    if (state.options.background)
        gtk::set_background(state.view, widget, *state.options.background, config.local_scheme);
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
