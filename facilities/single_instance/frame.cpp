/*
 * Builds and reads the byte frame around a hand-over. encode_frame writes the fixed header, then
 * the token and payload; parse_frame_header checks a header and returns the sizes of those two
 * parts. The order and widths that one writes must match the offsets that the other reads.
 */
#include "single_instance/frame.hpp"

#include <cassert>

namespace single_instance {
namespace {

constexpr std::string_view magic = "SIHO";

// Lowest byte first whatever the host's byte order: a kind of 1543 (0x0607) becomes 07 06 and six
// zero bytes.
template <class Integer>
void put(std::string& out, Integer value) {
    for (std::size_t i = 0; i < sizeof(Integer); ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

template <class Integer>
Integer get(std::string_view bytes, std::size_t offset) {
    Integer value = 0;
    for (std::size_t i = 0; i < sizeof(Integer); ++i) {
        // Going through an unsigned byte keeps 0xFF from being sign-extended where char is signed,
        // which would set the higher bits too.
        value |= Integer(static_cast<std::uint8_t>(bytes[offset + i])) << (8 * i);
    }
    return value;
}

}  // namespace

std::string encode_frame(std::uint64_t kind, std::string_view activation_token,
                         std::string_view payload) {
    std::string frame;
    frame.reserve(frame_header_size + activation_token.size() + payload.size());
    frame += magic;
    put<std::uint16_t>(frame, frame_version);
    put<std::uint16_t>(frame, 0);
    put<std::uint64_t>(frame, kind);
    put<std::uint32_t>(frame, static_cast<std::uint32_t>(activation_token.size()));
    put<std::uint32_t>(frame, static_cast<std::uint32_t>(payload.size()));
    frame += activation_token;
    frame += payload;
    return frame;
}

std::expected<FrameHeader, FrameProblem> parse_frame_header(std::string_view header,
                                                            const FrameLimits& limits) {
    assert(header.size() >= frame_header_size);
    if (header.substr(0, magic.size()) != magic) return std::unexpected(FrameProblem::bad_magic);
    if (get<std::uint16_t>(header, 4) != frame_version) {
        return std::unexpected(FrameProblem::unsupported_version);
    }
    FrameHeader parsed;
    // The two reserved bytes at offset 6 are skipped without a check.
    parsed.kind = get<std::uint64_t>(header, 8);
    parsed.token_size = get<std::uint32_t>(header, 16);
    parsed.payload_size = get<std::uint32_t>(header, 20);
    // The limits are inclusive: with the defaults a token of 4096 bytes passes and one of 4097
    // does not.
    if (parsed.token_size > limits.max_token_size) {
        return std::unexpected(FrameProblem::token_too_large);
    }
    if (parsed.payload_size > limits.max_payload_size) {
        return std::unexpected(FrameProblem::payload_too_large);
    }
    return parsed;
}

}  // namespace single_instance
