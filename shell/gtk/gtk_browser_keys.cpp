// Browser keys, answered only when the page did not take the key itself.
//
// WebKitGTK's view swallows every key press and sends it to the page; when
// the page leaves it unhandled (no preventDefault, no editing command), the
// engine dispatches the same event again and the view lets it bubble to its
// parents. A handler on the view's parent therefore sees exactly the keys the
// page did not want, and the find bar's keys that its entry did not use.
//
// Alt+Left and Alt+Right never come back that way: the engine's own default
// action for arrows counts as handling them. For those a script in a world
// of its own, which pages cannot reach, looks at the key once the page's
// listeners have all run and asks for the move unless one prevented it.
//
// The zoom keys are the window's, before the page sees them, as browsers
// have them; a page cannot keep them for itself.

#include "gtk_browser_keys.hpp"

#include <string_view>

#include "gtk_find_bar.hpp"
#include "shell_gtk/glib.hpp"
#include "shell/zoom.hpp"

namespace shell::gtk {
namespace {

// Ctrl with plus, minus or zero, Shift or not: layouts differ in which of
// these need it.
BrowserKey zoom_key(guint key) {
    switch (key) {
        case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add:
            return BrowserKey::zoom_in;
        case GDK_KEY_minus: case GDK_KEY_underscore: case GDK_KEY_KP_Subtract:
            return BrowserKey::zoom_out;
        case GDK_KEY_0: case GDK_KEY_KP_0:
            return BrowserKey::zoom_reset;
        default:
            return BrowserKey::none;
    }
}

}  // namespace

BrowserKey classify_browser_key(guint keyval, GdkModifierType state) {
    guint modifiers = state & gtk_accelerator_get_default_mod_mask();
    guint key = gdk_keyval_to_lower(keyval);  // Caps Lock and Shift give 'F' for 'f'
    if ((modifiers & ~guint(GDK_SHIFT_MASK)) == GDK_CONTROL_MASK) {
        if (BrowserKey zoom = zoom_key(key); zoom != BrowserKey::none) return zoom;
    }
    switch (modifiers) {
        case 0:
            if (key == GDK_KEY_F5) return BrowserKey::reload;
            if (key == GDK_KEY_Back) return BrowserKey::back;
            if (key == GDK_KEY_Forward) return BrowserKey::forward;
            if (key == GDK_KEY_Refresh || key == GDK_KEY_Reload) return BrowserKey::reload;
            return BrowserKey::none;
        case GDK_CONTROL_MASK:
            if (key == GDK_KEY_f) return BrowserKey::find;
            if (key == GDK_KEY_p) return BrowserKey::print;
            if (key == GDK_KEY_r) return BrowserKey::reload;
            if (key == GDK_KEY_F5) return BrowserKey::reload_ignoring_cache;
            return BrowserKey::none;
        case guint(GDK_CONTROL_MASK | GDK_SHIFT_MASK):
            if (key == GDK_KEY_r) return BrowserKey::reload_ignoring_cache;
            return BrowserKey::none;
        case GDK_SHIFT_MASK:
            if (key == GDK_KEY_F5) return BrowserKey::reload_ignoring_cache;
            return BrowserKey::none;
        case GDK_MOD1_MASK:
            if (key == GDK_KEY_Left || key == GDK_KEY_KP_Left) return BrowserKey::back;
            if (key == GDK_KEY_Right || key == GDK_KEY_KP_Right) return BrowserKey::forward;
            return BrowserKey::none;
        default:
            return BrowserKey::none;
    }
}

namespace {

constexpr const char* history_world = "shell-browser-keys";
constexpr const char* history_channel = "shellHistoryKey";
// Capture phase, so it runs even where a page stops propagation; the
// verdict waits for the end of the event's dispatch.
constexpr std::string_view history_script = R"js(
addEventListener('keydown', event => {
  if (!event.altKey || event.ctrlKey || event.shiftKey || event.metaKey || event.repeat) return;
  const move = event.key === 'ArrowLeft' ? 'back' : event.key === 'ArrowRight' ? 'forward' : null;
  if (move) setTimeout(() => { if (!event.defaultPrevented) webkit.messageHandlers.shellHistoryKey.postMessage(move); });
}, true);
)js";

void print(WebKitWebView* view) {
    auto operation = glib::Object<WebKitPrintOperation>(webkit_print_operation_new(view));
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // Modal: returns once the user has printed or cancelled.
    webkit_print_operation_run_dialog(operation.get(), GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
}

void zoom(WebKitWebView* view, ZoomStep step) {
    webkit_web_view_set_zoom_level(view, next_zoom_level(webkit_web_view_get_zoom_level(view), step));
}

bool perform(WebKitWebView* view, BrowserKey key) {
    switch (key) {
        case BrowserKey::find:
            if (FindBar* bar = find_bar_of(view)) open_find_bar(*bar);
            return true;
        case BrowserKey::print:
            print(view);
            return true;
        case BrowserKey::reload:
            webkit_web_view_reload(view);
            return true;
        case BrowserKey::reload_ignoring_cache:
            webkit_web_view_reload_bypass_cache(view);
            return true;
        case BrowserKey::back:
            webkit_web_view_go_back(view);  // does nothing at the start of the history
            return true;
        case BrowserKey::forward:
            webkit_web_view_go_forward(view);
            return true;
        case BrowserKey::zoom_in:
            zoom(view, ZoomStep::in);
            return true;
        case BrowserKey::zoom_out:
            zoom(view, ZoomStep::out);
            return true;
        case BrowserKey::zoom_reset:
            zoom(view, ZoomStep::reset);
            return true;
        case BrowserKey::none:
            break;
    }
    return false;
}

bool is_zoom(BrowserKey key) {
    return key == BrowserKey::zoom_in || key == BrowserKey::zoom_out || key == BrowserKey::zoom_reset;
}

// Runs before the page sees the key.
gboolean on_zoom_key(GtkWidget*, GdkEventKey* event, gpointer view) {
    BrowserKey key = classify_browser_key(event->keyval, GdkModifierType(event->state));
    return is_zoom(key) && perform(WEBKIT_WEB_VIEW(view), key);
}

gboolean on_zoom_scroll(GtkWidget*, GdkEventScroll* event, gpointer view) {
    if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
    double dx = 0, dy = 0;
    if (event->direction == GDK_SCROLL_UP) dy = -1;
    else if (event->direction == GDK_SCROLL_DOWN) dy = 1;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
    if (dy < 0) zoom(WEBKIT_WEB_VIEW(view), ZoomStep::in);
    else if (dy > 0) zoom(WEBKIT_WEB_VIEW(view), ZoomStep::out);
    return TRUE;
}

gboolean on_unhandled_key(GtkWidget* overlay, GdkEventKey* event, gpointer view) {
    BrowserKey key = classify_browser_key(event->keyval, GdkModifierType(event->state));
    // Zoom keys the window did not take are the page's to have.
    if (is_zoom(key)) return FALSE;
    // The page's history keys are the script's; the find bar's are ours.
    bool from_page = gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(overlay))) == GTK_WIDGET(view);
    if (from_page && (key == BrowserKey::back || key == BrowserKey::forward) && event->keyval != GDK_KEY_Back &&
        event->keyval != GDK_KEY_Forward)
        return FALSE;
    return perform(WEBKIT_WEB_VIEW(view), key);
}

