#pragma once
// The frame that carries one hand-over payload over a byte stream (the Linux
// transport): a fixed header, the sender's activation token, the payload.
// The receiver acknowledges a frame with one byte once it has handled it.
//
// Header, integers little-endian:
//   magic "SIHO" | version u16 (1) | reserved u16 (0) | kind u64 |
//   token size u32 | payload size u32

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "single_instance/handover.hpp"

namespace single_instance {

inline constexpr std::size_t frame_header_size = 24;
inline constexpr std::uint16_t frame_version = 1;
inline constexpr char acknowledgement = '\x06';

struct FrameLimits {
    std::uint32_t max_token_size = 4 * 1024;
    std::uint32_t max_payload_size = max_handover_payload_size;
};

struct FrameHeader {
    std::uint64_t kind = 0;  // the payload kind (dwData)
    std::uint32_t token_size = 0;
    std::uint32_t payload_size = 0;
};

enum class FrameProblem {
    bad_magic,
    unsupported_version,
    token_too_large,
    payload_too_large,
};

// Sizes above 4 GiB cannot be framed; callers keep far below FrameLimits.
[[nodiscard]] std::string encode_frame(std::uint64_t kind, std::string_view activation_token,
                                       std::string_view payload);

// `header` holds at least frame_header_size bytes.
[[nodiscard]] std::expected<FrameHeader, FrameProblem> parse_frame_header(
    std::string_view header, const FrameLimits& limits);

}  // namespace single_instance
