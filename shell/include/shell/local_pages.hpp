#pragma once
// Where the shell serves the application's local pages, and whether an
// address is one of them: every backend asks here.

#include <optional>
#include <string>
#include <string_view>

#include "shell/context.hpp"

namespace shell {

// The origin of the local pages, from the configuration's scheme and host:
// "korvena://localhost" where the engine takes a custom scheme (WebKitGTK);
// "http://korvena.localhost" where it takes none (WebView2).
[[nodiscard]] std::string local_origin(const Config& config);

// The path of `url` ("/index.html"; empty for the bare origin), without
// query or fragment, when `url` is on `origin`; nothing otherwise. Scheme
// and host compare without regard to case; a port makes another origin.
[[nodiscard]] std::optional<std::string_view> path_on_origin(std::string_view origin, std::string_view url);

// Whether `url` is on the origin of the local pages.
[[nodiscard]] bool is_local_page(const Config& config, std::string_view url);

}  // namespace shell
