#pragma once
// What the UI process and the shell's web-process extension tell each other.

#include <optional>
#include <string>
#include <string_view>

namespace shell::gtk {

// The folder beside the module holding the shell where its extensions are looked for.
inline constexpr std::string_view web_extensions_folder = "web-extensions";
// UI -> web process, to every extension: "(ts)", a page id and its rules
// (NavigationRules::serialise). The same pairs, as "a{ts}", are each web
// process's initialisation data.
inline constexpr std::string_view guard_page_message = "shell.navigation-guard.page";
// Web process -> view, no parameters: the view's page is guarded there.
inline constexpr std::string_view guard_ready_message = "shell.navigation-guard.ready";
// View -> its page, no parameters: answered with the same name as soon as the
// page's main thread takes it, which a long script or a stopped process delays.
inline constexpr std::string_view responsiveness_check_message = "shell.page.responsiveness-check";

// A refused top-level request is rewritten to this scheme, which the engine
// cannot load: the load fails at once, before anything leaves the machine, and
// the page being shown stays (an emptied request would replace it with a
// blank one). The refused address follows the colon unchanged.
inline constexpr std::string_view refused_navigation_scheme = "shell-refused";
[[nodiscard]] std::string refused_navigation_uri(std::string_view target);
// The refused address inside `uri`, when `uri` is one of those rewrites.
[[nodiscard]] std::optional<std::string_view> refused_navigation_target(std::string_view uri);

// Whether a request that a page's web process is about to send loads the
// page's top-level document. `fetch_destination` is the request's
// Sec-Fetch-Dest header, which the engine sets (pages cannot) on requests to
// trustworthy origins and which then settles it: "document" is only ever the
// top level. Without it, the request (or, for a redirect, the address it was
// redirected from) must be the address the page is provisionally loading.
[[nodiscard]] bool is_top_level_document(std::optional<std::string_view> fetch_destination,
                                         std::string_view requested, std::optional<std::string_view> redirected_from,
                                         std::string_view page_uri);

}  // namespace shell::gtk
