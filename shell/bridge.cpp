/*
 * Holds the page's side of the command channel and the program's refusals to it. The script sends
 * a command name and arguments as JSON text and unpacks the JSON reply. A request is checked step
 * by step for the reason to refuse it, and that text can be encoded as the reply the script turns
 * into an error. The built-in command names are listed here too.
 */
#include "shell/bridge.hpp"

#include <nlohmann/json.hpp>

namespace shell {

// The script does nothing without the message handler or when __shell already exists; redefining
// the locked property would throw. A reply with a false ok rejects the caller's promise with its
// error text.
std::string_view bridge_script() {
    // Frozen and non-writable so page script cannot swap the entry point.
    return R"js((() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shell;
  if (!channel || window.__shell) return;
  const invoke = (cmd, args = {}) =>
    channel.postMessage(JSON.stringify({ cmd, args })).then((text) => {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw new Error(reply.error);
    });
  Object.defineProperty(window, '__shell', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false,
  });
})();)js";
}

// Gives {"ok":false,"error":"..."}, the shape in which the script looks for ok and then error.
std::string encode_bridge_refusal(std::string_view error) {
    nlohmann::json out{{"ok", false}, {"error", error}};
    // Replace invalid UTF-8 rather than fail: error texts quote page input.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Returns a refusal text on every path; no command is run here.
std::string refuse_bridge_request(std::string_view request, const BridgeCaller& caller,
                                  const Authority& authority) {
    // Checked before parsing, so an oversized request costs no parse. A request of exactly the
    // limit still passes.
    if (request.size() > bridge_request_limit) return "command request too large";
    // The false turns off exceptions: bad JSON comes back as a discarded value, which the next
    // line tests.
    auto parsed = nlohmann::json::parse(request, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return "malformed command request";
    auto name = parsed.find("cmd");
    // The order matters: get_ref throws if the value is not a string, so the type is tested first.
    if (name == parsed.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        return "command request without a command name";
    const std::string& command = name->get_ref<const std::string&>();

    // Permission is decided first, so a caller without it is told "not allowed" whether or not the
    // command exists. Any other decision ends in "not found".
    if (authority.decide({command, caller.window, caller.webview, caller.origin}) == CommandDecision::not_allowed)
        return "command " + command + " not allowed";
    return "command " + command + " not found";
}

std::vector<std::string> core_commands() {
    // area, then the commands of the area
    static const std::pair<std::string_view, std::vector<std::string_view>> areas[] = {
        {"app", {"version", "name", "identifier", "default_window_icon", "set_theme", "show", "hide"}},
        {"window", {"create", "close", "destroy", "show", "hide", "minimize", "unminimize", "maximize",
                    "unmaximize", "toggle_maximize", "set_focus", "set_title", "title", "set_size",
                    "inner_size", "outer_size", "set_position", "inner_position", "outer_position",
                    "set_fullscreen", "is_fullscreen", "set_decorations", "is_decorated", "is_maximized",
                    "is_minimized", "is_visible", "set_min_size", "set_max_size", "set_always_on_top",
                    "set_icon", "start_dragging", "available_monitors", "current_monitor",
                    "primary_monitor", "scale_factor", "theme", "request_user_attention"}},
        {"webview", {"create", "close", "set_size", "set_position", "set_focus", "reparent", "print",
                     "set_zoom", "clear_browsing_data", "get_all", "set_background_color"}},
        {"event", {"listen", "unlisten", "emit", "emit_to"}},
        {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
                  "is_absolute"}},
        {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"resources", {"close"}},
        {"menu", {"new", "append", "prepend", "insert", "remove", "items", "get", "popup",
                  "set_as_app_menu", "set_as_window_menu", "set_text", "set_enabled", "set_checked"}},
        {"tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                  "set_visible"}},
    };
    std::vector<std::string> out;
    // The area prefix keeps equal names apart: "close" becomes window.close, webview.close and
    // resources.close.
    for (const auto& [area, commands] : areas)
        for (std::string_view command : commands) out.push_back(std::string(area) + "." + std::string(command));
    return out;
}

}  // namespace shell
