#include "shell/local_pages.hpp"

#include <algorithm>

namespace shell {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string LocalPages::url(std::string_view path) const {
    std::string out = origin;
    out += '/';
    out += path;
    return out;
}

LocalPages local_pages(const Config& config) {
    LocalPages pages;
    pages.host = config.local_scheme + "." + config.local_host;
#ifdef _WIN32
    // WebView2's pages come over http from a host whose requests the shell
    // answers itself (win32_local_pages.cpp); a custom scheme there would be
    // no secure origin.
    pages.origin = "http://" + pages.host;
#else
    // Registered with WebKit and marked secure (gtk_app.cpp).
    pages.scheme = config.local_scheme;
    pages.origin = config.local_scheme + "://" + config.local_host;
#endif
    return pages;
}

std::optional<std::string_view> path_on_origin(std::string_view origin, std::string_view url) {
    if (url.size() < origin.size() ||
        !std::ranges::equal(url.substr(0, origin.size()), origin,
                            [](char a, char b) { return ascii_lower(a) == ascii_lower(b); }))
        return std::nullopt;
    const std::string_view rest = url.substr(origin.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
    return rest.substr(0, rest.find_first_of("?#"));
}

bool is_local_page(const Config& config, std::string_view url) {
    return path_on_origin(local_pages(config).origin, url).has_value();
}

}  // namespace shell
