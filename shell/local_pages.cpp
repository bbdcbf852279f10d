#include "shell/local_pages.hpp"

namespace shell {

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

}  // namespace shell
