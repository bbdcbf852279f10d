// A top-level load of the window that gets no answer from its server shows
// the program's no-connection notice in place of the engine's error page.
// The notice is shown under the address that failed, as WebKit keeps the
// history of an error page: reloading it loads that address again, through
// the window's navigation rules, and the notice leaves no entry of its own.
// Popups keep the engine's page: they are short-lived and hold no work.

#include "gtk_backend.hpp"
#include "shell/local_pages.hpp"
#include "shell/notice_pages.hpp"
#include "web_extension/web_extension_protocol.hpp"

namespace shell::gtk {
namespace {

// libsoup's and GIO's errors as WebKitGTK hands them on, by what they say of the server.
LoadFailure failure_of(const GError* error) {
    if (error == nullptr) return LoadFailure::other;
    if (error->domain == G_TLS_ERROR) return LoadFailure::tls;
    if (error->domain == G_RESOLVER_ERROR) return LoadFailure::name_not_found;
    if (error->domain == WEBKIT_NETWORK_ERROR)
        return error->code == WEBKIT_NETWORK_ERROR_CANCELLED ? LoadFailure::cancelled
               : error->code == WEBKIT_NETWORK_ERROR_TRANSPORT ? LoadFailure::reset
                                                                : LoadFailure::other;
    if (error->domain != G_IO_ERROR) return LoadFailure::other;
    switch (error->code) {
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_PROXY_FAILED:  // the proxy could not reach the server
            return LoadFailure::refused;
        case G_IO_ERROR_HOST_NOT_FOUND:
            return LoadFailure::name_not_found;
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return LoadFailure::no_network;
        case G_IO_ERROR_TIMED_OUT:
            return LoadFailure::timed_out;
        case G_IO_ERROR_CONNECTION_CLOSED:  // also "broken pipe"
        case G_IO_ERROR_PARTIAL_INPUT:      // closed before the answer: "Connection terminated unexpectedly"
        case G_IO_ERROR_NOT_CONNECTED:
            return LoadFailure::reset;
        case G_IO_ERROR_CANCELLED:
            return LoadFailure::cancelled;
        default:
            return LoadFailure::other;
    }
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
    auto& native = *static_cast<Window::Native*>(data);
    if (native.destroyed || uri == nullptr || !is_without_answer(failure_of(error))) return FALSE;
    // The navigation room answers for loads its guard refused.
    if (refused_navigation_target(uri)) return FALSE;
    auto url = Url::parse(uri);
    if (!url || !native.options.navigation_rules || !native.options.navigation_rules->allows(*url) ||
        is_local_page(native.app->context().config, uri))
        return FALSE;
    std::string page = connection_notice_page(native.app->context().config.texts);
    webkit_web_view_load_alternate_html(view, page.c_str(), uri, uri);
    return TRUE;
}

}  // namespace

void attach_connection_notice(Window::Native& native) {
    native.signals.add(native.view, connect<gboolean(WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer)>(
                                        native.view, "load-failed", on_load_failed, &native));
}

}  // namespace shell::gtk
