/*
 * Packs a working directory and arguments into one payload and unpacks it again. Decoding repairs
 * the text, splits it at the separator of its kind and takes the first piece as the directory, the
 * rest as arguments.
 */
#include "single_instance/handover.hpp"

#include "shell/unicode.hpp"

namespace single_instance {
namespace {

// Gives at least one piece even for empty text, which from_pieces relies on. Empty pieces are
// kept: "a||b" gives "a", "" and "b".
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    while (true) {
        const auto at = text.find(separator);
        pieces.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

Handover from_pieces(std::vector<std::string> pieces) {
    Handover handover;
    handover.working_directory = std::move(pieces.front());
    pieces.erase(pieces.begin());
    handover.arguments = std::move(pieces);
    return handover;
}

}  // namespace

std::string encode_handover(std::string_view working_directory,
                            std::span<const std::string> arguments) {
    std::string payload(working_directory);
    for (const auto& argument : arguments) {
        // The zero comes before each argument, so a single empty argument still differs from none.
        payload += '\0';
        payload += argument;
    }
    return payload;
}

std::optional<Handover> decode_handover(std::uint64_t kind, std::string_view payload) {
    if (kind == current_payload_kind) {
        return from_pieces(split(shell::make_valid_utf8(payload), '\0'));
    }
    if (kind == legacy_payload_kind) {
        // Without a zero byte, find gives npos and the whole payload is kept.
        payload = payload.substr(0, payload.find('\0'));
        return from_pieces(split(shell::make_valid_utf8(payload), '|'));
    }
    return std::nullopt;
}

}  // namespace single_instance
