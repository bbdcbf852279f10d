/*
 * Serves assets that are stored Brotli-compressed in a table, and collects the
 * content-security-policy hashes for a page. Both lookups scan linearly for an exact key, and a
 * body is decompressed anew on each lookup.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace shell {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};
// Owns the decoder for one decompression.
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// Exactly one complete stream, nothing after it, and never more than the cap
// whatever the stream claims about its own size.
std::optional<std::string> decompress(std::span<const std::uint8_t> body) {
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    const std::uint8_t* next_in = body.data();
    std::size_t available_in = body.size();
    std::string out;
    std::array<std::uint8_t, 4096> chunk;
    for (;;) {
        // The chunk is refilled from its start each round, while next_in and available_in carry
        // the input position from one round to the next.
        std::uint8_t* next_out = chunk.data();
        std::size_t available_out = chunk.size();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        const std::size_t produced = chunk.size() - available_out;
        // Comparing with the room left avoids an overflowing sum. The subtraction cannot wrap,
        // because out grows only after this check: with 100 bytes left, a round producing 101
        // fails before anything is appended.
        if (produced > max_asset_bytes - out.size()) return std::nullopt;
        out.append(reinterpret_cast<const char*>(chunk.data()), produced);

        switch (result) {
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Input left over after a finished stream makes the whole body invalid.
                if (available_in != 0) return std::nullopt;
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input given: truncated
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
    for (const Asset& entry : entries_) {
        // The first matching key decides. A body that fails to decompress gives the same empty
        // result as an unknown key.
        if (entry.key == key) return decompress(entry.brotli);
    }
    return std::nullopt;
}

std::vector<CspHash> AssetTable::hashes_for(std::string_view key) const {
    // The global hashes apply to every key, so a page without an entry of its own still gets them.
    std::vector<CspHash> hashes(global_hashes_.begin(), global_hashes_.end());
    for (const PageHashes& page : page_hashes_) {
        if (page.key == key) {
            hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
            break;
        }
    }
    return hashes;
}

}  // namespace shell
