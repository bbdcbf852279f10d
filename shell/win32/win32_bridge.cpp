// The command bridge on WebView2: its script in every page of a window, and
// the pages' web messages answered per the application's authority.

#include <windows.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/bridge.hpp"
#include "shell/win32/text.hpp"
#include "win32_native.hpp"
#include "win32_webview.hpp"

namespace shell::win32 {
namespace {

using Native = Window::Native;

// Replies carry the id of the request they answer and the token of the
// document that asked: ids restart with each document, and a reply that
// arrives after a navigation is not the new page's. Page script cannot swap
// the entry point.
constexpr std::string_view bridge_script_text = R"js((() => {
  const channel = window.chrome && window.chrome.webview;
  if (!channel || window.__shell) return;
  const doc = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16).padStart(8, '0')).join('');
  let last = 0;
  const waiting = new Map();
  channel.addEventListener('message', (event) => {
    if (typeof event.data !== 'string') return;
    let message;
    try { message = JSON.parse(event.data); } catch { return; }
    if (!message || message.doc !== doc) return;
    const entry = waiting.get(message.id);
    if (!entry) return;
    waiting.delete(message.id);
    if (message.reply.ok) entry.resolve(message.reply.value);
    else entry.reject(new Error(message.reply.error));
  });
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = ++last;
    waiting.set(id, { resolve, reject });
    channel.postMessage(JSON.stringify({ id, doc, cmd, args }));
  });
  Object.defineProperty(window, '__shell', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false,
  });
})();)js";

// The serialised origin of an absolute URL; empty when it has no authority.
std::string origin_of(std::string_view uri) {
    auto url = Url::parse(uri);
    if (!url || !url->host()) return {};
    std::string_view text = url->text();
    auto authority = text.find("://");
    if (authority == std::string_view::npos) return {};
    auto end = text.find_first_of("/?#", authority + 3);
    return std::string(text.substr(0, end));
}

// The asking document's token: short, of letters and digits only, or nothing.
std::optional<std::string> document_token(const nlohmann::json& request) {
    auto found = request.find("doc");
    if (found == request.end() || !found->is_string()) return std::nullopt;
    const auto& token = found->get_ref<const std::string&>();
    if (token.empty() || token.size() > 64) return std::nullopt;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
    return token;
}

// `view` raised the event: the window's own view or a popup's.
HRESULT on_web_message(Native& native, ICoreWebView2& view, ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (!native.webview) return S_OK;
    CoString text;
    CoString source;
    args->get_Source(source.put());
    // The engine posts a reply to the document shown now. Another origin's gets
    // nothing; a later document of the same origin tells the reply from its
    // own by the asking document's token.
    const std::string origin = origin_of(text_of(source));
    CoString shown;
    if (FAILED(view.get_Source(shown.put())) || origin != origin_of(text_of(shown))) return S_OK;
    std::string refusal = "malformed command request";
    std::string id = "null";
    std::optional<std::string> doc;
    if (SUCCEEDED(args->TryGetWebMessageAsString(text.put()))) {
        std::string request = text_of(text);
        if (request.size() <= bridge_request_limit) {
            auto parsed = nlohmann::json::parse(request, nullptr, false);
            if (parsed.is_object()) {
                auto found = parsed.find("id");
                if (found != parsed.end() && found->is_number_integer()) id = found->dump();
                doc = document_token(parsed);
            }
        }
        refusal = refuse_bridge_request(request, {native.label, native.label, origin},
                                        native.app->context().authority);
    }
    std::string reply = "{\"id\":" + id;
    if (doc) reply += ",\"doc\":\"" + *doc + "\"";
    reply += ",\"reply\":" + encode_bridge_refusal(refusal) + "}";
    view.PostWebMessageAsString(to_wide(reply).c_str());
    return S_OK;
}

}  // namespace

Result<> attach_bridge(Native& native, ICoreWebView2& view) {
    auto subscribed = subscribe<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2WebMessageReceivedEventArgs>(
        view, &ICoreWebView2::add_WebMessageReceived, IID_ICoreWebView2WebMessageReceivedEventHandler,
        "add_WebMessageReceived",
        // The view holds the handler, so it outlives every call.
        [state = &native, sender = &view](ICoreWebView2WebMessageReceivedEventArgs* args) {
            return on_web_message(*state, *sender, args);
        });
    if (!subscribed) return subscribed;
    std::wstring script = to_wide(bridge_script_text);
    if (HRESULT r = view.AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr); FAILED(r))
        return std::unexpected(engine_error(r, "AddScriptToExecuteOnDocumentCreated"));
    return {};
}

}  // namespace shell::win32
