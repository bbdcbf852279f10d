#pragma once
// Serving the asset table on the shell's local origin: path to key, the
// lookup chain, media types and completion of the content security policy.
// Portable and free of engine types so both backends and the tests share it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/assets.hpp"

namespace shell {

struct LocalResponse {
    std::string body;
    std::string media_type;                              // "text/html", ...
    std::optional<std::string> content_security_policy;  // set for pages when a policy is configured
};

// Source of 64-bit nonces; production uses the system's cryptographic source.
using NonceSource = std::function<std::uint64_t()>;

// Draws 8 bytes from the system's cryptographic random source.
[[nodiscard]] std::uint64_t system_random_u64();

// The asset key for a URL path ("/a%20b/" -> "/a b"); empty paths map to "/index.html".
[[nodiscard]] std::string path_to_key(std::string_view url_path);

[[nodiscard]] std::string_view media_type_for(std::string_view key);

// Completes `policy` for a page: replaces the nonce placeholders in `page`
// with fresh nonces and returns the header text with the nonces and the
// page's hash sources added to script-src / style-src.
[[nodiscard]] std::string complete_policy(std::string_view policy, std::string& page,
                                          const std::vector<CspHash>& hashes,
                                          const NonceSource& nonce);

// The whole request: key lookup chain, decompression, media type and, for
// pages, the completed policy. Nothing when no candidate is found.
[[nodiscard]] std::optional<LocalResponse> serve_local(const AssetTable& table,
                                                       std::string_view url_path,
                                                       std::optional<std::string_view> policy,
                                                       const NonceSource& nonce);

}  // namespace shell
