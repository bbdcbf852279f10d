#pragma once
// The GTK backend's engine objects, for code that must reach the engine
// directly (test harnesses, benchmarks). Programs use the portable API.

#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace shell::gtk {

// The application's web context, created on first use; every window's web
// view shares it.
WebKitWebContext* web_context(App& app);

// The window's web view.
WebKitWebView* web_view(Window& window);
GtkWindow* gtk_window(Window& window);

}  // namespace shell::gtk
