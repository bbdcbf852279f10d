#pragma once
// The browser keys every web view of the shell answers (find, print, reload,
// back and forward, zoom): WebKitGTK has none of its own.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell_gtk/glib.hpp"
#include "shell/interface_texts.hpp"

namespace shell::gtk {

enum class BrowserKey {
    none,
    find,
    print,
    reload,
    reload_ignoring_cache,
    back,
    forward,
    zoom_in,
    zoom_out,
    zoom_reset,
};

// Which browser key a key press is.
BrowserKey classify_browser_key(guint keyval, GdkModifierType state);

// Puts a find bar in the words of `texts` over `view` (inside its current
// parent) and answers the browser keys other than zoom that the page left
// unhandled. Call once the view has a parent.
void attach_browser_keys(WebKitWebView* view, const InterfaceTexts& texts);

// Has the zoom keys, and Ctrl with the wheel, zoom `view` before its page sees
// them; `signals` holds the connections, to be cut before the view goes.
void attach_zoom_keys(GtkWindow* window, WebKitWebView* view, glib::SignalConnections& signals);

}  // namespace shell::gtk
