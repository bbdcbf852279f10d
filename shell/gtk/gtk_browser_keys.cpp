// Browser keys, answered only when the page did not take the key itself.
//
// WebKitGTK's view swallows every key press and sends it to the page; when
// the page leaves it unhandled (no preventDefault, no editing command), the
// engine dispatches the same event again and the view lets it bubble to its
// parents. A handler on the view's parent therefore sees exactly the keys the
// page did not want, and the find bar's keys that its entry did not use.

#include "gtk_browser_keys.hpp"

#include "glib_ptr.hpp"
#include "gtk_find_bar.hpp"

namespace shell::gtk {

BrowserKey classify_browser_key(guint keyval, GdkModifierType state) {
    guint modifiers = state & gtk_accelerator_get_default_mod_mask();
    guint key = gdk_keyval_to_lower(keyval);  // Caps Lock and Shift give 'F' for 'f'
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

void print(WebKitWebView* view) {
    auto operation = ObjectRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // Modal: returns once the user has printed or cancelled.
    webkit_print_operation_run_dialog(operation.get(), GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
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
        case BrowserKey::none:
            break;
    }
    return false;
}

gboolean on_unhandled_key(GtkWidget*, GdkEventKey* event, gpointer view) {
    return perform(WEBKIT_WEB_VIEW(view), classify_browser_key(event->keyval, GdkModifierType(event->state)));
}

}  // namespace

void attach_browser_keys(WebKitWebView* view) {
    if (install_find_bar(view) == nullptr) return;
    GtkWidget* overlay = gtk_widget_get_parent(GTK_WIDGET(view));
    // The overlay owns the view: the handler cannot outlive it.
    connect<gboolean(GtkWidget*, GdkEventKey*, gpointer)>(overlay, "key-press-event", on_unhandled_key, view);
}

}  // namespace shell::gtk
