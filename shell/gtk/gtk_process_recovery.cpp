// A page whose web process is lost is shown again in a new one, within the
// window's recovery budget; past it, the window says so with its failure
// notice, whose button loads the page again.

#include "gtk_backend.hpp"
#include "shell/local_pages.hpp"
#include "shell/notice_pages.hpp"

namespace shell::gtk {
namespace {

using Native = Window::Native;

// The page is loaded again in a new process within the budget; past it the
// failure notice stands in for it, and its button loads it again.
void recover(App& app, WebKitWebView* view, RecoveryBudget& budget, const std::string& start_page) {
    const char* shown = webkit_web_view_get_uri(view);
    const bool has_page = shown != nullptr && *shown != '\0' && std::string_view(shown) != "about:blank";
    const Config& config = app.context().config;
    if (!budget.spend(RecoveryBudget::Clock::now())) {
        std::string page = failure_notice_page(config.texts);
        std::string under = has_page ? std::string(shown) : local_pages(config).url(start_page);
        webkit_web_view_load_alternate_html(view, page.c_str(), under.c_str(), under.c_str());
    } else if (has_page) {
        webkit_web_view_reload(view);
    } else {
        std::string start = local_pages(config).url(start_page);
        webkit_web_view_load_uri(view, start.c_str());
    }
}

// The page's web process crashed or went over its memory limit: the view
// would show its last frame for good, with no script running. The page is
// loaded again in a new process (the start page, where it had not shown one).
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& native = *static_cast<Native*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || native.destroyed) return;
    recover(*native.app, view, *native.web_process_recoveries, native.options.start_page);
}

// A popup that had shown nothing has nothing to bring back: the window's start page is not its own.
void on_popup_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& popup = *static_cast<ViewNavigation*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || popup.view == nullptr || !popup.shown_page) return;
    recover(*popup.app, view, *popup.recoveries, "");
}

}  // namespace

void attach_process_recovery(Native& native) {
    const RecoverySettings& settings = native.app->recovery_settings();
    native.web_process_recoveries.emplace(settings.recoveries, settings.recovery_stretch);
    WebKitWebView* view = native.view;
    native.signals.add(view, connect<void(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)>(
                                 view, "web-process-terminated", on_web_process_terminated, &native));
}

}  // namespace shell::gtk

namespace shell::gtk {

void attach_popup_recovery(ViewNavigation& popup) {
    const RecoverySettings& settings = popup.app->recovery_settings();
    popup.recoveries.emplace(settings.recoveries, settings.recovery_stretch);
    popup.signals.add(popup.view, connect<void(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)>(
                                      popup.view, "web-process-terminated", on_popup_process_terminated, &popup));
}

}  // namespace shell::gtk
