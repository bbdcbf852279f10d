// The command bridge on WebKitGTK: its script in every page of a window, and
// the pages' requests refused with the reason the application's authority gives.

#include "gtk_backend.hpp"
#include "shell/bridge.hpp"

namespace shell::gtk {
namespace {

using Native = Window::Native;

// A page's command request, refused with the reason the authority gives.
void on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                       gpointer data) {
    auto& native = *static_cast<Native*>(data);
    // Stays the answer when the message is not a string, so the page's request gets a reply on
    // this path too.
    std::string refusal = "malformed command request";
    if (jsc_value_is_string(message)) {
        glib::Chars text(jsc_value_to_string(message));
        std::string origin;
        if (native.view != nullptr) {
            if (const char* uri = webkit_web_view_get_uri(native.view)) {
                auto security = webkit_security_origin_new_for_uri(uri);
                glib::Chars serialised(webkit_security_origin_to_string(security));
                webkit_security_origin_unref(security);
                if (serialised) origin = serialised.get();
            }
        }
        refusal = refuse_bridge_request(text ? text.get() : "", {native.label, native.label, origin},
                                        native.app->context().authority);
    }
    std::string encoded = encode_bridge_refusal(refusal);
    // The reply value has to live in a JavaScript context, so it borrows the message's own.
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), encoded.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

}  // namespace

WebKitUserContentManager* new_bridged_content() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string bridge(bridge_script());
    // Injected at document start, the script runs before the page's own scripts; subframes do not
    // get it. The null lists leave it unrestricted by address.
    WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    std::string channel(bridge_channel);
    // The null world name means the default script world, the one the script above runs in.
    // Registering only opens the channel; attach_bridge connects the handler that answers.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);
    return content;
}

// Needs `native.content` set already. The signal's detail must equal the channel name registered
// in new_bridged_content, or no request arrives. The handler keeps a bare pointer to `native`,
// which must outlive the connection.
void attach_bridge(Native& native) {
    std::string message_signal = "script-message-with-reply-received::" + std::string(bridge_channel);
    native.signals.add(native.content,
                       connect<void(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer)>(
                           native.content, message_signal.c_str(), on_bridge_message, &native));
}

}  // namespace shell::gtk
