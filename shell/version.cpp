/*
 * Parses a version such as 1.4.0-rc.1+linux-x64 into three numbers and the pre-release and build
 * texts. The text is cut from its right end: build first, then pre-release, and what remains must
 * be three dotted numbers. One bad part makes the whole parse return nothing, so a caller gets no
 * half-filled Version.
 */
#include <charconv>

#include "shell/context.hpp"

namespace shell {
namespace {

// A numeric identifier: digits, no leading zero unless it is "0".
std::optional<std::uint32_t> numeric(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint32_t value = 0;
    // from_chars stops at the first non-digit and reports overflow through ec, so "12x" fails on
    // the end check and 4294967296 on ec.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool identifiers(std::string_view text) {
    if (text.empty()) return false;
    std::size_t run = 0;
    for (char c : text) {
        if (c == '.') {
            if (run == 0) return false;
            run = 0;
            continue;
        }
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '-';
        if (!ok) return false;
        ++run;
    }
    return run != 0;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
    Version v;
    // The '+' goes first because build text may hold a dash: in 1.0.0+a-b nothing is a
    // pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        if (!identifiers(text.substr(plus + 1))) return std::nullopt;
        v.build = text.substr(plus + 1);
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        if (!identifiers(text.substr(dash + 1))) return std::nullopt;
        v.pre_release = text.substr(dash + 1);
        text = text.substr(0, dash);
    }
    auto first = text.find('.');
    auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto major = numeric(text.substr(0, first));
    auto minor = numeric(text.substr(first + 1, second - first - 1));
    auto patch = numeric(text.substr(second + 1));
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

}  // namespace shell
