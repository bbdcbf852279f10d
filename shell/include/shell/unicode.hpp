#pragma once
// UTF-8 decoding and repair, and conversion to and from UTF-16. The standard
// library offers none of it with replacement (std::codecvt is deprecated and
// throws or stops), and the platforms' own routines (g_utf8_make_valid,
// MultiByteToWideChar) exist on one target each, so every layer uses these.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// U+FFFD in UTF-8.
inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The first character of a UTF-8 text.
struct Utf8Sequence {
    // Bytes it takes: at least 1 for a text that is not empty.
    std::size_t length = 0;
    // None where the bytes form no well-formed character (shortest forms
    // only, no surrogates, nothing past U+10FFFF); `length` is then that of
    // the maximal ill-formed subpart, which one U+FFFD replaces.
    std::optional<char32_t> code_point;
};

// `text` must not be empty.
[[nodiscard]] Utf8Sequence decode_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Each maximal ill-formed subpart becomes one U+FFFD, as the Unicode
// standard and the WHATWG Encoding Standard recommend.
[[nodiscard]] std::string make_valid_utf8(std::string_view bytes);

// Whether every surrogate is paired.
[[nodiscard]] bool is_valid_utf16(std::u16string_view text);

// Each unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view text);

// Each maximal ill-formed subpart becomes U+FFFD.
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view text);

}  // namespace shell
