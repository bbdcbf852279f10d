#pragma once
// What the UI process and the shell's web-process extension tell each other.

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

}  // namespace shell::gtk
