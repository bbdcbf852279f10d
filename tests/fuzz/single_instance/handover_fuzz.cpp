// Decoders of the hand-over: payloads of every kind, the UTF-8 repair, the
// UTF-16 conversion and the frame header. The first input byte picks one.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "shell/unicode.hpp"
#include "single_instance/frame.hpp"
#include "single_instance/handover.hpp"

using namespace single_instance;

namespace {

// Aborts itself instead of using assert, so the checks also hold in builds with NDEBUG, and the
// fuzzer takes the abort as a crash and keeps the input.
void require(bool condition) {
    if (!condition) std::abort();
}

// Zero bytes are text here; GLib's check counts them as invalid.
bool valid_utf8(std::string_view text) {
    std::size_t start = 0;
    // Each turn checks the piece up to the next zero byte. For "a\0" the pieces are "a" and the
    // empty one at 2; start then becomes 3 and the loop ends.
    while (start <= text.size()) {
        auto end = text.find('\0', start);
        if (end == std::string_view::npos) end = text.size();
        if (!g_utf8_validate(text.data() + start, static_cast<gssize>(end - start), nullptr)) return false;
        start = end + 1;
    }
    return true;
}

// Puts a payload back together: "/home" with arguments a and b and '|' gives "/home|a|b". Without
// arguments no separator is written.
std::string join(const Handover& handover, char separator) {
    std::string joined = handover.working_directory;
    for (const auto& argument : handover.arguments) {
        joined += separator;
        joined += argument;
    }
    return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The selector byte is not part of the payload, and reading it needs the size check above.
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
        case 0: {
            // Three properties: the result is valid, a second repair changes nothing, and the
            // input comes back unchanged exactly when it was valid already.
            const auto repaired = shell::make_valid_utf8(input);
            require(valid_utf8(repaired));
            require(shell::make_valid_utf8(repaired) == repaired);
            require(valid_utf8(input) == (repaired == input));
            break;
        }
        case 1: {
            // Any bytes must decode as the current kind. Joining the parts with zero bytes, or
            // encoding them again, must give the repaired input, so splitting loses nothing.
            const auto handover = decode_handover(current_payload_kind, input);
            require(handover.has_value());
            require(join(*handover, '\0') == shell::make_valid_utf8(input));
            require(encode_handover(handover->working_directory, handover->arguments) ==
                    shell::make_valid_utf8(input));
            break;
        }
        case 2: {
            const auto handover = decode_handover(legacy_payload_kind, input);
            require(handover.has_value());
            // Only the text before the first zero byte counts: "a|b\0c" is compared as "a|b".
            // Without a zero byte, find gives npos and substr takes everything.
            require(join(*handover, '|') == shell::make_valid_utf8(input.substr(0, input.find('\0'))));
            break;
        }
        case 3: {
            // An odd last byte is dropped, so 5 bytes make 2 units. The bytes are copied because
            // input may not be aligned for char16_t.
            std::u16string units(input.size() / 2, u'\0');
            std::memcpy(units.data(), input.data(), units.size() * 2);
            require(valid_utf8(shell::utf16_to_utf8(units)));
            break;
        }
        case 4: {
            if (input.size() < frame_header_size) break;
            const FrameLimits limits;
            const auto header = parse_frame_header(input, limits);
            if (!header) break;
            // Checked before the sizes are used to build the filler strings below, which the
            // limits keep bounded.
            require(header->token_size <= limits.max_token_size);
            require(header->payload_size <= limits.max_payload_size);
            auto again = encode_frame(header->kind, std::string(header->token_size, 't'),
                                      std::string(header->payload_size, 'p'));
            // Bytes 6 and 7 are reserved and not read.
            again.replace(6, 2, input.substr(6, 2));
            // Token and payload are fillers of the right length, so only the header bytes can be
            // compared.
            require(again.substr(0, frame_header_size) == input.substr(0, frame_header_size));
            // A payload of the kind the header names never upsets the decoder.
            (void)decode_handover(header->kind, input.substr(frame_header_size));
            break;
        }
    }
    return 0;
}
