#pragma once
// A URL as the engine serialises it (WHATWG form), split into the parts that
// policy decisions read. Parsing is strict: text that is not an absolute URL
// with a valid scheme yields nothing, so callers deny by default.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

class Url {
public:
    // Scheme lower-cased; host lower-cased (ASCII), without user information
    // or port, IPv6 literals kept in brackets. http, https, ws, wss and ftp
    // always have a non-empty host; file always has one, possibly empty;
    // other schemes have one only after "//". Returns nothing for relative
    // references, control characters, an invalid scheme or a malformed
    // authority (bad host characters, unbalanced brackets, bad port).
    [[nodiscard]] static std::optional<Url> parse(std::string_view text);

    [[nodiscard]] std::string_view scheme() const noexcept { return scheme_; }
    // The serialised host, or nothing when the URL has none ("mailto:", "about:blank").
    [[nodiscard]] const std::optional<std::string>& host() const noexcept { return host_; }
    // The host, or the empty text when there is none.
    [[nodiscard]] std::string_view host_or_empty() const noexcept {
        return host_ ? std::string_view(*host_) : std::string_view();
    }
    // The whole serialised URL, query and fragment included.
    [[nodiscard]] std::string_view text() const noexcept { return text_; }

private:
    Url(std::string scheme, std::optional<std::string> host, std::string text)
        : scheme_(std::move(scheme)), host_(std::move(host)), text_(std::move(text)) {}

    std::string scheme_;
    std::optional<std::string> host_;
    std::string text_;
};

}  // namespace shell
