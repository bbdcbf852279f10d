/*
 * Converts between UTF-8 and UTF-16 and checks both. The two for_each helpers walk a text and
 * report each code point, or nullopt for a malformed piece, and the public functions differ in
 * what they do with each report. Validators remember whether a nullopt was seen, while converters
 * put a replacement character in its place, so conversion does not fail on bad input.
 */
#include "shell/unicode.hpp"

#include <cstdint>

namespace shell {
namespace {

// Describes what may follow a lead byte and which of its bits belong to the code point.
struct LeadByte {
    int continuation_bytes = -1;  // -1: not a valid lead byte
    std::uint8_t payload_mask = 0;
    // Range of the first continuation byte; it excludes overlong forms,
    // surrogates (ED A0..BF) and code points above U+10FFFF.
    std::uint8_t first_low = 0x80;
    std::uint8_t first_high = 0xBF;
};

// E0 and ED are tested ahead of the range E1 to EF because they narrow the first continuation
// byte, and ED lies within that range. Bytes 80 to C1 and F5 to FF fall through to the invalid
// default.
constexpr LeadByte classify(std::uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x1F, 0x80, 0xBF};
    if (byte == 0xE0) return {2, 0x0F, 0xA0, 0xBF};
    if (byte == 0xED) return {2, 0x0F, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x0F, 0x80, 0xBF};
    if (byte == 0xF0) return {3, 0x07, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x07, 0x80, 0xBF};
    if (byte == 0xF4) return {3, 0x07, 0x80, 0x8F};
    return {};
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Calls `each` with every sequence of `text` and the bytes it takes.
template <class Each>
void for_each_utf8(std::string_view text, Each each) {
    for (std::size_t i = 0; i < text.size();) {
        // The loop condition guarantees the non-empty text that decode_utf8 needs, and a length of
        // at least 1 guarantees progress.
        const Utf8Sequence sequence = decode_utf8(text.substr(i));
        each(sequence, text.substr(i, sequence.length));
        i += sequence.length;
    }
}

// Calls `each` with every code point of `text`, an unpaired surrogate as
// nullopt.
template <class Each>
void for_each_utf16(std::u16string_view text, Each each) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            each(std::optional<char32_t>(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00)));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            each(std::optional<char32_t>());
        } else {
            each(std::optional<char32_t>(unit));
        }
    }
}

}  // namespace

// Decodes the sequence at the start of text, which must not be empty. On failure the length still
// says how many bytes to skip: E2 82 41 yields length 2 and no code point, and the next call reads
// 41 as a letter.
Utf8Sequence decode_utf8(std::string_view text) {
    const auto first = static_cast<std::uint8_t>(text.front());
    if (first < 0x80) return {1, first};
    const LeadByte lead = classify(first);
    if (lead.continuation_bytes < 0) return {1, std::nullopt};
    char32_t code_point = first & lead.payload_mask;
    std::size_t end = 1;
    for (int seen = 0; seen < lead.continuation_bytes; ++seen, ++end) {
        // The text ended inside a sequence; the bytes so far count as one malformed piece.
        if (end == text.size()) return {end, std::nullopt};
        const auto next = static_cast<std::uint8_t>(text[end]);
        const std::uint8_t low = seen == 0 ? lead.first_low : 0x80;
        const std::uint8_t high = seen == 0 ? lead.first_high : 0xBF;
        // The lead byte and the continuation bytes that fit it form one
        // maximal subpart; the byte that broke the sequence starts afresh.
        if (next < low || next > high) return {end, std::nullopt};
        // Each continuation byte adds six bits. E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return {end, code_point};
}

// Picks the shortest form by size: 0x20AC takes three bytes, E2 82 AC. The value is not checked,
// so callers must pass no surrogate and nothing above 0x10FFFF; the decoders here yield neither.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text) {
    bool valid = true;
    for_each_utf8(text, [&](const Utf8Sequence& sequence, std::string_view) {
        valid = valid && sequence.code_point.has_value();
    });
    return valid;
}

std::string make_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for_each_utf8(bytes, [&](const Utf8Sequence& sequence, std::string_view taken) {
        // Well-formed sequences are copied byte for byte, so valid text comes back unchanged; each
        // malformed piece becomes one replacement, however many bytes it spans.
        out += sequence.code_point ? taken : replacement_character;
    });
    return out;
}

bool is_valid_utf16(std::u16string_view text) {
    bool valid = true;
    for_each_utf16(text, [&](std::optional<char32_t> code_point) { valid = valid && code_point.has_value(); });
    return valid;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_utf16(text, [&](std::optional<char32_t> code_point) {
        if (code_point)
            append_utf8(out, *code_point);
        else
            out += replacement_character;
    });
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // This is an upper bound, since no sequence produces more UTF-16 units than it has bytes: four
    // bytes give two units.
    out.reserve(text.size());
    for_each_utf8(text, [&](const Utf8Sequence& sequence, std::string_view) {
        const char32_t code_point = sequence.code_point.value_or(0xFFFD);
        if (code_point < 0x10000) {
            out += static_cast<char16_t>(code_point);
        } else {
            // Splits the value above 0x10000 into two ten-bit halves. For 0x1F600 the rest is
            // 0xF600, giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
            out += static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        }
    });
    return out;
}

}  // namespace shell
