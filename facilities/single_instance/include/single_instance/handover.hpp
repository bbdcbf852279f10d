#pragma once
// The hand-over payload that a later copy sends to the first copy. Pure
// functions: both platforms' transports use
// them (Windows carries the payload in WM_COPYDATA, Linux in a socket frame).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace single_instance {

// Payload kinds (the dwData of WM_COPYDATA).
// current: working directory, then for each argument a zero byte and the argument.
inline constexpr std::uint64_t current_payload_kind = 1543;
// legacy: working directory and arguments joined by "|", read up to the first zero byte.
inline constexpr std::uint64_t legacy_payload_kind = 1542;

// The most payload bytes a first copy reads from one hand-over, on either
// transport; a larger one is dropped unread.
inline constexpr std::size_t max_handover_payload_size = 1024 * 1024;

struct Handover {
    std::vector<std::string> arguments;  // program name first
    std::string working_directory;
    friend bool operator==(const Handover&, const Handover&) = default;
};

// The payload of the current kind, with no terminating zero. The texts are
// valid UTF-8, as each sender makes them when it reads them (from UTF-16 on
// Windows, from the command line on Linux), and contain no zero bytes (both
// platforms hand over arguments as zero-terminated strings). The receiver
// repairs what it decodes, whoever sent it.
[[nodiscard]] std::string encode_handover(std::string_view working_directory,
                                          std::span<const std::string> arguments);

// Nothing for a kind other than the current or the legacy one.
[[nodiscard]] std::optional<Handover> decode_handover(std::uint64_t kind, std::string_view payload);

}  // namespace single_instance
