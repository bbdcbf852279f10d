// A page whose web process is lost is shown again in a new one.

#include "gtk_backend.hpp"
#include "shell/local_pages.hpp"

namespace shell::gtk {
namespace {

using Native = Window::Native;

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
        std::string start = local_pages(native.app->context().config).url(native.options.start_page);
        webkit_web_view_load_uri(view, start.c_str());
    }
}

}  // namespace

void attach_process_recovery(Native& native) {
    WebKitWebView* view = native.view;
    auto& s = native.signals;
    s.add(view, connect<void(WebKitWebView*, WebKitLoadEvent, gpointer)>(view, "load-changed", on_load_changed,
                                                                         &native));
    s.add(view, connect<void(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)>(
                    view, "web-process-terminated", on_web_process_terminated, &native));
}

}  // namespace shell::gtk
