// Placeholder until the URL parser lands.
#include "shell/url.hpp"

namespace shell {

std::optional<Url> Url::parse(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string scheme(text.substr(0, colon));
    std::optional<std::string> host;
    if (text.substr(colon + 1, 2) == "//") {
        auto rest = text.substr(colon + 3);
        host = std::string(rest.substr(0, rest.find_first_of("/?#:")));
    }
    return Url(std::move(scheme), std::move(host), std::string(text));
}

}  // namespace shell
