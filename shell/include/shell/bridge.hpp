#pragma once
// The command bridge: how a page asks for a native command by name. Pages are
// granted no command, so every request is refused: with the authority's
// reason, or, when malformed, without reaching it.

#include <cstddef>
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

// Where a request comes from.
struct BridgeCaller {
    std::string_view window;
    std::string_view webview;
    std::string_view origin;
};

// Decides one request `{"cmd": "...", "args": {...}}` and gives the text of
// its refusal: the shell runs no command code, so even a command the
// authority grants is not found. The text names the command where the
// request has one.
[[nodiscard]] std::string refuse_bridge_request(std::string_view request, const BridgeCaller& caller,
                                                const Authority& authority);

// The refusal as the page's script reads it: {"ok": false, "error": "..."}.
[[nodiscard]] std::string encode_bridge_refusal(std::string_view error);

// The commands the shell itself publishes (application, windows, web views,
// events, paths, images, resources, menus, tray icon).
[[nodiscard]] std::vector<std::string> core_commands();

}  // namespace shell
