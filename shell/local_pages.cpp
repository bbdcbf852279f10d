#include "shell/local_pages.hpp"

#include <algorithm>

namespace shell {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string local_origin(const Config& config) {
#ifdef _WIN32
    return "http://" + config.local_scheme + "." + config.local_host;
#else
    return config.local_scheme + "://" + config.local_host;
#endif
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
    return path_on_origin(local_origin(config), url).has_value();
}

}  // namespace shell
