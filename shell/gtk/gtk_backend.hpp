#pragma once
// Backend state shared by the GTK files.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <string>

#include "glib_ptr.hpp"
#include "shell/app.hpp"
#include "shell/window.hpp"

struct shell::App::Native {
    App* app = nullptr;
    gtk::ObjectRef<WebKitWebContext> context;  // created on first use
    GMainLoop* loop = nullptr;                 // the running loop, while run() is inside it
    int status = 0;
    bool quitting = false;
    // Rules of the guarded windows by page id, for each web process to come;
    // nothing guards them when the extension was not found.
    std::map<guint64, std::string> guarded_pages;
    bool guard_available = false;
    gtk::SignalConnections signals;
};

struct shell::Window::Native {
    App* app = nullptr;
    Window* owner = nullptr;
    std::string label;
    GtkWindow* window = nullptr;    // owned by GTK's list of toplevels until "destroy"
    WebKitWebView* view = nullptr;  // owned by `window` as its child
    WebKitUserContentManager* content = nullptr;  // owned by `view`
    WindowBuilder::Options options;

    // Window manager state, as the last window-state-event reported it.
    bool minimized = false;
    bool fullscreen = false;
    // Last geometry reported, to turn configure events into moves and resizes.
    std::optional<Position> position;
    std::optional<Size> size;
    bool destroyed = false;
    // The navigation hook's last answer about the main frame's current load.
    std::string judged_uri;
    bool judged_allowed = true;
    // Whether the window's top-level requests are checked in the web process
    // (it has rules), and whether a web process has said it does so.
    bool guarded = false;
    bool guard_ready = false;

    gtk::SignalConnections signals;
};

namespace shell::gtk {

WebKitWebContext* ensure_context(App& app);
// The window that owns `view`, or nullptr (popups, views being torn down).
Window* window_for_view(App& app, WebKitWebView* view);
// Wires the hooks and shortcuts of `options` to a freshly created window.
void attach_web_view_handlers(Window::Native& native);
void handle_download_started(App& app, WebKitDownload* download);
// Has every web process load the shell's extension, when it is installed.
void install_navigation_guard(App& app, WebKitWebContext* context);
// Hands the window's rules to its web processes, present and to come.
void guard_window(Window::Native& native);
void unguard_window(Window::Native& native);
// Engine settings the shell chooses for every web view of its own.
void apply_engine_defaults(WebKitSettings* settings);

}  // namespace shell::gtk
