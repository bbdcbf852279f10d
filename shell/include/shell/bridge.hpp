#pragma once
// The command bridge: how a page asks for a native command by name. Every
// request is put to the permission authority before any command code runs;
// malformed requests are refused without reaching it.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permissions.hpp"

namespace shell {

// Largest request text the bridge reads; anything longer is refused unread.
inline constexpr std::size_t bridge_request_limit = 64 * 1024;

// Name of the engine's message channel, and the script every page gets:
// `window.__shell.invoke(command, args)` returns a promise.
inline constexpr std::string_view bridge_channel = "shell";
[[nodiscard]] std::string_view bridge_script();

struct BridgeReply {
    bool ok = false;
    std::string value;  // JSON text on success, the error text otherwise
};

// A command's code: takes the JSON arguments, answers with a reply.
using CommandHandler = std::function<BridgeReply(std::string_view args_json)>;
using CommandHandlers = std::map<std::string, CommandHandler, std::less<>>;

// Where a request comes from.
struct BridgeCaller {
    std::string_view window;
    std::string_view webview;
    std::string_view origin;
};

// Decides and, when granted, runs one request `{"cmd": "...", "args": {...}}`.
[[nodiscard]] BridgeReply handle_bridge_request(std::string_view request, const BridgeCaller& caller,
                                                const Authority& authority, const CommandHandlers& handlers);

// The reply as the page's script reads it: {"ok": true, "value": ...} or
// {"ok": false, "error": "..."}.
[[nodiscard]] std::string encode_bridge_reply(const BridgeReply& reply);

// The commands the shell itself publishes (application, windows, web views,
// events, paths, images, resources, menus, tray icon).
[[nodiscard]] std::vector<std::string> core_commands();

}  // namespace shell