// This API generation hands the message over wrapped in a JavaScript result.
void on_history_key(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!jsc_value_is_string(message)) return;
    glib::Chars move(jsc_value_to_string(message));
    std::string_view text = move ? move.get() : "";
    if (text == "back") perform(WEBKIT_WEB_VIEW(view), BrowserKey::back);
    else if (text == "forward") perform(WEBKIT_WEB_VIEW(view), BrowserKey::forward);
}

void watch_history_keys(WebKitWebView* view) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    std::string source(history_script);
    WebKitUserScript* script =
        webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, history_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (!webkit_user_content_manager_register_script_message_handler_in_world(content, history_channel, history_world))
        return;  // registered already for this content manager's other view
    std::string signal = std::string("script-message-received::") + history_channel;
    // The view owns its content manager: the handler cannot outlive the view.
    glib::connect_object<void(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer)>(content, signal.c_str(),
                                                                                      on_history_key, view);
}

}  // namespace

void attach_browser_keys(WebKitWebView* view, const InterfaceTexts& texts) {
    if (install_find_bar(view, texts) == nullptr) return;
    GtkWidget* overlay = gtk_widget_get_parent(GTK_WIDGET(view));
    // The overlay owns the view: the handler cannot outlive it.
    glib::connect<gboolean(GtkWidget*, GdkEventKey*, gpointer)>(overlay, "key-press-event", on_unhandled_key, view);
    watch_history_keys(view);
}

void attach_zoom_keys(GtkWindow* window, WebKitWebView* view, glib::SignalConnections& signals) {
    signals.add(window, glib::connect<gboolean(GtkWidget*, GdkEventKey*, gpointer)>(window, "key-press-event", on_zoom_key,
                                                                             view));
    signals.add(view, glib::connect<gboolean(GtkWidget*, GdkEventScroll*, gpointer)>(view, "scroll-event", on_zoom_scroll,
                                                                              view));
}

}  // namespace shell::gtk
