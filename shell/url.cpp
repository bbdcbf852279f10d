/*
 * Checks a URL and extracts its lower-cased scheme and host, keeping the full text as given.
 * Url::parse cuts off the scheme, then the authority after "//", and hands the latter to
 * parse_authority, which separates user info, host and port and validates host and port. Malformed
 * input gives nullopt. Path, query and fragment are not examined beyond the ban on control
 * characters over the whole text.
 */
#include "shell/url.hpp"

#include <array>
#include <cstdint>

namespace shell {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_control(char c) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and compare as
    // less than 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = ascii_lower(c);
    return out;
}

// Expects a scheme that is already lowered, as Url::parse supplies it.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !is_alpha(scheme.front())) return false;
    for (char c : scheme) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Code points a host may never contain; domains (special schemes) also refuse
// '%' since the engine has already decoded and IDNA-mapped them.
bool forbidden_in_host(char c, bool special) {
    switch (c) {
        case ' ': case '#': case '/': case ':': case '<': case '>': case '?':
        case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        case '%':
            return special;
        default:
            return is_control(c) || static_cast<unsigned char>(c) >= 0x80;
    }
}

// The IPv6 address grammar of the URL standard: eight 16-bit pieces, at most
// one "::" and an optional dotted IPv4 tail.
bool valid_ipv6(std::string_view text) {
    // pointer is the read position and piece counts the 16-bit groups seen so far, with "::"
    // counted as one.
    std::size_t pointer = 0;
    int piece = 0;
    bool compressed = false;
    // Reading past the end gives a NUL, which is neither digit, colon nor dot, so the look-ahead
    // below needs no bounds checks.
    auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };

    // A leading colon is valid just as half of "::", which is consumed here whole.
    if (at(0) == ':') {
        if (at(1) != ':') return false;
        pointer = 2;
        ++piece;
        compressed = true;
    }
    while (pointer < text.size()) {
        if (piece == 8) return false;
        // The colon after a group is consumed with that group, so one found here is the second of
        // "::".
        if (at(pointer) == ':') {
            if (compressed) return false;
            ++pointer;
            ++piece;
            compressed = true;
            continue;
        }
        std::size_t length = 0;
        while (length < 4 && is_hex(at(pointer))) {
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            // A dotted tail fills two pieces, so at most six may come before it.
            if (length == 0 || piece > 6) return false;
            // The digits just read as hex are the first decimal number of the tail, so they are
            // read again.
            pointer -= length;
            int numbers_seen = 0;
            while (pointer < text.size()) {
                if (numbers_seen > 0) {
                    if (at(pointer) != '.' || numbers_seen >= 4) return false;
                    ++pointer;
                }
                if (!is_digit(at(pointer))) return false;
                int value = -1;
                while (is_digit(at(pointer))) {
                    const int digit = at(pointer) - '0';
                    // A second digit after 0 is refused: "0" passes and "01" does not.
                    if (value == 0) return false;  // no leading zeros
                    value = value < 0 ? digit : value * 10 + digit;
                    if (value > 255) return false;
                    ++pointer;
                }
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return false;
            break;
        }
        if (length == 0) return false;
        if (at(pointer) == ':') {
            ++pointer;
            // A single colon at the end, as in "1:", promises a group that never comes; "1::"
            // passes because its second colon is taken by the compression branch.
            if (pointer == text.size()) return false;
        } else if (pointer != text.size()) {
            return false;
        }
        ++piece;
    }
    // Without "::" all eight pieces must be written out.
    return compressed ? piece <= 8 : piece == 8;
}

// An empty port passes, so "host:" is accepted. The limit is tested after each digit, which keeps
// value far from overflow however long the text is.
bool valid_port(std::string_view port) {
    std::uint32_t value = 0;
    for (char c : port) {
        if (!is_digit(c)) return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return false;
    }
    return true;
}

// Splits "user:pass@host:port" and checks each part. Gives the lower-cased
// host, possibly empty, or nothing when the authority is malformed.
std::optional<std::string> parse_authority(std::string_view authority, std::string_view scheme) {
    const bool special = is_special(scheme);
    const bool file = scheme == "file";

    bool has_user_info = false;
    // The last '@' ends the user info, so an earlier one belongs to it: "a@b@host" has the host
    // "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        has_user_info = true;
        authority.remove_prefix(at + 1);
    }

    std::string_view host = authority;
    std::optional<std::string_view> port;
    // Brackets are handled first because the colons of an IPv6 address would otherwise be taken
    // for the port separator.
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const auto after = host.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
        // The brackets stay in the returned host; they are stripped just for the check.
        host = host.substr(0, close + 1);
        if (!valid_ipv6(host.substr(1, host.size() - 2))) return std::nullopt;
    } else {
        // Splitting at the first colon leaves any further one in the port, where the digit check
        // refuses it, as in "a:1:2".
        if (auto colon = host.find(':'); colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        for (char c : host) {
            if (forbidden_in_host(c, special)) return std::nullopt;
        }
    }

    if (port && !valid_port(*port)) return std::nullopt;
    if (file && (has_user_info || port)) return std::nullopt;
    if (host.empty() && (has_user_info || port || (special && !file))) return std::nullopt;
    return lowered(host);
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    for (char c : text) {
        if (is_control(c)) return std::nullopt;
    }

    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto raw_scheme = text.substr(0, colon);
    if (!valid_scheme(raw_scheme)) return std::nullopt;
    std::string scheme = lowered(raw_scheme);
    const bool special = is_special(scheme);

    const auto rest = text.substr(colon + 1);
    std::optional<std::string> host;
    if (rest.starts_with("//")) {
        const auto after_slashes = rest.substr(2);
        // Special schemes treat a backslash as a path separator, as browsers do.
        const auto end = after_slashes.find_first_of(special ? "/?#\\" : "/?#");
        host = parse_authority(after_slashes.substr(0, end), scheme);
        if (!host) return std::nullopt;
    } else if (scheme == "file") {
        // A file URL without slashes counts as having an empty host rather than none.
        host = std::string();
    } else if (special) {
        // The other special schemes require "//", so "https:example.com" is refused.
        return std::nullopt;
    }

    // For a non-special scheme without "//", such as "mailto:", host is still nullopt here, which
    // differs from an empty host.
    return Url(std::move(scheme), std::move(host), std::string(text));
}

}  // namespace shell
