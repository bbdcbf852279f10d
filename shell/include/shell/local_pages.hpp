#pragma once
// Where the shell serves a program's local pages (its asset table): a fact of
// the platform's engine, which programs ask for rather than restate.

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

}  // namespace shell
