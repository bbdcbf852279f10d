#pragma once
// Where the shell serves a program's local pages (its asset table), a fact of
// the platform's engine that programs ask for rather than restate, and
// whether an address is one of them: every backend asks here.

#include <optional>
#include <string>
#include <string_view>

#include "shell/context.hpp"

namespace shell {

struct LocalPages {
    // The scheme of the shell's own that the pages are served on ("example"),
    // where the engine lets it have one (WebKitGTK); nothing on WebView2.
    std::optional<std::string> scheme;
    // The local shell host ("example.localhost"): where the pages are served
    // over http when there is no scheme of the shell's own.
    std::string host;
    // Where the pages are: "example://localhost" or "http://example.localhost".
    std::string origin;

    // The address of the page at `path`, which has no leading '/'.
    [[nodiscard]] std::string url(std::string_view path) const;
};

// From the configuration's local scheme and host.
[[nodiscard]] LocalPages local_pages(const Config& config);

// The path of `url` ("/index.html"; empty for the bare origin), without
// query or fragment, when `url` is on `origin`; nothing otherwise. Scheme
// and host compare without regard to case; a port makes another origin.
[[nodiscard]] std::optional<std::string_view> path_on_origin(std::string_view origin, std::string_view url);

// Whether `url` is on the origin of the local pages.
[[nodiscard]] bool is_local_page(const Config& config, std::string_view url);

}  // namespace shell
