#pragma once
// Backend state shared by the GTK files.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/recovery_budget.hpp"
#include "shell/window.hpp"
#include "shell_gtk/glib.hpp"

namespace shell::gtk {

// Every signal of the backend is connected through these.
using glib::connect;
using glib::connect_after;
using glib::connect_object;
using glib::SignalConnections;

// Whether a view's top-level requests are judged in its web process.
enum class Guard {
    pending,  // the page is registered; its web process has not said it guards it yet
    active,   // the web process refuses what the rules refuse, before the request leaves
};

// The navigation state of one web view: a shell window's own, or a popup's.
// Popups keep copies of their window's hooks and rules: they may outlive it.
struct ViewNavigation {
    App* app = nullptr;
    WebKitWebView* view = nullptr;
    GtkWindow* popup = nullptr;  // the window around a popup's view (GTK's toplevel list owns it)
    NavigationHook navigation;
    NavigationRules rules;
    NewWindowHook new_window;
    Guard guard = Guard::pending;
    bool shown_page = false;  // a page other than the empty one has been committed
    // A popup's recoveries from lost web processes, as its window has them (gtk_process_recovery.cpp).
    std::optional<RecoveryBudget> recoveries;
    SignalConnections signals;
};

class DownloadBar;
struct UnresponsivePage;
// Defined with the question, which owns a timer and a dialog.
struct UnresponsivePageDeleter {
    void operator()(UnresponsivePage* page) const;
};
// Defined with the bar, so the files that only hold one need not see it.
struct DownloadBarDeleter {
    void operator()(DownloadBar* bar) const;
};
}  // namespace shell::gtk

struct shell::App::Native {
    App* app = nullptr;
    glib::Object<WebKitWebContext> context;  // created on first use
    GMainLoop* loop = nullptr;                 // the running loop, while run() is inside it
    // The display connection is gone: the windows can no longer be asked
    // anything that needs the display server.
    bool display_lost = false;
    // Rules of the guarded views (windows and popups) by page id, for each web process to come.
    std::map<guint64, std::string> guarded_pages;
    // The spell checker's dictionaries were asked for (on the first text field).
    bool spelling_loaded = false;
    // No GPU to composite with: the engine paints in software, decided once at start.
    bool paint_in_software = false;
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
    std::unique_ptr<gtk::DownloadBar, gtk::DownloadBarDeleter> downloads;  // its widgets belong to `window`

    // Window manager state, as the last window-state-event reported it.
    bool minimized = false;
    bool fullscreen = false;
    // Last geometry reported, to turn configure events into moves and resizes.
    std::optional<Position> position;
    std::optional<Size> size;
    bool destroyed = false;
    std::unique_ptr<gtk::ViewNavigation> navigation;  // gtk_navigation.cpp
    // Lost web processes the window brings its page back from, within a
    // stretch of time: a page that brings down each new one is not reloaded
    // for ever (gtk_process_recovery.cpp).
    std::optional<RecoveryBudget> web_process_recoveries;
    // The question about a page that does not respond (gtk_unresponsive_page.cpp).
    std::unique_ptr<gtk::UnresponsivePage, gtk::UnresponsivePageDeleter> unresponsive;

    gtk::SignalConnections signals;
};

namespace shell::gtk {

WebKitWebContext* ensure_context(App& app);
// The window that owns `view`, or nullptr (popups, views being torn down).
Window* window_for_view(App& app, WebKitWebView* view);
// The window manager's events become the window's events (gtk_window_events.cpp).
void attach_window_events(Window::Native& native);
// A lost web process takes the page to a new one (gtk_process_recovery.cpp).
void attach_process_recovery(Window::Native& native);
// The same for a popup, within a budget of its own.
void attach_popup_recovery(ViewNavigation& popup);
// A top-level load without an answer from its server shows the program's
// no-connection notice (gtk_connection_notice.cpp).
void attach_connection_notice(Window::Native& native);
// A page that has not responded for a while brings the question to wait or
// reload (gtk_unresponsive_page.cpp).
void attach_unresponsive_question(Window::Native& native);
// A content manager whose pages get the command bridge, for a new view; the
// caller owns it (gtk_bridge.cpp).
WebKitUserContentManager* new_bridged_content();
// Answers the command requests of the window's pages.
void attach_bridge(Window::Native& native);
void handle_download_started(App& app, WebKitDownload* download);
// Puts `view` above the window's download bar; returns the widget for the window.
GtkWidget* with_download_bar(Window::Native& native, GtkWidget* view);
// The web processes' half of the navigation guard is installed beside the
// shell: without it nothing would stop a refused request in time, and no
// window can be shown.
Result<> find_navigation_guard();
// Has every web process load the shell's extension.
void install_navigation_guard(App& app, WebKitWebContext* context);
// Hands the window's rules to its web processes and takes over the view's
// navigation signals, before the first load; detached when the window goes.
void attach_navigation(Window::Native& native);
void detach_navigation(Window::Native& native);
// Engine settings the shell chooses for every web view of its own.
void apply_engine_defaults(App& app, WebKitSettings* settings);
// Paints `view` and its window in `color` until the first page paints, and
// under the pages of `local_origin`; other pages get the engine's white.
void set_background(WebKitWebView* view, GtkWidget* window, Color color, std::string local_origin);
// Has the application's spell checking languages applied the first time a
// page of the window focuses a text field.
void offer_spell_checking(Window::Native& native);

}  // namespace shell::gtk
