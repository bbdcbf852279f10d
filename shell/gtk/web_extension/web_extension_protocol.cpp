/*
 * Wraps a refused address in a marker scheme, unwraps it again, and tells page loads from other
 * requests by header or address.
 */
#include "web_extension_protocol.hpp"

namespace shell::gtk {

std::string refused_navigation_uri(std::string_view target) {
    std::string out(refused_navigation_scheme);
    out += ':';
    out += target;
    return out;
}

std::optional<std::string_view> refused_navigation_target(std::string_view uri) {
    // The size test keeps the colon's index in range; a bare "shell-refused:" passes and yields an
    // empty target.
    if (uri.size() <= refused_navigation_scheme.size() || !uri.starts_with(refused_navigation_scheme) ||
        uri[refused_navigation_scheme.size()] != ':')
        return std::nullopt;
    // A view into the caller's text, valid only while that lives.
    return uri.substr(refused_navigation_scheme.size() + 1);
}

bool is_top_level_document(std::optional<std::string_view> fetch_destination, std::string_view requested,
                           std::optional<std::string_view> redirected_from, std::string_view page_uri) {
    // A present header decides alone: "iframe" gives false even when the addresses match.
    if (fetch_destination) return *fetch_destination == "document";
    return (redirected_from ? *redirected_from : requested) == page_uri;
}

}  // namespace shell::gtk
