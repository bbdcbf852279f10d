// What the engine cannot show, or what the server marks as an attachment, is
// saved as a download instead of being dropped.

#include "gtk_backend.hpp"

namespace shell::gtk {
namespace {

// Returning FALSE leaves the decision to WebKit's default handling; TRUE says it has been made
// here.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Frames and subresources are left alone, so an attachment in an iframe is not handled here.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    bool attachment = false;
    WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
    // The headers may be null, as for responses that did not come over HTTP.
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(answer)) {
        char* disposition = nullptr;
        if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
            // The parser splits off parameters: "Attachment; filename=a.pdf" yields "Attachment",
            // which matches because case is ignored.
            attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
            g_free(disposition);
        }
    }
    if (attachment || !webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// Registering the handler in native.signals lets it be disconnected together with the window's
// others.
void download_unshown_responses(Window::Native& native) {
    using Handler = gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    WebKitWebView* view = native.view;
    native.signals.add(view, connect<Handler>(view, "decide-policy", on_decide_policy, &native));
}

}  // namespace shell::gtk
