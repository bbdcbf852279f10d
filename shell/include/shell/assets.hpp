#pragma once
// The compiled-in table of front-end files: Brotli bodies keyed by path, plus
// the content-security-policy hash sources that go with the pages. The table
// is generated at build time by tools/asset_gen and is read-only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct Asset {
    std::string_view key;                  // "/index.html": one leading slash
    std::span<const std::uint8_t> brotli;  // one complete Brotli stream of the file
};

struct CspHash {
    enum class Kind : std::uint8_t { script, style };
    Kind kind;
    std::string_view source;  // "'sha256-<base64>'"
};

struct PageHashes {
    std::string_view key;
    std::span<const CspHash> hashes;
};

class AssetTable {
public:
    constexpr AssetTable() = default;
    constexpr AssetTable(std::span<const Asset> entries, std::span<const CspHash> global_hashes,
                         std::span<const PageHashes> page_hashes)
        : entries_(entries), global_hashes_(global_hashes), page_hashes_(page_hashes) {}

    // The decompressed bytes of the entry, or nothing when the key is absent
    // or its body is not exactly one valid Brotli stream of at most
    // max_asset_bytes.
    [[nodiscard]] std::optional<std::string> lookup(std::string_view key) const;

    // The global hashes followed by the page's own, when it has a list.
    [[nodiscard]] std::vector<CspHash> hashes_for(std::string_view key) const;

    [[nodiscard]] std::span<const Asset> entries() const noexcept { return entries_; }

private:
    std::span<const Asset> entries_;
    std::span<const CspHash> global_hashes_;
    std::span<const PageHashes> page_hashes_;
};

// A body that would decompress to more than this is treated as corrupt.
inline constexpr std::size_t max_asset_bytes = std::size_t{16} * 1024 * 1024;

// Placeholders that pages carry where the server puts a fresh nonce.
inline constexpr std::string_view script_nonce_placeholder = "{{shell-script-nonce}}";
inline constexpr std::string_view style_nonce_placeholder = "{{shell-style-nonce}}";

}  // namespace shell
