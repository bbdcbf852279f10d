// UTF-8 repair and UTF-16 conversion. The standard library offers neither
// with replacement (std::codecvt is deprecated and throws or stops), and the
// platforms' own routines (g_utf8_make_valid, MultiByteToWideChar) exist on
// one target each, so both targets share this one.
#include <cstdint>

#include "single_instance/handover.hpp"

namespace single_instance {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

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

struct LeadByte {
    int continuation_bytes = -1;  // -1: not a valid lead byte
    // Range of the first continuation byte; it excludes overlong forms,
    // surrogates (ED A0..BF) and code points above U+10FFFF.
    std::uint8_t first_low = 0x80;
    std::uint8_t first_high = 0xBF;
};

constexpr LeadByte classify(std::uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF};
    if (byte == 0xE0) return {2, 0xA0, 0xBF};
    if (byte == 0xED) return {2, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF};
    if (byte == 0xF0) return {3, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF};
    if (byte == 0xF4) return {3, 0x80, 0x8F};
    return {};
}

}  // namespace

std::string make_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (byte < 0x80) {
            out += bytes[i++];
            continue;
        }
        const LeadByte lead = classify(byte);
        if (lead.continuation_bytes < 0) {
            out += replacement_character;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        int seen = 0;
        while (seen < lead.continuation_bytes && end < bytes.size()) {
            const auto next = static_cast<std::uint8_t>(bytes[end]);
            const std::uint8_t low = seen == 0 ? lead.first_low : 0x80;
            const std::uint8_t high = seen == 0 ? lead.first_high : 0xBF;
            if (next < low || next > high) break;
            ++end;
            ++seen;
        }
        if (seen == lead.continuation_bytes) {
            out.append(bytes.substr(i, end - i));
        } else {
            // The lead byte and the continuation bytes that fit it form one
            // maximal subpart; the byte that broke the sequence starts afresh.
            out += replacement_character;
        }
        i = end;
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (high || low) {
            out += replacement_character;
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace single_instance
