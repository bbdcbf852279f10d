#pragma once
// The GTK backend's engine objects, for code that must reach the engine
// directly (test harnesses, benchmarks). Programs use the portable API.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

#include "shell/app.hpp"

namespace shell::gtk {

// The application's web context, created on first use; every window's web
// view shares it.
WebKitWebContext* web_context(App& app);

// The window's web view.
WebKitWebView* web_view(Window& window);
GtkWindow* gtk_window(Window& window);

// The file a finished download of a shell window was saved as, once the
// shell has given it its final name; nullopt for failed or foreign downloads.
std::optional<std::filesystem::path> download_path(WebKitDownload* download);

}  // namespace shell::gtk
