// Loaded by the engine into each of its web processes: applies a window's
// navigation rules to its top-level requests and redirects before they leave.
//
// Why here and not elsewhere: the UI process's policy requests do not say
// which frame navigates, and judging later (the main resource starting, the
// address changing, the response) comes after the request has been sent. In
// the web process each request passes through "send-request" before it goes
// to the network, and the page knows its top-level document. Content rules
// would also act in time, but they express hosts as regular expressions in
// the engine's own dialect, compile asynchronously and fail a blocked load
// with an error page; the program's rule is these plain rules, matched here by
// the same code that answers its navigation hook.
//
// The UI process registers every page of the shell's views with their rules:
// each window's and each popup's. A guarded page also answers the view's
// responsiveness checks, from the page's main thread.

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <map>
#include <string>

#include "shell_gtk/glib.hpp"
#include "shell/navigation_rules.hpp"
#include "web_extension_protocol.hpp"

namespace {

struct Guard {
    shell::NavigationRules rules;
    bool attached = false;
};

// The web process runs one extension instance for its whole life.
std::map<std::uint64_t, Guard>& guards() {
    static std::map<std::uint64_t, Guard> table;
    return table;
}

std::optional<std::string_view> fetch_destination(WebKitURIRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* value = headers != nullptr ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected,
                         gpointer) {
    auto found = guards().find(webkit_web_page_get_id(page));
    if (found == guards().end()) return FALSE;
    const char* target = webkit_uri_request_get_uri(request);
    const char* page_uri = webkit_web_page_get_uri(page);
    if (target == nullptr) return FALSE;
    std::optional<std::string_view> source;
    if (redirected != nullptr) {
        const char* from = webkit_uri_response_get_uri(redirected);
        source = std::string_view(from != nullptr ? from : "");
    }
    if (!shell::gtk::is_top_level_document(fetch_destination(request), target, source,
                                      page_uri != nullptr ? page_uri : ""))
        return FALSE;
    // A target that does not parse goes ahead, as it does past the hook.
    auto url = shell::Url::parse(target);
    if (!url || found->second.rules.allows(*url)) return FALSE;
    std::string refused = shell::gtk::refused_navigation_uri(target);
    webkit_uri_request_set_uri(request, refused.c_str());
    return FALSE;
}

void tell_view_guarded(WebKitWebPage* page) {
    WebKitUserMessage* message =
        webkit_user_message_new(std::string(shell::gtk::guard_ready_message).c_str(), nullptr);
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
    const char* name = webkit_user_message_get_name(message);
    if (shell::gtk::responsiveness_check_message != name) return FALSE;
    webkit_user_message_send_reply(message, webkit_user_message_new(name, nullptr));
    return TRUE;
}

void attach(WebKitWebPage* page, Guard& guard) {
    if (guard.attached) return;
    guard.attached = true;
    shell::glib::connect<gboolean(WebKitWebPage*, WebKitURIRequest*, WebKitURIResponse*, gpointer)>(
        page, "send-request", on_send_request, nullptr);
    shell::glib::connect<gboolean(WebKitWebPage*, WebKitUserMessage*, gpointer)>(page, "user-message-received",
                                                                                on_page_message, nullptr);
    tell_view_guarded(page);
}

// Malformed rules guard the page all the same, with nothing allowed.
void register_page(WebKitWebExtension* extension, std::uint64_t page_id, const char* rules_text) {
    auto rules = shell::NavigationRules::parse(rules_text != nullptr ? rules_text : "");
    Guard& guard = guards()[page_id];
    guard.rules = rules ? std::move(*rules) : shell::NavigationRules{};
    if (WebKitWebPage* page = webkit_web_extension_get_page(extension, page_id)) attach(page, guard);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    auto found = guards().find(webkit_web_page_get_id(page));
    if (found != guards().end()) {
        found->second.attached = false;  // a page id seen again belongs to a new page object
        attach(page, found->second);
    }
}

// Windows created after this process started are announced to it.
gboolean on_user_message(WebKitWebExtension* extension, WebKitUserMessage* message, gpointer) {
    if (shell::gtk::guard_page_message != webkit_user_message_get_name(message)) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ts)"))) return TRUE;
    guint64 page_id = 0;
    const char* rules = nullptr;
    g_variant_get(parameters, "(t&s)", &page_id, &rules);
    register_page(extension, page_id, rules);
    return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                              GVariant* data) {
    if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE("a{ts}"))) {
        GVariantIter iter;
        g_variant_iter_init(&iter, data);
        guint64 page_id = 0;
        const char* rules = nullptr;
        while (g_variant_iter_next(&iter, "{t&s}", &page_id, &rules)) register_page(extension, page_id, rules);
    }
    shell::glib::connect<void(WebKitWebExtension*, WebKitWebPage*, gpointer)>(extension, "page-created",
                                                                             on_page_created, nullptr);
    shell::glib::connect<gboolean(WebKitWebExtension*, WebKitUserMessage*, gpointer)>(
        extension, "user-message-received", on_user_message, nullptr);
}
