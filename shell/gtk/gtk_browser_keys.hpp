#pragma once
// The browser keys every web view of the shell answers (find, print, reload,
// back and forward): WebKitGTK has none of its own.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::gtk {

enum class BrowserKey { none, find, print, reload, reload_ignoring_cache, back, forward };

// Which browser key a key press is; zoom keys are not among them.
BrowserKey classify_browser_key(guint keyval, GdkModifierType state);

// Puts a find bar over `view` (inside its current parent) and answers the
// browser keys that the page left unhandled. Call once the view has a parent.
void attach_browser_keys(WebKitWebView* view);

}  // namespace shell::gtk
