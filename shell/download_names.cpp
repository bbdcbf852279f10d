// Safe names for downloads and the numbered candidates beside taken ones.

#include <algorithm>
#include <array>
#include <cstdio>

#include "shell/download_names.hpp"
#include "shell/unicode.hpp"

namespace shell {
namespace {

// Control characters, and the invisible marks that reorder text: those can
// make "fdp.exe" read as "exe.pdf".
bool is_unsafe(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool is_trimmed(char c) { return c == '.' || c == ' '; }

// The longest prefix of `text` (valid UTF-8) of at most `bytes` bytes that
// ends at a character boundary.
std::string_view cut(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Where the extension starts ("dados.tar.gz" keeps ".tar.gz" together), or npos.
std::size_t extension_start(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    const auto stem = name.substr(0, dot);
    constexpr std::string_view tar = ".tar";
    if (stem.size() > tar.size() && stem.ends_with(tar)) return dot - tar.size();
    return dot;
}

}  // namespace

std::string safe_file_name(std::string_view suggested, std::size_t max_bytes) {
    if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
        suggested = suggested.substr(slash + 1);

    std::string name;
    name.reserve(suggested.size());
    for (std::size_t i = 0; i < suggested.size();) {
        const Utf8Sequence decoded = decode_utf8(suggested.substr(i));
        if (!decoded.code_point || is_unsafe(*decoded.code_point)) {
            // Each byte of an ill-formed sequence becomes one '_'.
            name += '_';
            i += decoded.code_point ? decoded.length : 1;
            continue;
        }
        name.append(suggested.substr(i, decoded.length));
        i += decoded.length;
    }

    const auto first = std::ranges::find_if_not(name, is_trimmed);
    name.erase(name.begin(), first);
    while (!name.empty() && name.back() == ' ') name.pop_back();

    if (name.size() > max_bytes) {
        const auto start = extension_start(name);
        // A tail longer than a few characters is not an extension worth keeping.
        const std::string_view extension =
            start != std::string_view::npos && name.size() - start <= 16 && name.size() - start < max_bytes
                ? std::string_view(name).substr(start)
                : std::string_view{};
        std::string shortened(cut(std::string_view(name).substr(0, name.size() - extension.size()),
                                  max_bytes - extension.size()));
        while (!shortened.empty() && shortened.back() == ' ') shortened.pop_back();
        shortened += extension;
        name = std::move(shortened);
    }
    return name.empty() ? "download" : name;
}

std::string numbered_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    const auto start = extension_start(name);
    const auto stem = name.substr(0, start == std::string_view::npos ? name.size() : start);
    const auto extension = start == std::string_view::npos ? std::string_view{} : name.substr(start);
    std::string numbered(stem);
    numbered += " (" + std::to_string(n) + ")";
    numbered += extension;
    return numbered;
}

std::string format_bytes(std::uint64_t bytes, const InterfaceTexts& texts) {
    if (bytes == 1) return texts.one_byte;
    if (bytes < 1000) return fill_text(texts.bytes, {{"count", std::to_string(bytes)}});
    constexpr std::array<const char*, 5> units{"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000.0;
    std::size_t unit = 0;
    while (value >= 999.95 && unit + 1 < units.size()) {
        value /= 1000.0;
        ++unit;
    }
    const auto tenths = static_cast<std::uint64_t>(value * 10.0 + 0.5);
    return std::to_string(tenths / 10) + texts.decimal_separator + std::to_string(tenths % 10) + " " + units[unit];
}

}  // namespace shell
